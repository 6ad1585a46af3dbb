// Step editing in the editor under real mouse input: clicks on step buttons, paint drags across rows, the
// row's page, fill and shift commands, with the undo steps each makes and what the rows then show; and
// stale calls (a track list that moved, indices out of range) that must change nothing.
#include "editor/frame/PluginEditorTestAccess.h"
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"
#include "editor/inspector/InspectorPanelTestSupport.h"

#include <editor/frame/StepBrushPath.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>
#include <support/StepMaskBuilders.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

using namespace velkora;
using namespace velkora::editortest;
using velkora::fixtures::maskOf;

namespace
{
constexpr int alt = juce::ModifierKeys::altModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;

std::set<int> stepsOf(const StepMask& mask)
{
    std::set<int> steps;
    for (int step = 0; step < stepsPerPattern; ++step)
        if (mask.contains(step))
            steps.insert(step);
    return steps;
}

class StepEditingFixture : public testing::Test
{
protected:
    void open(int tracks)
    {
        window = std::make_unique<EditorWindow>(ProjectSpec::withInstrumentTracks(tracks));
        window->tick();
        input = std::make_unique<SyntheticInput>(editor());
    }

    ~StepEditingFixture() override
    {
        if (input != nullptr)
            input->holdKeys({});
    }

    PluginEditor& editor() { return window->editor(); }
    PluginProcessor& processor() { return window->processor(); }
    DerevovadTrackComponent& row(int track) { return *editor().sessionForTrack(track)->row; }
    // Without its refresh timer the editor shows a change only when the edit's own code refreshes.
    void stopRefreshTimer() { static_cast<juce::Timer&>(editor()).stopTimer(); }
    const InspectorDisplayState& inspectorShows()
    {
        return InspectorDisplayPanelTestAccess::shownState(editor().getInspector());
    }
    // Undo steps made so far; a capture still waiting (for a calm spell or an idle child) counts.
    std::size_t entryCount()
    {
        runMessageLoopUntilPostedMarkerRuns();
        processor().flushPendingHistoryCapture();
        return processor().getHistory().census().entryIds.size();
    }

    juce::Component& stepButton(int track, int slot)
    {
        const auto id = "track-" + juce::String(track + 1).paddedLeft('0', 2) + "-step-" +
                        juce::String(slot + 1).paddedLeft('0', 2);
        auto* button = findById(editor(), id);
        if (button == nullptr)
            throw std::runtime_error(("No step button " + id).toStdString());
        return *button;
    }
    juce::Point<int> stepCentre(int track, int slot) { return centreInWindow(stepButton(track, slot)); }

    // A mouse click as the user makes it, with the real pointer there too.
    void clickStep(int track, int slot, int button = juce::ModifierKeys::leftButtonModifier)
    {
        const auto at = stepCentre(track, slot);
        pointAt(editor(), at);
        input->click(at, button);
    }

    // Presses on the first position and drags through the others. The real pointer waits outside the
    // editor: a report of its motion in the middle of a drag would move the drag along the pointer's path.
    void pressAndDragThrough(std::initializer_list<juce::Point<int>> path)
    {
        pointOutside(editor());

        auto point = path.begin();
        input->moveTo(*point);
        input->wait(SyntheticInput::stepMs);
        input->press(*point);
        for (++point; point != path.end(); ++point)
            moveDraggingTo(*point);
    }
    void moveDraggingTo(juce::Point<int> position)
    {
        input->wait(SyntheticInput::stepMs);
        input->moveTo(position);
        runMessageLoopUntilPostedMarkerRuns();
    }

    std::unique_ptr<EditorWindow> window;
    std::unique_ptr<SyntheticInput> input;
};
} // namespace

