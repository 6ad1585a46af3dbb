// Replacing a track's child through the plug-in replacer with the real bundles, the way the editor does
// it: Fixture Synth loaded and its editor window shown through the hosted editor controller, then another
// file chosen for the track. The tests play the editor (they own one session and one request per track
// and, at each update, continue the request and then update the session) and own the hosting clock, so
// the 20 ms session steps and the 30 s reopen wait pass without waiting. The message loop turns between
// updates for the loads and the children's own posted work. The test thread is the message thread.
#include "support/FixtureSynthLoad.h"
#include "support/MessageLoop.h"
#include "support/MessageLoopConditions.h"
#include "support/TrackEngineSyncTestAccess.h"
#include "support/ProcessorBlockTestSupport.h"
#include "support/ScopedHostingClock.h"
#include "support/TrackEngineChildLoadTestAccess.h"
#include "HostRenderSettings.h"

#include <processor/childeditor/HostedEditorController.h>
#include <processor/childeditor/HostedPluginReplacer.h>
#include <processor/frame/PluginProcessor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace velkora;

namespace
{

using velkora::testhost::rate;
using velkora::testhost::blockSize;
// At 120 BPM and 48 kHz a "1/16" step is 6000 samples.
using velkora::testhost::stepFrames;
using Session = HostedEditorController::Session;
using Request = HostedPluginReplacer::Request;

// A window on screen, opaque and clickable, with the child's editor in it.
bool isRevealed(const Session& session)
{
    const auto* window = session.window.get();
    if (window == nullptr || !window->isVisible() || window->getContentComponent() == nullptr)
        return false;
    bool clicksSelf = false, clicksChildren = false;
    window->getInterceptsMouseClicks(clicksSelf, clicksChildren);
    return window->getAlpha() == 1.0f && clicksSelf && clicksChildren;
}

bool isOnScreen(const Session& session)
{
    return session.window != nullptr && session.window->isVisible();
}

// A processor whose first track plays a whole-step note on each of 16 steps, with the editor's view of
// it: one controller, one replacer, and per track a session and a request.
class HostedPluginReplacerHostTest : public ::testing::Test
{
protected:
    HostedPluginReplacerHostTest()
    {
        playHead.sampleRate = rate;
        processor.setPlayHead(&playHead);
        processor.prepareToPlay(rate, blockSize);
        TrackRenderTestAccess render(*processor.getTrackRuntime(0)->engine);
        playEveryStepWithWholeNotes(render, 16);
        viewStamp = processor.getTopologyStamp();
        sessions.resize(static_cast<std::size_t>(processor.getTrackCount()));
        requests.resize(sessions.size());
    }

    ~HostedPluginReplacerHostTest() override
    {
        clock.reset();
        for (auto& session : sessions)
            controller.close(session, true);
        runMessageLoopUntil([] { return false; }, 100);
        sessions.clear();
        processor.releaseResources();
        bundles.deleteRecursively();
    }

    // Fixture Synth on track 0, settled; then the test takes the clock, going on from the real time.
    bool loadSynth()
    {
        if (!loadFixtureSynthOnTrack(processor, 0))
            return false;
        TrackEngineSyncTestAccess access(*processor.getTrackRuntime(0)->engine);
        if (!runMessageLoopUntilSettled([&] { return access.childSettled(); }))
            return false;
        clock = std::make_unique<ScopedHostingClock>(juce::Time::getMillisecondCounterHiRes());
        return true;
    }

    PluginProcessor::HostedEditorStatus status() const
    {
        return processor.getHostedEditorStatus(0, processor.getTopologyStamp());
    }

    void choose(const juce::String& path) { replacer.requestReplacement(0, path, requests[0], sessions[0]); }

    // One asynchronous update of the editor, ms after the last one; the message loop turns after it, or
    // a block is rendered when the track plays.
    void update(double ms = 20.0)
    {
        clock->advance(ms);
        for (int track = 0; track < (int)sessions.size(); ++track)
        {
            auto& request = requests[(std::size_t)track];
            auto& session = sessions[(std::size_t)track];
            replacer.continueReplacement(track, request, session);
            controller.updateSession(track, session, viewStamp, request.topologyStamp);
        }
        if (playing)
        {
            const auto left = renderLeftChannel(processor, playHead, blockSize, blockSize);
            played.insert(played.end(), left.begin(), left.end());
            runMessageLoopUntil([] { return false; }, 1);
        }
        else
        {
            runMessageLoopUntil([] { return false; }, 3);
        }
    }

