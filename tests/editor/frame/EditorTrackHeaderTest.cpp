// The track header's actions in the editor: solo and mute by click, and insert, remove and duplicate
// posted from the row, after which the rows are rebuilt, the editor takes the height of the new track
// count, the selection stays with its track and a new track is scrolled to the middle of the list.
#include "editor/frame/TrackRowsEditorFixture.h"

#include <editor/menus/MenuPanel.h>
#include <support/MessageLoop.h>
#include <support/StepMaskBuilders.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace velkora;
using namespace velkora::editortest;
using velkora::fixtures::orderOf;

namespace
{
// Drives the row buttons and the callbacks behind them, then compares the processor's state with
// what the editor shows. A test opens a project, acts through a synthetic click or through mutate,
// lets the message loop settle, and only then reads results, because structural edits are posted
// and not done inside the call. Track indexes shift with each insert or removal, so idOf gives the
// identity that survives a rebuild. Look rows up again by index after a mutation, since the row
// that sent it may be gone.
class TrackHeaderFixture : public TrackRowsEditorFixture
{
protected:
    // The row's mutation as its button sends it, and the posted message run.
    void mutate(int track, TrackMutationAction action)
    {
        // Calling the callback directly bypasses the button, so an action can be sent even while
        // its button is disabled.
        row(track).onTrackMutation(action);
        settle();
    }

    // Track `track` identified by its runtime, so a test can follow it through the list's changes.
    std::uint64_t idOf(int track) { return processor().getTrackRuntimeId(track); }
};
} // namespace

TEST_F(TrackHeaderFixture, MuteAndSoloAreOneUndoStepEachAndSoloLeavesMuteAlone)
{
    open(3);
    // The steps are counted from this baseline, so whatever opening the project recorded does not
    // matter. Mute, solo and unmute must then give +1, +2 and +3.
    const auto entries = entryCount();
    input->click(centreOf(1, "mute"));
    settle();
    EXPECT_TRUE(processor().isTrackMuted(1));
    EXPECT_FALSE(processor().isTrackMuted(0) || processor().isTrackMuted(2));
    EXPECT_TRUE(child<juce::Button>(1, "mute").getToggleState());
    EXPECT_EQ(entryCount(), entries + 1);

    input->wait(600);
    input->click(centreOf(1, "solo"));
    settle();
    EXPECT_TRUE(processor().isTrackSoloed(1));
    EXPECT_TRUE(processor().isTrackMuted(1)) << "solo on a muted track leaves it muted";
    EXPECT_TRUE(child<juce::Button>(1, "solo").getToggleState());
    EXPECT_TRUE(child<juce::Button>(1, "mute").getToggleState());
    EXPECT_EQ(entryCount(), entries + 2);

    input->wait(600);
    input->click(centreOf(1, "mute"));
    settle();
    EXPECT_FALSE(processor().isTrackMuted(1));
    EXPECT_FALSE(child<juce::Button>(1, "mute").getToggleState());
    EXPECT_EQ(entryCount(), entries + 3);
}

TEST_F(TrackHeaderFixture, InsertingASampleTrackFromThePlusMenuGrowsTheEditorOnceTheMessageRuns)
{
    open(1);
    const auto position = centreOf(0, "insert-after");
    focusAndPointAt(editor(), position);
    input->click(position);
    ASSERT_TRUE(runMessageLoopUntil([] { return findShownCallout() != nullptr; }, messageLoopEventTimeoutMs));
    auto* panel = findById<MenuPanel>(*waitForFocusedCallout(), "velkora-menu-panel");
    ASSERT_NE(panel, nullptr);
    panel->finishWithCommand(2); // SAMPLE
    ASSERT_TRUE(waitUntilNoCallout());
    // The menu closing does not mean the insert has run, so the processor's count is awaited
    // separately, and the editor is read only after a further settle.
    ASSERT_TRUE(
        runMessageLoopUntil([this] { return processor().getTrackCount() == 2; }, messageLoopEventTimeoutMs));
    settle();

    EXPECT_TRUE(processor().isSampleTrack(1));
    EXPECT_FALSE(processor().isSampleTrack(0));
    // One track gives a height of 388 and each further one adds a row pitch of 126, so two give
    // 388 + 126 = 514.
    EXPECT_EQ(editor().getHeight(), 514);
    EXPECT_EQ(editor().getNumTrackSessions(), 2);
    EXPECT_TRUE(editor().isTrackViewCurrent());
    EXPECT_EQ(child<juce::Button>(1, "plugin-name").getButtonText(), "SAMPLE");
}

