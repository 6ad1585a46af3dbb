// The inspector's edits on a real processor: what a refresh shows of the selected steps, the waveform zoom
// each track remembers, a knob drag pinned to the steps it started on, the value, clear, cut and TR LENGTH
// callbacks by the kind of track, and an editor closed in the middle of a drag.
#include "editor/frame/PluginEditorTestAccess.h"
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"
#include "editor/inspector/InspectorPanelTestSupport.h"

#include <engine/track/TrackEngine.h>
#include <support/MessageLoop.h>
#include <support/ProcessorTrackListSupport.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
using Access = PluginEditorTestAccess;

// Returns the inspector's own state by reference, not a snapshot. A test that selects or edits
// again calls this once more afterwards instead of relying on values it read earlier.
const InspectorDisplayState& shown(PluginEditor& editor)
{
    return InspectorDisplayPanelTestAccess::shownState(editor.getInspector());
}

// Builds the mask from step indexes, so the order in which they are listed does not matter: {3, 5}
// compares equal to a selection that was made as 5 and then 3.
StepMask stepsOf(std::initializer_list<int> steps)
{
    StepMask mask;
    for (const int step : steps)
        mask.add(step);
    return mask;
}

// Presses the knob and moves the pointer up by `pixels` with the button held; where the press was.
juce::Point<int> pressAndDragUp(PluginEditor& editor, SyntheticInput& input, const char* id, int pixels)
{
    // A fatal gtest assertion needs a function that returns void, and this one returns the press
    // point, so a missing knob is reported by an exception, which fails the running test.
    auto* knob = findById<juce::Slider>(editor, id);
    if (knob == nullptr)
        throw std::logic_error(std::string("no knob ") + id);
    const auto start = centreInWindow(*knob);
    input.press(start);
    input.wait(SyntheticInput::stepMs);
    // Window y grows downwards, so subtracting from it moves the pointer up. The button stays down
    // on return: the caller either goes on from the returned point and releases, or ends the drag
    // some other way.
    input.moveTo(start - juce::Point<int>(0, pixels));
    return start;
}

} // namespace

// Sets up two steps that differ in NOTE only: step 3 has its own note, step 5 follows the track.
// The track note is modulated, so the base and the effective value can be told apart.
TEST(EditorInspectorEdits, AFocusedOverrideShowsAsStoredWhileAPlainSelectedStepMakesTheNoteMixed)
{
    EditorWindow window(ProjectSpec::withInstrumentTracks(2));
    auto& editor = window.editor();
    auto& processor = window.processor();
    ASSERT_TRUE(processor.setStepParameter(1, StepParameterKind::note, stepsOf({3}), 64));
    // The route goes from source 0 to the NOTE of track 1 at full amount. With the source at 0.5
    // the track's effective note rises above its base of 60, while the override of 64 must stay at
    // 64.
    ASSERT_TRUE(processor.addRoute(0, 1, ModulationDestination::NOTE, 1.0f).has_value());
    processor.setModulationSourceValue(0, 0.5f);

    // The order decides the focus: step 5 is selected first and step 3 is added last, so step 3 is
    // the one whose values the state carries below.
    editor.selectSingleStep(1, 5);
    editor.toggleStepInSelection(1, 3);
    // The override and the route were written straight to the processor; the tick gives the editor
    // its chance to pick them up before the state is read.
    window.tick();
    const auto& state = shown(editor);
    EXPECT_EQ(state.track, 1);
    EXPECT_EQ(state.step, 3);
    EXPECT_EQ(state.baseNote, 64);
    EXPECT_EQ(state.effectiveNote, 64) << "an override is not modulated";
    EXPECT_TRUE(state.noteOverridden);
    EXPECT_TRUE(state.selection.noteMixed) << "step 5 plays the modulated track note";
    EXPECT_EQ(state.selection.selectedSteps, stepsOf({3, 5}));
    EXPECT_FALSE(state.selection.velocityMixed);
    EXPECT_EQ(static_cast<double>(state.tempo), 120.0) << "the host gave no tempo";
    EXPECT_EQ(state.noteSources, 1u);

    // The track alone: its note moves with MOD 1.
    editor.selectTrack(1);
    // No tick comes between the selection and these reads, so selectTrack has to refresh the state
    // by itself. The base is the track's 60 again, not the 64 of step 3, which is no longer
    // selected.
    EXPECT_EQ(shown(editor).baseNote, 60);
    EXPECT_GT(shown(editor).effectiveNote, 60);
    EXPECT_FALSE(shown(editor).noteOverridden);
}

