// The hosted editor controller driving a track's child editor window as the editor's updates would: the
// child is a test double with a small editor, loaded from a bundle-shaped folder on a processor's track,
// or Fixture Synth loaded from its bundle.
// The tests play the editor (they own the sessions and call updateSession) and own the hosting clock, so
// the 20 ms steps and the 15 s limit pass without waiting; the message loop turns between updates for the
// child's preview and the runtime's own posted work. The test thread is the message thread.
#include "support/FixtureSynthLoad.h"
#include "support/MessageLoop.h"
#include "support/MessageLoopConditions.h"
#include "support/ProcessorTrackListSupport.h"
#include "support/ScopedFakeFormat.h"
#include "support/ScopedHostingClock.h"
#include "support/TrackEngineSyncTestAccess.h"

#include <processor/childeditor/HostedEditorController.h>
#include <processor/frame/PluginProcessor.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace velkora;

namespace
{
using Session = HostedEditorController::Session;

// What a user would see of a window.
enum class Shown
{
    none,        // no window, or one that is hidden
    transparent, // on screen, unseen and not clickable
    revealed,    // opaque and clickable
};

Shown shownOf(const Session& session)
{
    const auto* window = session.window.get();
    if (window == nullptr || !window->isVisible())
        return Shown::none;
    bool clicksSelf = false, clicksChildren = false;
    window->getInterceptsMouseClicks(clicksSelf, clicksChildren);
    if (window->getAlpha() == 0.0f && !clicksSelf && !clicksChildren)
        return Shown::transparent;
    if (window->getAlpha() == 1.0f && clicksSelf && clicksChildren)
        return Shown::revealed;
    ADD_FAILURE() << "a window neither transparent nor revealed";
    return Shown::none;
}

// Counts the processor's revision gestures, which its outermost edit scopes begin.
struct GestureCounter : juce::AudioProcessorListener
{
    int revisionIndex = -1;
    int begun = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        if (index == revisionIndex)
            ++begun;
    }
};

class HostedEditorControllerTest : public ::testing::Test
{
protected:
    HostedEditorControllerTest()
    {
        FakeHostedInstance::Options options;
        options.hasEditor = true;
        smallBundle.getChildFile("Contents").getChildFile("x86_64-linux").createDirectory();
        FakeFormat::Entry entry;
        entry.options = options;
        fake.registry().add(smallBundle.getFullPathName(), entry);

        processor = std::make_unique<PluginProcessor>();
        processor->prepareToPlay(48000.0, 256);
        gestures.revisionIndex = processor->getHostParameters().stateRevision->getParameterIndex();
        processor->addListener(&gestures);
        viewStamp = processor->getTopologyStamp();
        sessions.resize(static_cast<std::size_t>(processor->getTrackCount()));

        HostedEditorController::Callbacks callbacks;
        callbacks.isTrackViewCurrent = [this]
        {
            return viewStamp == processor->getTopologyStamp() &&
                   static_cast<int>(sessions.size()) == processor->getTrackCount();
        };
        callbacks.getTopologyStamp = [this] { return viewStamp; };
        callbacks.requestUpdate = [this] { ++updateRequests; };
        callbacks.runTrackCommand = [this](int track, TrackContextMenuCommand command)
        {
            commands.push_back({track, command});
            sessions[static_cast<std::size_t>(track)].trackCommandPending = false;
            return true;
        };
        // As the editor does for the close button.
        callbacks.onWindowCloseRequested = [this](HostedEditorWindow& window)
        {
            for (auto& session : sessions)
                if (session.window.get() == &window && !controller->close(session, false) &&
                    window.getContentComponent() != nullptr)
                {
                    session.closeRequestPending = true;
                    ++updateRequests;
                }
        };
        callbacks.onWindowEscape = [this](HostedEditorWindow& window) { escapes.push_back(&window); };
        controller = std::make_unique<HostedEditorController>(*processor, std::move(callbacks));
    }

    // The small double loaded on track 0 from its folder; then the test takes the clock.
    bool loadSmall()
    {
        const auto stamp = processor->getTopologyStamp();
        const bool loaded =
            processor->loadTrackPluginFromFile(0, stamp, smallBundle) &&
            runMessageLoopUntil([&] { return !processor->getHostedEditorStatus(0, stamp).busy; }, 10000) &&
            processor->getHostedEditorStatus(0, stamp).childLoaded;
        return loaded && takeClock();
    }

    bool loadSynth() { return loadFixtureSynthOnTrack(*processor, 0) && takeClock(); }