TEST_F(TrackHeaderFixture, TheSecondOfTwoQuickMutationsIsDroppedByItsStamp)
{
    open(1);
    // Both calls are made before the message loop runs, so the second is sent while the first is
    // still pending. One insert takes effect: 1 track becomes 2, not 3.
    row(0).onTrackMutation(TrackMutationAction::addInstrumentTrackAfter);
    row(0).onTrackMutation(TrackMutationAction::addInstrumentTrackAfter);
    settle();
    EXPECT_EQ(processor().getTrackCount(), 2);

    // A mutation sent after the previous one has settled is accepted. It also brings the count to
    // 3, so that a second removal would not be refused for hitting the last track: ending at 2 and
    // not 1 shows that it was dropped.
    mutate(1, TrackMutationAction::addInstrumentTrackAfter);
    ASSERT_EQ(processor().getTrackCount(), 3);
    row(0).onTrackMutation(TrackMutationAction::removeTrack);
    row(0).onTrackMutation(TrackMutationAction::removeTrack);
    settle();
    EXPECT_EQ(processor().getTrackCount(), 2);
}

TEST_F(TrackHeaderFixture, RemoveIsEnabledOnlyWhileAnotherTrackRemains)
{
    open(2);
    for (int track : {0, 1})
    {
        EXPECT_TRUE(child<juce::Button>(track, "remove").isEnabled());
        EXPECT_TRUE(child<juce::Button>(track, "insert-after").isEnabled());
        EXPECT_TRUE(child<juce::Button>(track, "duplicate").isEnabled());
    }
    input->click(centreOf(1, "remove"));
    settle();
    ASSERT_EQ(processor().getTrackCount(), 1);
    EXPECT_FALSE(child<juce::Button>(0, "remove").isEnabled());
    EXPECT_TRUE(child<juce::Button>(0, "duplicate").isEnabled());
    EXPECT_EQ(editor().getHeight(), 388);

    // Reaching the processor anyway, a remove of the last track is refused and the selection kept.
    editor().toggleStepInSelection(0, 6);
    // The button is disabled by now, so only the direct callback can get this request to the
    // processor.
    mutate(0, TrackMutationAction::removeTrack);
    EXPECT_EQ(processor().getTrackCount(), 1);
    EXPECT_EQ(editor().getSelectedTrack(), 0);
    EXPECT_EQ(orderOf(editor().getStepSelection()), (std::vector<int>{6}));
    EXPECT_TRUE(row(0).isTrackSelected());
    EXPECT_TRUE(row(0).onTrackMutation != nullptr) << "the rows are wired again";
}

