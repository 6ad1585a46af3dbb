/*
 * Exercises AuthoringPreviewRunner, whose thread renders a hosted authoring instance while an
 * editor is visible, using a fake instance whose processBlock records what it saw. The tests work
 * at three depths. One fixture checks settings and lifetime with no editor shown; one runs the
 * real thread and steers it through the activity object's visibleEditors count and wake event; one
 * makes single turns on the test thread, where positions are exact and allocations can be counted.
 * The threaded tests stop the runner before reading the runtime's change and turn counts, so no
 * turn is half done at that point.
 */
#include <hosting/preview/AuthoringPreviewRunner.h>
#include <hosting/runtime/HostedPluginRuntime.h>

#include "support/AllocationCounter.h"
#include "support/AuthoringPreviewRunnerTestAccess.h"
#include "support/FakeHostedInstance.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoopConditions.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

namespace velkora
{
namespace
{

class AuthoringPreviewRunnerTest : public ::testing::Test
{
protected:
    AuthoringPreviewRunnerTest()
    {
        auto fake = std::make_shared<FakeHostedInstance>(FakeHostedInstance::Options{});
        // The counters are shared separately from the instance, so they can still be read after
        // the instance has been destroyed.
        counters = fake->counters();
        instance = std::move(fake);
    }

    // Declared first and so destroyed last: JUCE stays initialised for as long as the runtime and
    // the instance exist.
    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
    std::shared_ptr<juce::AudioPluginInstance> instance;
    std::shared_ptr<FakeHostedInstance::Counters> counters;
};

TEST_F(AuthoringPreviewRunnerTest, IsMadeStoppedAndStartTakesUsableSettings)
{
    struct Case
    {
        double rate;
        int channels;
        int block;
        double expectedRate;
        int expectedChannels;
        int expectedBlock;
    };
    // Channels and block size have a floor of 1, and a rate that is below 1 or not finite becomes
    // 1.0. So {NaN, -3, -64} gives 1.0, 1, 1, and an infinite rate also falls to 1.0 while its
    // valid 2 channels and 512 samples are kept.
    const Case cases[] = {
        {44100.0, 2, 512, 44100.0, 2, 512},
        {0.0, 0, 0, 1.0, 1, 1},
        {std::numeric_limits<double>::quiet_NaN(), -3, -64, 1.0, 1, 1},
        {0.5, 1, 64, 1.0, 1, 64},
        {std::numeric_limits<double>::infinity(), 2, 512, 1.0, 2, 512},
        {96000.0, 3, 1024, 96000.0, 3, 1024},
    };

    AuthoringPreviewRunner runner(runtime, instance);
    EXPECT_EQ(runner.getThreadName(), "Velkora hosted editor DSP");
    EXPECT_FALSE(runner.isThreadRunning());
    EXPECT_FALSE(runner.isEnabled());
    EXPECT_FALSE(runner.isSuspended());
    EXPECT_EQ(runner.getAuthoringInstance(), instance);
    EXPECT_EQ(&runner.getRuntime(), &runtime);
    ASSERT_NE(runner.getActivity(), nullptr);
    EXPECT_EQ(runner.getActivity()->visibleEditors.load(), 0);

    // There is no stop() between cases, so from the second case on start() meets a running thread
    // and must still take the new settings.
    for (const auto& c : cases)
    {
        runner.start(c.rate, c.channels, c.block);
        EXPECT_TRUE(runner.isThreadRunning()) << c.rate;
        EXPECT_TRUE(runner.isEnabled()) << c.rate;
        EXPECT_EQ(runner.getPreviewSampleRate(), c.expectedRate) << c.rate;
        EXPECT_EQ(runner.getPreviewChannels(), c.expectedChannels) << c.rate;
        EXPECT_EQ(runner.getPreviewBlockSize(), c.expectedBlock) << c.rate;
    }

    runner.stop();
    EXPECT_FALSE(runner.isThreadRunning());
    EXPECT_FALSE(runner.isEnabled());
    runner.stop(); // stopping a stopped runner does nothing
    EXPECT_FALSE(runner.isThreadRunning());
    // Nothing rendered: the loop only idles until an editor shows.
    EXPECT_EQ(counters->processBlock.load(), 0);
}

// The suspended state is separate from the running state: a restart brings the thread back but
// must not lift the suspension.
TEST_F(AuthoringPreviewRunnerTest, SuspensionLastsAcrossRestarts)
{
    AuthoringPreviewRunner runner(runtime, instance);
    runner.start(48000.0, 2, 512);
    runner.suspend();
    EXPECT_TRUE(runner.isSuspended());
    runner.stop();
    runner.start(48000.0, 2, 512);
    EXPECT_TRUE(runner.isSuspended());
    EXPECT_TRUE(runner.isThreadRunning());
}

TEST_F(AuthoringPreviewRunnerTest, ARunningRunnerStopsWhenDroppedAndKeepsItsInstanceAliveUntilThen)
{
    auto runner = std::make_shared<AuthoringPreviewRunner>(runtime, instance);
    runner->start(44100.0, 2, 512);
    // Drops the fixture's reference, leaving the runner's own as the one that keeps the fake
    // alive.
    instance.reset();
    EXPECT_EQ(counters->destroyed.load(), 0);

    // No stop() comes first, so destruction itself has to end the running thread and then release
    // the instance, which is destroyed exactly once.
    runner.reset();
    EXPECT_EQ(counters->destroyed.load(), 1);
}

// What the preview thread saw inside the authoring instance's processBlock.
struct TurnProbe
{
    // The fields are atomic because the preview thread writes them while the test thread polls.
    // The count rises at the start of the callback, before the other fields are stored, so
    // reaching a count does not mean that turn's values are in yet.
    std::atomic<int> turns{0};
    std::atomic<int> unmarkedTurns{0};    // the runtime's own-call marker was not set
    std::atomic<int> turnsWithoutHead{0}; // no play head was handed over
    // -1 means no turn has been made yet, which no real buffer size can be mistaken for.
    std::atomic<int> lastSamples{-1};
    std::atomic<int> lastChannels{-1};
    std::atomic<double> firstTurnMs{0.0};
};

class AuthoringPreviewLoopTest : public ::testing::Test
{
protected:
    AuthoringPreviewLoopTest()
    {
        FakeHostedInstance::Options options;
        options.onProcessBlock = [this](FakeHostedInstance& fake, juce::AudioBuffer<float>& buffer)
        {
            // fetch_add returns the value before the increment, so the time is stamped by the turn
            // that finds 0 and later turns leave it alone.
            if (probe.turns.fetch_add(1) == 0)
                probe.firstTurnMs = juce::Time::getMillisecondCounterHiRes();
            if (HostedPluginRuntime::getCurrentCallingRuntime() != &runtime)
                probe.unmarkedTurns.fetch_add(1);
            if (fake.getPlayHead() == nullptr)
                probe.turnsWithoutHead.fetch_add(1);
            probe.lastSamples = buffer.getNumSamples();
            probe.lastChannels = buffer.getNumChannels();
            // A plain std::function with no lock, so tests set it before start() and leave it
            // alone while the thread runs.
            if (duringTurn)
                duringTurn();
        };
        auto fake = std::make_shared<FakeHostedInstance>(std::move(options));
        // Taken before ownership moves into the runner; the pointer is good only while the runner
        // lives.
        fakeInstance = fake.get();
        counters = fake->counters();
        runner = std::make_unique<AuthoringPreviewRunner>(runtime, std::move(fake));
    }