// Follows one waveform display through three situations: away from a zoomed track, back to it, and
// a new file on it. The display is shared by both tracks, so the remembered range has to come from
// somewhere other than what it last showed.
TEST(EditorInspectorEdits, EachSampleTrackKeepsItsZoomAndAnotherFileUnderTheSameNameShowsWhole)
{
    ProjectSpec project;
    project.tracks = {TrackSpec{TrackSpec::Kind::sample, {}, writeTestSample("zoom-a", 44100)},
                      TrackSpec{TrackSpec::Kind::sample, {}, writeTestSample("zoom-b", 22050)}};
    EditorWindow window(project);
    auto& editor = window.editor();
    auto& display = *findById<SampleWaveformDisplay>(editor, "inspector-sample-waveform");

    editor.selectTrack(0);
    window.tick();
    ASSERT_TRUE(display.isShowing());
    SyntheticInput input(editor);
    input.wheel(centreInWindow(display), 1.0f);
    const auto zoomed = display.getViewRange();
    // Without this guard the test could pass on nothing: if the wheel had no effect, the range
    // would be the same before and after the trip to track B.
    ASSERT_LT(zoomed.end - zoomed.start, 0.75) << "the wheel zoomed in";

    editor.selectTrack(1);
    window.tick();
    // A default range stands for the whole file, so comparing with {} checks that the zoom of
    // track A did not leak into track B.
    EXPECT_TRUE(display.getViewRange().isSameAs({})) << "track B shows its whole file";

    editor.selectTrack(0);
    window.tick();
    EXPECT_TRUE(display.getViewRange().isSameAs(zoomed)) << "track A's zoom is back";

    // Another file with the old name: the whole file.
    const auto oldId = window.processor().getSampleDisplayState(0).waveform->id;
    const auto file = writeTestSample("zoom-a", 8820);
    window.processor().enqueueSampleLoad(0, file.getFullPathName());
    // The load finishes later, so the message loop runs for up to 5000 ms until another id
    // appears. The null check comes first because the waveform may be absent while the load is
    // under way.
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            const auto state = window.processor().getSampleDisplayState(0);
            return state.waveform != nullptr && state.waveform->id != oldId;
        },
        5000));
    window.tick();
    EXPECT_TRUE(display.getViewRange().isSameAs({}));
}