TEST_F(StepEditingFixture, StepClicksToggleTriggersAndClearOverridesEachAsOneUndoStep)
{
    open(1);
    auto entries = entryCount();

    clickStep(0, 3);
    EXPECT_TRUE(processor().isStepEnabled(0, 3));
    EXPECT_TRUE(row(0).getEnabledSteps().contains(3)) << "the row shows it at once";
    EXPECT_EQ(entryCount(), ++entries);
    clickStep(0, 3);
    EXPECT_FALSE(processor().isStepEnabled(0, 3));
    EXPECT_FALSE(row(0).getEnabledSteps().contains(3));
    EXPECT_EQ(entryCount(), ++entries);

    // Alt + right click clears the step's own values, and only when it has some is that an undo step.
    ASSERT_TRUE(processor().setStepParameter(0, StepParameterKind::velocity, maskOf({5, 6}), 40));
    entries = entryCount();
    input->holdKeys(juce::ModifierKeys(alt));
    clickStep(0, 5, rightButton);
    EXPECT_EQ(stepsOf(processor().getStepsWithOverrides(0)), (std::set<int>{6}));
    EXPECT_EQ(editor().sessionForTrack(0)->display.overrideSteps, maskOf({6}));
    EXPECT_EQ(entryCount(), ++entries);
    clickStep(0, 5, rightButton);
    EXPECT_EQ(entryCount(), entries) << "nothing left to clear";

    // Ctrl + right click on a step without locks changes nothing either.
    input->holdKeys(juce::ModifierKeys(juce::ModifierKeys::ctrlModifier));
    clickStep(0, 6, rightButton);
    EXPECT_EQ(entryCount(), entries);
    EXPECT_EQ(processor().getEditScopeState().depth, 0);
}

TEST_F(StepEditingFixture, ClicksAndCommandsForAStepOrTrackOutOfRangeOrAStaleViewDoNothing)
{
    open(2);
    const auto entries = entryCount();
    const int count = processor().getTrackCount();

    editor().onStepClick(0, 256, StepClickAction::toggleTrigger);
    editor().onStepClick(0, -1, StepClickAction::toggleTrigger);
    editor().onStepClick(count, 0, StepClickAction::toggleTrigger);
    editor().onStepClick(-1, 0, StepClickAction::toggleTrigger);
    editor().onTrackPageMenuAction(0, 8, TrackPageMenuAction::clearPage);
    editor().fillTrackPattern(0, static_cast<PatternFillPreset>(0));
    editor().fillTrackPattern(0, static_cast<PatternFillPreset>(7));
    editor().fillTrackPattern(count, PatternFillPreset::all);
    editor().shiftTrackPattern(0, static_cast<PatternShiftDirection>(2));
    EXPECT_EQ(entryCount(), entries);
    for (int track = 0; track < count; ++track)
        EXPECT_TRUE(processor().getEnabledSteps(track).isEmpty());

    // A row's callbacks from before a track insert: the view is stale, then the row is gone or renumbered.
    auto* oldRow = &row(1);
    const auto fill = oldRow->onPatternFill;
    const auto shift = oldRow->onPatternShift;
    const auto stepAction = oldRow->onStepAction;
    ASSERT_TRUE(processor().insertInstrumentTrack(0));
    stepAction(4, StepClickAction::toggleTrigger);
    fill(PatternFillPreset::all);
    window->tick();
    fill(PatternFillPreset::all);
    shift(PatternShiftDirection::right);
    for (int track = 0; track < processor().getTrackCount(); ++track)
        EXPECT_TRUE(processor().getEnabledSteps(track).isEmpty()) << "track " << track;
}

