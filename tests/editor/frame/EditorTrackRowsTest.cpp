// The live track rows under real input: the row's callbacks reach the processor only while the view they
// were wired for still holds, a VOLUME drag is one undo step that a rebuild or the editor's end closes,
// a reset and a refused value leave the knob on the model's value, and the playback order cycles.
#include "editor/frame/TrackRowsEditorFixture.h"

#include <support/MessageLoop.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// Adds a drag that is left unfinished, so a test can look at the model, rebuild the view or close
// the editor while the button is still down. The caller owes the release.
class TrackRowsFixture : public TrackRowsEditorFixture
{
protected:
    // Presses the knob and moves up by pixels in five moves; the press stays down.
    juce::Point<int> pressAndDrag(int track, const juce::String& knob, int pixels)
    {
        // The centre is read once and the moves are measured from it. With 40 pixels the pointer
        // goes to 8, 16, 24, 32 and 40 above it, so the last move lands exactly on the returned
        // point and a release there adds no movement.
        const auto centre = centreOf(track, knob);
        input->press(centre);
        for (int i = 1; i <= 5; ++i)
            input->moveTo(centre.translated(0, -pixels * i / 5));
        return centre.translated(0, -pixels);
    }
};

// Copies of a row's callbacks, which a test calls after the row's view has gone.
struct WiredCallbacks
{
    // Copying the std::function members gives the test callables of its own, which outlive the
    // row. The copies must be taken while the row still exists.
    explicit WiredCallbacks(DerevovadTrackComponent& row)
        : mutation(row.onTrackMutation), mix(row.onMixAction), volume(row.onVolumeChange),
          pan(row.onPanChange), gesture(row.onMixGesture), reset(row.onResetMixValue),
          cycle(row.onPlaybackModeCycle), chooseMode(row.onPlaybackModeChosen), select(row.onTrackSelect),
          clipboard(row.hasPageClipboard)
    {
    }
    std::function<void(TrackMutationAction)> mutation;
    std::function<void(TrackMixAction)> mix;
    std::function<void(float)> volume;
    std::function<void(int)> pan;
    std::function<void(ModulationDestination, bool)> gesture;
    std::function<void(ModulationDestination)> reset;
    std::function<void()> cycle;
    std::function<void(PlaybackMode)> chooseMode;
    std::function<void()> select;
    std::function<bool()> clipboard;
};
} // namespace

