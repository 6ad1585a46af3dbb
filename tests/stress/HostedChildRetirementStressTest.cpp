/*
 * Installs and unloads 150 children in one runtime from two threads and counts how many were
 * destroyed. In each round the host thread has the message thread install a child and start its
 * runner, and then prepares and unloads it directly. Counters shared with each authoring child
 * outlive it. After the host thread has joined, the runtime is shut down and destroyed on the
 * message thread, and the counters must add up to one destruction per round.
 */
#include <hosting/runtime/HostedPluginRuntime.h>
#include <hosting/threads/MessageThreadHandoff.h>

#include "support/BackgroundMessageThread.h"
#include "support/FakeHostedInstance.h"
#include "support/HostedPluginRuntimeTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace velkora
{
namespace
{

// The host's thread prepares, releases and unloads while the message thread, busy between its messages,
// installs children, starts their preview threads and runs the reaper's turns over the retired ones.
TEST(HostedChildRetirementStress, HostThreadPreparesAndUnloadsWhileTheReaperTakesChildrenApart)
{
    constexpr int rounds = 150;
    const juce::ScopedJuceInitialiser_GUI juceInit;
    std::atomic<int> completed{0};
    std::atomic<int> destroyed{0};
    {
        const BackgroundMessageThread messageThread(200);
        std::unique_ptr<HostedPluginRuntime> runtime;
        ASSERT_TRUE(MessageThreadHandoff::runAndWait(
            [&] { runtime = std::make_unique<HostedPluginRuntime>(); }, 5000));
        std::vector<std::shared_ptr<FakeHostedInstance::Counters>> counts;

        std::thread host(
            [&]
            {
                for (int round = 0; round < rounds; ++round)
                {
                    MessageThreadHandoff::runAndWait(
                        [&]
                        {
                            auto authoring =
                                std::make_shared<FakeHostedInstance>(FakeHostedInstance::Options{});
                            // Only the counters are kept. The lambda's own references to the child
                            // end with it, so the test keeps no child alive.
                            counts.push_back(authoring->counters());
                            auto installed = HostedPluginRuntimeTestAccess::installChildren(
                                *runtime, std::make_unique<FakeHostedInstance>(FakeHostedInstance::Options{}),
                                authoring, FakeHostedInstance::describe(authoring->options()));
                            installed.runner->start(44100.0, 2, 512);
                        },
                        5000);
                    // The rate cycles through 44100, 48100 and 52100. Rounds 0, 3, 6 and so on
                    // release before unloading, while the others unload a child that is still
                    // prepared.
                    runtime->prepareToPlay(44100.0 + 4000.0 * (round % 3), 256, 2);
                    if (round % 3 == 0)
                        runtime->releaseResources();
                    runtime->unloadChild();
                    completed.fetch_add(1);
                }
            });
        host.join();
        EXPECT_TRUE(MessageThreadHandoff::runAndWait(
            [&]
            {
                // Summed after the reset, so that children destroyed as late as the runtime's own
                // end are included.
                runtime->shutdown();
                runtime.reset();
                for (const auto& count : counts)
                    destroyed += count->destroyed.load();
            },
            5000));
    }
    EXPECT_EQ(completed.load(), rounds);
    EXPECT_EQ(destroyed.load(), rounds);
}

} // namespace
} // namespace velkora
