// Preparations on a host thread while children are installed on the message thread: the child's MIDI
// buffers have one owner at a time, a loaded child always keeps their room, and a track left without a
// child gives it up at its next preparation.
#include <engine/track/TrackEngine.h>
#include <support/MessageLoop.h>
#include <support/ScopedFakeFormat.h>
#include <support/TrackRenderTestAccess.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace velkora
{
namespace
{

TEST(TrackEngineChildMidiStress, PreparationsRightAfterInstallsLeaveEveryLoadedChildItsMidiRoom)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    ScopedFakeFormat fake;
    const auto bundles = juce::File::createTempFile("bundles");
    const auto bundle = bundles.getChildFile("Synth.vst3");
    ASSERT_TRUE(bundle.getChildFile("Contents").getChildFile("x86_64-linux").createDirectory());
    fake.registry().add(bundle.getFullPathName(), {});

    auto engine = TrackRenderTestAccess::makeEngine();
    TrackRenderTestAccess access(*engine);
    engine->prepareToPlay(48000.0, 256, 2);

    // The host's thread prepares the track while the message thread (this one) turns its loop.
    const auto prepareOnHostThreadUntil = [&](const std::function<bool()>& enough)
    {
        std::atomic<bool> done{false};
        std::thread host(
            [&]
            {
                while (!enough())
                {
                    engine->prepareToPlay(48000.0, 256, 2);
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
                }
                // And once more right after: the install or unload is complete by now.
                engine->prepareToPlay(48000.0, 256, 2);
                done = true;
            });
        const bool finished = runMessageLoopUntil([&] { return done.load(); }, 20000);
        host.join();
        return finished;
    };

    constexpr int rounds = 25;
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE(round);
        // Preparations before, during and right after the install and the room the load makes.
        engine->loadPluginFromFile(bundle);
        ASSERT_TRUE(prepareOnHostThreadUntil([&] { return !engine->isChildOperationBusy(); }));
        ASSERT_TRUE(engine->getRuntime().hasLoadedChild()) << engine->getStatusText();
        EXPECT_TRUE(access.childMidiReserved());

        // Unloaded while the host's thread prepares: the room goes by the last preparation at the latest.
        std::atomic<bool> unloaded{false};
        juce::MessageManager::callAsync(
            [&]
            {
                engine->getRuntime().unloadChild();
                unloaded = true;
            });
        ASSERT_TRUE(prepareOnHostThreadUntil([&] { return unloaded.load(); }));
        EXPECT_FALSE(access.childMidiReserved());
    }

    engine.reset();
    bundles.deleteRecursively();
}

} // namespace
} // namespace velkora