// Fires each callback of the table after one of its checks has been made to fail, then compares
// the saved state, history generation, edit scope depth and, where the row can still be compared,
// its controls with what they were before. With four guarded, four row-guarded and two direct
// callbacks that makes 16 + 20 + 6 = 42 pairings.
TEST_F(TrackRowsFixture, ACallbackDoesNothingOnceAnyOfItsChecksFails)
{
    // The values index checkNames below, so both lists must keep the same order.
    enum Check
    {
        staleStamp,
        changedTrackCount,
        invalidIndex,
        replacedRow,
        destroyedEditor
    };
    struct Callback
    {
        const char* name;
        std::function<void(WiredCallbacks&)> fire;
        std::vector<Check> checks; // the failures that stop it, as the callback's context allows
        bool posted = false;       // fired before the view goes: its message checks when it runs
    };
    // A callback on this list is not fired after the editor has closed, nor with its row swapped;
    // add those checks only to one that can stand them.
    const std::vector<Check> direct{staleStamp, changedTrackCount, invalidIndex};
    const std::vector<Check> guarded{staleStamp, changedTrackCount, invalidIndex, destroyedEditor};
    const std::vector<Check> rowGuarded{staleStamp, changedTrackCount, invalidIndex, replacedRow,
                                        destroyedEditor};
    const std::vector<Callback> callbacks{
        {"4 remove", [](WiredCallbacks& c) { c.mutation(TrackMutationAction::removeTrack); }, guarded, true},
        {"4 duplicate", [](WiredCallbacks& c) { c.mutation(TrackMutationAction::duplicateTrack); }, guarded,
         true},
        {"5 mute", [](WiredCallbacks& c) { c.mix(TrackMixAction::toggleMute); }, direct},
        {"6 volume", [](WiredCallbacks& c) { c.volume(-9.0f); }, rowGuarded},
        {"7 pan", [](WiredCallbacks& c) { c.pan(40); }, rowGuarded},
        {"8 drag start", [](WiredCallbacks& c) { c.gesture(ModulationDestination::VOLUME, true); }, guarded},
        {"11 reset", [](WiredCallbacks& c) { c.reset(ModulationDestination::VOLUME); }, guarded},
        {"12 cycle", [](WiredCallbacks& c) { c.cycle(); }, rowGuarded},
        {"13 choose", [](WiredCallbacks& c) { c.chooseMode(PlaybackMode::reverse); }, rowGuarded},
        {"19 select", [](WiredCallbacks& c) { c.select(); }, direct},
    };
    const char* checkNames[]{"stale stamp", "changed track count", "invalid index", "replaced row",
                             "destroyed editor"};

    for (const auto& callback : callbacks)
        for (const auto check : callback.checks)
        {
            SCOPED_TRACE(juce::String(callback.name) + ", " + checkNames[check]);
            open(3);
            // Track 2 at 3 dB, so a reset would change it; wired for track 2, or track 0 whose row goes to
            // track 1's session.
            ASSERT_TRUE(processor().setTrackVolumeDecibels(2, 3.0f));
            // Lets the view take in the new volume before the callbacks are copied, so that what
            // is out of date afterwards is what the switch below changed.
            window->tick();
            const int track = check == replacedRow ? 0 : 2;
            WiredCallbacks wired(row(track));
            // A posted callback is called while the view still holds, which only queues its edit;
            // the settle() further down lets the message run, after the view has changed.
            if (callback.posted)
                callback.fire(wired);

            switch (check)
            {
            case staleStamp:
                processor().setStepEnabled(1, 5, true);
                ASSERT_TRUE(processor().undo()); // restored in place: same tracks, a new stamp
                break;
            case changedTrackCount:
                // There is no tick here on purpose: the model now has four tracks while the view
                // was built for three.
                ASSERT_TRUE(processor().insertInstrumentTrack(2));
                break;
            case invalidIndex:
                // With two tracks left the valid indices are 0 and 1, and the callbacks were wired
                // for 2.
                ASSERT_TRUE(processor().removeTrack(2));
                window->tick(); // the view is current again, without track 2
                break;
            case replacedRow:
                // Only the row pointers change places. The model is not edited, so the row itself
                // is what no longer matches the callback.
                std::swap(editor().sessionForTrack(0)->row, editor().sessionForTrack(1)->row);
                break;
            // The editor closes further down, because the values to compare against still have to
            // be read from it.
            case destroyedEditor:
                break;
            }
            // A capture left over from the setup would otherwise land between the two snapshots
            // and look like the callback's work.
            processor().flushPendingHistoryCapture();
            juce::MemoryBlock before;
            processor().writeState(before, nullptr, false);
            const auto generation = processor().getHistory().generation();
            // Only these two cases keep the same tracks, so only here do the row's controls mean
            // the same before and after. Otherwise the pointer is null and the fallback values
            // below are not compared.
            const auto* shownRow = check == replacedRow || check == staleStamp ? &row(track) : nullptr;
            const auto shownVolume =
                shownRow != nullptr ? child<RotarySlider>(track, "volume").getValue() : 0.0;
            const auto shownMode =
                shownRow != nullptr ? child<TrackPlaybackModeButton>(track, "playback-mode").getPlaybackMode()
                                    : PlaybackMode::forward;
            const auto shownMute =
                shownRow != nullptr ? child<juce::Button>(track, "mute").getToggleState() : false;
            const auto selected = editor().getSelectedTrack();

            if (check == destroyedEditor)
            {
                // Direct calls come after the close and must notice that the editor has gone. A
                // posted one is not called again: its message was queued earlier and meets the
                // closed editor in settle().
                window->closeEditor();
                if (!callback.posted)
                    callback.fire(wired);
                // The clipboard question changes nothing and so has no entry in the table, but it
                // too must still give an answer after the close.
                EXPECT_FALSE(wired.clipboard());
                settle();
            }
            else
            {
                if (!callback.posted)
                    callback.fire(wired);
                settle();
                EXPECT_EQ(editor().getSelectedTrack(), selected);
            }

            processor().flushPendingHistoryCapture();
            juce::MemoryBlock after;
            processor().writeState(after, nullptr, false);
            EXPECT_EQ(after, before) << "the model";
            EXPECT_EQ(processor().getHistory().generation(), generation) << "the history";
            // Matters most for the drag start, which would leave a scope open if it got through.
            EXPECT_EQ(processor().getEditScopeState().depth, 0);
            if (shownRow != nullptr)
            {
                EXPECT_EQ(child<RotarySlider>(track, "volume").getValue(), shownVolume) << "the row";
                EXPECT_EQ(child<TrackPlaybackModeButton>(track, "playback-mode").getPlaybackMode(),
                          shownMode);
                EXPECT_EQ(child<juce::Button>(track, "mute").getToggleState(), shownMute);
            }
            // Gives both sessions their own rows back before the next pairing opens.
            if (check == replacedRow)
                std::swap(editor().sessionForTrack(0)->row, editor().sessionForTrack(1)->row);
        }
}

