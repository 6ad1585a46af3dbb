// The searchable menu panel on its own (no call-out): its size, search, keys, mouse, what it paints, its
// accessibility and its one-shot delivery of a command or a dismissal.
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/Pixels.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/lookandfeel/LookAndFeel.h>
#include <editor/menus/MenuBuilders.h>
#include <editor/menus/MenuPanel.h>
#include <editor/menus/PopupMenuConversion.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace velkora;
using namespace velkora::editortest;
using testing::ElementsAre;

namespace
{
// Both kinds of outcome are recorded side by side, so a test can show that one arrived and that
// the other did not. The callbacks share ownership, as a panel may deliver after it has been
// destroyed.
struct Outcome
{
    std::vector<int> commands;
    int dismissals = 0;
};

// Works on its own copy of the item, so it can wrap a builder call directly inside an item list.
// ticked() does the same.
MenuModel::Item disabled(MenuModel::Item item)
{
    item.enabled = false;
    return item;
}

MenuModel::Item ticked(MenuModel::Item item)
{
    item.ticked = true;
    return item;
}

MenuModel scaleModel()
{
    MenuModel model;
    model.title = "Scale";
    model.showSearch = true;
    model.visibleRows = 10;
    // Root 2 of the Dorian family is the ticked entry; the search for D-DOR below reads it back as
    // "Checked, D-DOR, DORIAN".
    model.items = toMenuModelItems(makeScaleMenu(ScaleSelection{2, ScaleFamily::dorian}));
    return model;
}

// A list with a header, a disabled command, separators and a submenu.
MenuModel mixedModel()
{
    MenuModel model;
    model.title = "Track 01";
    // Separators do not become rows. These eight items give six rows: 0 Edit, 1 COPY, 2 PASTE, 3
    // FOLLOW, 4 MORE and 5 LAST. The row numbers in the tests count this way, while ids are
    // separate: row 4 has no command and row 3 delivers id 3.
    model.items = {
        makeSectionHeaderItem("Edit"),
        makeMenuCommandItem(1, "COPY", "CTRL+C"),
        disabled(makeMenuCommandItem(2, "PASTE")),
        makeSeparatorItem(),
        ticked(makeMenuCommandItem(3, "FOLLOW")),
        makeSubmenuItem("MORE", {makeMenuCommandItem(4, "DEEP"), makeMenuCommandItem(5, "DEEPER")}),
        makeSeparatorItem(),
        disabled(makeMenuCommandItem(6, "LAST"))};
    return model;
}

// Equal but for the last bit of blending.
bool near(juce::Colour a, juce::Colour b)
{
    // Red, green and blue may differ by one step, alpha must match exactly. The channel values are
    // promoted to int before subtracting, so a difference can go negative and abs() works.
    return std::abs(a.getRed() - b.getRed()) <= 1 && std::abs(a.getGreen() - b.getGreen()) <= 1 &&
           std::abs(a.getBlue() - b.getBlue()) <= 1 && a.getAlpha() == b.getAlpha();
}

// One panel, shown alone in a window of its own size, with its outcome recorded.
class PanelFixture : public testing::Test
{
protected:
    void open(MenuModel model)
    {
        // The callbacks keep the Outcome that was current at this moment. A test that opens a
        // second panel replaces outcome first, so late messages from the first panel cannot reach
        // the new record.
        auto record = outcome;
        panel = std::make_unique<MenuPanel>(
            lookAndFeel, std::move(model), [record](int id) { record->commands.push_back(id); },
            [record] { ++record->dismissals; });
        // The window is exactly as large as the panel, so panel coordinates can be used as window
        // coordinates for clicks.
        window = std::make_unique<ComponentWindow>(*panel, panel->getWidth(), panel->getHeight());
        input = std::make_unique<SyntheticInput>(window->window());
    }

    // Releases the input, then the window, then the panel, each before what it refers to.
    // Destroying an open panel posts a dismissal, and the marker run delivers it here and not in
    // the next test. Resetting an empty pointer does nothing, so tests may also call this
    // themselves between two panels.
    void TearDown() override
    {
        input.reset();
        window.reset();
        panel.reset();
        runMessageLoopUntilPostedMarkerRuns();
    }

    juce::ListBox& list() { return *findById<juce::ListBox>(*panel, "velkora-menu-list"); }
    // Valid only for a menu opened with showSearch: otherwise there is no such component and the
    // lookup yields null.
    juce::TextEditor& search() { return *findById<juce::TextEditor>(*panel, "velkora-menu-search"); }
    int selected() { return list().getSelectedRow(); }