    // Opens track 0's editor and updates until the window is revealed and the session idle.
    bool openAndReveal()
    {
        if (!controller.open(0, sessions[0]))
            return false;
        return updateUntil([this] { return !sessions[0].active && isRevealed(sessions[0]); });
    }

    template <typename Condition> bool updateUntil(Condition condition, int limit = 3000)
    {
        for (int i = 0; i < limit; ++i)
        {
            if (condition())
                return true;
            update();
        }
        return condition();
    }

    // The request has nothing waiting or running, and the engine is free.
    bool requestDone() const
    {
        return !requests[0].path.has_value() && !requests[0].loadStarted && !status().busy;
    }

    juce::String levelParameterId()
    {
        for (const auto& parameter :
             processor.getTrackRuntime(0)->engine->getRuntime().getAuthoringParameters())
            if (parameter.name == "Level")
                return parameter.parameterId;
        return {};
    }

    // The left channel of the first `steps` steps, played from the pattern's start.
    std::vector<float> playSteps(int steps)
    {
        playHead.playing = false;
        renderLeftChannel(processor, playHead, blockSize, blockSize);
        playHead.playing = true;
        playHead.frame = 0;
        return renderLeftChannel(processor, playHead, steps * stepFrames, blockSize);
    }

    // The middle of a step, away from its start.
    static float middleOf(const std::vector<float>& left, int step)
    {
        return left[static_cast<std::size_t>(step * stepFrames + stepFrames / 2)];
    }

    const juce::ScopedJuceInitialiser_GUI juceInit;
    juce::File bundles = juce::File::createTempFile("bundles");
    PluginProcessor processor;
    TestPlayHead playHead;
    std::unique_ptr<ScopedHostingClock> clock;
    bool playing = false;
    std::vector<float> played;

    std::uint64_t viewStamp = 0;
    int updateRequests = 0;
    std::vector<Session> sessions;
    std::vector<Request> requests;

    bool isViewCurrent() const
    {
        return viewStamp == processor.getTopologyStamp() && (int)sessions.size() == processor.getTrackCount();
    }