// The drag has two phases: four moves that edit steps 1 to 3, then five more after the selection
// has changed, with the button still down. Only the first phase may reach the model.
TEST(EditorInspectorEdits, ANoteDragStaysOnItsStepsUntilTheSelectionChangesAndMakesOneHistoryEntry)
{
    EditorWindow window(ProjectSpec::withInstrumentTracks(1));
    auto& editor = window.editor();
    auto& processor = window.processor();
    editor.selectSingleStep(0, 1);
    editor.toggleStepInSelection(0, 2);
    editor.toggleStepInSelection(0, 3);
    window.tick();
    // Both baselines are taken after the selection is made, so the differences below come from the
    // drags alone.
    const auto entriesBefore = historyEntries(processor);
    const auto depthBefore = processor.getEditScopeState().depth;

    auto* knob = findById<juce::Slider>(editor, "inspector-note");
    ASSERT_NE(knob, nullptr);
    ASSERT_TRUE(knob->isShowing());
    SyntheticInput input(editor);
    const auto start = centreInWindow(*knob);
    input.press(start);
    for (int dy = 10; dy <= 40; dy += 10)
    {
        input.wait(SyntheticInput::stepMs);
        // Each position is measured from the press point, not from the last move: the pointer goes
        // to 10, 20, 30 and 40 pixels above it, and the later loop continues the same path at 50.
        input.moveTo(start - juce::Point<int>(0, dy));
    }
    // The copy is a picture of this moment. The model is copied again after the release, because
    // this one would not show later edits.
    auto model = processor.copyStepModel(0);
    const auto dragged = model->effectiveNote(1);
    // 60 is the note the steps had before. If the knob had not moved, the comparisons that follow
    // would hold without any edit having been made.
    ASSERT_NE(dragged, 60u) << "the drag moved the note";
    for (const int step : {1, 2, 3})
        EXPECT_EQ(model->effectiveNote(step), dragged) << step;

    // Another step is selected while the mouse is still down: the drag edits nothing more.
    editor.selectSingleStep(0, 7);
    // Checked before the release: the change of selection itself must close the scope, without
    // waiting for the mouse button.
    EXPECT_EQ(processor.getEditScopeState().depth, depthBefore) << "the drag's scope was given back";
    for (int dy = 50; dy <= 90; dy += 10)
    {
        input.wait(SyntheticInput::stepMs);
        input.moveTo(start - juce::Point<int>(0, dy));
    }
    input.release(start - juce::Point<int>(0, 90));
    model = processor.copyStepModel(0);
    EXPECT_EQ(model->effectiveNote(1), dragged);
    EXPECT_FALSE(model->hasStepNoteOverride(7));
    // The release ends a gesture whose scope is already closed. A second close would take the
    // depth below its starting value.
    EXPECT_EQ(processor.getEditScopeState().depth, depthBefore);
    // The four moves that did edit count as one entry, and the five later moves and the release
    // add none.
    EXPECT_EQ(historyEntries(processor), entriesBefore + 1);

    // The next drag goes to the new selection.
    window.tick();
    // JUCE can count presses that are close in time and place as a multiple click. The next press
    // is at the same point, so a pause sets it apart as a new drag.
    input.wait(500);
    input.press(start);
    input.wait(SyntheticInput::stepMs);
    input.moveTo(start + juce::Point<int>(0, 30));
    input.release(start + juce::Point<int>(0, 30));
    EXPECT_TRUE(processor.copyStepModel(0)->hasStepNoteOverride(7));
    EXPECT_EQ(historyEntries(processor), entriesBefore + 2);
}

// Calls the gesture callback directly, with true for the start and false for the end, so that the
// scope can be watched without any value being sent in between.
TEST(EditorInspectorEdits, AGesturePairWithoutAValueLeavesNoHistoryEntry)
{
    EditorWindow window(ProjectSpec::withInstrumentTracks(1));
    auto& editor = window.editor();
    auto& processor = window.processor();
    editor.selectTrack(0);
    window.tick();
    const auto entriesBefore = historyEntries(processor);

    const auto depth = processor.getEditScopeState().depth;
    Access::valueGesture(editor, StepParameterKind::velocity, true);
    EXPECT_EQ(processor.getEditScopeState().depth, depth + 1);
    Access::valueGesture(editor, StepParameterKind::velocity, false);
    EXPECT_EQ(processor.getEditScopeState().depth, depth);
    EXPECT_EQ(historyEntries(processor), entriesBefore);

    // An end without its start closes nothing.
    Access::valueGesture(editor, StepParameterKind::velocity, false);
    EXPECT_EQ(processor.getEditScopeState().depth, depth);
}