    // Reads the accessible names, so an entry carries its state, such as "Checked" or "Disabled",
    // and its path or shortcut, not just the label.
    std::vector<std::string> rows()
    {
        std::vector<std::string> names;
        for (int row = 0; row < panel->getNumRows(); ++row)
            names.push_back(panel->getNameForRow(row).toStdString());
        return names;
    }

    // Sends no text character, which suits arrows, Return and Escape. Space is sent through input
    // directly, with its character.
    bool press(int keyCode, juce::ModifierKeys modifiers = {})
    {
        return input->key(juce::KeyPress(keyCode, modifiers, 0));
    }

    void type(const juce::String& text)
    {
        for (const auto c : text)
            input->key(juce::KeyPress(static_cast<int>(c), {}, c));
        // JUCE's text editor announces a change by a posted message, so the filtered rows are
        // right only after the queue has run.
        runMessageLoopUntilPostedMarkerRuns();
    }

    void setQuery(const juce::String& text)
    {
        // Replaces the whole query instead of adding to it as type() does; the notification is
        // what makes the panel filter again.
        search().setText(text, juce::sendNotification);
        runMessageLoopUntilPostedMarkerRuns();
    }

    juce::Point<int> rowCentre(int row)
    {
        // The row position is relative to the list, so the list's own position is added to get
        // panel coordinates. The row must be in view for a click there to reach it.
        const auto bounds = list().getRowPosition(row, true);
        return list().getPosition() + bounds.getCentre();
    }

    LookAndFeel lookAndFeel;
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    std::unique_ptr<MenuPanel> panel;
    std::unique_ptr<ComponentWindow> window;
    std::unique_ptr<SyntheticInput> input;
};
} // namespace

TEST_F(PanelFixture, SizeFollowsTheRequestWithinLimitsAndTheLargestLevel)
{
    struct Case
    {
        int width, visibleRows, items;
        bool search;
        int expectedWidth, expectedHeight;
    };
    // The width is held between 280 and 760. The rows asked for are held between 3 and 16, then
    // cut to the number of items, with at least one left: 1 of 20 gives 3, 40 of 20 gives 16, 10
    // of 2 gives 2, and 10 of 0 gives 1. A row is 36 high, and 52 is added without a search field,
    // 90 with one.
    for (const auto& c :
         {Case{200, 9, 20, false, 280, 9 * 36 + 52}, Case{1000, 9, 20, true, 760, 9 * 36 + 90},
          Case{420, 1, 20, false, 420, 3 * 36 + 52}, Case{420, 40, 20, false, 420, 16 * 36 + 52},
          Case{420, 10, 2, false, 420, 2 * 36 + 52}, Case{420, 10, 0, true, 420, 1 * 36 + 90}})
    {
        MenuModel model;
        model.width = c.width;
        model.visibleRows = c.visibleRows;
        model.showSearch = c.search;
        for (int i = 0; i < c.items; ++i)
            model.items.push_back(makeMenuCommandItem(i + 1, "ITEM"));
        MenuPanel sized(lookAndFeel, model, nullptr, nullptr);
        EXPECT_EQ(sized.getWidth(), c.expectedWidth) << c.width;
        EXPECT_EQ(sized.getHeight(), c.expectedHeight) << c.visibleRows << " rows of " << c.items;
    }

    // The scale menu's largest level is a family's twelve roots, not the sixteen families: ten rows.
    open(scaleModel());
    EXPECT_EQ(panel->getHeight(), 10 * 36 + 90);
    // The 36 pixel header ends where the search field starts. The field is 420 less 12 on either
    // side, and the list begins at 36 + 30 + 8 = 74. The remaining 16 of the 90 extra pixels
    // belong to the list.
    EXPECT_EQ(search().getBounds(), juce::Rectangle<int>(12, 36, 396, 30));
    EXPECT_EQ(list().getBounds(), juce::Rectangle<int>(0, 74, 420, panel->getHeight() - 74));
}