TEST_F(StepEditingFixture, APaintDragSwitchesOnEveryCrossedStepInEveryRowAsOneUndoStep)
{
    open(2);
    const auto entries = entryCount();
    const int depth = processor().getEditScopeState().depth;

    // Along track 1 from step 3 to step 7, up out of every row into the header and back, down into
    // track 2 and along to step 10.
    pressAndDragThrough({stepCentre(0, 2), stepCentre(0, 6), {stepCentre(0, 6).x, 20}, stepCentre(0, 6),
                         stepCentre(1, 6), stepCentre(1, 9)});
    EXPECT_TRUE(editor().isStepBrushActive());
    EXPECT_EQ(processor().getEditScopeState().depth, depth + 1) << "the drag holds its scope";
    input->release(stepCentre(1, 9));

    EXPECT_FALSE(editor().isStepBrushActive());
    EXPECT_EQ(processor().getEditScopeState().depth, depth);
    EXPECT_EQ(stepsOf(processor().getEnabledSteps(0)), (std::set<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(stepsOf(processor().getEnabledSteps(1)), (std::set<int>{6, 7, 8, 9}));
    EXPECT_EQ(stepsOf(row(1).getEnabledSteps()), (std::set<int>{6, 7, 8, 9}));
    EXPECT_EQ(entryCount(), entries + 1);

    ASSERT_TRUE(processor().undo());
    EXPECT_TRUE(processor().getEnabledSteps(0).isEmpty());
    EXPECT_TRUE(processor().getEnabledSteps(1).isEmpty());

    // From an enabled step the drag switches steps off, and a step already off stays off.
    window->tick();
    processor().setStepEnabled(0, 12, true);
    processor().setStepEnabled(0, 14, true);
    pressAndDragThrough({stepCentre(0, 12), stepCentre(0, 15)});
    input->release(stepCentre(0, 15));
    EXPECT_TRUE(processor().getEnabledSteps(0).isEmpty());
}

TEST_F(StepEditingFixture, APaintDragEndsWithTheTrackListAndWithTheEditorAndGivesItsScopeBack)
{
    open(2);
    const int depth = processor().getEditScopeState().depth;

    pressAndDragThrough({stepCentre(0, 2), stepCentre(0, 4)});
    ASSERT_TRUE(editor().isStepBrushActive());
    ASSERT_TRUE(processor().insertInstrumentTrack(1));
    // A move once the track list changed ends the drag instead of painting.
    moveDraggingTo(stepCentre(0, 8));
    EXPECT_FALSE(editor().isStepBrushActive());
    EXPECT_EQ(processor().getEditScopeState().depth, depth);
    EXPECT_FALSE(processor().isStepEnabled(0, 8));
    input->release(stepCentre(0, 8));
    window->tick();

    // The refresh that rebuilds the rows ends a drag too.
    pressAndDragThrough({stepCentre(1, 2), stepCentre(1, 4)});
    ASSERT_TRUE(editor().isStepBrushActive());
    ASSERT_TRUE(processor().removeTrack(2));
    window->tick();
    EXPECT_FALSE(editor().isStepBrushActive());
    EXPECT_EQ(processor().getEditScopeState().depth, depth);
    input->release(stepCentre(1, 4));

    // Closing the editor in the middle of a drag.
    pressAndDragThrough({stepCentre(0, 20), stepCentre(0, 23)});
    ASSERT_TRUE(editor().isStepBrushActive());
    ASSERT_EQ(processor().getEditScopeState().depth, depth + 1);
    input.reset();
    window->closeEditor();
    EXPECT_EQ(processor().getEditScopeState().depth, depth);
}

TEST(StepBrushPath, VisitsOnePointPerSixPixelsAndNeverTheStart)
{
    struct Case
    {
        juce::Point<float> from, to;
        int count;
    };
    for (const auto& c : {Case{{0, 0}, {100, 0}, 17}, Case{{10, 10}, {10, 10}, 1}, Case{{0, 0}, {6, 0}, 1},
                          Case{{0, 0}, {0, 6.5f}, 2}, Case{{0, 0}, {30, 40}, 9}})
    {
        const int n = StepBrushPath::pointCount(c.from, c.to);
        EXPECT_EQ(n, c.count) << c.to.toString();
        EXPECT_EQ(StepBrushPath::point(c.from, c.to, n, n), c.to.roundToInt()) << "the last point is the end";
        if (n > 1)
            EXPECT_NE(StepBrushPath::point(c.from, c.to, 1, n), c.from.roundToInt());
    }
    EXPECT_EQ(StepBrushPath::point({0, 0}, {100, 0}, 1, 17), juce::Point<int>(6, 0));

    // Only Alt, Shift and left (the command key aside) paint the selection.
    const auto mods = [](int flags) { return juce::ModifierKeys(flags); };
    constexpr int left = juce::ModifierKeys::leftButtonModifier;
    EXPECT_TRUE(isSelectionBrushPress(mods(alt | shift | left)));
    EXPECT_FALSE(isSelectionBrushPress(mods(left)));
    EXPECT_FALSE(isSelectionBrushPress(mods(shift | left)));
    EXPECT_FALSE(isSelectionBrushPress(mods(alt | shift | left | juce::ModifierKeys::ctrlModifier)));
}

TEST_F(StepEditingFixture, PagesCopyPasteAndClearThroughTheRowAndAnEmptyClipboardChangesNothing)
{
    open(2);
    stopRefreshTimer();
    auto& source = row(0);
    processor().setStepEnabled(0, 3, true);
    ASSERT_TRUE(processor().setStepParameter(0, StepParameterKind::note, maskOf({3}), 72));
    // Set behind the editor's back: only a refresh of track 2's row shows it.
    processor().setStepEnabled(1, 9, true);
    auto entries = entryCount();

    // Nothing copied yet: the paste changes nothing, is no undo step and refreshes nothing.
    source.onPageMenuAction(0, TrackPageMenuAction::pastePage);
    row(1).onPageMenuAction(0, TrackPageMenuAction::pastePage);
    EXPECT_EQ(entryCount(), entries);
    EXPECT_EQ(stepsOf(processor().getEnabledSteps(1)), (std::set<int>{9}));
    EXPECT_TRUE(row(1).getEnabledSteps().isEmpty()) << "an empty paste refreshed the row";

    source.onPageMenuAction(0, TrackPageMenuAction::copyPage);
    EXPECT_TRUE(processor().hasPageClipboard());
    EXPECT_EQ(entryCount(), entries) << "a copy is no edit";
    row(1).onPageMenuAction(0, TrackPageMenuAction::pastePage);
    EXPECT_EQ(stepsOf(processor().getEnabledSteps(1)), (std::set<int>{3}));
    EXPECT_EQ(stepsOf(processor().getStepsWithOverrides(1)), (std::set<int>{3}));
    EXPECT_EQ(stepsOf(row(1).getEnabledSteps()), (std::set<int>{3})) << "a paste shows at once";
    EXPECT_EQ(entryCount(), ++entries);

    source.onPageMenuAction(0, TrackPageMenuAction::clearPage);
    EXPECT_TRUE(processor().getEnabledSteps(0).isEmpty());
    EXPECT_TRUE(processor().getStepsWithOverrides(0).isEmpty());
    EXPECT_EQ(entryCount(), ++entries);
    EXPECT_TRUE(processor().hasPageClipboard()) << "clearing leaves the clipboard alone";
}

TEST_F(StepEditingFixture, FillPresetsAreOneUndoStepOnlyWhenTheTriggersChangeAndRandomFillsEveryPage)
{
    open(1);
    auto entries = entryCount();

    row(0).onPatternFill(PatternFillPreset::everyEighth);
    EXPECT_EQ(stepsOf(processor().getEnabledSteps(0)), (std::set<int>{0, 8, 16, 24}));
    EXPECT_EQ(entryCount(), ++entries);
    row(0).onPatternFill(PatternFillPreset::everyEighth);
    EXPECT_EQ(entryCount(), entries) << "the same triggers again";

    ASSERT_TRUE(processor().setPatternLength(0, 256));
    entries = entryCount();
    row(0).onPatternFill(PatternFillPreset::random);
    const auto first = processor().getEnabledSteps(0);
    row(0).onPatternFill(PatternFillPreset::random);
    const auto second = processor().getEnabledSteps(0);
    EXPECT_NE(first, second) << "each fill draws new words";
    for (const auto& mask : {first, second})
        for (std::size_t word = 0; word < mask.words.size(); ++word)
            EXPECT_NE(mask.words[word], 0u) << "page " << word << " of a 256-step pattern";
    EXPECT_EQ(entryCount(), entries + 2);
}

TEST_F(StepEditingFixture, AShiftMovesTheTriggersAndTheChildEditorsStepsWithinWholePages)
{
    open(1);
    ASSERT_TRUE(processor().setPatternLength(0, 20));
    processor().setStepEnabled(0, 3, true);
    auto& session = editor().sessionForTrack(0)->editorSession;
    session.mountCaptureStep = 31;
    session.pendingLockEditStep = 5;
    const auto entries = entryCount();

    input->click(centreInWindow(*findById(editor(), "track-01-pattern-shift-right")));
    EXPECT_EQ(stepsOf(processor().getEnabledSteps(0)), (std::set<int>{4}));
    EXPECT_EQ(session.mountCaptureStep, 0) << "20 steps shift within 32";
    EXPECT_EQ(session.pendingLockEditStep, 6);
    EXPECT_EQ(entryCount(), entries + 1);

    session.pendingLockEditStep = -1;
    input->click(centreInWindow(*findById(editor(), "track-01-pattern-shift-left")));
    EXPECT_EQ(stepsOf(processor().getEnabledSteps(0)), (std::set<int>{3}));
    EXPECT_EQ(session.mountCaptureStep, 31);
    EXPECT_EQ(session.pendingLockEditStep, -1) << "no step stays no step";
}

TEST_F(StepEditingFixture, SelectionClicksAndASelectionDragSelectStepsOfOneTrackOnly)
{
    open(2);

    // Alt + click selects the step alone; Shift + middle adds steps one by one and takes them out.
    input->holdKeys(juce::ModifierKeys(alt));
    clickStep(0, 1);
    input->holdKeys(juce::ModifierKeys(shift));
    clickStep(0, 4, juce::ModifierKeys::middleButtonModifier);
    clickStep(0, 6, juce::ModifierKeys::middleButtonModifier);
    clickStep(0, 4, juce::ModifierKeys::middleButtonModifier);
    input->holdKeys({});
    EXPECT_EQ(editor().getSelectedTrack(), 0);
    EXPECT_EQ(stepsOf(editor().getStepSelection().mask), (std::set<int>{1, 6}));
    EXPECT_EQ(editor().getFocusStep(), 6);
    EXPECT_TRUE(processor().getEnabledSteps(0).isEmpty()) << "no trigger changed";

    // An Alt + Shift drag begun on track 2 selects the pressed step and those it crosses there, and none
    // of track 1 where it ends.
    const auto entries = entryCount();
    input->holdKeys(juce::ModifierKeys(alt | shift));
    pressAndDragThrough({stepCentre(1, 3), stepCentre(1, 6), stepCentre(0, 6), stepCentre(0, 9)});
    EXPECT_EQ(processor().getEditScopeState().depth, 0) << "a selection drag holds no scope";
    input->release(stepCentre(0, 9));
    input->holdKeys({});
    EXPECT_EQ(editor().getSelectedTrack(), 1);
    EXPECT_EQ(stepsOf(editor().getStepSelection().mask), (std::set<int>{3, 4, 5, 6}));
    EXPECT_EQ(stepsOf(row(1).getSelectedSteps()), (std::set<int>{3, 4, 5, 6}));
    EXPECT_TRUE(row(0).getSelectedSteps().isEmpty());
    EXPECT_EQ(entryCount(), entries) << "selecting is no edit";

    // Begun on a selected step of the selected track, the drag takes steps out.
    input->wait(1000); // not a double click
    input->holdKeys(juce::ModifierKeys(alt | shift));
    pressAndDragThrough({stepCentre(1, 4), stepCentre(1, 8)});
    input->release(stepCentre(1, 8));
    input->holdKeys({});
    EXPECT_EQ(stepsOf(editor().getStepSelection().mask), (std::set<int>{3}));
}

TEST_F(StepEditingFixture, EditsOfTheSelectedStepShowInTheInspectorAtOnce)
{
    open(2);
    editor().selectSingleStep(0, 5);
    stopRefreshTimer();
    row(1).onPageMenuAction(0, TrackPageMenuAction::copyPage); // an empty page

    struct Edit
    {
        const char* name;
        std::function<void()> run;
    };
    const Edit edits[] = {
        {"Alt + right click on the step",
         [this]
         {
             input->holdKeys(juce::ModifierKeys(alt));
             clickStep(0, 5, rightButton);
             input->holdKeys({});
         }},
        {"CLEAR PAGE", [this] { row(0).onPageMenuAction(0, TrackPageMenuAction::clearPage); }},
        {"PASTE PAGE", [this] { row(0).onPageMenuAction(0, TrackPageMenuAction::pastePage); }},
        {"shift right", [this] { row(0).onPatternShift(PatternShiftDirection::right); }},
    };
    for (const auto& edit : edits)
    {
        ASSERT_TRUE(processor().setStepParameter(0, StepParameterKind::note, maskOf({5}), 72));
        window->tick();
        ASSERT_TRUE(inspectorShows().noteOverridden) << edit.name;

        edit.run();
        EXPECT_FALSE(processor().getStepsWithOverrides(0).contains(5)) << edit.name;
        EXPECT_EQ(inspectorShows().step, 5) << edit.name;
        EXPECT_FALSE(inspectorShows().noteOverridden) << edit.name << " left the inspector behind";
    }
}

TEST_F(StepEditingFixture, AStepClickOrPaintDragFirstEndsAnOpenInspectorKnobDrag)
{
    open(1);
    editor().selectSingleStep(0, 5);
    const int depth = processor().getEditScopeState().depth;

    struct Case
    {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"a click", [this] { clickStep(0, 3); }},
        {"a paint drag",
         [this]
         {
             pressAndDragThrough({stepCentre(0, 8), stepCentre(0, 10)});
             input->release(stepCentre(0, 10));
         }},
    };
    for (const auto& c : cases)
    {
        const auto entries = entryCount();
        PluginEditorTestAccess::valueGesture(editor(), StepParameterKind::velocity, true);
        ASSERT_EQ(processor().getEditScopeState().depth, depth + 1) << c.name;

        c.run();
        EXPECT_EQ(processor().getEditScopeState().depth, depth) << c.name << ": the knob's scope was given back";
        // What the knob still sends of its drag is dropped.
        PluginEditorTestAccess::value(editor(), StepParameterKind::velocity, 30);
        PluginEditorTestAccess::valueGesture(editor(), StepParameterKind::velocity, false);
        EXPECT_TRUE(processor().getStepsWithOverrides(0).isEmpty()) << c.name;
        EXPECT_EQ(processor().getEditScopeState().depth, depth) << c.name;
        EXPECT_EQ(entryCount(), entries + 1) << c.name << ": its own undo step";
    }
    EXPECT_EQ(stepsOf(processor().getEnabledSteps(0)), (std::set<int>{3, 8, 9, 10}));
}

TEST_F(StepEditingFixture, ASelectionDragShowsItsStepsInTheInspectorAsItGoes)
{
    open(2);
    stopRefreshTimer();
    const auto start = stepCentre(1, 3);

    input->holdKeys(juce::ModifierKeys(alt | shift));
    pressAndDragThrough({start, start + juce::Point<int>(4, 0)});
    EXPECT_EQ(inspectorShows().track, 1);
    EXPECT_EQ(stepsOf(inspectorShows().selection.selectedSteps), (std::set<int>{3})) << "at the drag's begin";
    moveDraggingTo(stepCentre(1, 6));
    EXPECT_EQ(stepsOf(inspectorShows().selection.selectedSteps), (std::set<int>{3, 4, 5, 6}));
    input->release(stepCentre(1, 6));
    input->holdKeys({});
}
