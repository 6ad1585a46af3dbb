// Editor sessions on the message thread while the child reports from two threads of its own: a mount
// meets callbacks in flight, settling and committing race with drift, and every session still ends with
// the editor word clean and the child's edits reaching the track again.
#include <hosting/runtime/HostedPluginRuntime.h>
#include <support/FakeHostedInstance.h>
#include <support/HostedPluginRuntimeTestAccess.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <thread>
#include <vector>

namespace velkora
{
namespace
{
using Access = HostedPluginRuntimeTestAccess;

TEST(HostedEditorSessionStress, SessionsMountSettleAndCommitWhileTheChildReportsFromTwoThreads)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    HostedPluginRuntime runtime;
    FakeHostedInstance::Options options;
    options.parameters = {{"a", "A", 0.0f}, {"b", "B", 0.0f}, {"c", "C", 0.0f}};
    ASSERT_TRUE(Access::installFakes(runtime, options));
    auto child = Access::authoringInstance(runtime);

    std::atomic<bool> reporting{true};
    std::atomic<bool> stop{false};
    std::atomic<int> quietThreads{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 2; ++thread)
        threads.emplace_back(
            [&, thread]
            {
                auto* parameter = child->getParameters()[thread];
                bool quiet = false;
                for (int report = 0; !stop.load(); ++report)
                {
                    if (reporting.load())
                    {
                        if (quiet)
                            --quietThreads;
                        quiet = false;
                        parameter->setValueNotifyingHost(static_cast<float>(report % 100) / 100.0f);
                    }
                    else
                    {
                        if (!quiet)
                            ++quietThreads;
                        quiet = true;
                        std::this_thread::yield();
                    }
                }
            });

    // Both threads are reporting before the first mount.
    while (runtime.getExternalChangeEpoch() < 200)
        std::this_thread::yield();

    constexpr int sessions = 300;
    int committed = 0;
    for (int session = 0; session < sessions; ++session)
    {
        reporting = true;
        const auto token = runtime.mountEditorSession(true);
        if (token == 0)
            continue; // the callbacks did not leave within the wait
        ASSERT_TRUE(runtime.isEditorSessionMounted());
        for (int settle = 0; settle < 12; ++settle)
        {
            Access::settleAuthoring(runtime);
            const auto status = runtime.settleEditorMountBaseline(token);
            ASSERT_TRUE(status.sessionCurrent);
            EXPECT_TRUE(runtime.drainCapturedParameterChanges().empty());
            runtime.commitEditorSession(token, status.editorRevision, status.authoringRevision);
            if (!runtime.isEditorSessionMounted())
                break;
        }

        // With the child quiet, the session ends within a few settles.
        reporting = false;
        while (quietThreads.load() < 2)
            std::this_thread::yield();
        for (int attempt = 0; attempt < 20 && runtime.isEditorSessionMounted(); ++attempt)
        {
            Access::settleAuthoring(runtime);
            runtime.settleEditorMountBaseline(token);
            Access::settleAuthoring(runtime);
            const auto settled = runtime.settleEditorMountBaseline(token);
            if (settled.baselineSettled)
                runtime.commitEditorSession(token, settled.editorRevision, settled.authoringRevision);
        }
        ASSERT_FALSE(runtime.isEditorSessionMounted()) << session;
        EXPECT_EQ(Access::editorSessionWord(runtime) >> 48, 0u) << session;
        EXPECT_EQ(Access::mountProgram(runtime), -1);
        ++committed;

        // The child's edits are the track's again.
        reporting = true;
        (void)runtime.drainCapturedParameterChanges();
    }
    stop = true;
    for (auto& thread : threads)
        thread.join();
    EXPECT_GT(committed, sessions / 2);
}

} // namespace
} // namespace velkora
