#include "support/BackgroundMessageThread.h"
#include "support/ProcessorBlockTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace velkora
{
namespace
{

constexpr double sampleRate = 44100.0;
constexpr int preparedBlockSize = 256;

juce::MemoryBlock chunkWithSampleTracks(int count)
{
    PluginProcessor processor;
    processor.prepareToPlay(sampleRate, preparedBlockSize);
    StepMask steps;
    steps.add(0);
    steps.add(8);
    EXPECT_TRUE(installSampleTracks(processor, count, TrackRenderTestAccess::makePlateauAsset(), steps));
    juce::MemoryBlock chunk;
    processor.getStateInformation(chunk);
    return chunk;
}

// The host's thread builds, prepares, plays, restores (rebuilding the track list both ways) and drops
// processors and loose engines while the message loop runs on a thread of its own, busy between its
// messages, as it does in a plug-in on Linux before an editor attaches. Every graph the engines' child
// hosts hold is rebuilt on that message thread; none may be changed or destroyed beside it.
TEST(MessageThreadLifecycleStress, HostThreadBuildsRestoresAndDropsEnginesBesideTheMessageLoop)
{
    constexpr int rounds = 2000;
    constexpr int roundsPerProcessor = 25;
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const auto threeTracks = chunkWithSampleTracks(3);
    const auto oneTrack = chunkWithSampleTracks(1);

    std::atomic<int> completed{0};
    {
        const BackgroundMessageThread messageThread(200);
        std::thread host(
            [&]
            {
                juce::AudioBuffer<float> buffer(2, preparedBlockSize);
                juce::MidiBuffer midi;
                TestPlayHead playHead;
                std::unique_ptr<PluginProcessor> processor;
                for (int round = 0; round < rounds; ++round)
                {
                    if (round % roundsPerProcessor == 0)
                    {
                        processor = std::make_unique<PluginProcessor>();
                        processor->setPlayHead(&playHead);
                    }
                    if (round % 4 != 3)
                        processor->prepareToPlay(sampleRate, preparedBlockSize);
                    processor->setStateInformation(threeTracks.getData(),
                                                   static_cast<int>(threeTracks.getSize()));
                    processor->processBlock(buffer, midi);
                    processor->setStateInformation(oneTrack.getData(), static_cast<int>(oneTrack.getSize()));
                    processor->createTrackRuntime().reset();
                    if (round % 2 == 0)
                        processor->releaseResources();
                    if (round % roundsPerProcessor == roundsPerProcessor - 1)
                        processor.reset();
                    completed.fetch_add(1);
                }
            });
        host.join();
    }
    EXPECT_EQ(completed.load(), rounds);
}

} // namespace
} // namespace velkora
