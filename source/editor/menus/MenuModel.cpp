/*
 * Builds menu items, finds places in the tree they form and searches that tree. Items nest through
 * their children, and a place is named by a path of item indices that menuLevel resolves. A search
 * runs down from one level, carrying along the texts gathered on the way. Its results point into
 * the tree, so the tree must stay alive and unchanged while they are used.
 */
#include "editor/menus/MenuModel.h"

#include <algorithm>

namespace velkora
{

MenuModel::Item makeMenuCommandItem(int commandId, juce::String text, juce::String detail)
{
    MenuModel::Item item;
    item.kind = MenuModel::ItemKind::command;
    item.commandId = commandId;
    item.text = std::move(text);
    item.detail = std::move(detail);
    return item;
}

MenuModel::Item makeSubmenuItem(juce::String text, std::vector<MenuModel::Item> children, juce::String detail)
{
    MenuModel::Item item;
    item.kind = MenuModel::ItemKind::submenu;
    item.text = std::move(text);
    item.detail = std::move(detail);
    item.children = std::move(children);
    return item;
}

MenuModel::Item makeSectionHeaderItem(juce::String text)
{
    MenuModel::Item item;
    item.kind = MenuModel::ItemKind::sectionHeader;
    item.text = std::move(text);
    item.enabled = false;
    return item;
}

MenuModel::Item makeSeparatorItem()
{
    MenuModel::Item item;
    item.kind = MenuModel::ItemKind::separator;
    return item;
}

bool isChoosable(const MenuModel::Item& item) noexcept
{
    return item.enabled &&
           (item.kind == MenuModel::ItemKind::command || item.kind == MenuModel::ItemKind::submenu);
}

const std::vector<MenuModel::Item>& menuLevel(const std::vector<MenuModel::Item>& topLevel,
                                              const std::vector<int>& path) noexcept
{
    // The path {2, 0} opens the submenu at index 2 and then the one at index 0 inside it; an empty
    // path gives the top level.
    const auto* level = &topLevel;
    for (const int index : path)
    {
        // One bad step discards the whole path, rather than stopping at the deepest level that was
        // still valid.
        if (index < 0 || index >= static_cast<int>(level->size()) ||
            (*level)[static_cast<size_t>(index)].kind != MenuModel::ItemKind::submenu)
            return topLevel;
        level = &(*level)[static_cast<size_t>(index)].children;
    }
    return *level;
}

int largestMenuLevel(const std::vector<MenuModel::Item>& items) noexcept
{
    // Three commands, a separator and a submenu of six commands give own = 4 and below = 6, so the
    // result is 6.
    int own = 0;
    int below = 0;
    for (const auto& item : items)
    {
        if (item.kind != MenuModel::ItemKind::separator)
            ++own;
        if (item.kind == MenuModel::ItemKind::submenu)
            below = std::max(below, largestMenuLevel(item.children));
    }
    return std::max(own, below);
}

namespace
{
juce::String joined(const juce::String& path, const juce::String& separator, const juce::String& next)
{
    // The empty case keeps a path from starting with a separator.
    return path.isEmpty() ? next : path + separator + next;
}

// A submenu "SCALE" with a section "MINOR" holding a command "PENT" with detail "5" gives the
// search text "SCALE MINOR PENT 5" and the display path "SCALE / MINOR // 5". The command's own
// text is not part of the display path.
void collect(const std::vector<MenuModel::Item>& level, const juce::String& query, const juce::String& path,
             const juce::String& parentSearchText, std::vector<MenuSearchResult>& results)
{
    // A section lasts until the next header or the end of its level; separators do not end it, and
    // it starts empty again in each submenu.
    juce::String section;
    for (const auto& item : level)
    {
        if (item.kind == MenuModel::ItemKind::sectionHeader)
        {
            section = item.text;
            continue;
        }
        if (item.kind == MenuModel::ItemKind::separator)
            continue;

        auto searchText = parentSearchText;
        if (section.isNotEmpty())
            searchText << " " << section;
        if (searchText.isNotEmpty())
            searchText << " ";
        searchText << item.text;
        if (item.detail.isNotEmpty())
            searchText << " " << item.detail;
        if (!item.searchTerms.isEmpty())
            searchText << " " << item.searchTerms.joinIntoString(" ");

        const auto itemPath = section.isEmpty() ? path : joined(path, " / ", section);

        if (item.kind == MenuModel::ItemKind::submenu)
        {
            if (item.enabled)
                collect(item.children, query, joined(itemPath, " / ", item.text), searchText, results);
            continue;
        }

        // Submenus are never results themselves, but their text is part of the search text of the
        // commands below them. An empty query matches each command reached.
        if (query.isEmpty() || searchText.containsIgnoreCase(query))
            results.push_back(
                {&item, item.detail.isEmpty() ? itemPath : joined(itemPath, " // ", item.detail)});
    }
}
} // namespace

std::vector<MenuSearchResult> collectMenuMatches(const std::vector<MenuModel::Item>& level,
                                                 const juce::String& query)
{
    std::vector<MenuSearchResult> results;
    collect(level, query, {}, {}, results);
    return results;
}

} // namespace velkora
