// A step's parameter locks edited in Fixture Synth's own editor: Ctrl + click focuses the child's editor
// window on a step and a second one lets it go, Ctrl + right click clears the step's locks, and a track
// clear that takes the locks waits for the child's editor to close first. The controller is paced by the
// hosting clock, which the test moves.
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/menus/MenuPanel.h>
#include <support/FixtureSynthLoad.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>
#include <support/ScopedHostingClock.h>
#include <support/ScopedQuarantineDirectory.h>
#include <support/TrackEngineEditTestAccess.h>

#include <gtest/gtest.h>

#include <memory>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
constexpr int ctrl = juce::ModifierKeys::ctrlModifier;

class SynthFocusFixture : public testing::Test
{
protected:
    void open(int tracks, std::initializer_list<int> synthTracks)
    {
        window = std::make_unique<EditorWindow>(ProjectSpec::withInstrumentTracks(tracks));
        for (int track : synthTracks)
            ASSERT_TRUE(loadFixtureSynthOnTrack(processor(), track)) << "track " << track;
        runMessageLoopUntilPostedMarkerRuns(); // what the loads posted
        clock = std::make_unique<ScopedHostingClock>(juce::Time::getMillisecondCounterHiRes());
        window->tick();
        input = std::make_unique<SyntheticInput>(editor());
    }

    ~SynthFocusFixture() override
    {
        if (auto* box = findShownCallout())
            box->dismiss();
        waitUntilNoCallout();
        if (input != nullptr)
            input->holdKeys({});
    }

    PluginEditor& editor() { return window->editor(); }
    PluginProcessor& processor() { return window->processor(); }
    HostedEditorController::Session& editorSession(int track)
    {
        return editor().sessionForTrack(track)->editorSession;
    }
    DerevovadTrackComponent& row(int track) { return *editor().sessionForTrack(track)->row; }
    // Undo steps made so far; a capture still waiting (for a calm spell or an idle child) counts.
    std::size_t entryCount()
    {
        // A change of the child's locks is captured once the child has taken it.
        for (int i = 0; i < 30; ++i)
            step();
        processor().flushPendingHistoryCapture();
        return processor().getHistory().census().entryIds.size();
    }

    // One refresh tick and the update it asked for, 20 ms after the last.
    void step()
    {
        clock->advance(20.0);
        window->tick();
        runMessageLoopUntilPostedMarkerRuns();
    }

    bool isRevealed(int track)
    {
        auto& session = editorSession(track);
        return !session.active && session.window != nullptr && session.window->isVisible() &&
               session.window->getAlpha() == 1.0f;
    }

    void stepUntilRevealed(int track)
    {
        for (int i = 0; i < 300 && !isRevealed(track); ++i)
            step();
        ASSERT_TRUE(isRevealed(track)) << "track " << track;
    }

    juce::Point<int> stepCentre(int track, int slot)
    {
        return centreInWindow(*findById(editor(), "track-" + juce::String(track + 1).paddedLeft('0', 2) +
                                                      "-step-" + juce::String(slot + 1).paddedLeft('0', 2)));
    }

    void clickStep(int track, int slot, int keys, int button = juce::ModifierKeys::leftButtonModifier)
    {
        const auto at = stepCentre(track, slot);
        focusAndPointAt(editor(), at);
        input->holdKeys(juce::ModifierKeys(keys));
        input->click(at, button);
        input->holdKeys({});
    }

    // Locks of the child's "tone" on these steps (and no others), as a saved state brings them.
    void lock(int track, std::initializer_list<int> steps)
    {
        juce::String xml = "<PARAMETER_LOCKS><PARAMETER id=\"tone\" baseline=\"0.5\">";
        for (int step : steps)
            xml << "<LOCK step=\"" << step << "\" value=\"0.25\"/>";
        xml << "</PARAMETER></PARAMETER_LOCKS>";
        TrackEngineEditTestAccess(*processor().getTrackRuntime(track)->engine).restoreLocks(xml);
        for (int step : steps)
            ASSERT_TRUE(processor().getParameterLockedSteps(track).contains(step));
    }

    ScopedQuarantineDirectory quarantine;
    std::unique_ptr<ScopedHostingClock> clock;
    std::unique_ptr<EditorWindow> window; // goes first: the editor closes its windows on the test's clock
    std::unique_ptr<SyntheticInput> input;
};
} // namespace