    HostedEditorController controller{
        processor,
        {[this] { return isViewCurrent(); }, [this] { return viewStamp; }, [this] { ++updateRequests; },
         [](int, TrackContextMenuCommand) { return true; },
         [this](HostedEditorWindow& window)
         {
             for (auto& session : sessions)
                 if (session.window.get() == &window && !controller.close(session, false) &&
                     window.getContentComponent() != nullptr)
                 {
                     session.closeRequestPending = true;
                     ++updateRequests;
                 }
         },
         [](HostedEditorWindow&) {}}};
    HostedPluginReplacer replacer{processor,
                                  controller,
                                  {[this] { return isViewCurrent(); }, [this] { return viewStamp; },
                                   [this](int track) {
                                       return track >= 0 && track < (int)sessions.size() &&
                                              track < processor.getTrackCount();
                                   },
                                   [this] { ++updateRequests; }, [](int) {}}};
};

TEST_F(HostedPluginReplacerHostTest,
       AChoiceClosesTheOpenWindowLoadsOnceTheSessionFinishedAndReopensTheNewChild)
{
    ASSERT_TRUE(loadSynth());
    ASSERT_TRUE(openAndReveal());
    const auto before = status().childSerial;
    auto& session = sessions[0];
    auto& request = requests[0];

    // A file deleted before the choice arrives: nothing at all happens.
    const auto deleted = bundles.getChildFile("Deleted.vst3");
    ASSERT_TRUE(deleted.createDirectory());
    ASSERT_TRUE(deleted.deleteRecursively());
    session.pendingLockEditStep = 5;
    const int requestsBefore = updateRequests;
    choose(deleted.getFullPathName());
    EXPECT_TRUE(isRevealed(session));
    EXPECT_EQ(session.pendingLockEditStep, 5);
    EXPECT_FALSE(request.path.has_value());
    EXPECT_EQ(request.topologyStamp, 0u);
    EXPECT_EQ(updateRequests, requestsBefore);
    session.pendingLockEditStep = -1;

    choose(VELKORA_FIXTURE_MONO_BUNDLE);
    // The window and its editor are taken down at once.
    EXPECT_EQ(session.window, nullptr);
    EXPECT_GT(updateRequests, requestsBefore);

    // The load starts at the first update after the session finished, never while it is active.
    int finishedAt = session.active ? -1 : 0;
    int startedAt = request.loadStarted || status().childSerial != before ? 0 : -1;
    for (int i = 1; i < 3000 && startedAt < 0; ++i)
    {
        const bool wasActive = session.active;
        update();
        if (finishedAt < 0 && !session.active)
            finishedAt = i;
        if (request.loadStarted || status().childSerial != before)
        {
            startedAt = i;
            EXPECT_FALSE(wasActive);
        }
    }
    ASSERT_GE(startedAt, 0);
    EXPECT_EQ(startedAt, finishedAt == 0 ? 0 : finishedAt + 1);

    ASSERT_TRUE(updateUntil([&] { return requestDone() && !session.reopenArmed && isRevealed(session); }));
    EXPECT_EQ(processor.getTrackStatusText(0), "Loaded Fixture Mono");
    EXPECT_EQ(status().childSerial, before + 1);
    EXPECT_EQ(session.openedChildSerial, before + 1);
    EXPECT_FALSE(session.active);
    // The reopen is over: its stamp is cleared with it.
    EXPECT_EQ(request.topologyStamp, 0u);
    EXPECT_EQ(session.window->getName(), "Hosted Instrument - Track 01");
}

TEST_F(HostedPluginReplacerHostTest, TheWindowReopensWithinThirtySecondsOfTheLoadAndNotLater)
{
    struct Case
    {
        const char* what;
        double afterDeadlineMs;
        bool reopens;
    };
    const Case cases[] = {
        {"the last moment of the wait", 0.0, true},
        {"just past the wait", 1.0, false},
    };
    ASSERT_TRUE(loadSynth());
    auto& session = sessions[0];
    auto& request = requests[0];
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto before = status().childSerial;
        controller.close(session, true);
        ASSERT_TRUE(updateUntil([&] { return !session.active; }));

        // Only the replacer runs until the load has finished: the first update that may reopen the
        // window comes when the clock says.
        choose(VELKORA_FIXTURE_MONO_BUNDLE);
        const auto armedAt = clock->now();
        ASSERT_TRUE(runMessageLoopUntil(
            [&]
            {
                replacer.continueReplacement(0, request, session);
                return session.reopenArmed;
            },
            30000));
        EXPECT_EQ(session.reopenDeadline, armedAt + HostedPluginReplacer::reopenWaitMs);
        EXPECT_EQ(session.reopenChildSerial, before + 1);

        clock->set(session.reopenDeadline + c.afterDeadlineMs);
        update(0.0);
        EXPECT_FALSE(session.reopenArmed);
        EXPECT_EQ(request.topologyStamp, 0u);
        if (c.reopens)
        {
            ASSERT_TRUE(updateUntil([&] { return !session.active && isRevealed(session); }));
            EXPECT_EQ(session.openedChildSerial, before + 1);
        }
        else
        {
            for (int i = 0; i < 50; ++i)
                update();
            EXPECT_FALSE(isOnScreen(session));
            EXPECT_FALSE(session.active);
            EXPECT_NE(session.openedChildSerial, before + 1);
        }
    }
}

TEST_F(HostedPluginReplacerHostTest, ASecondChoiceDuringTheLoadIsLoadedNextAndOnlyItsEditorOpens)
{
    ASSERT_TRUE(loadSynth());
    ASSERT_TRUE(openAndReveal());
    const auto before = status().childSerial;
    auto& session = sessions[0];
    auto& request = requests[0];

    choose(VELKORA_FIXTURE_MONO_BUNDLE);
    ASSERT_TRUE(updateUntil([&] { return request.loadStarted; }));
    choose(VELKORA_FIXTURE_SYNTH_BUNDLE);
    EXPECT_TRUE(request.loadStarted);

    bool shownForFirst = false, armedForFirst = false;
    ASSERT_TRUE(updateUntil(
        [&]
        {
            shownForFirst = shownForFirst || (isOnScreen(session) && session.openedChildSerial == before + 1);
            armedForFirst = armedForFirst || (session.reopenArmed && session.reopenChildSerial == before + 1);
            return requestDone() && !session.reopenArmed && isRevealed(session);
        }));
    EXPECT_FALSE(shownForFirst);
    EXPECT_FALSE(armedForFirst);
    EXPECT_EQ(status().childSerial, before + 2);
    EXPECT_EQ(session.openedChildSerial, before + 2);
    EXPECT_EQ(processor.getTrackChildName(0), "Fixture Synth");
}

