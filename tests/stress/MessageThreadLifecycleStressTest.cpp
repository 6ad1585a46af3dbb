#include "support/BackgroundMessageThread.h"
#include "support/ProcessorBlockTestSupport.h"

#include <gtest/gtest.h>

#include <engine/track/TrackEngine.h>
#include <hosting/threads/MessageThreadHandoff.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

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

// Any owner may drop an engine on any thread: engines made on the message thread (each child host's graph
// set up there, with a rebuild still queued) and deleted one by one on the host's thread while the loop
// runs, as an owner other than the track list would.
TEST(MessageThreadLifecycleStress, HostThreadDeletesEnginesTheMessageThreadMade)
{
    constexpr int engines = 2000;
    constexpr int batch = 50;
    const juce::ScopedJuceInitialiser_GUI juceInit;

    int deleted = 0;
    {
        const BackgroundMessageThread messageThread(200);
        std::vector<std::unique_ptr<TrackEngine>> made;
        for (int start = 0; start < engines; start += batch)
        {
            ASSERT_TRUE(MessageThreadHandoff::runAndWait(
                [&made]
                {
                    for (int index = 0; index < batch; ++index)
                        made.push_back(std::make_unique<TrackEngine>(nullptr, TrackEngine::defaultRandomSeed,
                                                                     nullptr, nullptr));
                },
                10000));
            for (auto& engine : made)
            {
                engine.reset();
                ++deleted;
            }
            made.clear();
        }
    }
    EXPECT_EQ(deleted, engines);
}

} // namespace
} // namespace velkora
