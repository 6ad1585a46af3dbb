/*
 * Checks that a track engine's content survives being written to a TRACK element and read back.
 * The tests shape an engine, write it with writeTrackState or a whole processor save, read it with
 * readTrackState and compare the result with the live engine through expectSameContent. Sample
 * tracks, instrument tracks without a child and the place of the content after the routing
 * attributes are covered this way. The last test calls captureTrackState directly, on an engine
 * with a fake hosted child whose state changes just before the capture.
 */
#include "processor/state/elements/EngineTrackStateWriter.h"
#include "engine/track/TrackEngine.h"
#include "processor/frame/PluginProcessor.h"
#include "processor/state/StateContainer.h"
#include "processor/state/StateRoot.h"
#include "processor/state/elements/EngineTrackStateWriter.h"
#include "processor/state/elements/SavedTrackRouting.h"
#include "processor/state/elements/TrackStateElement.h"
#include "support/FakeHostedInstance.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/SampleAssetFixtures.h"
#include "support/SavedProcessorState.h"
#include "support/TrackEngineEditTestAccess.h"
#include "support/TrackEngineSyncTestAccess.h"

#include <gtest/gtest.h>

namespace velkora
{
namespace
{

// The callbacks do nothing. The seed is passed in so that a test has a known value that must come
// back as randomSeed.
std::unique_ptr<TrackEngine> makeEngine(std::uint64_t seed)
{
    return std::make_unique<TrackEngine>([] {}, seed, [](bool, std::uint64_t) {}, [](bool, bool) {});
}

// Builds a mask from zero-based step numbers, so 255 is the last step of the eighth page of 32.
StepMask stepsOf(std::initializer_list<int> steps)
{
    StepMask mask;
    for (const auto step : steps)
        mask.add(step);
    return mask;
}

// A sample track with a sample, enabled steps on several pages, step overrides and every setting moved
// away from its default.
void shapeSampleTrack(TrackEngine& engine, const std::shared_ptr<const SampleAsset>& asset,
                      const juce::CriticalSection& callbackLock)
{
    // An ASSERT that fails in here leaves only this helper, and the calling test carries on with a
    // half-shaped engine. The first failure reported is therefore the one to look at.
    engine.switchToSampleTrack();
    ASSERT_TRUE(engine.setSampleAsset(asset, "snare", "/samples/snare.wav"));
    // With 32 steps to a page these fall on pages 1, 2, 7 and 8. The pages between stay empty,
    // which the test of the written attributes relies on.
    engine.setEnabledStepMask(stepsOf({0, 5, 31, 40, 200, 255}));
    ASSERT_TRUE(engine.setPlaybackMode(2, callbackLock));
    ASSERT_TRUE(engine.setNotePlaybackMode(1));
    ASSERT_TRUE(engine.setStepSpeed(12));
    ASSERT_TRUE(engine.setPatternLength(200));
    ASSERT_TRUE(engine.setTrackNote(48));
    ASSERT_TRUE(engine.setTrackVelocity(90));
    ASSERT_TRUE(engine.setTrackProbability(70));
    ASSERT_TRUE(engine.setTrackStartMillionths(250000));
    ASSERT_TRUE(engine.setTrackFade(StepParameterKind::fadeIn, 1200));
    ASSERT_TRUE(engine.setTrackFade(StepParameterKind::fadeOut, 3400));
    ASSERT_TRUE(engine.setSamplePlaybackMode(2));
    ASSERT_TRUE(engine.setTrackCutHz(0, 150));
    ASSERT_TRUE(engine.setTrackCutHz(1, 9000));
    // Every entry holds 33, so the expected result does not depend on which entries belong to
    // steps 3 and 70.
    TrackStepModel::StepValues velocities{};
    velocities.fill(33);
    ASSERT_TRUE(
        engine.setStepsValues(StepParameterKind::velocity, stepsOf({3, 70}), velocities, callbackLock));
    ASSERT_TRUE(engine.setStepsCutHz(1, stepsOf({9}), 4000));
    ASSERT_TRUE(engine.setStepsStartSync(stepsOf({12}), 3));
}

// Compares against the live engine instead of fixed numbers, so it fits any shaped track. It
// expects no child state, no lineage and revision 0, and so cannot be used for a track that hosts
// a child.
void expectSameContent(TrackEngine& engine, const SavedTrackState& read)
{
    EXPECT_EQ(read.isSampleTrack, engine.isSampleTrack());
    EXPECT_EQ(read.enabledSteps, engine.getEnabledStepMask());
    EXPECT_EQ(static_cast<int>(read.playbackMode), engine.getPlaybackMode());
    EXPECT_EQ(static_cast<int>(read.notePlaybackMode), engine.getNotePlaybackMode());
    EXPECT_EQ(static_cast<int>(read.stepSpeed), engine.getStepSpeed());
    EXPECT_EQ(read.patternLength, engine.getPatternLength());
    EXPECT_EQ(read.randomSeed, engine.getRandomSeed());
    // The snapshot compares the whole step model at once, which is how the track settings and step
    // overrides get checked without a line for each.
    EXPECT_EQ(read.stepModel.makeSnapshot(), engine.copyStepModel().makeSnapshot());
    EXPECT_FALSE(read.childState.hasValue());
    EXPECT_TRUE(read.childStateLineage.isEmpty());
    EXPECT_EQ(read.childStateRevision, 0u);
}

struct EngineTrackStateWriter : ::testing::Test
{
    // Declared first so that it is destroyed last, after the other member and after the engines
    // that the test bodies create.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    juce::CriticalSection callbackLock;
};

TEST_F(EngineTrackStateWriter, ASampleTrackReadsBackToTheEnginesContent)
{
    const auto asset = fixtures::decodedAsset(2, 256, 48000.0, 3);
    ASSERT_NE(asset, nullptr);
    auto engine = makeEngine(0x0123456789abcdefull);
    shapeSampleTrack(*engine, asset, callbackLock);

    juce::XmlElement track("TRACK");
    writeTrackState(*engine, track);
    juce::String message;
    // The message is streamed into the assertion below, so a rejected track reports the reader's
    // own reason.
    const auto read = readTrackState(track, StateRoot::writtenSchemaVersion, &message);
    ASSERT_TRUE(read.has_value()) << message;
    expectSameContent(*engine, *read);
    EXPECT_EQ(read->sampleAssetId, asset->id);
    EXPECT_EQ(read->sampleName, "snare");
    EXPECT_EQ(read->sampleSourcePath, "/samples/snare.wav");
    // Step 40 is bit 8 of the second page, since 40 - 32 = 8, and 2 to the power of 8 is 256. Page
    // 3 would hold steps 64 to 95, of which none is enabled, so its attribute is left out.
    EXPECT_EQ(track.getStringAttribute("enabledStepsPage2"), "256"); // step 40
    EXPECT_FALSE(track.hasAttribute("enabledStepsPage3"));
}

TEST_F(EngineTrackStateWriter, AnInstrumentTrackKeepsItsSettingsAndParameterLocksWithoutAChild)
{
    auto engine = makeEngine(99);
    engine->setEnabledStepMask(stepsOf({1, 2, 3}));
    ASSERT_TRUE(engine->setNotePlaybackMode(2)); // slide is kept on instrument tracks
    ASSERT_TRUE(engine->setTrackLengthSync(10));
    ASSERT_TRUE(engine->setTrackNote(72));
    TrackStepModel::StepValues notes{};
    notes.fill(64);
    ASSERT_TRUE(engine->setStepsValues(StepParameterKind::note, stepsOf({2}), notes, callbackLock));

    auto& locks = TrackEngineEditTestAccess(*engine).locks();
    // Each parameter is given as an id with an index, and the locks below use the same pairs:
    // cutoff with 0 and res with 1.
    ASSERT_TRUE(locks.replaceKnownParameters({{"cutoff", 0, 0.25f}, {"res", 1, 0.5f}}, false, false));
    ASSERT_TRUE(locks.setLock("cutoff", 0, 2, 0.9f));
    ASSERT_TRUE(locks.setLock("res", 1, 3, 0.1f));

    juce::XmlElement track("TRACK");
    writeTrackState(*engine, track);
    juce::String message;
    const auto read = readTrackState(track, StateRoot::writtenSchemaVersion, &message);
    ASSERT_TRUE(read.has_value()) << message;
    expectSameContent(*engine, *read);
    EXPECT_EQ(static_cast<int>(read->notePlaybackMode), 2);
    EXPECT_FALSE(track.hasAttribute("sampleAsset"));
    ASSERT_NE(read->parameterLocks, nullptr);
    // The false makes the order of attributes count too, so the locks must come back exactly as
    // the engine writes them.
    EXPECT_TRUE(read->parameterLocks->isEquivalentTo(locks.createXml().get(), false));
    // Two empty elements would also be equivalent; this makes sure that there were locks to
    // compare.
    EXPECT_GT(read->parameterLocks->getNumChildElements(), 0);
}

TEST_F(EngineTrackStateWriter, TheStateDocumentCarriesEveryTracksContentAfterItsRouting)
{
    PluginProcessor processor;
    const auto asset = fixtures::decodedAsset(1, 128, 48000.0, 5);
    ASSERT_NE(asset, nullptr);
    // The reference points into the processor, which has to outlive every use of it, including the
    // comparison at the end.
    auto& engine = *processor.getTrackRuntime(0)->engine;
    shapeSampleTrack(engine, asset, callbackLock);

    const auto parsed = fixtures::readSavedState(processor);
    ASSERT_TRUE(parsed.has_value());
    // This is the first TRACK in the document, matching runtime 0, whose engine was shaped above.
    const auto* track = parsed->root->getChildByName("TRACK");
    ASSERT_NE(track, nullptr);

    // The routing attributes come first, then the engine's content.
    const char* routing[] = {
        "index", "muted", "soloed", "audioOutput", "midiInputChannel", "volumeMilliDecibels", "pan"};
    // Stops the test before the loop and the check after it read attributes 0 to 7 of a shorter
    // list.
    ASSERT_GT(track->getNumAttributes(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(track->getAttributeName(i), juce::String(routing[i]));
    EXPECT_EQ(track->getAttributeName(7), "enabledSteps");

    juce::String message;
    const auto read = readTrackState(*track, StateRoot::writtenSchemaVersion, &message);
    ASSERT_TRUE(read.has_value()) << message;
    expectSameContent(engine, *read);
    EXPECT_EQ(read->sampleAssetId, asset->id);
}

} // namespace
} // namespace velkora

namespace velkora
{
namespace
{

// A track whose child changed just before the save: the save does not wait for the debounce, and the
// child's current values are the baselines it writes.
TEST(EngineTrackStateWriterChild, TheChildsLatestStateAndValuesAreWrittenWithoutWaiting)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    // Declared before the engine because the callback writes to it by reference. It keeps the
    // highest count reported, whatever order the reports come in.
    std::uint64_t reported = 0;
    auto engine = std::make_unique<TrackEngine>(
        [] {}, 0x77, [&](bool, std::uint64_t count) { reported = std::max(reported, count); },
        [](bool, bool) {});
    engine->prepareToPlay(48000.0, 256, 2);
    FakeHostedInstance::Options options;
    options.programs = {"Init", "Dark"};
    ASSERT_TRUE(HostedPluginRuntimeTestAccess::installFakes(engine->getRuntime(), options));
    TrackEngineSyncTestAccess access(*engine);
    access.startLineage();
    ASSERT_TRUE(engine->refreshKnownParameterValues());
    // The lock of 1.0 differs from the 0.25 set later, so a baseline that took the lock's value by
    // mistake would be noticed.
    ASSERT_TRUE(access.locks().setLock("level", 0, 3, 1.0f));

    auto authoring = HostedPluginRuntimeTestAccess::authoringInstance(engine->getRuntime());
    // A cast to a reference throws if the instance is of another type, so the test cannot go on
    // with the wrong object.
    auto& fake = dynamic_cast<FakeHostedInstance&>(*authoring);
    fake.reportProgramChange(1);
    // A value the capture path never heard of.
    fake.parameterAt(0)->setValue(0.25f);

    const auto content = captureTrackState(*engine);
    EXPECT_EQ(reported, 1u);
    ASSERT_TRUE(content.childState.hasValue());
    juce::MemoryBlock current;
    // Read from the child after the capture, so the comparison is with its state as it stands now
    // and not with an earlier one.
    authoring->getStateInformation(current);
    EXPECT_EQ(content.childState->state, current);
    EXPECT_EQ(content.childStateRevision, 2u);
    ASSERT_NE(content.parameterLocks, nullptr);
    const auto* level = content.parameterLocks->getChildByAttribute("id", "level");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->getStringAttribute("baseline"), "0.25");
    engine.reset();
}

} // namespace
} // namespace velkora
