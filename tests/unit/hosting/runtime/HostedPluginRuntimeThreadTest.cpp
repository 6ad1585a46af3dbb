#include <hosting/runtime/HostedPluginRuntime.h>
#include <hosting/threads/MessageThreadHandoff.h>

#include "support/BackgroundMessageThread.h"
#include "support/FakeHostedInstance.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"
#include "support/MessageThreadHold.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace velkora
{
namespace
{

using Access = HostedPluginRuntimeTestAccess;
constexpr double threadLimitMs = MessageThreadHandoff::waitLimitMs;
// A wait that ends by its limit ends well before this, however busy the machine; one that waited for the
// held message thread instead would never end, since the hold goes only after the call returned.
constexpr double boundedWaitMs = threadLimitMs + 4000.0;

// The test's thread plays the host's thread; the message loop runs on a thread of its own, as in a
// plug-in on Linux before an editor attaches. A fake VST 3 child is installed, so that preparation and
// unload need the message thread.
class HostedPluginRuntimeThreadTest : public ::testing::Test
{
protected:
    void startMessageThread(int busyMicroseconds, FakeHostedInstance::Options authoringOptions = {})
    {
        messageThread.emplace(busyMicroseconds);
        ASSERT_TRUE(MessageThreadHandoff::runAndWait(
            [this, &authoringOptions]
            {
                runtime = std::make_unique<HostedPluginRuntime>();
                auto authoring = std::make_shared<FakeHostedInstance>(authoringOptions);
                authoringCounts = authoring->counters();
                Access::installChildren(*runtime,
                                        std::make_unique<FakeHostedInstance>(FakeHostedInstance::Options{}),
                                        authoring, FakeHostedInstance::describe(authoring->options()));
            },
            5000));
    }

    ~HostedPluginRuntimeThreadTest() override
    {
        if (messageThread.has_value())
            EXPECT_TRUE(MessageThreadHandoff::runAndWait([this] { runtime.reset(); }, 5000));
        messageThread.reset();
    }

    static double millisecondsSince(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    static bool waitFor(const std::function<bool()>& condition)
    {
        return runMessageLoopUntil(condition, 5000);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::optional<BackgroundMessageThread> messageThread;
    std::unique_ptr<HostedPluginRuntime> runtime;
    std::shared_ptr<FakeHostedInstance::Counters> authoringCounts;
};

struct PreparationCase
{
    const char* name;
    int busyMicroseconds;
    bool held;
};

class HostThreadPreparationTest : public HostedPluginRuntimeThreadTest,
                                  public ::testing::WithParamInterface<PreparationCase>
{
};

TEST_P(HostThreadPreparationTest, WaitsAtMostTheLimitThenPostsItself)
{
    const auto& c = GetParam();
    startMessageThread(c.busyMicroseconds);
    std::optional<MessageThreadHold> hold;
    if (c.held)
        hold.emplace();

    const auto start = std::chrono::steady_clock::now();
    runtime->prepareToPlay(48000.0, 256, 2);
    const auto waited = millisecondsSince(start);
    EXPECT_LT(waited, boundedWaitMs);

    if (c.held)
    {
        EXPECT_GE(waited, threadLimitMs - 50.0);
        EXPECT_TRUE(runtime->hasPostedPreparation());
        EXPECT_FALSE(runtime->isPrepared());
        EXPECT_EQ(authoringCounts->prepareToPlay.load(), 0);
        hold->release();
        EXPECT_TRUE(waitFor([this] { return !runtime->hasPostedPreparation(); }));
    }
    EXPECT_TRUE(runtime->isPrepared());
    EXPECT_FALSE(runtime->hasPostedPreparation());
    EXPECT_EQ(runtime->getSampleRate(), 48000.0);
    EXPECT_EQ(runtime->getBlockSize(), 256);
    EXPECT_EQ(authoringCounts->prepareToPlay.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(MessageThread, HostThreadPreparationTest,
                         ::testing::Values(PreparationCase{"Idle", 0, false},
                                           PreparationCase{"Busy", 200, false},
                                           PreparationCase{"HeldPastTheLimit", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class Then
{
    nothing,
    release,
    prepareAgain
};

struct PostedPreparationCase
{
    const char* name;
    Then then;
    bool expectPrepared;
    double expectedRate;
    int expectedPreparations;
};

class PostedPreparationTest : public HostedPluginRuntimeThreadTest,
                              public ::testing::WithParamInterface<PostedPreparationCase>
{
};

TEST_P(PostedPreparationTest, GivesWayToALaterPreparationOrRelease)
{
    const auto& c = GetParam();
    startMessageThread(0);
    {
        MessageThreadHold hold;
        runtime->prepareToPlay(48000.0, 256, 2);
        ASSERT_TRUE(runtime->hasPostedPreparation());
        if (c.then == Then::release)
            runtime->releaseResources();
        if (c.then == Then::prepareAgain)
            runtime->prepareToPlay(96000.0, 512, 2);
    }
    // Everything posted so far has run once this has.
    ASSERT_TRUE(MessageThreadHandoff::runAndWait([] {}, 5000));
    EXPECT_FALSE(runtime->hasPostedPreparation());
    EXPECT_EQ(runtime->isPrepared(), c.expectPrepared);
    EXPECT_EQ(runtime->getSampleRate(), c.expectedRate);
    EXPECT_EQ(authoringCounts->prepareToPlay.load(), c.expectedPreparations);
}

INSTANTIATE_TEST_SUITE_P(
    HeldMessageThread, PostedPreparationTest,
    ::testing::Values(PostedPreparationCase{"NothingFollows", Then::nothing, true, 48000.0, 1},
                      PostedPreparationCase{"AReleaseFollows", Then::release, false, 44100.0, 0},
                      PostedPreparationCase{"AnotherPreparationFollows", Then::prepareAgain, true, 96000.0,
                                            1}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the authoring instance's releases ran: on the message thread, or with its lock held by the caller.
struct ReleaseSites
{
    std::atomic<int> actingForTheMessageThread{0};
    std::atomic<int> elsewhere{0};
};

class HostThreadReleaseTest : public HostedPluginRuntimeThreadTest,
                              public ::testing::WithParamInterface<PreparationCase>
{
};

// The authoring instance is released under the same bounded lock as its preparation: with the message
// manager's lock when it can be had in time, else on the message thread once it is free, while the audio
// thread stops rendering the child at once.
TEST_P(HostThreadReleaseTest, ReleasesTheAuthoringInstanceWhereItWasPrepared)
{
    const auto& c = GetParam();
    const auto sites = std::make_shared<ReleaseSites>();
    FakeHostedInstance::Options options;
    options.onLifecycleCall = [sites](const char* call)
    {
        if (juce::String(call) != "releaseResources")
            return;
        auto* manager = juce::MessageManager::getInstance();
        if (manager->isThisTheMessageThread() || manager->currentThreadHasLockedMessageManager())
            ++sites->actingForTheMessageThread;
        else
            ++sites->elsewhere;
    };
    startMessageThread(c.busyMicroseconds, options);
    runtime->prepareToPlay(48000.0, 256, 2);
    ASSERT_TRUE(runtime->isPrepared());
    ASSERT_EQ(authoringCounts->prepareToPlay.load(), 1);

    std::optional<MessageThreadHold> hold;
    if (c.held)
        hold.emplace();
    const auto start = std::chrono::steady_clock::now();
    runtime->releaseResources();
    EXPECT_LT(millisecondsSince(start), boundedWaitMs);
    EXPECT_FALSE(runtime->isPrepared());
    EXPECT_EQ(Access::activeIdentity(*runtime), 0u);

    if (c.held)
    {
        EXPECT_EQ(authoringCounts->releaseResources.load(), 0);
        hold->release();
    }
    ASSERT_TRUE(MessageThreadHandoff::runAndWait([] {}, 5000));
    EXPECT_EQ(authoringCounts->releaseResources.load(), 1);
    EXPECT_EQ(sites->actingForTheMessageThread.load(), 1);
    EXPECT_EQ(sites->elsewhere.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(MessageThread, HostThreadReleaseTest,
                         ::testing::Values(PreparationCase{"Idle", 0, false},
                                           PreparationCase{"Busy", 200, false},
                                           PreparationCase{"HeldPastTheLimit", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostedPluginRuntimeThreadTest, UnloadFromAHostThreadUnloadsNothingWhenTheMessageThreadStaysHeld)
{
    startMessageThread(0);
    {
        MessageThreadHold hold;
        const auto start = std::chrono::steady_clock::now();
        runtime->unloadChild();
        const auto waited = millisecondsSince(start);
        EXPECT_GE(waited, threadLimitMs - 50.0);
        EXPECT_LT(waited, boundedWaitMs);
        EXPECT_TRUE(runtime->hasLoadedChild());
    }

    runtime->unloadChild();
    EXPECT_FALSE(runtime->hasLoadedChild());
    // Taken apart on the message thread.
    EXPECT_TRUE(waitFor([this] { return authoringCounts->destroyed.load() == 1; }));
}

TEST_F(HostedPluginRuntimeThreadTest, WorkPostedBeforeShutdownDoesNothingWhenDeliveredAfterIt)
{
    startMessageThread(0);
    std::unique_ptr<HostedPluginRuntime> childless;
    ASSERT_TRUE(
        MessageThreadHandoff::runAndWait([&] { childless = std::make_unique<HostedPluginRuntime>(); }, 5000));
    std::atomic<int> stagesRun{0};
    {
        MessageThreadHold hold;
        // Posted: the preparation of a runtime whose child needs the message thread, the graph's part of a
        // preparation without a child, and a plain stage.
        runtime->prepareToPlay(48000.0, 256, 2);
        ASSERT_TRUE(runtime->hasPostedPreparation());
        childless->prepareToPlay(48000.0, 256, 2);
        childless->postLifetimeFencedStage([&stagesRun](HostedPluginRuntime&) { ++stagesRun; });
        runtime->shutdown();
        childless->shutdown();
    }
    ASSERT_TRUE(MessageThreadHandoff::runAndWait([] {}, 5000));

    EXPECT_EQ(authoringCounts->prepareToPlay.load(), 0);
    EXPECT_FALSE(runtime->isPrepared());
    EXPECT_EQ(Access::graphSampleRate(*runtime), 0.0);
    EXPECT_EQ(Access::graphSampleRate(*childless), 0.0);
    EXPECT_EQ(stagesRun.load(), 0);
    EXPECT_TRUE(MessageThreadHandoff::runAndWait([&] { childless.reset(); }, 5000));
}

TEST_F(HostedPluginRuntimeThreadTest, ARuntimeGoneOnAHostThreadInsideItsWindowLeavesNothingOfItsOwnBehind)
{
    startMessageThread(0);
    const auto token = Access::lifetimeToken(*runtime);
    // Whatever the install posted has run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (token.use_count() > 1 && std::chrono::steady_clock::now() < until)
        ASSERT_TRUE(MessageThreadHandoff::runAndWait([] {}, 5000));
    ASSERT_EQ(token.use_count(), 1);

    // A restore on the host's thread arms the window there.
    Access::armWindow(*runtime, 0);
    ASSERT_TRUE(Access::isWindowOpen(*runtime));
    runtime.reset();
    EXPECT_TRUE(token.expired());
}

} // namespace
} // namespace velkora
