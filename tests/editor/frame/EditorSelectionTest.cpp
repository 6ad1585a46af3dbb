// The step selection of the editor: a click on a track's number, the selection operations the step
// editing and recorder code call, what the rows show of it, and how it survives a restore of the state.
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <support/StepMaskBuilders.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace velkora;
using namespace velkora::editortest;
using velkora::fixtures::maskOf;
using velkora::fixtures::orderOf;

namespace
{
// Each test builds its own editor through open() and then drives it directly. The helpers read
// through the window pointer, which is null until open() has run, so open() comes first in a test.
// Clicks go through synthetic input, while the selection operations are called on the editor
// itself; expectRowsShow then checks that the rows agree with what the editor reports.
class EditorSelectionFixture : public testing::Test
{
protected:
    // Calling it again replaces the window: the new one is built first, and the old one is
    // destroyed by the assignment.
    void open(int tracks) { window = std::make_unique<EditorWindow>(ProjectSpec::withInstrumentTracks(tracks)); }

    PluginEditor& editor() { return window->editor(); }
    PluginProcessor& processor() { return window->processor(); }
    DerevovadTrackComponent& row(int track) { return *editor().sessionForTrack(track)->row; }

    // Takes a zero-based track and looks up the one-based id, so track 1 gives "track-02-number".
    // The single "0" in front limits it to tracks 0 to 8. A failed lookup ends only this helper,
    // not the test that called it.
    void clickNumber(int track)
    {
        auto* number = findById(editor(), "track-0" + juce::String(track + 1) + "-number");
        ASSERT_NE(number, nullptr);
        SyntheticInput input(editor());
        input.click(centreInWindow(*number));
    }

    // What the rows show of the selection: for each track whether it is selected, and its shown steps.
    void expectRowsShow(int selectedTrack, const StepMask& steps)
    {
        // Every row is checked, not just the selected one, so a mark left behind on the previous
        // track fails too. A selectedTrack of -1 matches no row and so expects all of them
        // unselected and without steps.
        for (int i = 0; i < editor().getNumTrackSessions(); ++i)
        {
            EXPECT_EQ(row(i).isTrackSelected(), i == selectedTrack) << "track " << i;
            EXPECT_EQ(row(i).getSelectedSteps(), i == selectedTrack ? steps : StepMask{}) << "track " << i;
        }
    }

    std::unique_ptr<EditorWindow> window;
};
} // namespace

TEST_F(EditorSelectionFixture, ClickingATrackNumberSelectsTheTrackAndClearsItsSteps)
{
    open(3);
    clickNumber(1);
    EXPECT_EQ(editor().getSelectedTrack(), 1);
    EXPECT_EQ(editor().getStepSelection().count, 0);
    expectRowsShow(1, {});

    editor().toggleStepInSelection(1, 4);
    editor().toggleStepInSelection(1, 9);
    expectRowsShow(1, maskOf({4, 9}));
    clickNumber(1);
    EXPECT_EQ(editor().getSelectedTrack(), 1);
    EXPECT_EQ(editor().getStepSelection(), StepSelection{}) << "steps selected: the click clears them";
    expectRowsShow(1, {});

    // With no step selected the click does nothing at all: not even the override marks are pushed again.
    ASSERT_TRUE(processor().setStepParameter(1, StepParameterKind::note, maskOf({3}), 64));
    // The note was set on the processor and no tick followed, so the session's override marks
    // still lack step 3. They stay empty only if this click pushes nothing, which makes them a
    // probe for a click without effect.
    clickNumber(1);
    EXPECT_TRUE(editor().sessionForTrack(1)->display.overrideSteps.isEmpty());

    clickNumber(2);
    EXPECT_EQ(editor().getSelectedTrack(), 2);
    expectRowsShow(2, {});
    EXPECT_EQ(editor().sessionForTrack(1)->display.overrideSteps, maskOf({3})) << "every row's marks pushed";
}

TEST_F(EditorSelectionFixture, TogglingKeepsTheChoiceOrderAndAnotherTrackStartsFromNoSteps)
{
    open(3);
    // Step 5 goes in, 7 follows, the second 5 takes the first one out, and 9 is added: 7 and 9
    // remain in the order they were chosen, and the focus is on the last of them.
    for (int step : {5, 7, 5, 9})
        editor().toggleStepInSelection(0, step);
    EXPECT_EQ(editor().getSelectedTrack(), 0);
    EXPECT_EQ(orderOf(editor().getStepSelection()), (std::vector<int>{7, 9}));
    EXPECT_EQ(editor().getFocusStep(), 9);
    expectRowsShow(0, maskOf({7, 9}));

    editor().toggleStepInSelection(2, 3);
    EXPECT_EQ(editor().getSelectedTrack(), 2);
    EXPECT_EQ(orderOf(editor().getStepSelection()), (std::vector<int>{3}));
    expectRowsShow(2, maskOf({3}));

    // Toggling the last step out leaves the track selected with no step: its focus is gone.
    editor().toggleStepInSelection(2, 3);
    EXPECT_EQ(editor().getSelectedTrack(), 2);
    EXPECT_EQ(editor().getFocusStep(), -1);
    expectRowsShow(2, {});
}