TEST(EditorInspectorEdits, ValuesGoByTheKindOfTrackAndAreShownAcceptedOrNot)
{
    EditorWindow window(ProjectSpec::instrumentThenSampleTrack(writeTestSample("inspector-edit")));
    auto& editor = window.editor();
    auto& processor = window.processor();
    // Returns a fresh copy of the model on each call, so each expectation reads what the callback
    // just before it left behind.
    const auto model = [&](int track) { return *processor.copyStepModel(track); };

    // Musical LENGTH 31 lies beyond the instrument ladder, within a sample track's presets and bars.
    editor.selectTrack(0);
    Access::musicalLength(editor, 31);
    // The value was refused, so the track still has no musical length, which reads as -1. The next
    // call, with 30, shows that the ladder ends exactly there.
    EXPECT_EQ(model(0).trackLengthSync(), -1);
    Access::musicalLength(editor, 30);
    EXPECT_EQ(model(0).trackLengthSync(), 30);
    editor.selectTrack(1);
    Access::musicalLength(editor, 31);
    EXPECT_EQ(model(1).trackLengthSync(), 31);
    Access::musicalLength(editor, -2);
    EXPECT_EQ(model(1).trackLengthSync(), 31);

    // START and the fades, values and clears, are a sample track's alone.
    editor.selectTrack(0);
    // Comparing the whole model, not single fields, also catches a value that was refused for
    // START or a fade but landed in some other field of the instrument track.
    const auto before = model(0);
    Access::value(editor, StepParameterKind::start, 500000);
    Access::value(editor, StepParameterKind::fadeIn, 3000);
    Access::value(editor, StepParameterKind::fadeOut, 3000);
    Access::musicalStart(editor, 2);
    Access::clear(editor, StepParameterKind::start);
    Access::clear(editor, StepParameterKind::fadeOut);
    EXPECT_EQ(model(0), before);
    editor.selectTrack(1);
    Access::value(editor, StepParameterKind::start, 500000);
    Access::value(editor, StepParameterKind::fadeIn, 3000);
    EXPECT_EQ(model(1).trackStartMillionths(), 500000u);
    EXPECT_EQ(model(1).trackFade(StepParameterKind::fadeIn), 3000u);

    // A sample track's LENGTH arrives as its fine length, also at step level.
    Access::value(editor, StepParameterKind::length, 250042);
    EXPECT_EQ(model(1).trackLengthFine(), 250042u);
    editor.selectSingleStep(1, 4);
    Access::value(editor, StepParameterKind::length, 120007);
    EXPECT_EQ(model(1).effectiveLengthFine(4), 120007u);
    // The step's length is an override of its own, so the track keeps the 250042 it was given
    // before.
    EXPECT_EQ(model(1).trackLengthFine(), 250042u);

    // A refused value still refreshes: the inspector shows what the model holds.
    processor.setTrackVelocity(1, 90);
    editor.selectTrack(1);
    // Changes the model behind the inspector's back after the selection showed 90. The refused 500
    // must then bring up 80; without a refresh the old 90 would still be shown.
    processor.setTrackVelocity(1, 80);
    Access::value(editor, StepParameterKind::velocity, 500);
    EXPECT_EQ(shown(editor).baseVelocity, 80);
}

