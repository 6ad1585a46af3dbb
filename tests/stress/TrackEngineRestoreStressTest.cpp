#include "support/FakeHostedInstance.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"
#include "support/ScopedFakeFormat.h"
#include "support/StressRun.h"
#include "support/TrackEngineRestoreTestAccess.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace velkora
{
namespace
{

using Clock = std::chrono::steady_clock;

// A host thread restores the track's own state in place over and over (every other time as a newer
// revision, which sets the child's state under the message manager's lock) while the message thread loads
// the child again, moves the lock-edit step and mounts and ends an editor session. Neither side may hang:
// every restore ends within its bounded waits, and the message loop keeps running.
TEST(TrackEngineRestoreStress, RestoresInPlaceOnAHostThreadNeverHangAgainstTheMessageThreadsChildWork)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ScopedFakeFormat fake;
    const auto bundles = juce::File::createTempFile("restore-stress");
    const auto bundle = bundles.getChildFile("Fake Synth.vst3");
    bundle.getChildFile("Contents").getChildFile("x86_64-linux").createDirectory();
    fake.registry().add(bundle.getFullPathName(), {FakeHostedInstance::Options{}});

    auto engine = std::make_unique<TrackEngine>([] {}, 1, [](bool, std::uint64_t) {}, [](bool, bool) {});
    engine->prepareToPlay(44100.0, 512, 2);
    TrackEngineRestoreTestAccess access(*engine);
    engine->loadPluginFromFile(bundle);
    ASSERT_TRUE(runMessageLoopUntil([&] { return !access.busy(); }, 10000));
    ASSERT_TRUE(engine->getRuntime().hasLoadedChild()) << engine->getStatusText();

    std::atomic<bool> stop{false};
    std::atomic<int> attempts{0};
    std::atomic<int> inPlace{0};
    std::atomic<std::int64_t> longestMs{0};
    auto host = std::async(
        std::launch::async,
        [&]
        {
            for (int round = 0; !stop; ++round)
            {
                SavedTrackState state;
                state.childState = access.savedChild();
                state.childStateLineage = access.lineage();
                state.childStateRevision = access.revision() + (round % 2);
                state.parameterLocks = access.locksXml();
                state.enabledSteps.add(round % 16);
                if (!state.childState.hasValue())
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                const auto start = Clock::now();
                if (engine->beginStateRestore(state) && engine->restoreTrackStateInPlace(state))
                    ++inPlace;
                const auto took =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
                longestMs = std::max<std::int64_t>(longestMs.load(), took);
                ++attempts;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });

    auto& runtime = engine->getRuntime();
    const StressRun run(std::chrono::seconds(3));
    for (int round = 0; run.keepGoing(attempts.load() > 10 && inPlace.load() > 0); ++round)
    {
        switch (round % 5)
        {
        case 0:
            engine->setLockEditStep(round % 16);
            break;
        case 1:
            engine->setLockEditStep(-1);
            break;
        case 2:
            HostedPluginRuntimeTestAccess::setEditorSessionMounted(runtime, true);
            break;
        case 3:
            HostedPluginRuntimeTestAccess::setEditorSessionMounted(runtime, false);
            break;
        default:
            if (round % 40 == 4)
                engine->loadPluginFromFile(bundle);
            break;
        }
        engine->refreshChildState();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
    stop = true;
    // Bounded: a restore that hung would never give the host's thread back.
    const bool ended = runMessageLoopUntil(
        [&] { return host.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
    if (!ended)
    {
        ADD_FAILURE() << "a restore on the host's thread hung";
        std::_Exit(1);
    }
    host.get();
    HostedPluginRuntimeTestAccess::setEditorSessionMounted(runtime, false);
    ASSERT_TRUE(runMessageLoopUntil([&] { return !access.busy(); }, 10000));

    EXPECT_GT(attempts.load(), 10);
    EXPECT_GT(inPlace.load(), 0);
    // Two bounded waits at most: the busy flag's half second and the message manager's second.
    EXPECT_LT(longestMs.load(), 2500);
    EXPECT_FALSE(access.restoring());
    EXPECT_FALSE(access.holdsOperationLock());
    EXPECT_EQ(access.seqlockWord() % 2, 0u);
    engine.reset();
    bundles.deleteRecursively();
}

} // namespace
} // namespace velkora