// Counts undo entries around a real drag and a real double click, then undoes both in reverse
// order to show that neither was split into several steps.
TEST_F(TrackRowsFixture, AVolumeDragIsOneUndoEntryAndADoubleClickResetsItToZeroDecibels)
{
    open(2);
    const auto entries = entryCount();
    const auto end = pressAndDrag(0, "volume", 40);
    EXPECT_EQ(processor().getEditScopeState().depth, 1) << "the drag holds one scope";
    input->release(end);
    settle();
    EXPECT_EQ(processor().getEditScopeState().depth, 0);
    const float dragged = processor().getTrackVolumeDecibels(0);
    EXPECT_GT(dragged, 1.0f);
    EXPECT_EQ(entryCount(), entries + 1);
    EXPECT_NEAR(child<RotarySlider>(0, "volume").getValue(), dragged, 1.0e-6)
        << "the model's value after the end";

    // JUCE counts presses that are close in time and place as one multiple click, so the pause
    // keeps the drag's press out of the double click.
    input->wait(600);
    input->doubleClick(centreOf(0, "volume"));
    settle();
    EXPECT_EQ(processor().getTrackVolumeDecibels(0), 0.0f);
    EXPECT_EQ(child<RotarySlider>(0, "volume").getValue(), 0.0);
    EXPECT_EQ(entryCount(), entries + 2);
    ASSERT_TRUE(processor().undo());
    EXPECT_EQ(processor().getTrackVolumeDecibels(0), dragged) << "the reset was one step";
    ASSERT_TRUE(processor().undo());
    EXPECT_EQ(processor().getTrackVolumeDecibels(0), 0.0f) << "and the drag one more";
}