// Works in two parts: first each clear at track level, from a value that is not the default, then
// two clears with one step selected, where the track's own values must stay.
TEST(EditorInspectorEdits, ClearsSetTheTrackDefaultsOrDropTheSelectedStepsOverrides)
{
    EditorWindow window(ProjectSpec::instrumentThenSampleTrack(writeTestSample("inspector-edit")));
    auto& editor = window.editor();
    auto& processor = window.processor();
    const int sample = 1;
    // Each value differs from the default expected in the table below, because a clear of a value
    // that is already the default would prove nothing.
    ASSERT_TRUE(processor.setTrackNote(sample, 40));
    ASSERT_TRUE(processor.setTrackLengthPrecise(sample, 300000));
    ASSERT_TRUE(processor.setTrackVelocity(sample, 20));
    ASSERT_TRUE(processor.setTrackProbability(sample, 30));
    ASSERT_TRUE(processor.setTrackStart(sample, 400000));
    ASSERT_TRUE(processor.setTrackFade(sample, StepParameterKind::fadeIn, 1000));
    ASSERT_TRUE(processor.setTrackFade(sample, StepParameterKind::fadeOut, 2000));
    ASSERT_TRUE(processor.setTrackToneCutoff(sample, StepToneKind::lowCut, 300));
    ASSERT_TRUE(processor.setTrackToneCutoff(sample, StepToneKind::highCut, 3000));
    editor.selectTrack(sample);

    // One row pairs a clear with the reader of the field it should reset. The reader is given the
    // model, so the same function serves before and after the clear.
    struct Case
    {
        const char* name;
        std::function<void()> clear;
        std::function<std::uint32_t(const TrackStepModel&)> read;
        std::uint32_t expected;
    };
    // The expected numbers are the track defaults. LENGTH is read in basis points, where 10000 is
    // one whole step.
    const Case cases[] = {
        {"NOTE", [&] { Access::clear(editor, StepParameterKind::note); },
         [](auto& m) { return m.trackNote(); }, 60},
        {"LENGTH, one step on a sample track too", [&] { Access::clear(editor, StepParameterKind::length); },
         [](auto& m) { return m.trackLengthBasisPoints(); }, 10000},
        {"VELOCITY", [&] { Access::clear(editor, StepParameterKind::velocity); },
         [](auto& m) { return m.trackVelocity(); }, 100},
        {"PROB", [&] { Access::clear(editor, StepParameterKind::probability); },
         [](auto& m) { return m.trackProbability(); }, 100},
        {"START", [&] { Access::clear(editor, StepParameterKind::start); },
         [](auto& m) { return m.trackStartMillionths(); }, 0},
        {"FADE IN", [&] { Access::clear(editor, StepParameterKind::fadeIn); },
         [](auto& m) { return m.trackFade(StepParameterKind::fadeIn); }, 0},
        {"FADE OUT", [&] { Access::clear(editor, StepParameterKind::fadeOut); },
         [](auto& m) { return m.trackFade(StepParameterKind::fadeOut); }, 0},
        {"LOW CUT", [&] { Access::clearTone(editor, StepToneKind::lowCut); },
         [](auto& m) { return m.trackCutHz(StepToneKind::lowCut); }, 20},
        {"HIGH CUT", [&] { Access::clearTone(editor, StepToneKind::highCut); },
         [](auto& m) { return m.trackCutHz(StepToneKind::highCut); }, 20000},
    };
    for (const auto& c : cases)
    {
        // Stops the test if the value already equals the default, for instance because an earlier
        // row's clear had reset this field as well.
        ASSERT_NE(c.read(*processor.copyStepModel(sample)), c.expected) << c.name;
        c.clear();
        EXPECT_EQ(c.read(*processor.copyStepModel(sample)), c.expected) << c.name;
    }

    // With steps selected the steps lose their overrides and the track keeps its value.
    ASSERT_TRUE(processor.setStepParameter(sample, StepParameterKind::note, stepsOf({2, 6}), 70));
    ASSERT_TRUE(processor.setStepsToneCutoff(sample, StepToneKind::lowCut, stepsOf({2, 6}), 500));
    // 50 is neither the default 60 nor the override 70, so a clear that wrongly reset the track
    // would show up as 60 in the last check.
    ASSERT_TRUE(processor.setTrackNote(sample, 50));
    editor.selectSingleStep(sample, 2);
    Access::clear(editor, StepParameterKind::note);
    Access::clearTone(editor, StepToneKind::lowCut);
    const auto model = *processor.copyStepModel(sample);
    EXPECT_FALSE(model.hasStepNoteOverride(2));
    EXPECT_TRUE(model.hasStepNoteOverride(6));
    EXPECT_FALSE(model.hasStepCutOverride(StepToneKind::lowCut, 2));
    EXPECT_TRUE(model.hasStepCutOverride(StepToneKind::lowCut, 6));
    EXPECT_EQ(model.trackNote(), 50u);
}