TEST_F(TrackHeaderFixture, TheSelectionStaysWithItsTrackThroughInsertsAndRemovals)
{
    // The selected and mutated indexes count tracks before the edit, the expected one after it.
    // Inserting after track 0 puts the new track at 1, so a selection on 2 moves to 3; removing
    // track 0 moves it to 1.
    struct Case
    {
        const char* name;
        int tracks;
        int selected;
        int mutated;
        TrackMutationAction action;
        int expected; // -1: cleared
    };
    const Case cases[]{
        {"remove the selected track", 4, 2, 2, TrackMutationAction::removeTrack, -1},
        {"remove a track above", 4, 2, 0, TrackMutationAction::removeTrack, 1},
        {"remove a track below", 4, 1, 3, TrackMutationAction::removeTrack, 1},
        {"insert after the selected track", 4, 1, 1, TrackMutationAction::addInstrumentTrackAfter, 1},
        {"insert after an earlier track", 4, 2, 0, TrackMutationAction::addSampleTrackAfter, 3},
        {"duplicate a later track", 4, 1, 2, TrackMutationAction::duplicateTrack, 1},
        {"duplicate the selected track", 4, 1, 1, TrackMutationAction::duplicateTrack, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        open(c.tracks);
        editor().toggleStepInSelection(c.selected, 9);
        editor().toggleStepInSelection(c.selected, 4);
        // Taken before the edit, because afterwards the same index may belong to another track.
        const auto selectedId = idOf(c.selected);
        mutate(c.mutated, c.action);
        ASSERT_TRUE(editor().isTrackViewCurrent());
        // Without a change in the count, a refused mutation would pass every case whose expected
        // index equals the selected one.
        ASSERT_NE(processor().getTrackCount(), c.tracks);
        EXPECT_EQ(editor().getSelectedTrack(), c.expected);
        // There is no selected row to look up at -1, so this case checks that no row at all is
        // marked and skips the rest.
        if (c.expected < 0)
        {
            EXPECT_EQ(editor().getStepSelection().count, 0);
            for (int i = 0; i < editor().getNumTrackSessions(); ++i)
                EXPECT_FALSE(row(i).isTrackSelected());
            continue;
        }
        EXPECT_EQ(idOf(c.expected), selectedId) << "the same track";
        // The steps come back in the order they were toggled, 9 before 4, not sorted.
        EXPECT_EQ(orderOf(editor().getStepSelection()), (std::vector<int>{9, 4})) << "with its steps";
        EXPECT_TRUE(row(c.expected).isTrackSelected());
        EXPECT_TRUE(row(c.expected).getSelectedSteps().contains(9));
    }
}

TEST_F(TrackHeaderFixture, ANewTrackIsScrolledToTheMiddleOfTheList)
{
    open(5);
    ASSERT_EQ(editor().getHeight(), 892);
    const auto copiedId = idOf(2);
    processor().setStepEnabled(2, 17, true);
    mutate(2, TrackMutationAction::duplicateTrack);
    ASSERT_EQ(processor().getTrackCount(), 6);
    // The copy takes the index after its source and has its own id, while the source keeps both
    // index and id.
    EXPECT_NE(idOf(3), copiedId);
    EXPECT_EQ(idOf(2), copiedId);
    EXPECT_TRUE(processor().isStepEnabled(3, 17)) << "the copy";
    // Six rows at full pitch would need 892 + 126 = 1018, so the height stops at 900 and the list
    // has to scroll.
    EXPECT_EQ(editor().getHeight(), 900);
    auto& viewport = editor().getTrackListViewport();
    // It is the top edge of the new row, at 3 * 126 = 378, that lands halfway down the viewport.
    EXPECT_EQ(viewport.getViewPositionY(), std::max(0, 3 * 126 - viewport.getHeight() / 2));
    EXPECT_EQ(viewport.getViewPositionX(), 0);
    // Rules out a pass through the clamp to 0, which would look the same as a list that never
    // scrolled.
    EXPECT_GT(viewport.getViewPositionY(), 0);

    // After the first track, with a list taller than two rows, the list starts at the top.
    viewport.setViewPosition(0, 300);
    // The new row's top is at 126, and half of a viewport this tall is at least 126, so the target
    // clamps to 0. Starting from 300 shows that the list really moved there.
    ASSERT_GT(viewport.getHeight(), 252);
    mutate(0, TrackMutationAction::addInstrumentTrackAfter);
    ASSERT_EQ(processor().getTrackCount(), 7);
    EXPECT_EQ(viewport.getViewPositionY(), 0);
}
