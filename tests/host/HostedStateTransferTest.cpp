// Fixture Synth's state moving between the runtime's two instances: restores in place, snapshots pushed
// to the render child, its real program parameter, a program's latency and the tail the processor
// reports. The test thread is the message thread.
#include "HeadlessHost.h"
#include "fixtures/FixturePlugins/FixtureCommands.h"
#include "support/ChildBlockPlayer.h"
#include "support/FixtureSynthLoad.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"

#include <engine/track/TrackEngine.h>
#include <processor/frame/PluginProcessor.h>

#include <gtest/gtest.h>

#include <memory>

using namespace velkora;
using namespace velkora::testhost;
using velkora::fixtures::FixtureCommand;
using velkora::fixtures::fixtureCommandValue;

namespace
{

using Access = HostedPluginRuntimeTestAccess;

using velkora::testhost::fixtureState;

// Turns an edited state tree back into what a snapshot carries: first JUCE's binary form of the
// XML, as a plug-in built on JUCE would hand it out, then the host's form of that chunk. The XML
// itself is only read.
juce::MemoryBlock hostStateOf(const juce::XmlElement& state)
{
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary(state, chunk);
    return hostStateFromPluginChunk(chunk);
}

// Returns the first match, or null when no parameter has the name. The plug-in keeps ownership.
// Names are fetched with a limit of 64 characters, so a longer one could not match in full.
juce::AudioProcessorParameter* findByName(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName(64) == name)
            return parameter;
    return nullptr;
}

class HostedStateTransferTest : public ::testing::Test
{
protected:
    // A constructor cannot stop a test with a fatal assertion, so a failed load just returns and
    // leaves both pointers null. That is why the tests of this fixture begin by asserting that
    // render is set.
    HostedStateTransferTest()
    {
        if (!loadFixtureSynth(runtime))
            return;
        runtime.prepareToPlay(48000.0, 256, 2);
        authoring = Access::authoringInstance(runtime);
        render = Access::renderChild(runtime);
    }

    // Shutdown runs while the members still exist. Afterwards they go in reverse order, so the
    // shared reference to the authoring instance is released before the runtime itself is
    // destroyed.
    ~HostedStateTransferTest() override { runtime.shutdown(); }

    HostedPluginRuntime runtime;
    std::shared_ptr<juce::AudioPluginInstance> authoring;
    // Not owned: it stays usable only as long as the runtime keeps this same child. The tests read
    // it again after a restore, so they rely on restores reusing the instance.
    juce::AudioPluginInstance* render = nullptr;
};

TEST_F(HostedStateTransferTest, RestoringASnapshotPutsItsMemoAndLevelIntoBothInstances)
{
    ASSERT_NE(render, nullptr);
    // The current state serves as a template, so only the two attributes set below differ from
    // what the child already holds.
    auto state = fixtureState(*authoring);
    ASSERT_NE(state, nullptr);
    state->setAttribute("memo", "restored in place");
    state->setAttribute("level", 0.125);
    const auto description = runtime.getChildDescription();
    ASSERT_TRUE(description.has_value());

    ASSERT_TRUE(runtime.restoreSnapshot({*description, hostStateOf(*state), runtime.getRenderIdentity()}));

    for (auto* instance : {authoring.get(), render})
    {
        const auto now = fixtureState(*instance);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->getStringAttribute("memo"), "restored in place");
        EXPECT_FLOAT_EQ((float)now->getDoubleAttribute("level"), 0.125f);
    }
    // The latest preparation has also been finalised, so none is left open once the restore
    // returns.
    EXPECT_EQ(Access::finalisedToken(runtime), runtime.getRenderPreparationToken());
}

TEST_F(HostedStateTransferTest, OnceTheRestoreIsAcknowledgedTheRenderChildPlaysAtTheRestoredLevel)
{
    ASSERT_NE(render, nullptr);
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer notes;
    ChildBlockPlayer player;
    // Velocity 127 is full scale, so the output shows the level alone: 0.5 before the restore.
    notes.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(127)), 0);
    // No preparation listener is set, so the preparation acknowledged itself.
    ASSERT_TRUE(player.render(runtime, buffer, 2, 64, notes));
    EXPECT_FLOAT_EQ(buffer.getSample(0, 63), 0.5f);

    auto state = fixtureState(*authoring);
    ASSERT_NE(state, nullptr);
    state->setAttribute("level", 0.125);
    const auto description = runtime.getChildDescription();
    ASSERT_TRUE(description.has_value());
    ASSERT_TRUE(runtime.restoreSnapshot({*description, hostStateOf(*state), runtime.getRenderIdentity()}));

    // The restore acknowledged its own preparation: the held note now sounds at the restored level.
    notes.clear();
    ASSERT_TRUE(player.render(runtime, buffer, 2, 64, notes));
    // Sample 0 already has the new level, so there is no ramp from 0.5. The right channel carries
    // the same level with its sign flipped, hence -0.125.
    EXPECT_FLOAT_EQ(buffer.getSample(0, 0), 0.125f);
    EXPECT_FLOAT_EQ(buffer.getSample(1, 63), -0.125f);
}

