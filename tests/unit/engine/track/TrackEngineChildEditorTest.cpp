/*
 * Checks when a TrackEngine lets a parameter learn begin and when its authoring setters report
 * latency, with fake instances put straight into its runtime instead of loaded from a file. The
 * fixture's constructor installs and settles the fakes, and each test first asserts that the
 * install succeeded. The engine's first callback raises the shared latencyReports counter that the
 * latency test reads.
 */
#include "engine/track/TrackEngine.h"
#include "support/FakeHostedInstance.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"
#include "support/TrackEngineEditTestAccess.h"

#include <gtest/gtest.h>

#include <memory>

namespace velkora
{
namespace
{
using Access = HostedPluginRuntimeTestAccess;

// The engine's rules around the child's editor session and parameter learn, on fakes installed in the
// engine's own runtime as a finished load leaves them.
struct TrackEngineChildEditorTest : ::testing::Test
{
    TrackEngineChildEditorTest()
    {
        installed = Access::installFakes(runtime(), options);
        Access::settleAuthoring(runtime());
    }

    ~TrackEngineChildEditorTest() override
    {
        // The engine goes first, then the loop turns for the full wait because its condition is
        // never true, so messages still queued can run while JUCE is initialised.
        engine.reset();
        runMessageLoopUntil([] { return false; }, 20);
    }

    HostedPluginRuntime& runtime() { return engine->getRuntime(); }
    FakeHostedInstance& authoring()
    {
        return dynamic_cast<FakeHostedInstance&>(*Access::authoringInstance(runtime()));
    }

    const juce::ScopedJuceInitialiser_GUI juceInit;
    int latencyReports = 0;
    std::unique_ptr<TrackEngine> engine = std::make_unique<TrackEngine>(
        [this] { ++latencyReports; }, 1, [](bool, std::uint64_t) {}, [](bool, bool) {});
    FakeHostedInstance::Options options = []
    {
        FakeHostedInstance::Options made;
        made.programs = {"Init", "Other"};
        made.latencySamples = 64;
        return made;
    }();
    bool installed = false;
};

TEST_F(TrackEngineChildEditorTest, ALearnBeginsOnlyWhileNoChildOperationRunsAndEveryChangeIsRendered)
{
    ASSERT_TRUE(installed);
    TrackEngineEditTestAccess(*engine).setBusy(true);
    EXPECT_EQ(engine->beginParameterLearn(), 0u);
    TrackEngineEditTestAccess(*engine).setBusy(false);

    // A change the child's user made that the authoring instance has not rendered yet.
    authoring().reportValue(0, 0.9f);
    // Token 0 means refused. The attempt below succeeds once the authoring side has settled and
    // the drain has run.
    EXPECT_EQ(engine->beginParameterLearn(), 0u);
    Access::settleAuthoring(runtime());
    // The drain resynchronises what the report left behind.
    runtime().drainCapturedParameterChanges();

    const auto token = engine->beginParameterLearn();
    ASSERT_NE(token, 0u);
    EXPECT_EQ(engine->pollParameterLearn(token).state, 1);
    EXPECT_TRUE(engine->cancelParameterLearn(token));
    EXPECT_FALSE(engine->cancelParameterLearn(token));
    // A learn can be cancelled only once, yet finishing a cancelled one still answers with its own
    // token.
    EXPECT_EQ(engine->finishParameterLearn(token).token, token);
}

TEST_F(TrackEngineChildEditorTest, TheAuthoringSettersReportAChangedRenderLatencyOnce)
{
    ASSERT_TRUE(installed);
    ASSERT_EQ(runtime().getRenderLatencySamples(), 64);

    EXPECT_FALSE(engine->setAuthoringProgram(5));
    EXPECT_FALSE(engine->setAuthoringParameterValue("no such parameter", 0.5f));
    EXPECT_EQ(latencyReports, 0);

    // Nothing has been reported so far, so the first accepted setter brings the one report; the
    // two accepted after it add none.
    EXPECT_TRUE(engine->setAuthoringProgram(1));
    EXPECT_EQ(latencyReports, 1);
    EXPECT_TRUE(engine->setAuthoringParameterValue("level", 0.25f));
    EXPECT_TRUE(engine->setAuthoringProgram(0));
    EXPECT_EQ(latencyReports, 1);
}

} // namespace
} // namespace velkora