    // What the load left to settle has settled before the test owns the clock, which goes on from the
    // real time.
    bool takeClock()
    {
        TrackEngineSyncTestAccess access(*processor->getTrackRuntime(0)->engine);
        if (!runMessageLoopUntilSettled([&] { return access.childSettled(); }))
            return false;
        clock = std::make_unique<ScopedHostingClock>(juce::Time::getMillisecondCounterHiRes());
        return true;
    }

    ~HostedEditorControllerTest() override
    {
        clock.reset();
        for (auto& session : sessions)
            controller->close(session, true);
        runMessageLoopUntil([] { return false; }, 50);
        sessions.clear();
        controller.reset();
        processor->removeListener(&gestures);
        processor->releaseResources();
        processor.reset();
        bundles.deleteRecursively();
    }

    Session& track0() { return sessions[0]; }
    HostedPluginRuntime& runtime0() { return processor->getTrackRuntime(0)->engine->getRuntime(); }

    // One asynchronous update of the editor for track 0, ms after the last one.
    void update(double ms = 20.0)
    {
        clock->advance(ms);
        controller->updateSession(0, track0(), processor->getTopologyStamp(), requestStamp);
        // The child's preview renders in real time.
        runMessageLoopUntil([] { return false; }, 3);
    }

    // Updates 20 ms apart until the window is revealed and the session idle; the shown states seen.
    std::vector<Shown> updateUntilRevealed(int limit = 200)
    {
        std::vector<Shown> seen{shownOf(track0())};
        for (int i = 0; i < limit && (track0().active || shownOf(track0()) != Shown::revealed); ++i)
        {
            update();
            if (shownOf(track0()) != seen.back())
                seen.push_back(shownOf(track0()));
        }
        return seen;
    }

    // A left-button press or release at a position in the window, through its peer. A press comes after
    // the pointer hovered there with no button held, whatever an earlier test left the mouse source in.
    void send(HostedEditorWindow& window, juce::Point<int> position, bool down)
    {
        if (down)
            deliver(window, position, juce::ModifierKeys());
        deliver(window, position,
                down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys());
    }

    void deliver(HostedEditorWindow& window, juce::Point<int> position, juce::ModifierKeys buttons)
    {
        juce::ModifierKeys::currentModifiers = buttons;
        eventTime += 20;
        window.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position.toFloat(),
                                           buttons, juce::MouseInputSource::defaultPressure,
                                           juce::MouseInputSource::defaultOrientation, eventTime);
    }

    ScopedFakeFormat fake;
    juce::File bundles = juce::File::createTempFile("bundles");
    juce::File smallBundle = bundles.getChildFile("Small.vst3");
    std::unique_ptr<PluginProcessor> processor;
    GestureCounter gestures;
    std::uint64_t viewStamp = 0;
    std::vector<Session> sessions;
    std::unique_ptr<HostedEditorController> controller;
    int updateRequests = 0;
    std::vector<std::pair<int, TrackContextMenuCommand>> commands;
    std::vector<HostedEditorWindow*> escapes;
    std::uint64_t requestStamp = 0;
    std::unique_ptr<ScopedHostingClock> clock;
    // Event times only move forward, across tests too: the desktop's mouse source outlives them.
    static inline juce::int64 eventTime = juce::Time::currentTimeMillis() + 60000;
};