    // A failed ASSERT leaves the test with the thread still running. Releasing the runner here
    // ends it while the probe, duringTurn and the runtime, which the callback uses, still exist.
    ~AuthoringPreviewLoopTest() override { runner.reset(); }

    void showEditor(int count)
    {
        // The count is stored before the signal, so the woken thread finds the new value instead
        // of going back to its idle wait.
        runner->getActivity()->visibleEditors = count;
        runner->getActivity()->wake.signal();
    }

    static void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    // Waits for the turn count to reach `count`, without running any message.
    bool waitForTurns(int count)
    {
        // At least, not exactly: the thread may make further turns between two polls.
        return waitWithoutMessagesUntil([this, count] { return probe.turns.load() >= count; });
    }

    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
    TurnProbe probe;
    std::function<void()> duringTurn;
    FakeHostedInstance* fakeInstance = nullptr;
    std::shared_ptr<FakeHostedInstance::Counters> counters;
    std::unique_ptr<AuthoringPreviewRunner> runner;
};

TEST_F(AuthoringPreviewLoopTest, RendersOnlyWhileAnEditorIsShownAndStartsAtOnceWhenOneShows)
{
    runner->start(44100.0, 2, 512);
    sleepMs(300); // longer than an idle wait
    EXPECT_EQ(counters->processBlock.load(), 0);

    const double shownMs = juce::Time::getMillisecondCounterHiRes();
    showEditor(1);
    ASSERT_TRUE(waitForTurns(3));
    // Woken by the event, not by the end of a 250 ms idle wait.
    EXPECT_LT(probe.firstTurnMs.load() - shownMs, 100.0);

    showEditor(0);
    // Lets a turn already under way finish before the count is taken. The 300 ms that follow would
    // have room for about 25 more turns if the loop had kept rendering.
    sleepMs(50);
    const int turnsWhenHidden = counters->processBlock.load();
    sleepMs(300);
    EXPECT_EQ(counters->processBlock.load(), turnsWhenHidden);
    runner->stop();

    // Every turn ran as the runtime's own call, with the play head, on a block of the preview's size,
    // and was counted as started and completed.
    EXPECT_EQ(probe.unmarkedTurns.load(), 0);
    EXPECT_EQ(probe.turnsWithoutHead.load(), 0);
    // The play head is attached for the length of a turn and taken off again afterwards.
    EXPECT_EQ(fakeInstance->getPlayHead(), nullptr);
    EXPECT_EQ(probe.lastSamples.load(), 512);
    EXPECT_EQ(probe.lastChannels.load(), 2);
    EXPECT_EQ(HostedPluginRuntimeTestAccess::previewTurn(runtime),
              static_cast<std::uint64_t>(turnsWhenHidden));
    EXPECT_EQ(HostedPluginRuntimeTestAccess::completedPreviewTurn(runtime),
              static_cast<std::uint64_t>(turnsWhenHidden));
}

TEST_F(AuthoringPreviewLoopTest, TurnsComeAtTheBlocksRealTimePace)
{
    // 512 samples at 44100 Hz: a turn every 11.61 ms, about 86 a second. Loose bounds for a busy machine.
    runner->start(44100.0, 2, 512);
    showEditor(1);
    ASSERT_TRUE(waitForTurns(1));
    // Counting begins after the first turn, so the thread's start-up time is not part of the
    // measured second.
    const int before = probe.turns.load();
    sleepMs(1000);
    const int turns = probe.turns.load() - before;
    // A busy machine mostly loses turns, so there is more room below the nominal 86 than above it.
    // The upper bound catches a loop that renders without waiting.
    EXPECT_GE(turns, 40);
    EXPECT_LE(turns, 100);
}

TEST_F(AuthoringPreviewLoopTest, UnusableRateAndBlockRunAtOneHertzWithOneSample)
{
    for (const double rate : {0.0, std::numeric_limits<double>::quiet_NaN()})
    {
        SCOPED_TRACE(rate);
        // Safe to reset here because no thread is running: the previous round ended with stop().
        probe.turns = 0;
        runner->start(rate, 1, 0);
        showEditor(1);
        ASSERT_TRUE(waitForTurns(1)); // the first turn comes at once
        sleepMs(400);                 // the next is a second away
        EXPECT_EQ(probe.turns.load(), 1);
        EXPECT_EQ(probe.lastSamples.load(), 1);
        runner->stop();
        showEditor(0);
    }
}

// With the count at N when the turn begins, the mark made inside it gives N + 1, but the turn only
// vouches for N. The difference is what keeps the change pending.
TEST_F(AuthoringPreviewLoopTest, AChangeDuringATurnStaysPendingAndSchedulesTheService)
{
    runtime.markAuthoringChanged();
    const auto countAtStart = runtime.getAuthoringChangeCount();
    // The child changes while it renders; one turn only.
    duringTurn = [this]
    {
        runtime.markAuthoringChanged();
        // Hiding the editor from inside the turn prevents a second one, which would render N + 1
        // as well and settle the change.
        runner->getActivity()->visibleEditors = 0;
    };
    runner->start(44100.0, 2, 512);
    showEditor(1);
    ASSERT_TRUE(waitForTurns(1));
    // waitForTurns returns once the callback has begun; this leaves time for the rest of the
    // turn's bookkeeping.
    sleepMs(50);
    runner->stop();

    EXPECT_EQ(probe.turns.load(), 1);
    EXPECT_EQ(runtime.getAuthoringChangeCount(), countAtStart + 1);
    EXPECT_EQ(HostedPluginRuntimeTestAccess::renderedChangeCount(runtime), countAtStart);
    EXPECT_TRUE(runtime.isAuthoringChangePending());
    EXPECT_FALSE(runtime.isAuthoringSettled());
    // The test thread is the message thread and dispatches nothing here, so a posted service is
    // still waiting to be seen.
    EXPECT_TRUE(HostedPluginRuntimeTestAccess::isControlServicePosted(runtime));
}

TEST_F(AuthoringPreviewLoopTest, ATurnWithoutChangesSettlesQuietly)
{
    duringTurn = [this] { runner->getActivity()->visibleEditors = 0; };
    runner->start(44100.0, 2, 512);
    showEditor(1);
    ASSERT_TRUE(waitForTurns(1));
    sleepMs(50);
    runner->stop();

    EXPECT_TRUE(runtime.isAuthoringSettled());
    EXPECT_FALSE(runtime.isAuthoringChangePending());
    EXPECT_FALSE(HostedPluginRuntimeTestAccess::isControlServicePosted(runtime));
}

TEST_F(AuthoringPreviewLoopTest, NothingRendersWhileTheRunnerOrItsInstanceIsSuspended)
{
    struct Case
    {
        const char* name;
        bool suspendRunner;
    };
    // The order matters: the instance's suspension is undone at the end of its round, the runner's
    // is not, so the runner case must come last.
    for (const Case c : {Case{"instance suspended", false}, Case{"runner suspended", true}})
    {
        SCOPED_TRACE(c.name);
        runtime.markAuthoringChanged();
        if (c.suspendRunner)
            runner->suspend();
        else
            fakeInstance->suspendProcessing(true);

        runner->start(44100.0, 2, 512);
        showEditor(1);
        sleepMs(150);
        runner->stop();

        EXPECT_EQ(counters->processBlock.load(), 0);
        // A suspended turn is not even counted as started.
        EXPECT_EQ(HostedPluginRuntimeTestAccess::previewTurn(runtime), 0u);
        // The change stays pending for the message thread's pump.
        EXPECT_TRUE(runtime.isAuthoringChangePending());
        EXPECT_FALSE(runtime.isAuthoringSettled());
        fakeInstance->suspendProcessing(false);
    }
}

// Waiting for the thread from within itself would never end, so both calls must return at once
// when made inside a turn.
TEST_F(AuthoringPreviewLoopTest, StartAndStopFromTheRunnersOwnThreadDoNotWaitForIt)
{
    // A restart asked from inside a turn is refused; a stop only ends the thread after the turn.
    duringTurn = [this]
    {
        runner->start(48000.0, 1, 64);
        runner->stop();
    };
    runner->start(44100.0, 2, 512);
    showEditor(1);
    ASSERT_TRUE(waitForTurns(1));
    // Polls instead of calling stop(), so that the thread is seen to end by the request made
    // inside the turn.
    EXPECT_TRUE(waitWithoutMessagesUntil([this] { return !runner->isThreadRunning(); }));
    EXPECT_FALSE(runner->isThreadRunning());
    EXPECT_FALSE(runner->isEnabled());
    // The editor is still shown, so a single turn proves the stop took effect before the next one.
    // The block size of 512 below proves the 64-sample restart was refused.
    EXPECT_EQ(probe.turns.load(), 1);
    EXPECT_EQ(runner->getPreviewBlockSize(), 512);
    EXPECT_EQ(probe.lastSamples.load(), 512);
}

// Turns made one at a time on the test thread, exactly as the runner's thread makes them: what the
// authoring instance is shown, and that a turn allocates nothing.
class PreviewTurnTest : public ::testing::Test
{
protected:
    using Access = AuthoringPreviewRunnerTestAccess;
    using PositionInfo = juce::AudioPlayHead::PositionInfo;

