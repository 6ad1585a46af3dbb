// A real child's own state changes reaching the project: Fixture Synth, loaded into a track's runtime,
// changes its memo or its program from its own editor's thread; the engine copies the state into the render
// child and the saved child, the host's state chunk carries it, and a program whose latency differs reaches
// the host through the engine service once the transport stops. The test thread is the message thread.
#include "HeadlessHost.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"
#include "support/MessageLoopConditions.h"
#include "support/ProcessorBlockTestSupport.h"
#include "support/SavedProcessorState.h"
#include "support/TrackEngineSyncTestAccess.h"

#include <processor/state/StateContainer.h>
#include <processor/state/StateRoot.h>
#include <processor/state/elements/TrackStateElement.h>

#include "fixtures/FixturePlugins/FixtureCommands.h"
#include "HostRenderSettings.h"

#include <gtest/gtest.h>

using namespace velkora;

namespace
{

using velkora::testhost::rate;
using velkora::testhost::blockSize;

// The processor's engine service timer.
constexpr int engineServiceIntervalMs = 25;

class ChildStateSyncTest : public ::testing::Test
{
protected:
    ChildStateSyncTest()
    {
        processor.setPlayHead(&playHead);
        playHead.sampleRate = rate;
        processor.prepareToPlay(rate, blockSize);
        engine = processor.getTrackRuntime(0)->engine.get();
        access = std::make_unique<TrackEngineSyncTestAccess>(*engine);
    }

    ~ChildStateSyncTest() override
    {
        runMessageLoopUntil([] { return false; }, 100);
        processor.releaseResources();
    }

    // Fixture Synth on the first track, loaded from its file as the user loads it: a fresh lineage at
    // revision 1.
    bool loadSynth()
    {
        engine->reserveChildMidiBuffers();
        const auto stamp = processor.getTopologyStamp();
        if (!processor.loadTrackPluginFromFile(0, stamp, juce::File(VELKORA_FIXTURE_SYNTH_BUNDLE)))
            return false;
        if (!runMessageLoopUntil([&] { return !processor.getHostedEditorStatus(0, stamp).busy; }, 30000)
            || !processor.hasTrackChild(0))
            return false;
        // The child's own reports right after a load are echoes of it, not edits: let them pass, until the
        // window the load opened for them has closed and what they set off has run.
        return runMessageLoopUntilSettled([&] { return access->childSettled(); });
    }

    // The host writes the fixture's "command" on the authoring instance; the fixture then acts on its own
    // message thread as its user would. "none" comes first, so the same command may be given twice: the
    // fixture performs each value written in order.
    void command(fixtures::FixtureCommand what)
    {
        auto* parameter = commandParameter();
        ASSERT_NE(parameter, nullptr);
        parameter->setValueNotifyingHost(fixtures::fixtureCommandValue(fixtures::FixtureCommand::none));
        parameter->setValueNotifyingHost(fixtures::fixtureCommandValue(what));
    }

    juce::AudioProcessorParameter* commandParameter()
    {
        const auto authoring = HostedPluginRuntimeTestAccess::authoringInstance(engine->getRuntime());
        if (authoring == nullptr)
            return nullptr;
        for (auto* parameter : authoring->getParameters())
            if (parameter->getName(64) == "Command")
                return parameter;
        return nullptr;
    }

    bool waitForSyncedCount(std::uint64_t count, int timeoutMs = 5000)
    {
        return runMessageLoopUntil([&] { return access->syncedCount() >= count; }, timeoutMs);
    }

    void playBlocks(int count, bool playing)
    {
        playHead.playing = playing;
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        for (int block = 0; block < count; ++block)
        {
            processor.processBlock(buffer, midi);
            playHead.frame += blockSize;
        }
    }

    const juce::ScopedJuceInitialiser_GUI juceInit;
    PluginProcessor processor;
    TestPlayHead playHead;
    TrackEngine* engine = nullptr;
    std::unique_ptr<TrackEngineSyncTestAccess> access;
};

} // namespace