TEST_F(SynthFocusFixture, CtrlClickFocusesTheChildEditorOnAStepAndASecondOneClosesIt)
{
    open(2, {0});

    clickStep(0, 4, ctrl);
    EXPECT_EQ(processor().getLockEditStep(0), 4);
    EXPECT_EQ(row(0).getLockEditStep(), 4) << "the blue outline";
    stepUntilRevealed(0);
    const juce::Component::SafePointer<HostedEditorWindow> childWindow(editorSession(0).window.get());
    ASSERT_NE(childWindow, nullptr);

    // Another step moves the focus; the shown window edits that step from now on.
    clickStep(0, 9, ctrl);
    EXPECT_EQ(processor().getLockEditStep(0), 9);
    EXPECT_EQ(row(0).getLockEditStep(), 9);
    stepUntilRevealed(0);

    clickStep(0, 9, ctrl);
    EXPECT_EQ(processor().getLockEditStep(0), -1);
    EXPECT_EQ(row(0).getLockEditStep(), -1);
    ASSERT_NE(editorSession(0).window, nullptr);
    EXPECT_FALSE(editorSession(0).window->isVisible());
    for (int i = 0; i < 20; ++i)
        step();
    EXPECT_FALSE(editorSession(0).active);
    EXPECT_EQ(processor().getLockEditStep(0), -1) << "nothing opens it again";

    // A track without a child: nothing at all.
    clickStep(1, 4, ctrl);
    EXPECT_EQ(processor().getLockEditStep(1), -1);
    EXPECT_EQ(row(1).getLockEditStep(), -1);
    EXPECT_EQ(editorSession(1).window, nullptr);
    EXPECT_EQ(processor().getEditScopeState().depth, 0);
}

TEST_F(SynthFocusFixture, CtrlRightClickClearsTheStepsLocksAsOneUndoStep)
{
    open(1, {0});
    lock(0, {3, 6});
    window->tick();
    const auto entries = entryCount();

    clickStep(0, 3, ctrl, rightButton);
    EXPECT_FALSE(processor().getParameterLockedSteps(0).contains(3));
    EXPECT_TRUE(processor().getParameterLockedSteps(0).contains(6));
    EXPECT_EQ(editor().sessionForTrack(0)->display.lockedSteps, processor().getParameterLockedSteps(0));
    EXPECT_EQ(entryCount(), entries + 1);
    clickStep(0, 3, ctrl, rightButton);
    EXPECT_EQ(entryCount(), entries + 1) << "no locks left there";
}

TEST_F(SynthFocusFixture, ClearSynthParamsWhileTheChildEditorOpensClosesItFirstThenClearsAsOneUndoStep)
{
    open(1, {0});
    lock(0, {3});
    window->tick();
    const auto entries = entryCount();

    ASSERT_TRUE(editor().openHostedEditor(0));
    auto& session = editorSession(0);
    ASSERT_TRUE(session.active) << "an opening not yet committed";

    auto* number = findById(editor(), "track-01-number");
    const auto at = centreInWindow(*number);
    focusAndPointAt(editor(), at);
    input->click(at, rightButton);
    runMessageLoopUntil([] { return findShownCallout() != nullptr; }, messageLoopEventTimeoutMs);
    auto* box = waitForFocusedCallout();
    ASSERT_NE(box, nullptr);
    auto* panel = findById<MenuPanel>(*box, "velkora-menu-panel");
    ASSERT_NE(panel, nullptr);
    int row = 0;
    while (row < panel->getNumRows() && panel->getNameForRow(row) != "CLEAR SYNTH PARAMS")
        ++row;
    ASSERT_LT(row, panel->getNumRows());
    auto* list = findById<juce::ListBox>(*panel, "velkora-menu-list");
    const auto rowAt = box->getLocalPoint(list, list->getRowPosition(row, true).getCentre());
    focusAndPointAt(*box, rowAt);
    SyntheticInput(*box).click(rowAt);
    runMessageLoopUntilPostedMarkerRuns(); // the choice, and the closing of the menu

    EXPECT_EQ(session.window, nullptr) << "the child's editor went first";
    for (int i = 0; i < 300 && session.trackCommandPending; ++i)
    {
        if (session.active)
            EXPECT_TRUE(processor().getParameterLockedSteps(0).contains(3)) << "not while the session runs";
        step();
    }
    EXPECT_FALSE(session.trackCommandPending);
    EXPECT_FALSE(session.active);
    EXPECT_TRUE(processor().getParameterLockedSteps(0).isEmpty());
    EXPECT_EQ(entryCount(), entries + 1);
    EXPECT_EQ(processor().getEditScopeState().depth, 0);
}