TEST(EditorInspectorEdits, CutsAtStepLevelMustBeValidAndTrLengthIsTheTracksAlone)
{
    EditorWindow window(ProjectSpec::withInstrumentTracks(1));
    auto& editor = window.editor();
    auto& processor = window.processor();

    editor.selectSingleStep(0, 4);
    // 20001 is one above the track's 20000. It must be refused outright: a value clamped to 20000
    // would leave an override on step 4.
    Access::tone(editor, StepToneKind::highCut, 20001);
    EXPECT_FALSE(processor.copyStepModel(0)->hasStepCutOverride(StepToneKind::highCut, 4));
    Access::tone(editor, StepToneKind::highCut, 8000);
    EXPECT_EQ(processor.copyStepModel(0)->effectiveCutHz(StepToneKind::highCut, 4), 8000u);
    EXPECT_EQ(processor.copyStepModel(0)->trackCutHz(StepToneKind::highCut), 20000u);

    // TR LENGTH does nothing while a step is selected.
    const int length = processor.getPatternLength(0);
    const auto depth = processor.getEditScopeState().depth;
    Access::patternLength(editor, length + 3);
    EXPECT_EQ(processor.getPatternLength(0), length);
    // Only the start of the gesture is sent. Since it opens no scope, there is no end to send
    // before the test goes on.
    Access::patternLengthGesture(editor, true);
    EXPECT_EQ(processor.getEditScopeState().depth, depth) << "no drag opens either";

    editor.selectTrack(0);
    Access::patternLength(editor, 48);
    EXPECT_EQ(processor.getPatternLength(0), 48);
    // 0 and 257 change nothing, yet the inspector shows the model as it now is.
    for (const int outside : {0, 257})
    {
        // The model is set to 20 directly, after 48 went through the inspector. On the pass with
        // 0, the inspector can only show 20 if the refused call refreshed it.
        ASSERT_TRUE(processor.setPatternLength(0, 20));
        Access::patternLength(editor, outside);
        EXPECT_EQ(processor.getPatternLength(0), 20) << outside;
        EXPECT_EQ(shown(editor).baseTrLength, 20) << outside;
    }
}

// The button is never released here, so no mouse-up can end the drag: closing the editor is the
// only thing left that can give the scope back.
TEST(EditorInspectorEdits, ClosingTheEditorInTheMiddleOfADragGivesItsScopeBack)
{
    EditorWindow window(ProjectSpec::withInstrumentTracks(1));
    auto& editor = window.editor();
    auto& processor = window.processor();
    editor.selectTrack(0);
    window.tick();
    const auto depthBefore = processor.getEditScopeState().depth;

    SyntheticInput input(editor);
    pressAndDragUp(editor, input, "inspector-velocity", 20);
    // Makes sure that a scope really is open; otherwise the depth after closing would match
    // without anything having been given back.
    ASSERT_EQ(processor.getEditScopeState().depth, depthBefore + 1);

    // After this the editor reference must not be used any more. The processor outlives its
    // editor, which is why a scope left open in it would matter.
    window.closeEditor();
    EXPECT_EQ(processor.getEditScopeState().depth, depthBefore);
}