TEST_F(ChildStateSyncTest, AMemoTheChildChangesIsSavedWithTheNextRevisionAndReadsBack)
{
    ASSERT_TRUE(loadSynth());
    ASSERT_EQ(access->identity().revision, 1u);
    const auto lineage = access->identity().lineage;

    command(fixtures::FixtureCommand::memoWithReport);
    ASSERT_TRUE(waitForSyncedCount(1));
    EXPECT_EQ(access->identity().revision, 2u);
    EXPECT_EQ(testhost::fixtureMemo(access->savedChild()->state), "memo 1");

    const auto parsed = fixtures::readSavedState(processor);
    ASSERT_TRUE(parsed.has_value());
    const auto* track = parsed->root->getChildByName("TRACK");
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->getStringAttribute("childStateLineage"), lineage);
    EXPECT_EQ(track->getStringAttribute("childStateRevision"), "2");
    ASSERT_NE(track->getChildByName("PLUGIN"), nullptr);
    ASSERT_NE(track->getChildByName("CHILD_STATE"), nullptr);

    juce::String failure;
    const auto read = readTrackState(*track, StateRoot::writtenSchemaVersion, &failure);
    ASSERT_TRUE(read.has_value()) << failure;
    ASSERT_TRUE(read->childState.hasValue());
    EXPECT_EQ(read->childState->description.name, "Fixture Synth");
    EXPECT_EQ(testhost::fixtureMemo(read->childState->state), "memo 1");
    EXPECT_EQ(read->childStateLineage, lineage);
    EXPECT_EQ(read->childStateRevision, 2u);
}

TEST_F(ChildStateSyncTest, AProgramWithMoreLatencyReachesTheHostOnceTheTransportStops)
{
    ASSERT_TRUE(loadSynth());
    playBlocks(2, true);
    ASSERT_EQ(processor.getLatencySamples(), 0);

    // "Init" to "Bright" (64 samples) to "Dark" (128), each copied into the render child by a sync.
    command(fixtures::FixtureCommand::nextProgram);
    ASSERT_TRUE(
        runMessageLoopUntil([this] { return engine->getRuntime().getRenderLatencySamples() == 64; }, 5000));
    command(fixtures::FixtureCommand::nextProgram);
    ASSERT_TRUE(
        runMessageLoopUntil([this] { return engine->getRuntime().getRenderLatencySamples() == 128; }, 5000))
        << "changes " << access->changeCount() << ", synced " << access->syncedCount();
    // While the host plays, the change waits: the engine service comes round twice after each block.
    for (int turn = 0; turn < 10; ++turn)
    {
        playBlocks(1, true);
        ASSERT_TRUE(letTimersRun(engineServiceIntervalMs));
    }
    EXPECT_EQ(processor.getLatencySamples(), 0);

    playBlocks(1, false);
    EXPECT_TRUE(runMessageLoopUntil([this] { return processor.getLatencySamples() == 128; }, generousWaitMs));
}

TEST_F(ChildStateSyncTest, ARenderChildPreparedForANewRateTakesTheSavedChildAndAStalePreparationChangesNothing)
{
    ASSERT_TRUE(loadSynth());
    command(fixtures::FixtureCommand::memoWithReport);
    ASSERT_TRUE(waitForSyncedCount(1));
    auto& runtime = engine->getRuntime();
    const auto before = runtime.getRenderPreparationToken();
    const auto epoch = access->renderStateEpoch();

    // A new rate prepares a new render child; the engine binds its locks and takes its state.
    processor.releaseResources();
    playHead.sampleRate = 44100.0;
    processor.prepareToPlay(44100.0, blockSize);
    ASSERT_TRUE(runMessageLoopUntil([&] { return access->renderStateEpoch() > epoch; }, 10000));
    const auto after = runtime.getRenderPreparationToken();
    EXPECT_NE(after, before);
    const auto saved = access->savedChild();
    ASSERT_TRUE(saved.hasValue());
    EXPECT_EQ(saved->renderIdentity, after.renderIdentity);
    EXPECT_EQ(testhost::fixtureMemo(saved->state), "memo 1");
    EXPECT_EQ(processor.getTrackStatusText(0), "Loaded Fixture Synth");

    // The preparation that was superseded arrives late, after what the new one posted: nothing moves.
    ASSERT_TRUE(runPostedMessages());
    const auto settledEpoch = access->renderStateEpoch();
    HostedPluginRuntime::PluginSnapshot stale;
    stale.description = saved->description;
    stale.renderIdentity = before.renderIdentity;
    access->prepareRender(before, stale);
    EXPECT_EQ(access->renderStateEpoch(), settledEpoch);
    EXPECT_EQ(access->savedChild()->renderIdentity, after.renderIdentity);
    EXPECT_EQ(testhost::fixtureMemo(access->savedChild()->state), "memo 1");
}