    struct Seen
    {
        // Empty both when there is no play head and when the play head gives no position.
        std::optional<PositionInfo> position;
        HostedPluginRuntime* callingMarker = nullptr;
        HostedPluginRuntime* previewMarker = nullptr;
        bool denormalsFlushed = false;
    };

    PreviewTurnTest()
    {
        FakeHostedInstance::Options options;
        // Runs on the test thread, called from turn(), so Seen needs no atomics.
        options.onProcessBlock = [this](FakeHostedInstance& fake, juce::AudioBuffer<float>&)
        {
            seen.position.reset();
            if (auto* head = fake.getPlayHead())
                if (const auto position = head->getPosition())
                    seen.position = *position;
            seen.callingMarker = HostedPluginRuntime::getCurrentCallingRuntime();
            seen.previewMarker = HostedPluginRuntime::getCurrentPreviewRuntime();
            // Half the smallest normal float is a denormal unless the turn flushes them to zero.
            volatile float smallest = std::numeric_limits<float>::min();
            // volatile makes the division happen at run time, under the thread's current
            // floating-point mode, instead of being folded by the compiler.
            const volatile float half = smallest / 2.0f;
            seen.denormalsFlushed = half == 0.0f;
        };
        runner = std::make_unique<AuthoringPreviewRunner>(
            runtime, std::make_shared<FakeHostedInstance>(std::move(options)));
        Access::enableWithoutThread(*runner, 44100.0, 2, 512);
    }

