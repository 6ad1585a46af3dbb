// The editor's track sessions with Fixture Synth's editor open in child windows: windows follow their
// tracks through inserts, undo and removal, Escape ends a learn, and closing the editor leaves nothing of
// what it had open. The controller is paced by the hosting clock, which the test moves; the message loop
// turns between updates for the child's own posted work.
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <support/FixtureSynthLoad.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>
#include <support/ScopedHostingClock.h>
#include <support/ScopedQuarantineDirectory.h>

#include <gtest/gtest.h>

#include <memory>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
using WindowPointer = juce::Component::SafePointer<HostedEditorWindow>;

class EditorSessionsFixture : public testing::Test
{
protected:
    void open(int tracks) { window = std::make_unique<EditorWindow>(ProjectSpec::withInstrumentTracks(tracks)); }

    PluginEditor& editor() { return window->editor(); }
    PluginProcessor& processor() { return window->processor(); }
    HostedEditorController::Session& editorSession(int track)
    {
        return editor().sessionForTrack(track)->editorSession;
    }

    // Loads the synth on each track, then the test owns the clock, going on from the real time.
    void loadSynths(std::initializer_list<int> tracks)
    {
        for (int track : tracks)
            ASSERT_TRUE(loadFixtureSynthOnTrack(processor(), track)) << "track " << track;
        runMessageLoopUntilPostedMarkerRuns(); // what the loads posted
        clock = std::make_unique<ScopedHostingClock>(juce::Time::getMillisecondCounterHiRes());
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

    // Opens the track's child editor and steps until its window is revealed and its session idle.
    WindowPointer openWindow(int track)
    {
        EXPECT_TRUE(editor().openHostedEditor(track));
        for (int i = 0; i < 300 && !isRevealed(track); ++i)
            step();
        EXPECT_TRUE(isRevealed(track)) << "track " << track;
        return WindowPointer(editorSession(track).window.get());
    }

    void expectRowsNumberedInOrder()
    {
        ASSERT_EQ(editor().getNumTrackSessions(), processor().getTrackCount());
        for (int i = 0; i < processor().getTrackCount(); ++i)
        {
            const auto* session = editor().sessionForTrack(i);
            ASSERT_NE(session->row, nullptr);
            EXPECT_EQ(session->row->getTrackNumber(), i + 1);
            EXPECT_EQ(session->trackNumber, i + 1);
            EXPECT_EQ(session->runtimeId, processor().getTrackRuntimeId(i));
            EXPECT_EQ(session->row->getBounds().getY(), i * 126);
        }
    }

    // A route with no target, learned for track 0 from the matrix, as its row's picker starts it.
    std::int32_t startLearnFromTheMatrix()
    {
        editor().setMatrixShown(true);
        const auto route = processor().addUnassignedRoute();
        EXPECT_TRUE(route.has_value());
        window->tick();
        editor().getMatrixPanel().getStartLearnCallback()(*route, 0);
        EXPECT_TRUE(editor().getLearnSession().isActive());
        return *route;
    }

    ScopedQuarantineDirectory quarantine;
    std::unique_ptr<ScopedHostingClock> clock;
    std::unique_ptr<EditorWindow> window; // goes first: the editor closes its windows on the test's clock
};
} // namespace

TEST_F(EditorSessionsFixture, WindowsFollowTheirTracksWhenATrackIsInsertedBeforeThem)
{
    open(4);
    loadSynths({0, 2});
    const auto first = openWindow(0);
    const auto third = openWindow(2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->getName(), "Hosted Instrument - Track 03");
    auto* firstRow = editor().sessionForTrack(0)->row.get();

    ASSERT_TRUE(processor().insertInstrumentTrack(1)); // before track 3
    step();

    expectRowsNumberedInOrder();
    EXPECT_EQ(editorSession(0).window.get(), first.getComponent());
    EXPECT_EQ(editorSession(3).window.get(), third.getComponent());
    EXPECT_EQ(editorSession(2).window, nullptr);
    EXPECT_EQ(third->getName(), "Hosted Instrument - Track 04");
    EXPECT_EQ(first->getName(), "Hosted Instrument - Track 01");
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(third->isVisible());
    EXPECT_EQ(editor().sessionForTrack(0)->row.get(), firstRow) << "a track that kept its number keeps its row";
    EXPECT_TRUE(editor().isTrackViewCurrent());
}

TEST_F(EditorSessionsFixture, AnUndoRestoredInPlaceKeepsTheWindowsAndTheRows)
{
    open(3);
    loadSynths({0, 2});
    const auto first = openWindow(0);
    const auto third = openWindow(2);
    std::vector<const DerevovadTrackComponent*> rows;
    for (int i = 0; i < 3; ++i)
        rows.push_back(editor().sessionForTrack(i)->row.get());
    const auto ids = std::vector<std::uint64_t>{processor().getTrackRuntimeId(0), processor().getTrackRuntimeId(1),
                                                processor().getTrackRuntimeId(2)};

    processor().setStepEnabled(1, 3, true);
    const auto stampBefore = processor().getTopologyStamp();
    ASSERT_TRUE(processor().undo());
    ASSERT_NE(processor().getTopologyStamp(), stampBefore) << "a restore raises the stamp";
    ASSERT_FALSE(editor().isTrackViewCurrent());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(processor().getTrackRuntimeId(i), ids[static_cast<std::size_t>(i)]) << "restored in place";

    step();
    EXPECT_TRUE(editor().isTrackViewCurrent());
    expectRowsNumberedInOrder();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(editor().sessionForTrack(i)->row.get(), rows[static_cast<std::size_t>(i)]);
    EXPECT_EQ(editorSession(0).window.get(), first.getComponent());
    EXPECT_EQ(editorSession(2).window.get(), third.getComponent());
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(third->isVisible());
}

