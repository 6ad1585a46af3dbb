// A real VST 3 child in the runtime while the host's thread prepares and unloads: those calls need the
// message thread, which here is the test's own thread, free, busy or held past the runtime's wait limit.
#include "HeadlessHost.h"
#include "support/FixtureSynthLoad.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"

#include <hosting/runtime/HostedPluginRuntime.h>
#include <hosting/threads/MessageThreadHandoff.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

using namespace velkora;
using namespace velkora::testhost;

namespace
{

using Access = HostedPluginRuntimeTestAccess;
constexpr double limitMs = MessageThreadHandoff::waitLimitMs;

enum class MessageThread
{
    free,
    busy,
    held
};

struct Case
{
    const char* name;
    MessageThread messageThread;
};

// Fixture Synth loaded through the runtime's own staged load, as a track loads it.
class HostThreadChildTest : public ::testing::TestWithParam<Case>
{
protected:
    HostThreadChildTest()
    {
        if (!loadFixtureSynth(runtime))
            return;
        authoring = Access::authoringInstance(runtime);
    }

    ~HostThreadChildTest() override { runtime.shutdown(); }

    // Runs call on a thread of its own while the test's thread, the message thread, does what the case
    // says; returns how long the call took.
    double onHostThread(MessageThread messageThread, const std::function<void()>& call)
    {
        std::atomic<bool> done{false};
        std::atomic<double> took{0.0};
        std::thread host(
            [&]
            {
                const auto start = std::chrono::steady_clock::now();
                call();
                took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                           .count();
                done = true;
            });
        if (messageThread == MessageThread::held)
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
            while (!done && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        else
        {
            std::atomic<bool> busy{messageThread == MessageThread::busy};
            std::function<void()> busyTask = [&]
            {
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
                while (std::chrono::steady_clock::now() < until)
                {
                }
                // The framework's queue on Linux runs until it is empty, so the task ends with the call.
                if (busy && !done)
                    juce::MessageManager::callAsync(busyTask);
            };
            if (busy)
                juce::MessageManager::callAsync(busyTask);
            runMessageLoopUntil([&] { return done.load(); }, 5000);
            busy = false;
            runMessageLoopUntil([] { return false; }, 10);
        }
        host.join();
        return took.load();
    }

    HostedPluginRuntime runtime;
    std::shared_ptr<juce::AudioPluginInstance> authoring;
};

TEST_P(HostThreadChildTest, PreparationWaitsAtMostTheLimitAndOtherwiseRunsOnTheMessageThreadLater)
{
    ASSERT_NE(authoring, nullptr);
    const auto& c = GetParam();

    const auto took = onHostThread(c.messageThread, [this] { runtime.prepareToPlay(96000.0, 256, 2); });
    EXPECT_LT(took, limitMs + 500.0);

    if (c.messageThread == MessageThread::held)
    {
        EXPECT_GE(took, limitMs - 50.0);
        EXPECT_TRUE(runtime.hasPostedPreparation());
        EXPECT_FALSE(runtime.isPrepared());
        EXPECT_NE(authoring->getSampleRate(), 96000.0);
        EXPECT_TRUE(runMessageLoopUntil([this] { return !runtime.hasPostedPreparation(); }, 5000));
    }
    EXPECT_TRUE(runtime.isPrepared());
    // The authoring child runs at the preview block size of the prepared rate.
    EXPECT_EQ(authoring->getSampleRate(), 96000.0);
    EXPECT_EQ(authoring->getBlockSize(), HostedPluginRuntime::previewBlockSizeForRate(96000.0));
}

TEST_P(HostThreadChildTest, UnloadWaitsAtMostTheLimitAndUnloadsNothingWhenItRunsOut)
{
    ASSERT_NE(authoring, nullptr);
    const auto& c = GetParam();
    runtime.prepareToPlay(48000.0, 256, 2);
    const std::weak_ptr<juce::AudioPluginInstance> watched = authoring;
    authoring.reset();

    const auto took = onHostThread(c.messageThread, [this] { runtime.unloadChild(); });
    EXPECT_LT(took, limitMs + 500.0);
    if (c.messageThread == MessageThread::held)
    {
        EXPECT_GE(took, limitMs - 50.0);
        EXPECT_TRUE(runtime.hasLoadedChild());
        onHostThread(MessageThread::free, [this] { runtime.unloadChild(); });
    }
    EXPECT_FALSE(runtime.hasLoadedChild());
    // The reaper takes both instances apart on this thread.
    EXPECT_TRUE(runMessageLoopUntil([&] { return watched.expired(); }, 5000));
}

INSTANTIATE_TEST_SUITE_P(MessageThread, HostThreadChildTest,
                         ::testing::Values(Case{"Free", MessageThread::free},
                                           Case{"Busy", MessageThread::busy},
                                           Case{"HeldPastTheLimit", MessageThread::held}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
