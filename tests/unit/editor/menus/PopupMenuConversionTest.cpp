// Pop-up menus converted into menu models: every kind of entry, its flags and detail, recursively; what
// the model cannot carry is dropped.
#include "editor/menus/PopupMenuConversion.h"

#include <gtest/gtest.h>

using namespace velkora;
using Kind = MenuModel::ItemKind;

TEST(PopupMenuConversion, ConvertsEveryKindOfEntryWithItsFlags)
{
    // The menus are built from the innermost outwards, because addSubMenu takes the menu by value
    // and entries added to it later would not reach the parent. Both levels include a disabled
    // entry, to show that flags survive the recursion.
    juce::PopupMenu inner;
    inner.addItem(10, "INNER", false, true);
    juce::PopupMenu deeper;
    deeper.addItem(20, "DEEPEST");
    inner.addSubMenu("DEEPER", deeper, false);

    juce::PopupMenu menu;
    menu.addSectionHeader("HEAD");
    menu.addItem(1, "PLAIN");
    menu.addSeparator();
    // The shortcut text, colour and action are set through an Item, as the short addItem call has
    // no arguments for them. Of these three the shortcut text is checked below, where it arrives
    // as the detail.
    juce::PopupMenu::Item shortcut("KEYED");
    shortcut.itemID = 2;
    shortcut.shortcutKeyDescription = "CTRL+K";
    shortcut.isTicked = true;
    shortcut.colour = juce::Colours::red;
    shortcut.action = [] {};
    menu.addItem(std::move(shortcut));
    menu.addSubMenu("SUB", inner, true, nullptr, true);
    // The column break yields no item of its own: seven calls fill this menu, but six items come
    // out, and LAST directly follows SUB at index 5.
    menu.addColumnBreak();
    menu.addItem(3, "LAST", false);

    const auto items = toMenuModelItems(menu);
    // The sizes are asserted at each level before indexing, so a missing entry ends the test
    // instead of reading past the end.
    ASSERT_EQ(items.size(), 6u);

    EXPECT_EQ(items[0].kind, Kind::sectionHeader);
    EXPECT_EQ(items[0].text, "HEAD");

    EXPECT_EQ(items[1].kind, Kind::command);
    EXPECT_EQ(items[1].commandId, 1);
    EXPECT_TRUE(items[1].enabled);
    EXPECT_FALSE(items[1].ticked);
    EXPECT_TRUE(items[1].detail.isEmpty());

    EXPECT_EQ(items[2].kind, Kind::separator);

    EXPECT_EQ(items[3].kind, Kind::command);
    EXPECT_EQ(items[3].commandId, 2);
    EXPECT_EQ(items[3].detail, "CTRL+K");
    EXPECT_TRUE(items[3].ticked);

    const auto& sub = items[4];
    EXPECT_EQ(sub.kind, Kind::submenu);
    EXPECT_EQ(sub.text, "SUB");
    // A submenu carries the id 0, since choosing it opens a level and runs no command.
    EXPECT_EQ(sub.commandId, 0);
    EXPECT_TRUE(sub.ticked); // the model keeps the flag; no builder ticks a submenu
    ASSERT_EQ(sub.children.size(), 2u);
    EXPECT_EQ(sub.children[0].commandId, 10);
    EXPECT_FALSE(sub.children[0].enabled);
    EXPECT_TRUE(sub.children[0].ticked);
    EXPECT_EQ(sub.children[1].kind, Kind::submenu);
    EXPECT_FALSE(sub.children[1].enabled);
    ASSERT_EQ(sub.children[1].children.size(), 1u);
    EXPECT_EQ(sub.children[1].children[0].text, "DEEPEST");

    EXPECT_EQ(items[5].commandId, 3);
    EXPECT_FALSE(items[5].enabled);
}

TEST(PopupMenuConversion, AnEmptyMenuGivesNoItems)
{
    EXPECT_TRUE(toMenuModelItems(juce::PopupMenu{}).empty());
}