TEST_F(HostedEditorControllerTest, AnOpeningIsSeenOnlyOnceItsSessionCommits)
{
    ASSERT_TRUE(loadSmall());
    ASSERT_TRUE(controller->open(0, track0()));

    // Made and settled, but not shown: the editor waits in a hidden window.
    ASSERT_NE(track0().window, nullptr);
    EXPECT_EQ(track0().window->getName(), "Hosted Instrument - Track 01");
    EXPECT_NE(track0().window->getContentComponent(), nullptr);
    EXPECT_EQ(shownOf(track0()), Shown::none);
    EXPECT_TRUE(track0().active);
    EXPECT_NE(track0().sessionToken, 0u);
    EXPECT_TRUE(runtime0().isEditorSessionMounted());
    EXPECT_EQ(track0().mountChildSerial, processor->getTrackChildToken(0));
    EXPECT_EQ(track0().mountCaptureStep, -1);
    EXPECT_EQ(updateRequests, 1);

    // Sooner than 20 ms after the opening's step nothing moves.
    const auto seenEditor = track0().seenEditorRevision;
    update(10.0);
    EXPECT_EQ(track0().confirmations, 1);
    EXPECT_EQ(track0().seenEditorRevision, seenEditor);
    EXPECT_FALSE(track0().editMarked);

    // Count the rounds in which the window is transparent and the baseline imposed again: one after
    // the first settled pair, one more after the runtime refused the first commit.
    int rounds = 0;
    bool inRound = false;
    std::vector<Shown> seen{shownOf(track0())};
    for (int i = 0; i < 200 && (track0().active || shownOf(track0()) != Shown::revealed); ++i)
    {
        update();
        const bool startsAgain =
            shownOf(track0()) == Shown::transparent && track0().seenEditorRevision == Session::noRevision;
        rounds += startsAgain && !inRound ? 1 : 0;
        inRound = startsAgain;
        if (shownOf(track0()) != seen.back())
            seen.push_back(shownOf(track0()));
    }
    EXPECT_EQ(seen, (std::vector<Shown>{Shown::none, Shown::transparent, Shown::revealed}));
    EXPECT_EQ(rounds, 2);
    EXPECT_FALSE(track0().active);
    EXPECT_EQ(track0().sessionToken, 0u);
    EXPECT_FALSE(runtime0().isEditorSessionMounted());
    // At least 320 x 160 around the 120 x 40 editor.
    EXPECT_EQ(track0().window->getWidth(), 320);
    EXPECT_EQ(track0().window->getHeight(), 160);

    // Asked again while it shows and nothing runs: it is only brought to the front.
    auto* window = track0().window.get();
    auto* editor = window->getContentComponent();
    const auto requests = updateRequests;
    EXPECT_TRUE(controller->open(0, track0()));
    EXPECT_EQ(track0().window.get(), window);
    EXPECT_EQ(window->getContentComponent(), editor);
    EXPECT_FALSE(track0().active);
    EXPECT_FALSE(runtime0().isEditorSessionMounted());
    EXPECT_EQ(shownOf(track0()), Shown::revealed);
    EXPECT_EQ(updateRequests, requests);
}

TEST_F(HostedEditorControllerTest, AChildWhosePreviewNeverCatchesUpHasItsWindowDestroyedFifteenSecondsIn)
{
    ASSERT_TRUE(loadSmall());
    // Unprepared, the child renders nothing of what the session imposes on it.
    processor->releaseResources();
    runMessageLoopUntil([] { return false; }, 20);
    ASSERT_TRUE(controller->open(0, track0()));

    // The limit runs from the first session step.
    update();
    const auto deadline = track0().hardDeadline;
    EXPECT_EQ(deadline, clock->now() + 15000.0);
    while (clock->now() + 1000.0 < deadline)
        update(1000.0);
    update(deadline - clock->now());
    EXPECT_NE(track0().window, nullptr) << "still within the limit";
    EXPECT_TRUE(track0().active);

    update(1.0);
    EXPECT_EQ(track0().window, nullptr);

    // The session still finishes once the child renders again.
    processor->prepareToPlay(48000.0, 256);
    for (int i = 0; i < 200 && track0().active; ++i)
        update();
    EXPECT_FALSE(track0().active);
    EXPECT_EQ(track0().sessionToken, 0u);
    EXPECT_FALSE(runtime0().isEditorSessionMounted());
}

TEST_F(HostedEditorControllerTest, TheCloseButtonDuringAnOpeningKeepsTheWindowAndFinishesOverLaterUpdates)
{
    ASSERT_TRUE(loadSmall());
    ASSERT_TRUE(controller->open(0, track0()));
    for (int i = 0; i < 200 && shownOf(track0()) != Shown::transparent; ++i)
        update();
    ASSERT_EQ(shownOf(track0()), Shown::transparent);

    auto* window = track0().window.get();
    juce::Component::SafePointer<juce::Component> editor(window->getContentComponent());
    window->closeButtonPressed();
    EXPECT_EQ(track0().window.get(), window);
    EXPECT_EQ(editor.getComponent(), nullptr);
    EXPECT_EQ(shownOf(track0()), Shown::none);
    // The finish waits for the child's reaction to its editor going.
    EXPECT_TRUE(track0().active);
    EXPECT_TRUE(runtime0().isEditorSessionMounted());
    EXPECT_FALSE(track0().closeRequestPending);

    for (int i = 0; i < 200 && track0().active; ++i)
        update();
    EXPECT_FALSE(track0().active);
    EXPECT_EQ(track0().sessionToken, 0u);
    EXPECT_FALSE(runtime0().isEditorSessionMounted());
    EXPECT_EQ(track0().window.get(), window);

    // The kept window opens again with a new editor.
    ASSERT_TRUE(controller->open(0, track0()));
    EXPECT_EQ(track0().window.get(), window);
    EXPECT_NE(window->getContentComponent(), nullptr);
    updateUntilRevealed();
    EXPECT_EQ(shownOf(track0()), Shown::revealed);
}