// The knobs are first moved without notification, which puts them off the model. Only then can the
// test tell a knob that was brought back from one that never moved.
TEST_F(TrackRowsFixture, RefusedAndUnchangedValuesLeaveTheKnobsOnTheModelsValue)
{
    open(1);
    auto& volume = child<RotarySlider>(0, "volume");
    auto& pan = child<RotarySlider>(0, "pan");
    ASSERT_TRUE(processor().setTrackVolumeDecibels(0, -6.0f));
    window->tick();

    // The knob clamps typed text, so a value beyond the range only comes from elsewhere: it is refused.
    volume.setValue(24.0, juce::dontSendNotification);
    row(0).onVolumeChange(30.0f);
    EXPECT_EQ(processor().getTrackVolumeDecibels(0), -6.0f);
    EXPECT_EQ(volume.getValue(), -6.0) << "the knob snaps back";
    // NaN compares false with both ends of a range, so a test for too low or too high would let it
    // through; it has to be refused as well.
    row(0).onVolumeChange(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(processor().getTrackVolumeDecibels(0), -6.0f);
    pan.setValue(100.0, juce::dontSendNotification);
    // The knob was put at 100, so its return to 0 shows that the refused 101 also refreshed it.
    row(0).onPanChange(101);
    EXPECT_EQ(pan.getValue(), 0.0);

    // A reset of a volume already at 0 dB is accepted and still brings the knob back to the model.
    ASSERT_TRUE(processor().setTrackVolumeDecibels(0, 0.0f));
    window->tick();
    volume.setValue(7.0, juce::dontSendNotification);
    const auto entries = entryCount();
    row(0).onResetMixValue(ModulationDestination::VOLUME);
    EXPECT_EQ(volume.getValue(), 0.0);
    pan.setValue(-50.0, juce::dontSendNotification);
    row(0).onResetMixValue(ModulationDestination::PAN);
    EXPECT_EQ(pan.getValue(), 0.0);
    // NOTE is neither of the row's two mix values; asking to reset it must add no undo entry.
    row(0).onResetMixValue(ModulationDestination::NOTE);
    settle();
    EXPECT_EQ(entryCount(), entries) << "nothing changed";
}

// The insertion happens with the button down and the scope open. The rebuild has to close that
// scope itself, and the later moves and release of the same press must neither edit the model nor
// close a scope a second time.
TEST_F(TrackRowsFixture, ARebuildInTheMiddleOfADragClosesItsScopeAndDropsTheRestOfTheDrag)
{
    open(2);
    const auto entries = entryCount();
    const auto centre = centreOf(0, "volume");
    const auto end = pressAndDrag(0, "volume", 30);
    ASSERT_EQ(processor().getEditScopeState().depth, 1);
    const float duringDrag = processor().getTrackVolumeDecibels(0);
    auto* draggedRow = &row(0);

    ASSERT_TRUE(processor().insertInstrumentTrack(1)); // after track 1: its row stays
    window->tick();
    ASSERT_EQ(&row(0), draggedRow);
    EXPECT_EQ(processor().getEditScopeState().depth, 0) << "the rebuild gave the scope back";
    const auto afterRebuild = entryCount();

    // These moves belong to the press made before the rebuild and reach 70 pixels above the
    // centre, so the volume would rise visibly if they still counted.
    input->moveTo(end.translated(0, -20));
    input->moveTo(end.translated(0, -40));
    input->release(end.translated(0, -40));
    settle();
    EXPECT_EQ(processor().getTrackVolumeDecibels(0), duringDrag) << "the rest of the drag is dropped";
    EXPECT_EQ(processor().getEditScopeState().depth, 0) << "the drag's end closes nothing more";
    EXPECT_EQ(entryCount(), afterRebuild);
    // Only a lower bound: how the drag and the insertion are divided into entries is not fixed
    // here.
    EXPECT_GE(afterRebuild, entries + 1);

    // The next drag is a drag of its own again.
    input->wait(600);
    // The old centre still fits because the row stayed where it was. Without the pause above, this
    // press could count as a double click and reset the volume. The drag goes down, so a value
    // below the earlier one proves that it took effect.
    input->press(centre);
    input->moveTo(centre.translated(0, 20));
    EXPECT_EQ(processor().getEditScopeState().depth, 1);
    input->moveTo(centre.translated(0, 40));
    input->release(centre.translated(0, 40));
    settle();
    EXPECT_LT(processor().getTrackVolumeDecibels(0), duringDrag);
    EXPECT_EQ(processor().getEditScopeState().depth, 0);
}

// A restore lands between two ticks: a press before the view has caught up opens no scope, so the drag is
// dropped until its end rather than making an undo step of each value once the view is current.
TEST_F(TrackRowsFixture, ADragPressedBeforeTheViewCatchesUpWithARestoreIsDroppedWhole)
{
    open(1);
    static_cast<juce::Timer&>(editor()).stopTimer(); // the view catches up at the test's tick alone
    juce::MemoryBlock chunk;
    // Taken once, with both knobs at 0, and restored at the start of each pass. The first pass
    // ends with a volume drag that is kept, so the second relies on this restore to find the
    // volume at 0 again.
    processor().getStateInformation(chunk);
    for (const juce::String knob : {"volume", "pan"})
    {
        SCOPED_TRACE(knob);
        processor().setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        // Settles the restore's own capture before the entries are counted.
        processor().flushPendingHistoryCapture();
        const auto entries = entryCount();
        auto* draggedRow = &row(0);
        const auto centre = centreOf(0, knob);
        input->press(centre);
        input->moveTo(centre.translated(0, -10));
        // The view catches up between the first move and the remaining five. From here its stamp
        // is current again, so those moves would be accepted if the drag did not remember that its
        // start was refused.
        window->tick();
        ASSERT_EQ(&row(0), draggedRow) << "the row lives on through the catch-up";
        for (int i = 2; i <= 6; ++i)
            input->moveTo(centre.translated(0, -10 * i));
        input->release(centre.translated(0, -60));
        window->tick();

        EXPECT_EQ(processor().getTrackVolumeDecibels(0), 0.0f);
        EXPECT_EQ(processor().getTrackPan(0), 0);
        EXPECT_EQ(processor().getEditScopeState().depth, 0);
        processor().flushPendingHistoryCapture();
        EXPECT_EQ(entryCount(), entries);
        EXPECT_EQ(child<RotarySlider>(0, knob).getValue(), 0.0) << "the knob shows the model's value";

        // The next drag holds its scope again.
        input->wait(600);
        input->press(centre);
        input->moveTo(centre.translated(0, -20));
        EXPECT_EQ(processor().getEditScopeState().depth, 1);
        input->release(centre.translated(0, -20));
        EXPECT_NE(child<RotarySlider>(0, knob).getValue(), 0.0);
        input->wait(600);
    }
}

// Closing in mid-drag ends the scope but does not roll back: the pan reached so far stays in the
// model.
TEST_F(TrackRowsFixture, ClosingTheEditorInTheMiddleOfADragGivesItsScopeBack)
{
    open(1);
    // The depth is compared with its starting value, so the test asks only for the drag's own
    // scope to be returned.
    const auto depth = processor().getEditScopeState().depth;
    const auto end = pressAndDrag(0, "pan", 30);
    ASSERT_EQ(processor().getEditScopeState().depth, depth + 1);
    const int pan = processor().getTrackPan(0);
    window->closeEditor();
    EXPECT_EQ(processor().getEditScopeState().depth, depth);
    EXPECT_EQ(processor().getTrackPan(0), pan);

    // The button comes up over another window.
    juce::Component other;
    // The editor that took the press is gone, so the release needs another window to arrive in.
    // The component is declared before its window and therefore outlives it.
    ComponentWindow otherWindow(other, 200, 200);
    SyntheticInput(otherWindow.window()).release(end);
}

TEST_F(TrackRowsFixture, ThePlaybackOrderCyclesWithClicksAndTakesTheMenusChoice)
{
    open(1);
    auto& button = child<TrackPlaybackModeButton>(0, "playback-mode");
    std::vector<int> modes;
    for (int i = 0; i < 4; ++i)
    {
        input->click(centreOf(0, "playback-mode"));
        // Keeps the clicks apart, so that each is a single click and advances the order by one.
        input->wait(600);
        modes.push_back(processor().getPlaybackMode(0));
        EXPECT_EQ(static_cast<int>(button.getPlaybackMode()), modes.back());
        EXPECT_EQ(editor().sessionForTrack(0)->display.playbackMode, modes.back());
    }
    // Starting from 0, four clicks visit the three other orders and wrap from 3 back to 0. At each
    // stop the processor, the button and the session's display copy have to agree.
    EXPECT_EQ(modes, (std::vector<int>{1, 2, 3, 0}));

    const auto entries = entryCount();
    row(0).onPlaybackModeChosen(PlaybackMode::randomFixed);
    EXPECT_EQ(processor().getPlaybackMode(0), 3);
    EXPECT_EQ(button.getPlaybackMode(), PlaybackMode::randomFixed);
    // The orders run from 0 to 3, so 4 is the first value past the end. It is refused and adds no
    // entry, which leaves the single one made by the choice of randomFixed.
    row(0).onPlaybackModeChosen(static_cast<PlaybackMode>(4));
    EXPECT_EQ(processor().getPlaybackMode(0), 3) << "no such order";
    settle();
    EXPECT_EQ(entryCount(), entries + 1);
}

TEST_F(TrackRowsFixture, ThePageMenuAsksWhetherAPageWasCopied)
{
    open(2);
    EXPECT_FALSE(row(1).hasPageClipboard());
    // The page is copied from track 0 and the question put to track 1's row, with no tick between:
    // the clipboard is shared by the tracks and read at the time of asking.
    ASSERT_TRUE(processor().copyPage(0, 0));
    EXPECT_TRUE(row(1).hasPageClipboard());
}