// Pairs Fixture Mono's description with a state taken from the loaded Fixture Synth, so the
// description is what must cause the refusal, on the full restore and on the render-only path
// alike. Whole states are compared as text, so a change to any saved value would show.
TEST_F(HostedStateTransferTest, ASnapshotNamingFixtureMonoIsRefusedAndChangesNothing)
{
    ASSERT_NE(render, nullptr);
    const auto mono = runtime.scanPluginFile(VELKORA_FIXTURE_MONO_BUNDLE);
    ASSERT_EQ(mono.size(), 1u);
    auto state = fixtureState(*authoring);
    state->setAttribute("memo", "never restored");
    const auto renderBefore = fixtureState(*render)->toString();
    const auto authoringBefore = fixtureState(*authoring)->toString();
    const auto finalised = Access::finalisedToken(runtime);

    EXPECT_FALSE(runtime.restoreSnapshot({mono[0], hostStateOf(*state), runtime.getRenderIdentity()}));
    EXPECT_FALSE(runtime.applySnapshotToRender({mono[0], hostStateOf(*state), runtime.getRenderIdentity()}));

    EXPECT_EQ(fixtureState(*render)->toString(), renderBefore);
    EXPECT_EQ(fixtureState(*authoring)->toString(), authoringBefore);
    EXPECT_EQ(Access::finalisedToken(runtime), finalised);
}

TEST_F(HostedStateTransferTest, PushingAfterAMemoChangeBringsTheMemoIntoTheRenderChild)
{
    ASSERT_NE(render, nullptr);
    auto* command = findByName(*authoring, "Command");
    ASSERT_NE(command, nullptr);
    const auto before = fixtureState(*authoring)->getStringAttribute("memo");
    command->setValue(fixtureCommandValue(FixtureCommand::memoSilently));
    // The command takes effect while the message loop turns, so the memo is polled for up to 3
    // seconds.
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return fixtureState(*authoring)->getStringAttribute("memo") != before; }, 3000));
    const auto memo = fixtureState(*authoring)->getStringAttribute("memo");
    // Shows that the change has not reached the render child by itself; otherwise the final check
    // could pass without the push doing anything.
    EXPECT_NE(fixtureState(*render)->getStringAttribute("memo"), memo);

    const auto pushed = runtime.pushAuthoringStateToRender();
    ASSERT_TRUE(pushed.has_value());
    EXPECT_EQ(fixtureState(*render)->getStringAttribute("memo"), memo);
}

TEST_F(HostedStateTransferTest, TheChildsProgramParameterIsRecognisedAndNeverCopied)
{
    ASSERT_NE(render, nullptr);
    juce::AudioProcessorParameter* program = nullptr;
    // The parameter is looked up by its ID, which only hosted parameters offer, so others are
    // passed over by the cast.
    for (auto* parameter : authoring->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
            if (hosted->getParameterID() == "1886548852")
                program = parameter;
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(HostedPluginRuntime::isProgramParameter(*authoring, program, "1886548852"));
    // The counterpart: an ordinary parameter, passed with its own ID, must not be taken for the
    // program.
    auto* level = findByName(*authoring, "Level");
    ASSERT_NE(level, nullptr);
    EXPECT_FALSE(HostedPluginRuntime::isProgramParameter(
        *authoring, level, dynamic_cast<juce::HostedAudioProcessorParameter*>(level)->getParameterID()));
}

TEST_F(HostedStateTransferTest, ALatencyReportOfTheRenderChildIsTakenOverAndTheGraphRebuilt)
{
    ASSERT_NE(render, nullptr);
    // Nothing is waiting to be taken over yet, so a later true can only stem from the program
    // change. The rebuild count is read after this call for the same reason.
    EXPECT_FALSE(runtime.refreshRenderLatency());
    const auto rebuilds = Access::reaper(runtime).graphRebuilds;
    {
        // Keeps the program change apart from any callback holding the same lock. The inner scope
        // releases it before the message loop turns.
        const juce::ScopedLock lock(render->getCallbackLock());
        render->setCurrentProgram(2); // "Dark"
    }
    // The call that returns true is also the one that takes the new latency over, so the loop
    // stops there and the checks below read its result.
    ASSERT_TRUE(runMessageLoopUntil([this] { return runtime.refreshRenderLatency(); }, 3000));
    EXPECT_EQ(runtime.getRenderLatencySamples(), 128);
    EXPECT_GT(Access::reaper(runtime).graphRebuilds, rebuilds);
    EXPECT_DOUBLE_EQ(runtime.getRenderTailLengthSeconds(), 0.25);
}

// Needs no fixture, since it goes through a whole processor: the tail is 0 before a child is
// loaded and that child's 0.25 s afterwards.
TEST(HostedStateTransferProcessor, AnInProcessProcessorReportsTheLongestTailOfItsChildren)
{
    PluginProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);

    auto& runtime = processor.getTrackRuntime(0)->engine->getRuntime();
    ASSERT_TRUE(loadFixtureSynth(runtime));
    // The child was loaded straight into the track's runtime, so the test asks for the new totals
    // itself before reading the tail.
    processor.recomputeLatencyAndTail();
    EXPECT_DOUBLE_EQ(processor.getTailLengthSeconds(), 0.25);
    processor.releaseResources();
}

} // namespace
