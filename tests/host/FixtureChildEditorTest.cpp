// Fixture Synth on a track engine: what the engine adds to the child's editor session, parameter learn and
// authoring setters. The test thread is the message thread.
#include "support/FixtureSynthLoad.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"
#include "support/MessageLoopConditions.h"
#include "support/TrackEngineSyncTestAccess.h"

#include <engine/track/TrackEngine.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace velkora;

namespace
{

class FixtureChildEditorTest : public ::testing::Test
{
protected:
    FixtureChildEditorTest()
    {
        loaded = loadFixtureSynth(engine->getRuntime());
        // As the engine's own file load leaves it.
        TrackEngineSyncTestAccess(*engine).startLineage();
    }

    ~FixtureChildEditorTest() override
    {
        engine.reset();
        runMessageLoopUntil([] { return false; }, 50);
    }

    // Turns the message loop as the processor's engine service would, until no sync of the child's state
    // is scheduled or behind and no restore window is open, over several rounds of posted messages and
    // service ticks.
    bool serviceUntilSettled()
    {
        TrackEngineSyncTestAccess access(*engine);
        return runMessageLoopUntilSettled(
            [&]
            {
                engine->refreshReportedLatency();
                if (!letTimersRun(25, 1))
                    return false;
                engine->refreshReportedLatency();
                return access.childSettled();
            });
    }

    // The render latency at each report of the engine's latency callback.
    std::vector<int> latencyReports;
    std::unique_ptr<TrackEngine> engine = std::make_unique<TrackEngine>(
        [this] { latencyReports.push_back(engine->getRuntime().getRenderLatencySamples()); }, 1,
        [](bool, std::uint64_t) {}, [](bool, bool) {});
    bool loaded = false;
};

TEST_F(FixtureChildEditorTest, SelectingDarkReportsItsLatencyOnceWhenTheRenderChildFollows)
{
    ASSERT_TRUE(loaded);
    engine->prepareToPlay(48000.0, 256, 2);
    ASSERT_TRUE(serviceUntilSettled());
    latencyReports.clear();
    ASSERT_EQ(engine->getRuntime().getRenderLatencySamples(), 0);

    constexpr int dark = 2;
    ASSERT_TRUE(engine->setAuthoringProgram(dark));
    // Only the authoring instance moved: the render child still plays with no latency.
    EXPECT_TRUE(latencyReports.empty());

    ASSERT_TRUE(runMessageLoopUntil(
        [this]
        {
            engine->refreshReportedLatency();
            return !latencyReports.empty();
        },
        5000));
    ASSERT_TRUE(serviceUntilSettled());
    EXPECT_EQ(latencyReports, std::vector<int>{128});
}

} // namespace
