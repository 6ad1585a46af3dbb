// The engine's door to the runtime's editor session: a mount is refused while a child operation runs
// and first completes the finish of the last session. Fake children are installed into the engine's
// runtime as a finished load leaves them; the test thread is the message thread.
#include <engine/track/TrackEngine.h>
#include <support/FakeHostedInstance.h>
#include <support/HostedPluginRuntimeTestAccess.h>
#include <support/ScopedHostingClock.h>
#include <support/TrackEngineEditTestAccess.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace velkora
{
namespace
{
using RuntimeAccess = HostedPluginRuntimeTestAccess;

class TrackEngineEditorSessionTest : public ::testing::Test
{
protected:
    TrackEngineEditorSessionTest()
    {
        FakeHostedInstance::Options options;
        installed = RuntimeAccess::installFakes(engine->getRuntime(), options);
        engine->getRuntime().prepareToPlay(44100.0, 512, 2);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<TrackEngine> engine = std::make_unique<TrackEngine>(
        [] {}, TrackEngine::defaultRandomSeed, [](bool, std::uint64_t) {}, [](bool, bool) {});
    TrackEngineEditTestAccess access{*engine};
    bool installed = false;
};

TEST_F(TrackEngineEditorSessionTest, AMountWaitsForNoChildOperation)
{
    ASSERT_TRUE(installed);
    access.setBusy(true);
    EXPECT_EQ(engine->mountEditorSession(false), 0u);
    access.setBusy(false);

    // A load or restore on another thread holds the operation lock: the message thread does not wait.
    std::promise<void> taken;
    std::promise<void> release;
    std::thread operation(
        [&]
        {
            const std::lock_guard<std::mutex> held(access.pluginOperationMutex());
            taken.set_value();
            release.get_future().wait();
        });
    taken.get_future().wait();
    EXPECT_EQ(engine->mountEditorSession(false), 0u);
    release.set_value();
    operation.join();
    EXPECT_FALSE(engine->getRuntime().isEditorSessionMounted());

    const auto token = engine->mountEditorSession(false);
    EXPECT_NE(token, 0u);
    EXPECT_TRUE(engine->settleEditorMountBaseline(token).sessionCurrent);
}

TEST_F(TrackEngineEditorSessionTest, AMountFirstCompletesThePendingFinish)
{
    ASSERT_TRUE(installed);
    // The finish's grace period runs on the hosting clock, which only the test moves.
    ScopedHostingClock clock;
    const auto first = engine->mountEditorSession(false);
    ASSERT_NE(first, 0u);
    ASSERT_FALSE(engine->finishEditorSession(first));

    // Within the grace period the finish cannot complete yet.
    EXPECT_EQ(engine->mountEditorSession(false), 0u);
    // After it (the message loop is not turned, so the finish's own timer has not run), the mount
    // completes the finish and mounts anew.
    clock.advance(30.0);
    const auto second = engine->mountEditorSession(false);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_TRUE(engine->finishEditorSession(first));
    EXPECT_TRUE(engine->getRuntime().isEditorSessionMounted());
}

} // namespace
} // namespace velkora
