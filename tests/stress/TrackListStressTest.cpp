#include "support/BlockLoopThread.h"
#include "support/MessageLoop.h"
#include "support/StressRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velkora
{
namespace
{

constexpr double sampleRate = 44100.0;
constexpr int preparedBlockSize = 256;

// The block loop plays on its own thread, called as the plug-in client calls it, and a background job
// holds copies of the list as sample jobs do, while the message thread inserts, duplicates and removes
// tracks with routes on them: the loop never sees a list and routes that do not belong together, and
// runtimes a job let go last still die without harm.
TEST(TrackListStress, TheListChangesWhileTheBlockLoopPlaysAndJobsHoldTracks)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    PluginProcessor processor;
    TestPlayHead playHead;
    processor.setPlayHead(&playHead);
    processor.prepareToPlay(sampleRate, preparedBlockSize);

    const auto asset = TrackRenderTestAccess::makePlateauAsset();
    StepMask steps;
    for (int step = 0; step < 32; step += 3)
        steps.add(step);
    ASSERT_TRUE(installSampleTracks(processor, 3, asset, steps));

    BlockLoopThread audio(processor, playHead, preparedBlockSize);
    std::atomic<bool> stop{false};
    std::atomic<long> held{0};
    std::thread job(
        [&]
        {
            while (!stop.load())
            {
                auto copy = processor.snapshotTrackRuntimes();
                std::this_thread::sleep_for(std::chrono::microseconds(300));
                held.fetch_add(static_cast<long>(copy.size()));
            }
        });

    const StressRun run(std::chrono::milliseconds(1500));
    int changes = 0;
    for (int round = 0; run.keepGoing(changes > 50 && audio.blockCount() > 100 && held.load() > 0); ++round)
    {
        const int count = processor.getTrackCount();
        if (processor.getModulationRoutes().size() > 100)
            processor.routeState.installRoutes({});
        if (round % 3 == 0)
            addTrackRoute(processor, round % 8, round % count, ModulationDestination::PAN, 0.4f);
        bool changed = false;
        switch (round % 4)
        {
        case 0:
            changed = processor.insertSampleTrack(round % count);
            break;
        case 1:
            changed = processor.duplicateTrack(round % count);
            break;
        case 2:
            changed = processor.insertInstrumentTrack(count - 1);
            break;
        default:
            // Removals keep the list between two and a dozen tracks.
            for (int i = 0; i < (count > 12 ? 3 : 1) && processor.getTrackCount() > 2; ++i)
                changed = processor.removeTrack((round + i) % processor.getTrackCount()) || changed;
        }
        changes += changed ? 1 : 0;
        for (const auto& route : processor.getModulationRoutes())
            EXPECT_LT(route.track, processor.getTrackCount());
        // The message thread's own loop: runtimes the job let go last are deleted here.
        runMessageLoopUntil([] { return false; }, 1);
    }
    stop = true;
    audio.stop();
    job.join();
    runMessageLoopUntil([] { return false; }, 50);
    processor.releaseResources();

    EXPECT_GT(audio.blockCount(), 100);
    EXPECT_GT(changes, 50);
    EXPECT_GT(held.load(), 0);
}

} // namespace
} // namespace velkora
