/*
 * Exercises the runtime with no plug-in loaded: what its queries answer, how it corrects settings,
 * that it renders silence, and how it fences work posted to the message thread. The load
 * generation links much of this, because cancelling, unloading and shutting down each raise it.
 * Posted stages run when the test pumps the message loop, so a test can shut down or destroy the
 * runtime between posting and delivery. Two tests use a second thread, to show that cancelling
 * waits for a running stage and that host calls need no message loop.
 */
#include <hosting/runtime/HostedPluginRuntime.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace velkora
{
namespace
{

class HostedPluginRuntimeTest : public ::testing::Test
{
protected:
    static void pumpMessages(int milliseconds = 30)
    {
        // Dispatches for the given time and then returns, so a stage that has not been delivered
        // by then counts as not run.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
    }

    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F(HostedPluginRuntimeTest, WithoutAChildQueriesAnswerThatThereIsNone)
{
    HostedPluginRuntime runtime;
    EXPECT_FALSE(runtime.hasLoadedChild());
    EXPECT_TRUE(runtime.getChildName().isEmpty());
    EXPECT_FALSE(runtime.getChildDescription().has_value());
    EXPECT_EQ(runtime.getRenderLatencySamples(), 0);
    EXPECT_EQ(runtime.getRenderIdentity(), 0u);
    EXPECT_EQ(runtime.getLoadGeneration(), 0u);
    EXPECT_EQ(runtime.getParameterMapGeneration(), 0u);
    EXPECT_FALSE(runtime.isPrepared());
    EXPECT_FALSE(runtime.isClosing());
    // Before any preparation the settings already hold usable defaults, not zeros.
    EXPECT_EQ(runtime.getSampleRate(), 44100.0);
    EXPECT_EQ(runtime.getBlockSize(), 512);
    EXPECT_EQ(runtime.getOutputChannels(), 2);
}

TEST_F(HostedPluginRuntimeTest, PreparationReplacesInvalidSettingsAndReleaseIsIdempotent)
{
    struct Case
    {
        double rate;
        int block;
        int outputs;
        double expectedRate;
        int expectedBlock;
        int expectedOutputs;
    };
    // A rate that is not positive and finite becomes 44100, and block size and outputs are raised
    // to at least 1, so -16 and -2 both give 1. Each field is corrected alone: a NaN rate leaves
    // the block of 64 as it is.
    const Case cases[] = {
        {0.0, 0, 0, 44100.0, 1, 1},
        {-48000.0, -16, -2, 44100.0, 1, 1},
        {std::numeric_limits<double>::quiet_NaN(), 64, 2, 44100.0, 64, 2},
        {std::numeric_limits<double>::infinity(), 32, 2, 44100.0, 32, 2},
        {-std::numeric_limits<double>::infinity(), 32, 2, 44100.0, 32, 2},
        {48000.0, 256, 4, 48000.0, 256, 4},
        {96000.0, 1, 2, 96000.0, 1, 2},
    };
    // One runtime serves all rows, so each preparation must also replace what the row before it
    // left behind.
    HostedPluginRuntime runtime;
    runtime.releaseResources(); // never prepared: nothing happens
    EXPECT_FALSE(runtime.isPrepared());

    for (const auto& c : cases)
    {
        runtime.prepareToPlay(c.rate, c.block, c.outputs);
        EXPECT_TRUE(runtime.isPrepared()) << c.rate;
        EXPECT_EQ(runtime.getSampleRate(), c.expectedRate) << c.rate;
        EXPECT_EQ(runtime.getBlockSize(), c.expectedBlock) << c.rate;
        EXPECT_EQ(runtime.getOutputChannels(), c.expectedOutputs) << c.rate;
        runtime.releaseResources();
        EXPECT_FALSE(runtime.isPrepared());
        runtime.releaseResources();
        EXPECT_FALSE(runtime.isPrepared());
    }
}

void countingCallback(void* userData, juce::AudioPluginInstance&, juce::AudioBuffer<float>&,
                      juce::MidiBuffer&, int)
{
    // The user data is the test's own int, so a call made by mistake is counted there.
    ++*static_cast<int*>(userData);
}

TEST_F(HostedPluginRuntimeTest, RenderingWithoutAChildGivesSilenceAndNeverCallsBack)
{
    HostedPluginRuntime runtime;
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    int calls = 0;

    const auto renderFilled = [&]
    {
        // Filled with 0.5 before each render, because a buffer that was already silent would pass
        // even if the runtime left it untouched.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), 0.5f, buffer.getNumSamples());
        return runtime.renderBlock(buffer, midi, &calls, &countingCallback);
    };

    EXPECT_FALSE(renderFilled()); // never prepared
    EXPECT_EQ(buffer.getMagnitude(0, buffer.getNumSamples()), 0.0f);

    runtime.prepareToPlay(48000.0, 64, 2);
    runtime.setNonRealtime(true);
    EXPECT_TRUE(runtime.isNonRealtime());
    runtime.reset();
    EXPECT_FALSE(renderFilled());
    EXPECT_EQ(buffer.getMagnitude(0, buffer.getNumSamples()), 0.0f);
    EXPECT_EQ(calls, 0);
    // No render context may linger after a block has been rendered.
    EXPECT_EQ(HostedPluginRuntime::getCurrentRenderContext(), nullptr);
}

TEST_F(HostedPluginRuntimeTest, EverySupersedingOperationRaisesTheLoadGeneration)
{
    HostedPluginRuntime runtime;
    runtime.cancelPendingLoad();
    EXPECT_EQ(runtime.getLoadGeneration(), 1u);
    runtime.unloadChild(); // nothing loaded: still supersedes a load in flight
    EXPECT_EQ(runtime.getLoadGeneration(), 2u);
    EXPECT_FALSE(runtime.hasLoadedChild());
    // Shutdown raises the generation by one as well, even after an unload, and also marks the
    // runtime as closing.
    runtime.shutdown();
    EXPECT_EQ(runtime.getLoadGeneration(), 3u);
    EXPECT_TRUE(runtime.isClosing());
}

TEST_F(HostedPluginRuntimeTest, PostedStagesRunOnlyWhileTheRuntimeLivesAndIsOpen)
{
    struct Case
    {
        const char* name;
        bool shutDown;
        bool destroy;
        bool expectRun;
    };
    const Case cases[] = {
        {"open", false, false, true},
        {"shut down before delivery", true, false, false},
        {"destroyed before delivery", false, true, false},
    };
    for (const auto& c : cases)
    {
        auto runtime = std::make_unique<HostedPluginRuntime>();
        int lifetimeRuns = 0;
        int loadRuns = 0;
        HostedPluginRuntime* seen = nullptr;
        // The lambdas write to locals of this iteration by reference. That holds because the
        // pumping below happens before those locals go out of scope.
        runtime->postLifetimeFencedStage([&](HostedPluginRuntime& r) { ++lifetimeRuns, seen = &r; });
        // Fenced by the generation current at posting; the shutdown in the second row raises it
        // before delivery.
        runtime->postFencedLoadStage(runtime->getLoadGeneration(), [&](HostedPluginRuntime&) { ++loadRuns; });
        // Kept as a plain address because the pointer may be reset before the comparison. It is
        // compared, not dereferenced.
        const auto* const address = runtime.get();
        if (c.shutDown)
            runtime->shutdown();
        if (c.destroy)
            runtime.reset();
        pumpMessages();
        EXPECT_EQ(lifetimeRuns, c.expectRun ? 1 : 0) << c.name;
        EXPECT_EQ(loadRuns, c.expectRun ? 1 : 0) << c.name;
        if (c.expectRun)
            EXPECT_EQ(seen, address) << c.name;
    }
}

TEST_F(HostedPluginRuntimeTest, CancellingWaitsForAStageThatIsRunning)
{
    HostedPluginRuntime runtime;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    runtime.postLifetimeFencedStage(
        [&](HostedPluginRuntime&)
        {
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            finished = true;
        });

    std::atomic<bool> finishedWhenCancelReturned{false};
    std::thread canceller(
        [&]
        {
            // Cancelling before the stage has begun would prove nothing about waiting, so the
            // thread holds back until the stage says it is running.
            while (!started)
                std::this_thread::yield();
            runtime.cancelPendingLoad();
            // Sampled right after the cancel returns. Had it not waited, the stage would still be
            // in its 100 ms sleep and this would read false.
            finishedWhenCancelReturned = finished.load();
        });
    // The stage runs inside this call on the test's thread; 300 ms leaves room for its sleep of
    // 100 ms.
    pumpMessages(300);
    canceller.join();
    EXPECT_TRUE(started);
    EXPECT_TRUE(finishedWhenCancelReturned);
}

TEST_F(HostedPluginRuntimeTest, HostThreadCallsWithoutAChildNeedNoMessageLoop)
{
    // The message thread is blocked in join() below: any wait for it would hang these calls.
    HostedPluginRuntime runtime;
    std::thread host(
        [&]
        {
            runtime.prepareToPlay(48000.0, 128, 2);
            runtime.unloadChild();
            runtime.releaseResources();
        });
    host.join();
    EXPECT_FALSE(runtime.isPrepared());
    EXPECT_EQ(runtime.getSampleRate(), 48000.0);
    // The unload alone raised the generation; preparing and releasing do not. The sample rate also
    // outlives the release.
    EXPECT_EQ(runtime.getLoadGeneration(), 1u);
}

TEST(HostedPluginRuntimePreview, BlockSizeIsTenMillisecondsRoundedUpToAPowerOfTwo)
{
    struct Case
    {
        double rate;
        int expected;
    };
    // 44100 Hz gives 441 samples and so 512, while 6400 Hz gives exactly 64 and stays there; 6500
    // Hz gives 65 and moves up to 128. Results keep between 64 and 2048, so rates of zero or below
    // end at the lower bound and 1.0e9 at the upper one.
    const Case cases[] = {{44100.0, 512}, {48000.0, 512}, {96000.0, 1024}, {192000.0, 2048}, {8000.0, 128},
                          {0.0, 64},      {-1.0, 64},     {1.0e9, 2048},   {6400.0, 64},     {6500.0, 128}};
    for (const auto& c : cases)
        EXPECT_EQ(HostedPluginRuntime::previewBlockSizeForRate(c.rate), c.expected) << c.rate;
}

} // namespace
} // namespace velkora