    // One turn with the test thread's allocations counted.
    void turn()
    {
        seen = {};
        const AllocationCount allocations;
        // In a helper, a failed ASSERT returns from turn() only; the calling test carries on.
        ASSERT_TRUE(Access::turn(*runner));
        EXPECT_EQ(allocations.made(), 0u);
    }

    static PositionInfo playingAt(double ppq)
    {
        PositionInfo info;
        info.setIsPlaying(true);
        info.setBpm(120.0);
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
        info.setPpqPosition(ppq);
        // Rounds down to a bar of four quarter notes: 9.5 / 4 = 2.375, floored to 2, gives a bar
        // start of 8.
        info.setPpqPositionOfLastBarStart(std::floor(ppq / 4.0) * 4.0);
        info.setTimeInSamples(1000);
        info.setHostTimeNs(1'000'000'000ull);
        return info;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
    Seen seen;
    std::unique_ptr<AuthoringPreviewRunner> runner;
};

TEST_F(PreviewTurnTest, ATurnShowsANewPublicationElseMovesTheLastOneOnByItself)
{
    // 512 samples at 120 BPM and 44100 Hz.
    const double ppqPerTurn = 2.0 * 512.0 / 44100.0;

    const auto first = playingAt(8.0);
    runtime.publishHostPosition(first);
    turn();
    EXPECT_EQ(seen.position, first);

    // Nothing new published: one block further, by the play head's own advance.
    turn();
    ASSERT_TRUE(seen.position.has_value());
    // 120 BPM is 2 quarter notes a second and the block lasts 512 / 44100 s, so the position moves
    // by about 0.02322 to 8.02322. The sample time moves from 1000 to 1512.
    EXPECT_NEAR(*seen.position->getPpqPosition(), 8.0 + ppqPerTurn, 1e-12);
    EXPECT_EQ(*seen.position->getTimeInSamples(), 1512);

    const auto second = playingAt(20.0);
    runtime.publishHostPosition(second);
    turn();
    EXPECT_EQ(seen.position, second);

    // The audio thread is in the middle of a write: the half-written tempo is never shown.
    HostedPluginRuntimeTestAccess::beginHostPositionWrite(runtime, 300.0);
    // The turn does not wait for the writer; it moves the last complete position on by one block,
    // from 20 to about 20.02322, at the old tempo.
    turn();
    ASSERT_TRUE(seen.position.has_value());
    EXPECT_EQ(*seen.position->getBpm(), 120.0);
    EXPECT_NEAR(*seen.position->getPpqPosition(), 20.0 + ppqPerTurn, 1e-12);
    HostedPluginRuntimeTestAccess::endHostPositionWrite(runtime);

    // A host that gives no position: the child is shown none, turn after turn.
    runtime.publishHostPosition({});
    // An empty publication also replaces the last position; otherwise the play head would go on
    // advancing from 20.
    turn();
    EXPECT_FALSE(seen.position.has_value());
    turn();
    EXPECT_FALSE(seen.position.has_value());
}

TEST_F(PreviewTurnTest, ATurnRendersAsThePreviewWithDenormalsFlushedAndRestoresTheThread)
{
    turn();
    EXPECT_EQ(seen.callingMarker, &runtime);
    EXPECT_EQ(seen.previewMarker, &runtime);
    EXPECT_TRUE(seen.denormalsFlushed);

    // The markers and the floating-point mode belong to the thread, so a turn must put them back
    // or later code on the same thread would run as the preview.
    EXPECT_EQ(HostedPluginRuntime::getCurrentCallingRuntime(), nullptr);
    EXPECT_EQ(HostedPluginRuntime::getCurrentPreviewRuntime(), nullptr);
    volatile float smallest = std::numeric_limits<float>::min();
    const volatile float half = smallest / 2.0f;
    // A nonzero half shows that denormals are kept again once the turn is over.
    EXPECT_NE(half, 0.0f);
}

} // namespace
} // namespace velkora