TEST_F(EditorSelectionFixture, SelectingASingleStepReplacesTheSelectionUnlessItIsAlreadyThatStep)
{
    open(2);
    editor().toggleStepInSelection(1, 4);
    editor().toggleStepInSelection(1, 6);
    // Step 4 is already selected, but together with 6, so this is still a change: the selection
    // shrinks to step 4 alone. Only the repeat below, with 4 as the single step, does nothing.
    editor().selectSingleStep(1, 4);
    EXPECT_EQ(orderOf(editor().getStepSelection()), (std::vector<int>{4}));
    expectRowsShow(1, maskOf({4}));

    ASSERT_TRUE(processor().setStepParameter(0, StepParameterKind::velocity, maskOf({8}), 30));
    editor().selectSingleStep(1, 4);
    EXPECT_TRUE(editor().sessionForTrack(0)->display.overrideSteps.isEmpty()) << "nothing pushed";

    // 255 is the highest step the selection takes; the table in the next test has 256 refused.
    // Moving to track 0 is a real change, so the velocity mark on step 8 is pushed now.
    editor().selectSingleStep(0, 255);
    EXPECT_EQ(editor().getSelectedTrack(), 0);
    EXPECT_EQ(orderOf(editor().getStepSelection()), (std::vector<int>{255}));
    EXPECT_EQ(editor().sessionForTrack(0)->display.overrideSteps, maskOf({8}));
}

TEST_F(EditorSelectionFixture, NoOperationActsOnAStaleViewAnInvalidTrackOrStep)
{
    struct Case
    {
        const char* name;
        std::function<void(PluginEditor&)> operation;
        bool staleView;
    };
    // The steps and tracks lie just outside the valid range, or further out as with track 7. No
    // case aims at track 1, where the selection is placed beforehand, so an operation that did act
    // would show as a moved selection.
    const std::vector<Case> cases{
        {"select a track on a stale view", [](PluginEditor& e) { e.selectTrack(0); }, true},
        {"select a step on a stale view", [](PluginEditor& e) { e.selectSingleStep(0, 1); }, true},
        {"toggle a step on a stale view", [](PluginEditor& e) { e.toggleStepInSelection(0, 1); }, true},
        {"select track -1", [](PluginEditor& e) { e.selectTrack(-1); }, false},
        {"select track 3 of 3", [](PluginEditor& e) { e.selectTrack(3); }, false},
        {"select step 256", [](PluginEditor& e) { e.selectSingleStep(0, 256); }, false},
        {"select step -1", [](PluginEditor& e) { e.selectSingleStep(0, -1); }, false},
        {"toggle step 256", [](PluginEditor& e) { e.toggleStepInSelection(0, 256); }, false},
        {"toggle on track 7", [](PluginEditor& e) { e.toggleStepInSelection(7, 2); }, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        open(3);
        editor().toggleStepInSelection(1, 12);
        const auto before = editor().getStepSelection();
        // Muting and undoing leaves the tracks as they were but moves the stamp. No tick follows,
        // so the editor still holds the old view when the operation runs.
        if (c.staleView)
            ASSERT_TRUE(processor().setTrackMuted(2, true) && processor().undo()); // a restore moves the stamp
        c.operation(editor());
        EXPECT_EQ(editor().getSelectedTrack(), 1);
        EXPECT_EQ(editor().getStepSelection(), before);
        expectRowsShow(1, maskOf({12}));
    }
}

TEST_F(EditorSelectionFixture, AnUndoKeepsTheSelectionUnlessItChangesTheNumberOfTracks)
{
    open(3);
    // Gives the first undo something to take back that leaves the number of tracks alone.
    processor().setStepEnabled(0, 1, true);
    editor().toggleStepInSelection(1, 2);
    editor().toggleStepInSelection(1, 5);
    const auto steps = editor().getStepSelection();

    ASSERT_TRUE(processor().undo());
    ASSERT_FALSE(editor().isTrackViewCurrent()) << "a restore moves the stamp";
    window->tick();
    EXPECT_EQ(editor().getSelectedTrack(), 1);
    EXPECT_EQ(editor().getStepSelection(), steps);
    expectRowsShow(1, maskOf({2, 5}));

    ASSERT_TRUE(processor().insertInstrumentTrack(2));
    // The editor has to catch up with the inserted track before the toggle, since a toggle on a
    // stale view is ignored and the selection would then not include step 7.
    window->tick();
    editor().toggleStepInSelection(1, 7);
    // The address is kept to tell a row that was reused from one built again with the same
    // content. The undo takes the list from four tracks back to three, which clears the selection
    // although track 1 itself remains.
    auto* keptRow = &row(1);
    ASSERT_TRUE(processor().undo()); // the insert goes again
    window->tick();
    ASSERT_EQ(editor().getNumTrackSessions(), 3);
    EXPECT_EQ(editor().getSelectedTrack(), -1);
    EXPECT_EQ(editor().getStepSelection(), StepSelection{});
    EXPECT_EQ(&row(1), keptRow) << "the row stayed through the rebuild";
    expectRowsShow(-1, {});
}
