// The menu model: factories, levels named by a navigation path, the largest level, and the search over a
// level and everything under it.
#include "editor/menus/MenuModel.h"
#include "editor/menus/MenuBuilders.h"
#include "editor/menus/PopupMenuConversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velkora;
using Kind = MenuModel::ItemKind;

namespace
{
std::vector<std::string> describe(const std::vector<MenuSearchResult>& results)
{
    std::vector<std::string> lines;
    for (const auto& result : results)
        lines.push_back(std::to_string(result.item->commandId) + " " + result.item->text.toStdString() +
                        " @ " + result.displayPath.toStdString());
    return lines;
}

MenuModel::Item disabled(MenuModel::Item item)
{
    item.enabled = false;
    return item;
}

// A small tree with sections, details, search terms, a disabled command and a disabled submenu.
std::vector<MenuModel::Item> fixture()
{
    auto tagged = makeMenuCommandItem(4, "RESET", "CTRL+R");
    tagged.searchTerms = juce::StringArray{"clear", "zero"};
    return {makeSectionHeaderItem("EDIT"),
            makeMenuCommandItem(1, "COPY"),
            disabled(makeMenuCommandItem(2, "PASTE")),
            makeSeparatorItem(),
            makeSubmenuItem("MORE", {makeSectionHeaderItem("TOOLS"), makeMenuCommandItem(3, "COPY PAGE"),
                                     tagged, makeSubmenuItem("DEEP", {makeMenuCommandItem(5, "COPY DEEP")})}),
            disabled(makeSubmenuItem("LOCKED", {makeMenuCommandItem(6, "COPY LOCKED")}))};
}
} // namespace

TEST(MenuModel, DefaultsAndFactories)
{
    const MenuModel model;
    EXPECT_EQ(model.title, "MENU");
    EXPECT_EQ(model.searchLabel, "SEARCH");
    EXPECT_TRUE(model.items.empty());
    EXPECT_FALSE(model.showSearch);
    EXPECT_EQ(model.width, 420);
    EXPECT_EQ(model.visibleRows, 9);

    const auto command = makeMenuCommandItem(7, "GO", "G");
    EXPECT_EQ(command.kind, Kind::command);
    EXPECT_EQ(command.commandId, 7);
    EXPECT_TRUE(command.enabled);
    EXPECT_FALSE(command.ticked);
    EXPECT_TRUE(isChoosable(command));

    const auto submenu = makeSubmenuItem("SUB", {command}, "D");
    EXPECT_EQ(submenu.kind, Kind::submenu);
    EXPECT_EQ(submenu.commandId, 0);
    EXPECT_EQ(submenu.children.size(), 1u);
    EXPECT_EQ(submenu.detail, "D");
    EXPECT_TRUE(isChoosable(submenu));

    const auto header = makeSectionHeaderItem("HEAD");
    EXPECT_EQ(header.kind, Kind::sectionHeader);
    EXPECT_FALSE(header.enabled);
    EXPECT_FALSE(isChoosable(header));

    const auto separator = makeSeparatorItem();
    EXPECT_EQ(separator.kind, Kind::separator);
    EXPECT_TRUE(separator.text.isEmpty());
    EXPECT_FALSE(isChoosable(separator));
    EXPECT_FALSE(isChoosable(disabled(command)));
}

TEST(MenuModel, APathNamesASubmenuLevelOrFallsBackToTheTop)
{
    const auto items = fixture();
    EXPECT_EQ(&menuLevel(items, {}), &items);
    EXPECT_EQ(&menuLevel(items, {4}), &items[4].children);
    EXPECT_EQ(&menuLevel(items, {4, 3}), &items[4].children[3].children);
    for (const auto& path :
         {std::vector<int>{1}, std::vector<int>{9}, std::vector<int>{-1}, std::vector<int>{4, 1}})
        EXPECT_EQ(&menuLevel(items, path), &items) << path.back();

    // The top level's five non-separators outnumber any submenu's; a deep level can be the largest.
    EXPECT_EQ(largestMenuLevel(items), 5);
    EXPECT_EQ(
        largestMenuLevel({makeSubmenuItem("A", {makeMenuCommandItem(1, "1"), makeMenuCommandItem(2, "2")})}),
        2);
    EXPECT_EQ(largestMenuLevel({makeSeparatorItem(), makeSeparatorItem()}), 0);
    EXPECT_EQ(largestMenuLevel({}), 0);
}

TEST(MenuModel, SearchFindsCommandsUnderTheLevelWithTheirPaths)
{
    const auto items = fixture();
    // Section, submenu and detail all lead to a command; the disabled PASTE is found, the locked submenu not.
    EXPECT_EQ(describe(collectMenuMatches(items, "copy")),
              (std::vector<std::string>{"1 COPY @ EDIT", "3 COPY PAGE @ EDIT / MORE / TOOLS",
                                        "5 COPY DEEP @ EDIT / MORE / TOOLS / DEEP"}));
    EXPECT_EQ(describe(collectMenuMatches(items, "paste")), (std::vector<std::string>{"2 PASTE @ EDIT"}));
    EXPECT_EQ(describe(collectMenuMatches(items, "zero")),
              (std::vector<std::string>{"4 RESET @ EDIT / MORE / TOOLS // CTRL+R"}));
    // The parents' texts and the section are part of what is searched, as one contiguous substring.
    EXPECT_EQ(describe(collectMenuMatches(items, "more tools reset ctrl")),
              (std::vector<std::string>{"4 RESET @ EDIT / MORE / TOOLS // CTRL+R"}));
    EXPECT_TRUE(collectMenuMatches(items, "tools more").empty());
    EXPECT_TRUE(collectMenuMatches(items, "locked").empty());
    // Searching inside a submenu starts a fresh path there.
    EXPECT_EQ(describe(collectMenuMatches(items[4].children, "deep")),
              (std::vector<std::string>{"5 COPY DEEP @ TOOLS / DEEP"}));
    // An empty query lists every reachable command.
    EXPECT_EQ(collectMenuMatches(items, "").size(), 5u);
}

TEST(MenuModel, SearchingTheScaleMenuForAFamilyAndARoot)
{
    const auto items = toMenuModelItems(makeScaleMenu(std::nullopt));
    EXPECT_EQ(describe(collectMenuMatches(items, "MAJOR C")),
              (std::vector<std::string>{"1 C-MAJ @ MAJOR", "2 C#-MAJ @ MAJOR"}));
    EXPECT_EQ(describe(collectMenuMatches(items, "f#-min-pent")),
              (std::vector<std::string>{"127 F#-MIN-PENT @ MINOR PENTATONIC"}));
    EXPECT_TRUE(collectMenuMatches(items, "MAJOR X").empty());
}
