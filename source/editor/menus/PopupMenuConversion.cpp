/*
 * Walks a pop-up menu in order and appends one item per entry, recursing into submenus so the
 * result mirrors the menu's tree.
 */
#include "editor/menus/PopupMenuConversion.h"

namespace velkora
{

std::vector<MenuModel::Item> toMenuModelItems(const juce::PopupMenu& menu)
{
    std::vector<MenuModel::Item> items;
    for (juce::PopupMenu::MenuItemIterator entries(menu); entries.next();)
    {
        const auto& entry = entries.getItem();
        MenuModel::Item item;
        // The first match wins: an entry with a submenu becomes a submenu item, and its itemID is
        // not carried over.
        if (entry.isSeparator)
            item = makeSeparatorItem();
        else if (entry.isSectionHeader)
            item = makeSectionHeaderItem(entry.text);
        else if (entry.subMenu != nullptr)
            item =
                makeSubmenuItem(entry.text, toMenuModelItems(*entry.subMenu), entry.shortcutKeyDescription);
        else
            item = makeMenuCommandItem(entry.itemID, entry.text, entry.shortcutKeyDescription);
        // Set after the branches, so separators and headers receive the flags too.
        item.enabled = entry.isEnabled;
        item.ticked = entry.isTicked;
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace velkora
