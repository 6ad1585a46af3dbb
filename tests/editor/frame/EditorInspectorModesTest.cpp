// The inspector's SPEED, NOTE MODE, sample mode and RANDOMIZE on a real processor: track level only where
// that is the rule, by the kind of track, one undo step per change, and a SAMPLE MODE menu whose answer
// comes after the selection moved.
#include "editor/frame/PluginEditorTestAccess.h"
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/menus/MenuPanel.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <gtest/gtest.h>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
using Access = PluginEditorTestAccess;

// Gives the mode the step plays with: its own override if it has one, otherwise the track's. The
// tests read the track's mode through step 0, which they never select.
SamplePlaybackMode modeOfStep(PluginProcessor& processor, int track, int step)
{
    return processor.copyStepModel(track)->effectiveSamplePlaybackMode(step);
}

} // namespace

// Sends the same kinds of change twice, first with a step selected and then at track level, and
// uses the history count to show that refused calls leave no trace.
TEST(EditorInspectorModes, SpeedNoteModeAndRandomizeActOnTheTrackOnlyWhileNoStepIsSelected)
{
    EditorWindow window(ProjectSpec::withInstrumentTracks(1));
    auto& editor = window.editor();
    auto& processor = window.processor();
    ASSERT_TRUE(processor.setScaleSelection(ScaleSelection{0, ScaleFamily::major}));
    const auto speed = processor.getStepSpeed(0);
    // Picks a speed that is sure to differ from the current one: 4 if the track is at 3, otherwise
    // 3. An unchanged speed then means the call was ignored.
    const int newSpeed = speed == 3 ? 4 : 3;

    editor.selectSingleStep(0, 2);
    const auto entries = historyEntries(processor);
    Access::stepSpeed(editor, newSpeed);
    Access::noteMode(editor, 1);
    Access::randomize(editor, 0, 0, 0, 0);
    EXPECT_EQ(processor.getStepSpeed(0), speed);
    EXPECT_EQ(processor.getNotePlaybackMode(0), 0);
    EXPECT_EQ(historyEntries(processor), entries) << "nothing changed while a step is selected";

    editor.selectTrack(0);
    Access::stepSpeed(editor, newSpeed);
    EXPECT_EQ(processor.getStepSpeed(0), newSpeed);
    // Valid speeds are indexes below the count, so the count itself is the first value out of
    // range.
    Access::stepSpeed(editor, stepSpeedCount); // no such speed
    EXPECT_EQ(processor.getStepSpeed(0), newSpeed);
    Access::noteMode(editor, 2);
    EXPECT_EQ(processor.getNotePlaybackMode(0), 2) << "an instrument slides";
    Access::noteMode(editor, 3);
    EXPECT_EQ(processor.getNotePlaybackMode(0), 2);
    // Two of the four calls at track level were accepted, the new speed and mode 2. The speed out
    // of range and mode 3 add nothing.
    EXPECT_EQ(historyEntries(processor), entries + 2) << "one undo step for each change";
}

// Goes through the kinds of target in turn: the sample track itself, two of its steps, then an
// instrument track. The entry count grows by one for each accepted change.
TEST(EditorInspectorModes, ASampleTrackTakesNoSlideAndAResetWithoutStepsChangesNothing)
{
    EditorWindow window(ProjectSpec::instrumentThenSampleTrack(writeTestSample("inspector-modes")));
    auto& editor = window.editor();
    auto& processor = window.processor();
    editor.selectTrack(1);
    window.tick();

    Access::noteMode(editor, 2);
    EXPECT_EQ(processor.getNotePlaybackMode(1), 0) << "a sample has no slide";
    Access::noteMode(editor, 1);
    EXPECT_EQ(processor.getNotePlaybackMode(1), 1);

    // Track level: a set is the track's mode, a reset has nothing to remove.
    const auto entries = historyEntries(processor);
    // The last argument marks a reset. The mode sent along with it is not applied: 2 would be LOOP
    // FORWARD, yet the track stays at one shot.
    Access::samplePlaybackMode(editor, 2, true);
    EXPECT_EQ(modeOfStep(processor, 1, 0), SamplePlaybackMode::oneShot);
    EXPECT_EQ(historyEntries(processor), entries);
    Access::samplePlaybackMode(editor, 2, false);
    EXPECT_EQ(modeOfStep(processor, 1, 0), SamplePlaybackMode::loopForward);
    Access::samplePlaybackMode(editor, 4, false); // no such mode
    EXPECT_EQ(modeOfStep(processor, 1, 0), SamplePlaybackMode::loopForward);
    EXPECT_EQ(historyEntries(processor), entries + 1);

    // Steps: a set overrides the selected steps only, a reset gives them the track's mode back.
    editor.selectSingleStep(1, 4);
    // Steps 4 and 6 leave step 5 between them unselected, so it shows that the override does not
    // spill over to a neighbour.
    editor.toggleStepInSelection(1, 6);
    Access::samplePlaybackMode(editor, 1, false);
    EXPECT_EQ(modeOfStep(processor, 1, 4), SamplePlaybackMode::gate);
    EXPECT_EQ(modeOfStep(processor, 1, 6), SamplePlaybackMode::gate);
    EXPECT_EQ(modeOfStep(processor, 1, 5), SamplePlaybackMode::loopForward);
    Access::samplePlaybackMode(editor, 0, true);
    // The reset removes the override, so step 4 follows the track again and plays LOOP FORWARD,
    // whatever mode came with the call.
    EXPECT_EQ(modeOfStep(processor, 1, 4), SamplePlaybackMode::loopForward);
    // Three entries in all: the track's mode, one for both steps together, and the reset.
    EXPECT_EQ(historyEntries(processor), entries + 3);

    // Not a sample track: nothing.
    editor.selectTrack(0);
    Access::samplePlaybackMode(editor, 3, false);
    EXPECT_EQ(modeOfStep(processor, 0, 0), SamplePlaybackMode::oneShot);
}