TEST_F(EditorSessionsFixture, RemovingATrackClosesAndDestroysItsWindow)
{
    open(3);
    loadSynths({0, 2});
    const auto first = openWindow(0);
    const auto third = openWindow(2);
    ASSERT_NE(third, nullptr);

    ASSERT_TRUE(processor().removeTrack(2));
    step();

    EXPECT_EQ(third, nullptr) << "destroyed with its track";
    EXPECT_EQ(editorSession(0).window.get(), first.getComponent());
    expectRowsNumberedInOrder();
}

TEST_F(EditorSessionsFixture, PlainEscapeStopsALearnAndShiftEscapeDoesNot)
{
    open(2);
    loadSynths({0});
    startLearnFromTheMatrix();
    step();
    ASSERT_TRUE(editor().getLearnSession().isActive());

    // The keys go to a control of the editor, and from there to the editor.
    auto* toggle = findById(editor(), "modulation-matrix-toggle");
    toggle->grabKeyboardFocus();
    ASSERT_TRUE(toggle->hasKeyboardFocus(false));
    SyntheticInput input(editor());
    EXPECT_FALSE(input.key(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE(editor().getLearnSession().isActive());

    EXPECT_TRUE(input.key(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(editor().getLearnSession().isActive());
    EXPECT_TRUE(processor().getModulationRoutes().empty()) << "the route that had no target goes again";

    // With no learn running, Escape is left to the host.
    EXPECT_FALSE(input.key(juce::KeyPress(juce::KeyPress::escapeKey)));

    // Escape in the child's window, which the learn opened, ends the learn on its track too.
    startLearnFromTheMatrix();
    for (int i = 0; i < 300 &&
                    editor().getLearnSession().getState().phase != ModulationLearnSession::Phase::listening;
         ++i)
        step();
    ASSERT_NE(editorSession(0).window, nullptr);
    EXPECT_TRUE(SyntheticInput(*editorSession(0).window).key(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(editor().getLearnSession().isActive());
}

TEST_F(EditorSessionsFixture, HidingTheMatrixStopsALearn)
{
    open(2);
    loadSynths({0});
    startLearnFromTheMatrix();
    editor().setMatrixShown(false);
    EXPECT_FALSE(editor().getLearnSession().isActive());
}

TEST_F(EditorSessionsFixture, ClosingTheEditorLeavesNoWindowNoLearnAndNoLockEditStep)
{
    open(2);
    loadSynths({0});
    const auto route = startLearnFromTheMatrix();
    ASSERT_NE(route, 0);
    // The learn opens the track's child editor and listens there.
    for (int i = 0; i < 300 &&
                    editor().getLearnSession().getState().phase != ModulationLearnSession::Phase::listening;
         ++i)
        step();
    ASSERT_EQ(editor().getLearnSession().getState().phase, ModulationLearnSession::Phase::listening);
    const WindowPointer childWindow(editorSession(0).window.get());
    ASSERT_NE(childWindow, nullptr);

    // The track list moves under the editor, and a step's locks are being edited in the child.
    ASSERT_TRUE(processor().insertInstrumentTrack(1));
    processor().setLockEditStep(0, 7);
    ASSERT_FALSE(editor().isTrackViewCurrent());

    window->closeEditor();
    EXPECT_EQ(childWindow, nullptr);
    EXPECT_EQ(processor().getLockEditStep(0), -1);
    EXPECT_TRUE(processor().getModulationRoutes().empty()) << "the learn stopped and took its route back";
    EXPECT_EQ(processor().getEditScopeState().depth, 0);
}

TEST_F(EditorSessionsFixture, ClosingTheLearningTracksWindowEndsTheLearnAndClearsItsLockEditStep)
{
    open(2);
    loadSynths({0});
    startLearnFromTheMatrix();
    for (int i = 0; i < 300 &&
                    editor().getLearnSession().getState().phase != ModulationLearnSession::Phase::listening;
         ++i)
        step();
    auto* childWindow = editorSession(0).window.get();
    ASSERT_NE(childWindow, nullptr);
    processor().setLockEditStep(0, 9);

    childWindow->closeButtonPressed();
    for (int i = 0; i < 300 && (editorSession(0).closeRequestPending || editorSession(0).active); ++i)
        step();

    EXPECT_FALSE(editor().getLearnSession().isActive());
    EXPECT_TRUE(processor().getModulationRoutes().empty());
    EXPECT_EQ(processor().getLockEditStep(0), -1);
    EXPECT_EQ(editor().sessionForTrack(0)->display.lockEditStep, -1);
    ASSERT_NE(editorSession(0).window, nullptr) << "the close button hides the window and keeps it";
    EXPECT_FALSE(editorSession(0).window->isVisible());
}
