// Fixture Synth installed on a track engine's runtime: which of its parameters the runtime maps, what the
// engine offers for modulation, and an edit the plug-in makes on its own message thread, as its user
// would, captured for the step being edited. The test thread is the message thread.
#include "HeadlessHost.h"
#include "fixtures/FixturePlugins/FixtureCommands.h"
#include "support/FixtureSynthLoad.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"

#include <engine/track/TrackEngine.h>

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <map>
#include <memory>
#include <vector>

using namespace velkora;

namespace
{
using Access = HostedPluginRuntimeTestAccess;

class FixtureParameterCaptureTest : public ::testing::Test
{
protected:
    FixtureParameterCaptureTest() { loaded = loadFixtureSynth(engine->getRuntime()); }

    // Table entries by name.
    std::map<juce::String, AuthoringParameter> tableByName()
    {
        std::map<juce::String, AuthoringParameter> byName;
        for (const auto& entry : engine->getRuntime().getAuthoringParameters())
            byName[entry.name] = entry;
        return byName;
    }

    std::atomic<int> gestureStarts{0};
    std::atomic<int> gestureEnds{0};
    std::unique_ptr<TrackEngine> engine = std::make_unique<TrackEngine>(
        [] {}, 1, [](bool, std::uint64_t) {},
        [this](bool starting, bool) { ++(starting ? gestureStarts : gestureEnds); });
    bool loaded = false;
};

TEST_F(FixtureParameterCaptureTest, ItsAutomatableParametersAreMappedAndOfferedForModulation)
{
    ASSERT_TRUE(loaded);
    const auto table = tableByName();
    ASSERT_EQ(table.size(), 7u);

    for (const char* name : {"Level", "Tone", "Mode", "Bypass"})
    {
        ASSERT_EQ(table.count(name), 1u) << name;
        EXPECT_TRUE(table.at(name).mapped) << name;
    }
    for (const char* name : {"Hidden", "Command"})
    {
        ASSERT_EQ(table.count(name), 1u) << name;
        EXPECT_FALSE(table.at(name).mapped) << name;
    }
    int programParameters = 0;
    for (const auto& [name, entry] : table)
        if (entry.parameterId == "1886548852")
        {
            ++programParameters;
            EXPECT_FALSE(entry.mapped) << "the program parameter";
        }
    EXPECT_EQ(programParameters, 1);

    // The catalog offers exactly the mapped entries, in the child's order.
    std::vector<juce::String> mappedIds;
    for (const auto& entry : engine->getRuntime().getAuthoringParameters())
        if (entry.mapped)
            mappedIds.push_back(entry.parameterId);
    const auto catalog = engine->getHostedModulationCatalog();
    ASSERT_TRUE(catalog.description.has_value());
    EXPECT_EQ(catalog.parameterMapGeneration, engine->getRuntime().getParameterMapGeneration());
    ASSERT_EQ(mappedIds.size(), 4u);
    ASSERT_EQ(catalog.parameters.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(catalog.parameters[i].parameterId, mappedIds[i]);
        EXPECT_EQ(catalog.parameters[i].name, juce::StringArray({"Level", "Tone", "Mode", "Bypass"})[(int)i]);
    }
}

TEST_F(FixtureParameterCaptureTest, AGestureTheChildMakesOnItsOwnIsCapturedForTheCaptureStep)
{
    ASSERT_TRUE(loaded);
    auto& runtime = engine->getRuntime();
    const auto table = tableByName();
    const auto level = table.at("Level");
    const auto command = table.at("Command");
    ASSERT_TRUE(runtime.setParameterCaptureStep(4));

    // The host writes "command"; the plug-in then moves "level" inside a gesture of its own.
    auto authoring = Access::authoringInstance(runtime);
    authoring->getParameters()[command.index]->setValueNotifyingHost(
        fixtures::fixtureCommandValue(fixtures::FixtureCommand::levelGestureWithValue));

    ASSERT_TRUE(runMessageLoopUntil([&] { return gestureEnds.load() > 0; }, 10000));
    EXPECT_EQ(gestureStarts.load(), 1);
    EXPECT_EQ(gestureEnds.load(), 1);

    const auto word = Access::renderWord(runtime, level.index);
    ASSERT_NE(word, 0u);
    EXPECT_EQ((word >> 32) & 0xffffu, 4u);
    const auto value = std::bit_cast<float>(static_cast<std::uint32_t>(word & 0xffffffffu));
    EXPECT_NEAR(value, fixtures::nextFixtureValue(level.value), 1.0e-6f);
    EXPECT_EQ((runtime.getParameterCaptureState() >> 32) & 0xffffu, 0u);
}

TEST_F(FixtureParameterCaptureTest, TheEchoesOfARestoredStateAreNoEdits)
{
    ASSERT_TRUE(loaded);
    // A state is restored in place only into a prepared child.
    engine->prepareToPlay(48000.0, 256, 2);
    auto& runtime = engine->getRuntime();
    auto snapshot = runtime.capturePluginSnapshot();
    ASSERT_TRUE(snapshot.has_value());

    // "echo": after its restore the plug-in reports every value once more, and a program change, from its
    // own message thread, as a child settling after a restore does.
    const auto chunk = testhost::pluginChunkFromHostState(snapshot->state);
    auto state = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), static_cast<int>(chunk.getSize()));
    ASSERT_NE(state, nullptr);
    state->setAttribute("echo", true);
    state->setAttribute("level", 0.25);
    juce::MemoryBlock echoingChunk;
    juce::AudioProcessor::copyXmlToBinary(*state, echoingChunk);
    snapshot->state = testhost::hostStateFromPluginChunk(echoingChunk);

    // The restore's own reports come on this thread while it runs; the echoes come from the child's own
    // message thread some milliseconds later, which on a busy machine may be before the restore call has
    // returned here. So only those are counted.
    struct EchoedValues final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override
        {
            if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++values;
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        std::atomic<int> values{0};
    } echoed;

    auto authoring = Access::authoringInstance(runtime);
    authoring->addListener(&echoed);
    ASSERT_TRUE(runtime.restoreSnapshot(*snapshot));
    const auto changes = runtime.getAuthoringChangeCount();
    const auto persistent = runtime.getPersistentChangeSerial();
    const auto outside = runtime.getExternalChangeEpoch();
    (void)runtime.drainCapturedParameterChanges();

    // Every parameter but "command" and the program parameter comes back once more.
    const int echoes = authoring->getParameters().size() - 2;
    ASSERT_TRUE(runMessageLoopUntil([&] { return echoed.values.load() >= echoes; }, 5000));
    runMessageLoopUntil([] { return false; }, 50);
    authoring->removeListener(&echoed);

    EXPECT_EQ(runtime.getAuthoringChangeCount(), changes);
    EXPECT_EQ(runtime.getPersistentChangeSerial(), persistent);
    EXPECT_EQ(runtime.getExternalChangeEpoch(), outside);
    EXPECT_TRUE(runtime.drainCapturedParameterChanges().empty());
    EXPECT_EQ(gestureStarts.load(), 0);
}

} // namespace