TEST_F(PanelFixture, SearchListsMatchingCommandsWithTheirPathsAndSelectsTheFirst)
{
    open(scaleModel());
    // Without a query only the current level is listed: the sixteen families, not the roots inside
    // them.
    EXPECT_EQ(rows().size(), 16u);
    EXPECT_EQ(rows()[0], "MAJOR, submenu");
    EXPECT_EQ(selected(), -1);

    panel->focusSearchOrList();
    type("MAJOR C");
    EXPECT_TRUE(panel->isSearching());
    EXPECT_THAT(rows(), ElementsAre("C-MAJ, MAJOR", "C#-MAJ, MAJOR"));
    EXPECT_EQ(selected(), 0);

    // Spaces around the query do not count; spaces alone show the level unfiltered.
    setQuery("   major c  ");
    EXPECT_THAT(rows(), ElementsAre("C-MAJ, MAJOR", "C#-MAJ, MAJOR"));
    setQuery("   ");
    EXPECT_FALSE(panel->isSearching());
    EXPECT_EQ(rows().size(), 16u);
    EXPECT_EQ(selected(), -1);

    // Search results keep their tick, and the submenu they come from is added after the name.
    setQuery("D-DOR");
    EXPECT_THAT(rows(), ElementsAre("Checked, D-DOR, DORIAN"));

    setQuery("NOTHING LIKE IT");
    EXPECT_TRUE(rows().empty());
    // With no result there is nothing to select, so the automatic selection of the first match
    // falls back to -1.
    EXPECT_EQ(selected(), -1);
}

TEST_F(PanelFixture, ASearchFromInsideASubmenuStaysInsideIt)
{
    open(scaleModel());
    list().grabKeyboardFocus();
    // With nothing selected, Down goes to the first row.
    press(juce::KeyPress::downKey); // MAJOR
    press(juce::KeyPress::rightKey);
    EXPECT_EQ(panel->getHeaderText(), "<  MAJOR");
    EXPECT_EQ(rows().size(), 12u);
    // Entering the submenu put the focus into the search field.
    EXPECT_TRUE(search().hasKeyboardFocus(false));

    type("C");
    // The names carry no path here, unlike a search from the top level, because the results lie in
    // the submenu being shown.
    EXPECT_THAT(rows(), ElementsAre("C-MAJ", "C#-MAJ"));

    // Going back leaves the search and selects the submenu that was left.
    list().grabKeyboardFocus();
    press(juce::KeyPress::leftKey);
    EXPECT_EQ(panel->getHeaderText(), "SCALE");
    EXPECT_FALSE(panel->isSearching());
    EXPECT_TRUE(search().isEmpty());
    // Row 0 is MAJOR, the submenu just left, although a search result was selected inside it.
    EXPECT_EQ(selected(), 0);
}

TEST_F(PanelFixture, TypedCharactersReachTheQueryOnlyFromTheSearchField)
{
    open(scaleModel());
    // With the focus on the list the characters are sent there, and the panel must not pass them
    // on to the query.
    list().grabKeyboardFocus();
    type("MAJOR");
    EXPECT_TRUE(search().isEmpty());
    EXPECT_FALSE(panel->isSearching());
}