// The editor may drop a track's session at any moment (its per-track state destroyed or replaced). One
// dropped in the middle of an opening still finishes its editor session: the child is not left mounted,
// so a later file load is not refused as if its editor were still open.
TEST_F(HostedEditorControllerTest, ASessionDroppedMidOpeningFinishesAndTheNextFileLoadIsTaken)
{
    ASSERT_TRUE(loadSmall());
    struct Case
    {
        const char* what;
        std::function<void()> drop;
    };
    const Case cases[] = {
        {"destroyed",
         [this]
         {
             // Moved first, as a growing list of sessions does: the move alone finishes nothing.
             Session moved = std::move(track0());
             EXPECT_EQ(track0().sessionToken, 0u);
             EXPECT_TRUE(runtime0().isEditorSessionMounted());
         }},
        {"overwritten", [this] { track0() = Session(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(controller->open(0, track0()));
        update();
        ASSERT_TRUE(track0().active);
        ASSERT_NE(track0().sessionToken, 0u);
        juce::Component::SafePointer<juce::Component> window(track0().window.get());
        ASSERT_NE(window.getComponent(), nullptr);
        ASSERT_TRUE(runtime0().isEditorSessionMounted());

        c.drop();
        EXPECT_EQ(window.getComponent(), nullptr);
        EXPECT_EQ(track0().runtime, nullptr);
        // The finish completes by itself once its grace period has passed.
        clock->advance(100.0);
        EXPECT_TRUE(runMessageLoopUntil([&] { return !runtime0().isEditorSessionMounted(); }, 5000));

        const auto serial = processor->getTrackChildToken(0);
        const auto stamp = processor->getTopologyStamp();
        EXPECT_TRUE(processor->loadTrackPluginFromFile(0, stamp, smallBundle));
        EXPECT_NE(processor->getTrackStatusText(0), "Close the child editor before replacing its plug-in.");
        EXPECT_TRUE(
            runMessageLoopUntil([&] { return !processor->getHostedEditorStatus(0, stamp).busy; }, 10000));
        EXPECT_TRUE(processor->getTrackStatusText(0).startsWith("Loaded ")) << processor->getTrackStatusText(0);
        EXPECT_NE(processor->getTrackChildToken(0), serial);
    }
}

TEST_F(HostedEditorControllerTest, ThePressesAndKeysOfARevealedWindowReachTheProcessorAndTheEditor)
{
    ASSERT_TRUE(loadSmall());
    ASSERT_TRUE(controller->open(0, track0()));
    updateUntilRevealed();
    ASSERT_EQ(shownOf(track0()), Shown::revealed);
    auto& window = *track0().window;
    ASSERT_TRUE(runMessageLoopUntil([&] { return window.isShowing(); }, 2000));

    // A press and release inside the child's own editor is one edit scope.
    auto* editor = window.getContentComponent();
    ASSERT_NE(editor, nullptr);
    auto* deepest = editor->getComponentAt(editor->getLocalBounds().getCentre());
    ASSERT_NE(deepest, nullptr);
    const auto inEditor = window.getLocalPoint(editor, editor->getLocalBounds().getCentre());
    const auto begunBefore = gestures.begun;
    ASSERT_EQ(processor->getEditScopeState().depth, 0);
    send(window, inEditor, true);
    EXPECT_EQ(processor->getEditScopeState().depth, 1);
    send(window, inEditor, false);
    EXPECT_EQ(processor->getEditScopeState().depth, 0);
    EXPECT_EQ(gestures.begun, begunBefore + 1);

    // Escape goes to the editor; with Ctrl held the window leaves it alone.
    EXPECT_FALSE(
        window.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_TRUE(escapes.empty());
    EXPECT_TRUE(window.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(escapes, std::vector<HostedEditorWindow*>{&window});

    // The close button of a shown window mounts a session to take the editor down in.
    window.closeButtonPressed();
    EXPECT_EQ(window.getContentComponent(), nullptr);
    for (int i = 0; i < 200 && track0().active; ++i)
        update();
    EXPECT_FALSE(track0().active);
    EXPECT_FALSE(runtime0().isEditorSessionMounted());
}

TEST_F(HostedEditorControllerTest, FixtureSynthsEditorOpensAsOneUndoableWindowAndClosesInsideASession)
{
    ASSERT_TRUE(loadSynth());
    ASSERT_TRUE(controller->open(0, track0()));
    EXPECT_EQ(shownOf(track0()), Shown::none);
    const auto seen = updateUntilRevealed();
    EXPECT_EQ(seen, (std::vector<Shown>{Shown::none, Shown::transparent, Shown::revealed}));
    ASSERT_FALSE(track0().active);
    auto& window = *track0().window;
    ASSERT_TRUE(runMessageLoopUntil([&] { return window.isShowing(); }, 2000));

    // A press and release in the child's editor, away from its controls.
    auto* editor = window.getContentComponent();
    ASSERT_NE(editor, nullptr);
    const auto inEditor = window.getLocalPoint(editor, juce::Point<int>(2, 2));
    const auto begunBefore = gestures.begun;
    send(window, inEditor, true);
    EXPECT_EQ(processor->getEditScopeState().depth, 1);
    send(window, inEditor, false);
    EXPECT_EQ(processor->getEditScopeState().depth, 0);
    EXPECT_EQ(gestures.begun, begunBefore + 1);

    // The track's child goes: the window is destroyed and the session finishes over the next updates.
    controller->close(track0(), true);
    EXPECT_EQ(track0().window, nullptr);
    for (int i = 0; i < 200 && track0().active; ++i)
        update();
    EXPECT_FALSE(track0().active);
    EXPECT_EQ(track0().sessionToken, 0u);
    EXPECT_FALSE(runtime0().isEditorSessionMounted());
    EXPECT_TRUE(processor->getHostedEditorStatus(0, processor->getTopologyStamp()).childLoaded);
}

TEST_F(HostedEditorControllerTest, AnOpeningIsRefusedWithoutACurrentViewOrALoadedChild)
{
    // No child on the track yet: nothing opens and the session holds nothing.
    EXPECT_FALSE(controller->open(0, track0()));
    EXPECT_EQ(track0().window, nullptr);
    EXPECT_EQ(track0().runtime, nullptr);
    EXPECT_FALSE(track0().active);

    ASSERT_TRUE(loadSmall());
    // The editor's copy of the track list is stale.
    viewStamp = processor->getTopologyStamp() + 1;
    EXPECT_FALSE(controller->open(0, track0()));
    viewStamp = processor->getTopologyStamp();
    EXPECT_FALSE(controller->open(processor->getTrackCount(), track0())) << "a track that does not exist";
    EXPECT_EQ(track0().window, nullptr);
    EXPECT_FALSE(runtime0().isEditorSessionMounted());

    EXPECT_TRUE(controller->open(0, track0()));
}

TEST_F(HostedEditorControllerTest, WhatMovesUnderAnOpeningClosesAndDestroysItsWindow)
{
    ASSERT_TRUE(loadSmall());
    struct Case
    {
        const char* what;
        std::function<void()> move;
    };
    const Case cases[] = {
        {"a lock-edit step selected", [this] { processor->setLockEditStep(0, 3); }},
        {"the track list changed", [this] { ASSERT_EQ(appendTracks(*processor, 1).size(), 1u); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        processor->setLockEditStep(0, -1);
        viewStamp = processor->getTopologyStamp();
        sessions.resize(static_cast<std::size_t>(processor->getTrackCount()));
        ASSERT_TRUE(controller->open(0, track0()));
        update();
        ASSERT_NE(track0().window, nullptr);

        c.move();
        update();
        EXPECT_EQ(track0().window, nullptr);
        for (int i = 0; i < 200 && track0().active; ++i)
            update();
        EXPECT_FALSE(track0().active);
        EXPECT_FALSE(runtime0().isEditorSessionMounted());
    }
}

TEST_F(HostedEditorControllerTest, WorkWaitingForAnIdleSessionRunsOnceItIsIdle)
{
    ASSERT_TRUE(loadSmall());

    // A lock-edit step asked for while idle: selected, and the editor opened for it.
    track0().pendingLockEditStep = 5;
    update();
    EXPECT_EQ(track0().pendingLockEditStep, -1);
    EXPECT_EQ(processor->getLockEditStep(0), 5);
    EXPECT_TRUE(track0().active);
    ASSERT_NE(track0().window, nullptr);

    // A track command asked for during the opening waits until the close finished.
    track0().pendingTrackCommand = 7;
    track0().trackCommandPending = true;
    track0().window->closeButtonPressed();
    update(1.0);
    EXPECT_TRUE(commands.empty());
    for (int i = 0; i < 200 && track0().active; ++i)
        update();
    EXPECT_FALSE(track0().active);
    EXPECT_EQ(commands, (std::vector<std::pair<int, TrackContextMenuCommand>>{{0, 7}}));
    EXPECT_FALSE(track0().trackCommandPending);
}

} // namespace
