#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace velkora
{

// A plain description of a command menu, independent of how it is shown. The menu panel is built from it;
// pop-up menus are converted into it.
struct MenuModel
{
    enum class ItemKind
    {
        command = 0,
        sectionHeader = 1,
        separator = 2,
        submenu = 3,
    };

    struct Item
    {
        ItemKind kind = ItemKind::command;
        int commandId = 0;             // delivered when a command is chosen; 0 for the other kinds
        juce::String text;             // the row's label
        juce::String detail;           // drawn right-aligned in the row; may be empty
        juce::StringArray searchTerms; // further words the search matches
        bool enabled = true;           // a disabled submenu is skipped by the search
        bool ticked = false;
        std::vector<Item> children; // a submenu's entries
    };

    juce::String title{"MENU"};
    juce::String searchLabel{"SEARCH"};
    std::vector<Item> items;
    bool showSearch = false;
    int width = 420;
    int visibleRows = 9;
};

MenuModel::Item makeMenuCommandItem(int commandId, juce::String text, juce::String detail = {});
MenuModel::Item makeSubmenuItem(juce::String text, std::vector<MenuModel::Item> children,
                                juce::String detail = {});
MenuModel::Item makeSectionHeaderItem(juce::String text);
MenuModel::Item makeSeparatorItem();

// Commands and submenus can be chosen when enabled; headers and separators never.
bool isChoosable(const MenuModel::Item& item) noexcept;

// The level a navigation path names: the submenus entered from the top, by index. A path that stops
// naming submenus falls back to the top level.
const std::vector<MenuModel::Item>& menuLevel(const std::vector<MenuModel::Item>& topLevel,
                                              const std::vector<int>& path) noexcept;

// The largest number of items other than separators in any one level of the tree.
int largestMenuLevel(const std::vector<MenuModel::Item>& items) noexcept;

// One command found by a search, with where it lies: " / " between levels and sections, " // " before
// its detail.
struct MenuSearchResult
{
    const MenuModel::Item* item = nullptr;
    juce::String displayPath;
};

// Every command of the level and the levels under it whose search text (parent texts, section, text,
// detail and search terms) contains the query as one substring, ignoring case; depth first in item
// order. Disabled commands are found too; disabled submenus and everything under them are not searched.
std::vector<MenuSearchResult> collectMenuMatches(const std::vector<MenuModel::Item>& level,
                                                 const juce::String& query);

} // namespace velkora