TEST(EditorInspectorModes, RandomizeTakesOnlyTheCombinationsTheKnobMenusOffer)
{
    EditorWindow window(ProjectSpec::withInstrumentTracks(1));
    auto& editor = window.editor();
    auto& processor = window.processor();
    ASSERT_TRUE(processor.setScaleSelection(ScaleSelection{0, ScaleFamily::major}));
    editor.selectTrack(0);

    struct Case
    {
        // Passed to randomize in this order. In the rows below kind 0 is NOTE and 2 is VELOCITY,
        // and constraint 1 means in scale.
        int kind, scope, constraint, range;
        bool taken;
        const char* what;
    };
    const Case cases[] = {
        {0, 0, 1, 2, true, "NOTE in scale within 2 octaves"},
        {0, 0, 0, 2, false, "a range without in-scale"},
        {2, 1, 1, 0, false, "in-scale on VELOCITY"},
        {7, 0, 0, 0, false, "no such kind"},
        {0, 2, 0, 0, false, "no such scope"},
        {0, 0, 1, 5, false, "no such range"},
        {2, 0, 0, 0, true, "VELOCITY of all steps"},
    };
    for (const auto& c : cases)
    {
        // Counted anew for each row, so a refused row must add nothing, whatever the rows before
        // it added.
        const auto entries = historyEntries(processor);
        Access::randomize(editor, c.kind, c.scope, c.constraint, c.range);
        EXPECT_EQ(historyEntries(processor), entries + (c.taken ? 1 : 0)) << c.what;
    }

    // In scale: every note the randomise drew belongs to C major, within two octaves of the track note.
    const auto model = processor.copyStepModel(0);
    for (int step = 0; step < 16; ++step)
    {
        const auto note = static_cast<int>(model->effectiveNote(step));
        // The remainder by 12 is the note's place in the octave: 62 gives 2, which is in C major,
        // while 61 gives 1, which is not.
        EXPECT_NE(juce::Array<int>({0, 2, 4, 5, 7, 9, 11}).indexOf(note % 12), -1) << "step " << step;
        // Two octaves means the whole span, 12 semitones to each side: 48 to 72 around the track
        // note of 60.
        EXPECT_LE(std::abs(note - 60), 12) << "step " << step;
    }
}

TEST(EditorInspectorModes, ASampleModeMenuAnswersOnlyWhileItsTrackIsStillSelected)
{
    EditorWindow window(ProjectSpec::instrumentThenSampleTrack(writeTestSample("inspector-modes")));
    auto& editor = window.editor();
    auto& processor = window.processor();
    editor.selectTrack(1);
    window.tick();
    auto* button = findById<juce::Component>(editor, "inspector-sample-playback-mode");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isShowing());
    SyntheticInput input(editor);

    // Opens the menu with a real right click and waits for it, since it appears asynchronously. On
    // a timeout it returns null, so the caller's assertion stops the test.
    const auto openMenu = [&]() -> MenuPanel*
    {
        const auto position = centreInWindow(*button);
        focusAndPointAt(editor, position);
        input.rightClick(position);
        if (!runMessageLoopUntil([] { return findShownCallout() != nullptr; }, messageLoopEventTimeoutMs))
            return nullptr;
        return findById<MenuPanel>(*waitForFocusedCallout(), "velkora-menu-panel");
    };

    auto* panel = openMenu();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getHeaderText(), "SAMPLE MODE");
    // Menu commands count from 1 while the modes sent to samplePlaybackMode count from 0: GATE is
    // command 2 here and mode 1 there.
    panel->finishWithCommand(4); // LOOP FORWARD & BACKWARD
    ASSERT_TRUE(waitUntilNoCallout());
    EXPECT_EQ(modeOfStep(processor, 1, 0), SamplePlaybackMode::loopPingPong);

    panel = openMenu();
    ASSERT_NE(panel, nullptr);
    // The menu is still open while the selection goes away and comes back. Comparing only the
    // track number at the time of the answer would wrongly accept it.
    editor.selectTrack(0);
    editor.selectTrack(1); // back again, but the inspector showed another track in between
    const auto entries = historyEntries(processor);
    panel->finishWithCommand(2); // GATE
    // Wait until the menu is gone before reading the mode; an earlier check could pass merely
    // because the answer had not been handled yet.
    ASSERT_TRUE(waitUntilNoCallout());
    EXPECT_EQ(modeOfStep(processor, 1, 0), SamplePlaybackMode::loopPingPong);
    EXPECT_EQ(historyEntries(processor), entries);
}