TEST_F(HostedPluginReplacerHostTest,
       AFailedReplacementLeavesTheWindowClosedAndThePreviousChildPlayingWithItsLocks)
{
    ASSERT_TRUE(loadSynth());
    auto* engine = processor.getTrackRuntime(0)->engine.get();
    TrackEngineChildLoadTestAccess access(*engine);
    ASSERT_TRUE(access.lock(levelParameterId(), 2, 0.9f));
    const auto scale = middleOf(playSteps(2), 1) / 0.5f;
    ASSERT_GT(std::abs(scale), 0.1f);
    ASSERT_TRUE(openAndReveal());
    const auto before = status().childSerial;
    const auto locksBefore = access.locksXml();
    const auto savedBefore = access.savedChild();
    ASSERT_TRUE(savedBefore.hasValue());
    auto& session = sessions[0];

    choose(VELKORA_FIXTURE_EFFECT_BUNDLE);
    ASSERT_TRUE(updateUntil([&] { return requestDone() && requests[0].topologyStamp == 0; }));
    for (int i = 0; i < 50; ++i)
        update();

    EXPECT_EQ(processor.getTrackStatusText(0), "The selected plug-in does not expose an instrument class.");
    EXPECT_FALSE(isOnScreen(session));
    EXPECT_FALSE(session.active);
    EXPECT_FALSE(session.reopenArmed);
    EXPECT_EQ(status().childSerial, before);
    EXPECT_EQ(processor.getTrackChildName(0), "Fixture Synth");
    EXPECT_TRUE(access.locksXml()->isEquivalentTo(locksBefore.get(), false));
    EXPECT_EQ(access.savedChild()->state, savedBefore->state);

    const auto left = playSteps(4);
    EXPECT_NEAR(middleOf(left, 1), scale * 0.5f, 1.0e-5f);
    EXPECT_NEAR(middleOf(left, 2), scale * 0.9f, 1.0e-5f);
    EXPECT_NEAR(middleOf(left, 3), scale * 0.5f, 1.0e-5f);
}

TEST_F(HostedPluginReplacerHostTest,
       APlayingTrackKeepsPlayingThroughTheReplacementAndTheNewChildsEditorReopens)
{
    ASSERT_TRUE(loadSynth());
    // Every step of Fixture Synth is locked to a level Fixture Mono (at its default) never plays.
    TrackEngineChildLoadTestAccess access(*processor.getTrackRuntime(0)->engine);
    for (int step = 0; step < 16; ++step)
        ASSERT_TRUE(access.lock(levelParameterId(), step, 0.9f));
    const auto scale = middleOf(playSteps(2), 1) / 0.9f;
    ASSERT_GT(std::abs(scale), 0.1f);

    playHead.playing = false;
    renderLeftChannel(processor, playHead, blockSize, blockSize);
    playHead.frame = 0;
    playHead.playing = true;
    playing = true;
    auto& session = sessions[0];
    ASSERT_TRUE(openAndReveal());
    const auto before = status().childSerial;

    const auto chosenAt = played.size();
    choose(VELKORA_FIXTURE_MONO_BUNDLE);
    // Frames rendered before the update that first sees Fixture Mono installed.
    std::size_t installedAt = 0;
    ASSERT_TRUE(updateUntil(
        [&]
        {
            if (installedAt == 0 && status().childSerial != before)
                installedAt = played.size();
            return requestDone() && !session.reopenArmed && isRevealed(session);
        }));
    // Two more steps of Fixture Mono.
    for (int i = 0; i < 2 * stepFrames / blockSize; ++i)
        update();
    EXPECT_EQ(processor.getTrackChildName(0), "Fixture Mono");
    EXPECT_EQ(session.openedChildSerial, before + 1);
    ASSERT_GT(installedAt, chosenAt);

    // Fixture Synth plays on while the window closes and the file loads; once the track has swapped
    // children the old note is gone, and Fixture Mono sounds from the next step's note on, on every step.
    const float synthLevel = scale * 0.9f, monoLevel = scale * 0.5f;
    const auto plays = [&](std::size_t frame, float level)
    { return std::abs(played[frame] - level) < 1.0e-5f; };
    for (auto frame = chosenAt; frame < installedAt; ++frame)
        ASSERT_TRUE(plays(frame, synthLevel)) << "frame " << frame << ": " << played[frame];
    auto frame = installedAt;
    while (frame < played.size() && plays(frame, synthLevel))
        ++frame;
    const auto swappedAt = frame;
    while (frame < played.size() && std::abs(played[frame]) < 1.0e-6f)
        ++frame;
    const auto firstMono = frame;
    ASSERT_LT(firstMono, played.size());
    EXPECT_EQ(firstMono % (std::size_t)stepFrames, 0u) << firstMono;
    EXPECT_LE(firstMono - swappedAt, (std::size_t)stepFrames);
    for (; frame < played.size(); ++frame)
        ASSERT_TRUE(plays(frame, monoLevel)) << "frame " << frame << ": " << played[frame];
}

} // namespace