TEST_F(PanelFixture, ArrowsPagesAndEdgesMoveOverChoosableRowsOnly)
{
    open(mixedModel());
    // Rows: Edit, COPY, PASTE (off), FOLLOW, MORE, LAST (off).
    list().grabKeyboardFocus();
    press(juce::KeyPress::upKey);
    EXPECT_EQ(selected(), 4) << "Up with nothing selected selects the last choosable row";
    press(juce::KeyPress::upKey);
    EXPECT_EQ(selected(), 3);
    press(juce::KeyPress::upKey);
    EXPECT_EQ(selected(), 1) << "the disabled PASTE is skipped";
    press(juce::KeyPress::upKey);
    EXPECT_EQ(selected(), 1) << "the header above cannot be chosen";
    press(juce::KeyPress::endKey);
    EXPECT_EQ(selected(), 4);
    press(juce::KeyPress::homeKey);
    EXPECT_EQ(selected(), 1);
    // The choosable rows are 1, 3 and 4. A page down from row 1 would run past row 5, which is
    // disabled, so the selection ends on 4.
    press(juce::KeyPress::pageDownKey);
    EXPECT_EQ(selected(), 4) << "a page beyond the end stops at the last choosable row";

    // Keys with Shift, Ctrl or Alt are left to the list, which does not open submenus.
    list().selectRow(4);
    press(juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ(panel->getHeaderText(), "TRACK 01");
    press(juce::KeyPress::rightKey);
    EXPECT_EQ(panel->getHeaderText(), "<  MORE");
    press(juce::KeyPress::leftKey, juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ(panel->getHeaderText(), "<  MORE");
    // Opening and leaving submenus and moving the selection must not count as a choice.
    EXPECT_TRUE(outcome->commands.empty());
}

TEST_F(PanelFixture, PageDownOnA360PixelListMovesNineRows)
{
    MenuModel model;
    for (int i = 0; i < 30; ++i)
        model.items.push_back(makeMenuCommandItem(i + 1, "ITEM " + juce::String(i + 1)));
    open(model);
    // 396 pixels less the 36 pixel header leave a list of 360, which is ten rows of 36.
    window->window().setSize(panel->getWidth(), 360 + 36);
    panel->setSize(panel->getWidth(), 360 + 36);
    ASSERT_EQ(list().getHeight(), 360);

    list().grabKeyboardFocus();
    press(juce::KeyPress::downKey);
    EXPECT_EQ(selected(), 0);
    press(juce::KeyPress::pageDownKey);
    // A page is one row less than the ten that fit, so the last row seen before stays in view: 0 +
    // 9 = 9, and back to 0.
    EXPECT_EQ(selected(), 9);
    press(juce::KeyPress::pageUpKey);
    EXPECT_EQ(selected(), 0);

    // From the search field the same keys move the list's selection.
    MenuModel searchable = model;
    searchable.showSearch = true;
    // The order matters: the first panel's dismissal is delivered to the old record here, before a
    // new one takes its place.
    TearDown();
    outcome = std::make_shared<Outcome>();
    open(searchable);
    panel->focusSearchOrList();
    press(juce::KeyPress::downKey);
    press(juce::KeyPress::downKey);
    EXPECT_EQ(selected(), 1);
    press(juce::KeyPress::pageDownKey);
    // This list keeps the height the panel gave it, so the expected row is worked out from it: the
    // whole rows that fit less one, and at least one.
    EXPECT_EQ(selected(), 1 + std::max(list().getHeight() / 36 - 1, 1));
}

TEST_F(PanelFixture, RightOpensSubmenusOnlyAndReturnOrSpaceChoose)
{
    open(mixedModel());
    list().grabKeyboardFocus();
    list().selectRow(1); // COPY
    press(juce::KeyPress::rightKey);
    runMessageLoopUntilPostedMarkerRuns();
    EXPECT_FALSE(panel->isFinished()) << "Right on a command does nothing";

    list().selectRow(4); // MORE
    press(juce::KeyPress::rightKey);
    EXPECT_EQ(panel->getHeaderText(), "<  MORE");
    EXPECT_THAT(rows(), ElementsAre("DEEP", "DEEPER"));
    EXPECT_TRUE(list().hasKeyboardFocus(false)) << "without a search field the list keeps the focus";

    // A submenu opens with nothing selected, so the first Down selects DEEP and the second DEEPER,
    // which has id 5.
    press(juce::KeyPress::downKey);
    press(juce::KeyPress::downKey);
    input->key(juce::KeyPress(juce::KeyPress::spaceKey, {}, ' '));
    // The panel counts as finished as soon as a choice is made, before the callback has run.
    EXPECT_TRUE(panel->isFinished());
    EXPECT_TRUE(outcome->commands.empty()) << "the id arrives from the message queue";
    runMessageLoopUntilPostedMarkerRuns();
    EXPECT_THAT(outcome->commands, ElementsAre(5));
    EXPECT_EQ(outcome->dismissals, 0);
}

TEST_F(PanelFixture, SpaceWithAModifierAndReturnOnADisabledRowDoNothing)
{
    open(mixedModel());
    list().grabKeyboardFocus();
    // selectRow() can put the selection on a disabled row, which the arrow keys skip; Return must
    // still refuse it.
    list().selectRow(2); // PASTE, disabled
    press(juce::KeyPress::returnKey);
    list().selectRow(1);
    input->key(juce::KeyPress(juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, ' '));
    runMessageLoopUntilPostedMarkerRuns();
    EXPECT_FALSE(panel->isFinished());
    // A plain Return on the same row does choose, which shows that the refusals above came from
    // the modifier and the disabled row.
    press(juce::KeyPress::returnKey);
    runMessageLoopUntilPostedMarkerRuns();
    EXPECT_THAT(outcome->commands, ElementsAre(1));
}

TEST_F(PanelFixture, ReturnInTheSearchFieldChoosesTheSelectedResult)
{
    open(scaleModel());
    panel->focusSearchOrList();
    // The query is in lower case while the entries are in capitals, so matching must ignore case.
    type("f#-min-pent");
    press(juce::KeyPress::returnKey);
    runMessageLoopUntilPostedMarkerRuns();
    EXPECT_THAT(outcome->commands, ElementsAre(127));
    EXPECT_EQ(outcome->dismissals, 0);
}

TEST_F(PanelFixture, AClickChoosesARowAndTheHeaderGoesBack)
{
    open(mixedModel());
    input->click(rowCentre(4)); // MORE
    EXPECT_EQ(panel->getHeaderText(), "<  MORE");
    // The waits keep successive clicks apart, so that JUCE does not count them as one multiple
    // click.
    input->wait(1000);
    // y = 18 is the middle of the 36 pixel header. At the top level it only shows the title; in a
    // submenu it leads back.
    input->click({40, 18}); // the header strip
    EXPECT_EQ(panel->getHeaderText(), "TRACK 01");
    // Going back by mouse selects the submenu that was left, just as the Left key does.
    EXPECT_EQ(selected(), 4);

    input->wait(1000);
    input->click(rowCentre(2)); // PASTE, disabled
    input->wait(1000);
    input->click(rowCentre(0)); // the section header
    runMessageLoopUntilPostedMarkerRuns();
    EXPECT_FALSE(panel->isFinished());

    input->wait(1000);
    input->click(rowCentre(3));
    runMessageLoopUntilPostedMarkerRuns();
    EXPECT_THAT(outcome->commands, ElementsAre(3));
}

TEST_F(PanelFixture, DeliversExactlyOneOutcome)
{
    // A command, then further choices and a dismissal: only the command arrives.
    open(mixedModel());
    panel->finishWithCommand(3);
    panel->finishWithCommand(1);
    panel->dismiss();
    // The command is still queued when the panel dies. It must arrive all the same, and the
    // destruction must not add a dismissal to it.
    panel.reset();
    runMessageLoopUntilPostedMarkerRuns();
    EXPECT_THAT(outcome->commands, ElementsAre(3));
    EXPECT_EQ(outcome->dismissals, 0);
    // Clears away the window and input of this round; the panel is already gone.
    TearDown();

    // Escape dismisses once; a later choice and the destruction add nothing.
    outcome = std::make_shared<Outcome>();
    open(mixedModel());
    list().grabKeyboardFocus();
    press(juce::KeyPress::escapeKey);
    panel->finishWithCommand(1);
    EXPECT_EQ(outcome->dismissals, 0) << "the dismissal arrives from the message queue";
    panel.reset();
    runMessageLoopUntilPostedMarkerRuns();
    EXPECT_TRUE(outcome->commands.empty());
    EXPECT_EQ(outcome->dismissals, 1);
    TearDown();

    // Destroyed while still open: the dismissal, once.
    outcome = std::make_shared<Outcome>();
    open(mixedModel());
    // The window goes first, as it shows the panel. The panel has made no choice by now, so its
    // destructor is what posts the dismissal.
    window.reset();
    panel.reset();
    EXPECT_EQ(outcome->dismissals, 0);
    runMessageLoopUntilPostedMarkerRuns();
    EXPECT_EQ(outcome->dismissals, 1);
    EXPECT_TRUE(outcome->commands.empty());
}

TEST_F(PanelFixture, EmptyMenusShowNoMatches)
{
    MenuModel separators;
    separators.items = {makeSeparatorItem(), makeSeparatorItem()};
    open(separators);
    // Separators alone leave no rows, yet the height is that of one row, 36 + 52 = 88, which gives
    // the message its space.
    EXPECT_EQ(panel->getNumRows(), 0);
    EXPECT_EQ(panel->getHeight(), 36 + 52);

    // The text lights pixels in the middle of the list, which is otherwise the well colour.
    const Pixels pixels(*panel);
    // Shrinking the area by 12 keeps borders out of the count. The well's grey of 0x08 lies far
    // below the limit of 0x40, and asking for more than 20 pixels leaves room for differences in
    // how fonts are drawn.
    const auto area = list().getBounds().reduced(12);
    int lit = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            lit += pixels.brightnessAt(x, y) > 0x40 ? 1 : 0;
    EXPECT_GT(lit, 20);
    // A point near the lower left corner, away from the text, must still have the bare well
    // colour.
    EXPECT_EQ(pixels.argbAt(2, panel->getHeight() - 3), 0xff080808u);
}

TEST_F(PanelFixture, RowsPaintSeparatorsSelectionTicksAndDimming)
{
    open(mixedModel());
    list().selectRow(1);
    // The picture is taken once, after the selection is made; a later change to the panel would
    // not show in it.
    const Pixels pixels(*panel);
    const auto rowArea = [this](int row) { return list().getRowPosition(row, true) + list().getPosition(); };
    const auto well = juce::Colour(0xff080808u);

    // The selected row is filled with the accent at 20 %, the others keep the well colour.
    const auto selectedFill = well.overlaidWith(juce::Colour(0x33c39cffu));
    // Three pixels in from the top right corner there is fill but no text, tick or separator line.
    EXPECT_TRUE(near(pixels.at(rowArea(1).getRight() - 3, rowArea(1).getY() + 3), selectedFill));
    EXPECT_EQ(pixels.at(rowArea(3).getRight() - 3, rowArea(3).getY() + 3), well);

    // A separator before FOLLOW draws a line at the top of its row; its tick is a solid accent square.
    EXPECT_EQ(pixels.at(rowArea(3).getX() + 20, rowArea(3).getY() + 1), juce::Colour(0xff242424u));
    EXPECT_EQ(pixels.at(rowArea(3).getX() + 12, rowArea(3).getCentreY() + 2), juce::Colour(0xffc39cffu));

    // The header text is drawn in the accent colour.
    bool accentInHeader = false;
    // The edges of letters are blended with the background, so the exact accent colour is found
    // only in fully covered pixels. One such pixel is enough, and both loops stop at it.
    for (int x = 12; x < 120 && !accentInHeader; ++x)
        for (int y = 8; y < 28 && !accentInHeader; ++y)
            accentInHeader = pixels.at(x, y) == juce::Colour(0xffc39cffu);
    EXPECT_TRUE(accentInHeader);
}

TEST_F(PanelFixture, AccessibleNamesAndIdentity)
{
    open(mixedModel());
    EXPECT_EQ(panel->getComponentID(), "velkora-menu-panel");
    EXPECT_EQ(panel->getTitle(), "Track 01");
    EXPECT_EQ(panel->getDescription(), "Velkora command menu");
    EXPECT_TRUE(panel->getWantsKeyboardFocus());
    EXPECT_EQ(panel->createAccessibilityHandler()->getRole(), juce::AccessibilityRole::popupMenu);
    EXPECT_EQ(list().getTitle(), "Commands");
    EXPECT_EQ(list().getDescription(), "Available menu commands");
    EXPECT_EQ(findById(*panel, "velkora-menu-search"), nullptr) << "no search field was asked for";
    EXPECT_EQ(panel->getHeaderText(), "TRACK 01");

    EXPECT_THAT(rows(), ElementsAre("Disabled, Edit", "COPY, CTRL+C", "Disabled, PASTE", "Checked, FOLLOW",
                                    "MORE, submenu", "Disabled, LAST"));
    // The valid rows are 0 to 5; a number on either side gives an empty name instead of reading
    // outside the list.
    EXPECT_EQ(panel->getNameForRow(6), "");
    EXPECT_EQ(panel->getNameForRow(-1), "");

    MenuModel model;
    model.items = {makeSubmenuItem("SUB", {}, "DETAIL")};
    model.items[0].enabled = false;
    model.items[0].ticked = true;
    MenuPanel both(lookAndFeel, model, nullptr, nullptr);
    // Fixes the order in which the parts are read: disabled, checked, name, submenu, detail.
    EXPECT_EQ(both.getNameForRow(0), "Disabled, Checked, SUB, submenu, DETAIL");
}

TEST_F(PanelFixture, AScrollTargetBringsItsRowIntoViewWithoutSelectingIt)
{
    MenuModel model;
    model.visibleRows = 5;
    for (int i = 0; i < 40; ++i)
        model.items.push_back(makeMenuCommandItem(i + 1, "ITEM " + juce::String(i + 1)));
    model.items[30].ticked = true;
    open(model);
    // The target is an item index. This menu has no separators, so item 30 is also row 30, far
    // below the five rows shown at first.
    panel->setScrollTargetItem(30);
    const auto row = list().getRowPosition(30, true);
    EXPECT_TRUE(list().getLocalBounds().contains(row)) << row.toString();
    EXPECT_EQ(selected(), -1);
}
