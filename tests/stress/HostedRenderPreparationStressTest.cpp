/*
 * Puts one HostedPluginRuntime through 120 rounds of installing, preparing, acknowledging,
 * swapping and releasing while two other threads use it. The render thread publishes a position
 * before each block, and the reader thread checks that the fields it gets back belong together.
 * The three threads share the runtime and a few atomics, and clearing running ends both loops. The
 * result rests on the counters, which are checked after the threads have joined.
 */
#include <hosting/runtime/HostedPluginRuntime.h>

#include "support/ChildBlockPlayer.h"
#include "support/CountedHostPosition.h"
#include "support/FakeHostedInstance.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace velkora
{
namespace
{

using Token = HostedPluginRuntime::RenderPreparationToken;

// The message thread arms, finalises, acknowledges, swaps, releases and unloads render children while
// one thread renders blocks of changing sizes and publishes the host's position, and another reads it.
TEST(HostedRenderPreparationStress, TheMessageThreadChangesPreparationsWhileAnotherThreadRenders)
{
    constexpr int rounds = 120;
    const juce::ScopedJuceInitialiser_GUI juceInit;
    HostedPluginRuntime runtime;
    std::vector<Token> notified;
    // The list has no lock, so the callback has to arrive on the thread that runs the rounds,
    // which also reads it.
    runtime.onRenderPreparation = [&notified](Token token, HostedPluginRuntime::PluginSnapshot)
    { notified.push_back(token); };

    std::atomic<bool> running{true};
    std::atomic<int> renderedBlocks{0};
    std::atomic<int> positionsRead{0};
    std::atomic<int> tornPositions{0};

    std::thread audio(
        [&]
        {
            ChildBlockPlayer player;
            juce::MidiBuffer notes;
            notes.ensureSize(1024);
            notes.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 0);
            juce::AudioBuffer<float> track(2, 300);
            int step = 0;
            while (running.load())
            {
                ++step;
                // Every fifth step publishes an empty position, so the reader also meets changes
                // between a filled and an empty one.
                runtime.publishHostPosition(
                    step % 5 == 0
                        ? juce::Optional<juce::AudioPlayHead::PositionInfo>()
                        : juce::Optional<juce::AudioPlayHead::PositionInfo>(countedHostPosition(step)));
                // The view borrows the channels of track, so a new length needs no new sample
                // memory. Lengths stay within 1 to 300: step 1 gives 38 and step 9 gives 34. Many
                // are longer than the 64 to 160 samples prepared below.
                juce::AudioBuffer<float> view(track.getArrayOfWritePointers(), 2, 1 + (step * 37) % 300);
                if (runtime.renderBlock(view, notes, &player, &ChildBlockPlayer::play))
                    ++renderedBlocks;
            }
        });

    std::thread reader(
        [&]
        {
            HostedPluginRuntime::HostPosition position;
            std::uint64_t sequence = 0;
            while (running.load())
                if (runtime.readPublishedHostPosition(position, sequence))
                {
                    ++positionsRead;
                    // Zero flags stand for the empty position, which must read as tempo 0 with a
                    // numerator of 4. Otherwise tempo, ppq and sample time are tested together, so
                    // that fields from two publishes show.
                    const bool consistent = position.flags == 0
                                                ? position.bpm == 0.0 && position.timeSignatureNumerator == 4
                                                : isCountedHostPosition(position.bpm, position.ppqPosition,
                                                                        position.timeInSamples);
                    if (!consistent)
                        ++tornPositions;
                }
        });

    const auto install = [&](float level)
    {
        FakeHostedInstance::Options options;
        options.parameters = {{"level", "Level", level}};
        options.latencySamples = static_cast<int>(level * 100.0f);
        // Both instances and the description come from the same options, so they agree. Levels
        // 0.5, 0.25 and 0.75 give latencies of 50, 25 and 75 samples, so a swap changes both.
        HostedPluginRuntimeTestAccess::installLoaded(runtime, std::make_unique<FakeHostedInstance>(options),
                                                     std::make_unique<FakeHostedInstance>(options),
                                                     FakeHostedInstance::describe(options));
    };
    // The token is fetched at the call, so after two swaps in a row only the latest preparation is
    // acknowledged here.
    const auto acknowledgeCurrent = [&] { runtime.completeRenderPreparation(runtime.getRenderPreparationToken()); };
    const auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil(1); };

    for (int round = 0; round < rounds; ++round)
    {
        install(0.5f);
        runtime.prepareToPlay(48000.0, 64 + 32 * (round % 4), 2);
        // The list is never cleared, so the last entry is the newest token announced so far.
        if (!notified.empty())
            runtime.completeRenderPreparation(notified.back());
        pump();

        // A swap while playing, sometimes twice before the acknowledgement.
        install(0.25f);
        if (round % 3 == 0)
            install(0.75f);
        pump();
        acknowledgeCurrent();
        pump();

        // A preparation acknowledged before it is finalised, a stale acknowledgement, a release.
        if (round % 2 == 0)
        {
            const auto token = HostedPluginRuntimeTestAccess::prepareWithoutFinalising(runtime, 44100.0, 128, 2);
            runtime.completeRenderPreparation(token);
            HostedPluginRuntimeTestAccess::finalise(runtime, token, false);
        }
        runtime.completeRenderPreparation({runtime.getRenderIdentity(), 1});
        pump();
        runtime.releaseResources();
        if (round % 4 == 1)
            runtime.unloadChild();
        pump();
    }

    runMessageLoopUntil([&] { return HostedPluginRuntimeTestAccess::reaper(runtime).queued == 0; }, 5000);
    // Both threads hold the runtime by reference, so they must have ended before it is shut down.
    running = false;
    audio.join();
    reader.join();
    runtime.shutdown();

    // Without these two counts the test could pass with no block rendered or no position read.
    EXPECT_GT(renderedBlocks.load(), 0);
    EXPECT_GT(positionsRead.load(), 0);
    EXPECT_EQ(tornPositions.load(), 0);
}

} // namespace
} // namespace velkora
