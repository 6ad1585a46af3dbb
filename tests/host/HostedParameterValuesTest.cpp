// Fixture Synth in a track engine's runtime: its parameters bound to the render child through the
// engine's bindings, set from the audio thread's path, and learned from its own scripted moves. The test
// thread is the message thread.
#include "HeadlessHost.h"
#include "fixtures/FixturePlugins/FixtureCommands.h"
#include "support/AllocationCounter.h"
#include "support/ChildLoadRecord.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"
#include "support/TrackEngineEditTestAccess.h"

#include <engine/track/TrackEngine.h>
#include <processor/routes/RouteTargets.h>

#include <gtest/gtest.h>

using namespace velkora;
using velkora::fixtures::FixtureCommand;
using velkora::fixtures::fixtureCommandValue;

namespace
{

using Access = HostedPluginRuntimeTestAccess;

// A track engine whose runtime has Fixture Synth installed, prepared and settled, with no restore
// window open (the scripted moves below are the user's, not echoes of a restored state).
class FixtureSynthParametersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = makeEditEngine();
        auto& runtime = engine->getRuntime();
        const auto found = runtime.scanPluginFile(VELKORA_FIXTURE_SYNTH_BUNDLE);
        ASSERT_EQ(found.size(), 1u);
        const auto load = startChildLoad(runtime, found[0]);
        ASSERT_TRUE(waitForChildLoad(*load));
        ASSERT_TRUE(load->result.success) << load->result.message;
        runtime.prepareToPlay(44100.0, 512, 2);
        runtime.invalidateRestoreBaseline(nullptr);
        settle();

        for (const auto& parameter : runtime.getAuthoringParameters())
        {
            if (parameter.name == "Level")
                level = parameter;
            else if (parameter.name == "Tone")
                tone = parameter;
            else if (parameter.name == "Command")
                commandIndex = parameter.index;
        }
        ASSERT_TRUE(level.mapped && tone.mapped && commandIndex >= 0);
    }

    void TearDown() override
    {
        if (engine != nullptr)
            engine->getRuntime().shutdown();
        engine.reset();
    }

    // Lets the authoring instance render what was done to it and hands the edits over.
    void settle()
    {
        auto& runtime = engine->getRuntime();
        ASSERT_TRUE(runMessageLoopUntil(
            [&runtime]
            {
                runtime.pumpAuthoringPreview();
                runtime.drainCapturedParameterChanges();
                return runtime.isAuthoringSettled() && runtime.isAuthoringIdle();
            },
            5000));
    }

    // Writes Fixture Synth's command hook as its host would; the fixture acts on its message thread.
    void runCommand(FixtureCommand command)
    {
        auto authoring = Access::authoringInstance(engine->getRuntime());
        auto* hook = authoring->getParameters()[commandIndex];
        hook->setValue(0.0f);
        hook->setValue(fixtureCommandValue(command));
    }

    std::unique_ptr<TrackEngine> engine;
    AuthoringParameter level;
    AuthoringParameter tone;
    int commandIndex = -1;
};

TEST_F(FixtureSynthParametersTest, ALockAndARouteBindThroughTheEngineAndSetTheRenderChildWithoutAllocating)
{
    auto& runtime = engine->getRuntime();
    TrackEngineEditTestAccess access(*engine);
    {
        // The parameters the engine knows, as its child load will give them; a lock on "level" at step 3.
        std::vector<ParameterCatalogEntry> catalog;
        for (const auto& parameter : runtime.getAuthoringParameters())
            if (parameter.mapped)
                catalog.push_back({parameter.parameterId, parameter.index, parameter.value});
        ASSERT_TRUE(access.locks().replaceKnownParameters(catalog, false, false));
        ASSERT_TRUE(access.locks().setLock(level.parameterId, level.index, 3, 0.9f));
    }

    // A route from MOD 1 to "tone" publishes a binding of both.
    HostedParameterRoute route;
    route.source = 0;
    route.amount = 0.5f;
    route.target = makeHostedParameterIdentity(*runtime.getChildDescription(), tone.parameterId, tone.name);
    ASSERT_TRUE(engine->setHostedParameterRoutes({route}));

    const auto pin = access.bindingSlots().pin();
    const auto& slot = *pin;
    ASSERT_EQ(slot.lockEntries.size(), 2u);
    ASSERT_EQ(slot.binding.entries.size(), 2u);
    EXPECT_EQ(slot.binding.renderChild, Access::renderChild(runtime));
    auto* render = Access::renderChild(runtime);
    int levelEntry = -1;
    for (std::size_t i = 0; i < slot.lockEntries.size(); ++i)
    {
        const auto index = slot.lockEntries[i].parameterIndex;
        EXPECT_EQ(slot.binding.entries[i].renderParameter, render->getParameters()[index]);
        if (index == level.index)
        {
            levelEntry = static_cast<int>(i);
            EXPECT_TRUE(slot.lockEntries[i].lockedSteps.contains(3));
        }
    }
    ASSERT_GE(levelEntry, 0);

    // The render child plays its DC at "level" times the held note's velocity; a value set on the bound
    // entry reaches it from the next block on.
    auto entry = slot.binding.entries[static_cast<std::size_t>(levelEntry)];
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(127)), 0);
    {
        const juce::ScopedLock callbackScope(render->getCallbackLock());
        render->processBlock(buffer, midi);
    }
    EXPECT_NEAR(buffer.getSample(0, 63), level.value, 1.0e-4f);

    std::size_t allocations = 0;
    float captured = 0.0f;
    {
        const AllocationCount count;
        runtime.applyRenderParameterValue(entry, 0.25f);
        captured = entry.capturedValueOr(3, -1.0f);
        float read = 0.0f;
        entry.readCapturedValueForStep(-1, read);
        allocations = count.made();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(captured, -1.0f); // nothing captured for step 3

    midi.clear();
    {
        const juce::ScopedLock callbackScope(render->getCallbackLock());
        render->processBlock(buffer, midi);
    }
    EXPECT_NEAR(buffer.getSample(0, 63), 0.25f, 1.0e-4f);
}

TEST_F(FixtureSynthParametersTest, TheCommandHooksMovesAreLearned)
{
    auto& runtime = engine->getRuntime();

    const auto token = runtime.beginParameterLearn();
    ASSERT_NE(token, 0u);
    runCommand(FixtureCommand::levelGestureWithValue);
    HostedPluginRuntime::ParameterLearnStatus status;
    EXPECT_TRUE(runMessageLoopUntil(
        [&]
        {
            status = runtime.pollParameterLearn(token);
            return status.state != 1;
        },
        5000));
    EXPECT_EQ(status.state, 2);
    EXPECT_EQ(status.kind, 1);
    EXPECT_EQ(status.parameterId, level.parameterId);
    EXPECT_EQ(status.name, "Level");
    EXPECT_EQ(status.index, level.index);
    EXPECT_EQ(runtime.finishParameterLearn(token).state, 2);

    settle();
    const auto second = runtime.beginParameterLearn();
    ASSERT_NE(second, 0u);
    runCommand(FixtureCommand::levelThenTone);
    EXPECT_TRUE(runMessageLoopUntil(
        [&]
        {
            status = runtime.pollParameterLearn(second);
            return status.state != 1;
        },
        5000));
    EXPECT_EQ(status.state, 3);
    EXPECT_EQ(status.kind, 2);
    runtime.cancelParameterLearn(second);
}

} // namespace