// A restore lands between two ticks: a knob pressed before the view has caught up opens no scope, so its
// drag is dropped until its end rather than making an undo step of each value once the view is current.
TEST(EditorInspectorEdits, ADragPressedBeforeTheViewCatchesUpWithARestoreIsDroppedWhole)
{
    EditorWindow window(ProjectSpec::withInstrumentTracks(1));
    auto& editor = window.editor();
    auto& processor = window.processor();
    editor.stopTimer(); // the view catches up at the test's tick alone
    editor.selectTrack(0);
    window.tick();
    juce::MemoryBlock chunk;
    // The state that is restored is the one just saved, so the values do not change. What the test
    // needs is the restore itself, which leaves the view behind the processor until the next tick.
    processor.getStateInformation(chunk);
    const auto velocity = processor.copyStepModel(0)->trackVelocity();

    processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    // Counted after the restore, so whatever the restore does to the history is not mistaken for
    // an entry made by the drag.
    const auto entriesBefore = historyEntries(processor);
    SyntheticInput input(editor);
    // The press falls between the restore and the tick, the moment at which no scope may open. The
    // button stays down while the tick below makes the view current.
    const auto start = pressAndDragUp(editor, input, "inspector-velocity", 10);
    window.tick();
    auto* knob = findById<juce::Slider>(editor, "inspector-velocity");
    ASSERT_NE(knob, nullptr);
    // The track must still be selected after the restore. Without a selected track the moves would
    // have no target, and the unchanged velocity would say nothing about the dropped drag.
    ASSERT_EQ(editor.getSelectedTrack(), 0);
    // These moves reach a view that is current again. They are the risky ones: taken singly, each
    // could be accepted and make its own undo step.
    for (int dy = 20; dy <= 60; dy += 10)
    {
        input.wait(SyntheticInput::stepMs);
        input.moveTo(start - juce::Point<int>(0, dy));
    }
    input.release(start - juce::Point<int>(0, 60));
    window.tick();

    EXPECT_EQ(processor.copyStepModel(0)->trackVelocity(), velocity);
    EXPECT_EQ(historyEntries(processor), entriesBefore);
    EXPECT_EQ(static_cast<std::uint32_t>(knob->getValue()), velocity) << "the knob shows the model's value";

    // The next drag is one undo step again.
    input.wait(600);
    input.press(start);
    input.wait(SyntheticInput::stepMs);
    input.moveTo(start - juce::Point<int>(0, 20));
    input.release(start - juce::Point<int>(0, 20));
    EXPECT_NE(processor.copyStepModel(0)->trackVelocity(), velocity);
    EXPECT_EQ(historyEntries(processor), entriesBefore + 1);
}

// A host saving on its own thread holds the model: a wheel or arrow step sent meanwhile is refused, and the
// knob shows the model's value again, also when the model is just what the inspector showed before.
TEST(EditorInspectorEdits, AValueRefusedWhileTheModelIsBusyLeavesTheKnob)
{
    struct Case
    {
        const char* name;
        const char* id;
        // A negative step selects the track itself; any other value is the single step to select.
        int step; // selected alone, or the track's own value
        std::function<void(SyntheticInput&, RotarySlider&)> act;
        // The knob value expected both before the refused step and after it, since the model does
        // not change in between.
        double shown;
    };
    const Case cases[]{
        {"PROB arrow", "inspector-probability", -1,
         [](SyntheticInput& input, RotarySlider& knob)
         {
             // Key presses go to the component with the keyboard focus, so the knob has to take it
             // before the arrow is sent.
             knob.grabKeyboardFocus();
             input.key(juce::KeyPress(juce::KeyPress::downKey));
         },
         100.0},
        {"PROB wheel", "inspector-probability", -1,
         [](SyntheticInput& input, RotarySlider& knob) { input.wheel(centreInWindow(knob), -1.0f); }, 100.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own window and processor, so nothing that one kind of input leaves
        // behind can affect the next.
        EditorWindow window(ProjectSpec::withInstrumentTracks(1));
        auto& editor = window.editor();
        auto& processor = window.processor();
        editor.stopTimer(); // ticks come from the test alone
        SyntheticInput input(editor);
        if (c.step < 0)
            editor.selectTrack(0);
        else
            editor.selectSingleStep(0, c.step);
        window.tick();
        auto* knob = findById<RotarySlider>(editor, c.id);
        ASSERT_NE(knob, nullptr);
        ASSERT_EQ(knob->getValue(), c.shown);
        juce::MemoryBlock before;
        // The whole state is saved before and after, so a change anywhere in it is noticed, not
        // only one in the probability.
        processor.writeState(before, nullptr, false);
        {
            // Held for this block only. The input is sent while the model is busy, and the lock is
            // released again before the tick and the second writeState.
            const HeldAuthoringMutex busy(processor);
            c.act(input, *knob);
        }
        window.tick();
        juce::MemoryBlock after;
        processor.writeState(after, nullptr, false);
        EXPECT_EQ(after, before) << "the model refused the value";
        // The model holds the same value as before, so a refresh that only acts on a changed model
        // would leave the knob where the input moved it.
        EXPECT_EQ(knob->getValue(), c.shown);
    }
}
