// The child's state changes reported from several threads at once while the message thread copies the
// state: every change is counted, and the last copy covers them all.
#include <engine/track/TrackEngine.h>
#include <support/FakeHostedInstance.h>
#include <support/HostedPluginRuntimeTestAccess.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopConditions.h>
#include <support/TrackEngineSyncTestAccess.h>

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

TEST(TrackEngineChildSyncStress, ChangesFromThreeThreadsAreAllCoveredByTheLastCopy)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    std::atomic<std::uint64_t> lastReported{0};
    std::atomic<int> counted{0};
    auto engine = std::make_unique<TrackEngine>([] {}, 0x1234,
                                                [&](bool, std::uint64_t count)
                                                {
                                                    if (count != 0)
                                                    {
                                                        lastReported = count;
                                                        ++counted;
                                                    }
                                                },
                                                [](bool, bool) {});
    TrackEngineSyncTestAccess access(*engine);
    engine->prepareToPlay(48000.0, 256, 2);
    ASSERT_TRUE(HostedPluginRuntimeTestAccess::installFakes(engine->getRuntime(), {}));
    access.startLineage();
    auto child = HostedPluginRuntimeTestAccess::authoringInstance(engine->getRuntime());
    auto* fake = dynamic_cast<FakeHostedInstance*>(child.get());
    ASSERT_NE(fake, nullptr);

    // The child's reports right after its install are taken for echoes of the load: let that pass.
    ASSERT_TRUE(runMessageLoopUntilSettled([&] { return access.childSettled(); }));

    constexpr int threadsReporting = 3;
    constexpr int changesPerThread = 300;
    std::atomic<int> running{threadsReporting};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < threadsReporting; ++thread)
        threads.emplace_back(
            [&]
            {
                for (int change = 0; change < changesPerThread; ++change)
                {
                    fake->reportChange(
                        juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged(true));
                    if (change % 50 == 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                --running;
            });

    // Meanwhile the message thread pumps, drains and copies as the editor's refresh does.
    while (running.load() > 0)
    {
        engine->refreshChildState();
        runMessageLoopUntil([] { return false; }, 2);
    }
    for (auto& thread : threads)
        thread.join();

    constexpr std::uint64_t total = threadsReporting * changesPerThread;
    EXPECT_EQ(access.changeCount(), total);
    EXPECT_TRUE(runMessageLoopUntil(
        [&]
        {
            engine->refreshChildState();
            return access.syncedCount() == total;
        },
        10000));
    EXPECT_EQ(lastReported.load(), total);
    EXPECT_GE(counted.load(), 1);
    engine.reset();
}

} // namespace
} // namespace velkora
