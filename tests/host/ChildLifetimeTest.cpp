// A real child instance outlives every report the framework queued for it. Fixture Synth reports its
// program change "Dark" (which changes its latency) through a message the framework delivers later and
// that calls the instance through a raw pointer, so a child destroyed inside the message that dropped it
// would be used after it was freed once the loop delivers that report. The test thread is the message
// thread.
#include "support/FixtureSynthLoad.h"
#include "support/MessageLoop.h"
#include "support/MessageLoopConditions.h"

#include <engine/track/TrackEngine.h>
#include <hosting/runtime/HostedPluginRuntime.h>
#include <hosting/threads/PendingReleases.h>
#include <processor/frame/PluginProcessor.h>
#include <processor/frame/TrackRuntime.h>

#include <gtest/gtest.h>

#include <memory>

using namespace velkora;

namespace
{

constexpr int darkProgram = 2;
constexpr int rounds = 20;

// Turns the loop until everything the teardown queued has been delivered: the child's reports, then, after
// its grace period, the child's own deletion, and what that posted.
void deliverQueuedMessages()
{
    EXPECT_TRUE(runMessageLoopUntil([] { return waitForPendingReleases(0); }, generousWaitMs));
    EXPECT_TRUE(runPostedMessages());
}

} // namespace

TEST(ChildLifetime, ProcessorDestroyedRightAfterAProgramChangeLeavesTheQueuedReportsAChildToReach)
{
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE(round);
        {
            PluginProcessor processor;
            processor.prepareToPlay(48000.0, 512);
            ASSERT_TRUE(loadFixtureSynthOnTrack(processor, 0));
            auto& runtime = processor.getTrackRuntime(0)->engine->getRuntime();
            ASSERT_TRUE(runtime.setAuthoringProgram(darkProgram));
            processor.releaseResources();
        }
        deliverQueuedMessages();
    }
}

TEST(ChildLifetime, RuntimeUnloadedShutDownAndDestroyedAtOnceAfterAProgramChange)
{
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE(round);
        {
            auto runtime = std::make_unique<HostedPluginRuntime>();
            runtime->prepareToPlay(48000.0, 512, 2);
            ASSERT_TRUE(loadFixtureSynth(*runtime));
            ASSERT_TRUE(runtime->setAuthoringProgram(darkProgram));
            runtime->unloadChild();
            runtime->shutdown();
        }
        deliverQueuedMessages();
    }
}
