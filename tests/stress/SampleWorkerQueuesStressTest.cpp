#include "engine/track/TrackEngine.h"
#include "hosting/threads/MessageThreadHandoff.h"
#include "processor/frame/PluginProcessor.h"
#include "support/BackgroundMessageThread.h"
#include "support/SampleAssetFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace velkora
{
namespace
{

// Sample loads and folder listings are asked for on the message thread, run on the worker pool and applied
// on the message thread, while the host's thread destroys processors at any point of that: before the job
// starts, while it decodes, while its result waits for the update or while the update applies it.
TEST(SampleWorkerQueuesStress, ProcessorsDieAtEveryPointOfALoadOrListing)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const auto folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile("load-queue-stress-" + juce::String::toHexString(juce::Random().nextInt64()));
    ASSERT_TRUE(folder.createDirectory().wasOk());
    std::vector<juce::String> paths;
    for (int i = 0; i < 3; ++i)
    {
        const auto bytes = fixtures::wavBytes(2, 2000 + 3000 * i, 44100.0, i);
        const auto file = folder.getChildFile("s" + juce::String(i) + ".wav");
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        paths.push_back(file.getFullPathName());
    }

    const auto held = fixtures::decodedAsset(1, 100, 44100.0);
    constexpr int rounds = 150;
    std::atomic<int> installed{0};
    {
        const BackgroundMessageThread messageThread(100);
        std::thread host(
            [&]
            {
                juce::Random random(7);
                for (int round = 0; round < rounds; ++round)
                {
                    auto processor = std::make_unique<PluginProcessor>();
                    auto* target = processor.get();
                    ASSERT_TRUE(MessageThreadHandoff::runAndWait(
                        [target, &paths, &held, round]
                        {
                            auto& engine = *target->getTrackRuntime(0)->engine;
                            engine.switchToSampleTrack();
                            // Every other round lists the sample's folder as well, kept or cancelled by the
                            // loads chosen after it.
                            if (round % 2 == 1 && engine.setSampleAsset(held, "held.wav", paths[0]))
                                target->getSampleFolderBrowseState(0);
                            for (int choice = 0; choice <= round % 3; ++choice)
                                target->enqueueSampleLoad(
                                    0, paths[static_cast<std::size_t>((round + choice) % 3)], round % 4 == 1);
                        }));
                    std::this_thread::sleep_for(std::chrono::microseconds(random.nextInt(3000)));
                    // Every tenth processor waits for its load, so the whole path runs however slow the
                    // machine is; the others die wherever the random pause leaves them.
                    if (round % 10 == 9)
                    {
                        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                        while (target->isTrackSampleLoading(0) && std::chrono::steady_clock::now() < deadline)
                            std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    }
                    if (target->isTrackSampleLoading(0) == false &&
                        target->getTrackSampleLoadMessage(0).isEmpty())
                        ++installed;
                    processor.reset();
                }
            });
        host.join();
    }
    folder.deleteRecursively();
    // Some loads ran to the end before their processor went.
    EXPECT_GT(installed.load(), 0);
}

} // namespace
} // namespace velkora
