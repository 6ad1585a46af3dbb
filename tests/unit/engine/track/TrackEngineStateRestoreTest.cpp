#include "support/TrackEngineRestoreTestAccess.h"
#include "support/MessageLoop.h"
#include "support/ScopedHostingClock.h"
#include "support/TrackRenderTestAccess.h"
#include <hosting/quarantine/QuarantineDirectory.h>
#include <engine/track/TrackEngine.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace velkora
{


namespace
{
SavedTrackState makeInstrumentState()
{
    SavedTrackState state;
    state.enabledSteps.add(0);
    state.enabledSteps.add(5);
    state.enabledSteps.add(199);
    state.playbackMode = PlaybackMode::random;
    state.notePlaybackMode = NotePlaybackMode::tie;
    state.stepSpeed = StepSpeed::n1_8;
    state.patternLength = 200;
    state.randomSeed = 0x5eed;
    state.stepModel.setTrackNote(48);
    state.stepModel.setStepVelocity(5, 33);
    state.parameterLocks = juce::parseXML("<PARAMETER_LOCKS><PARAMETER id=\"cutoff\" baseline=\"0.5\">"
                                          "<LOCK step=\"4\" value=\"0.25\"/></PARAMETER></PARAMETER_LOCKS>");
    return state;
}

SavedTrackState makeSampleState()
{
    SavedTrackState state;
    state.isSampleTrack = true;
    state.enabledSteps.add(3);
    state.playbackMode = PlaybackMode::reverse;
    state.stepSpeed = StepSpeed::n1_32;
    state.patternLength = 12;
    state.randomSeed = 77;
    state.stepModel.setTrackSamplePlaybackMode(SamplePlaybackMode::oneShot);
    state.stepModel.setStepNote(3, 72);
    auto asset = std::make_shared<SampleAsset>();
    asset->id = "asset-1";
    asset->name = "kick";
    asset->sampleRate = 44100.0;
    asset->audio.setSize(1, 64);
    asset->audio.clear();
    state.sampleAsset = asset;
    state.sampleName = "Kick";
    state.sampleSourcePath = "/samples/kick.wav";
    return state;
}
} // namespace

class TrackEngineStateRestoreTest : public ::testing::Test
{
protected:
    std::unique_ptr<TrackEngine> makeEngine()
    {
        return std::make_unique<TrackEngine>([this] { ++latencyCalls; }, 0x1234, [](bool, std::uint64_t) {},
                                             [](bool, bool) {});
    }

    static void expectContent(TrackEngine& engine, const SavedTrackState& state)
    {
        EXPECT_EQ(engine.isSampleTrack(), state.isSampleTrack);
        EXPECT_EQ(engine.getEnabledStepMask(), state.enabledSteps);
        EXPECT_EQ(engine.getPlaybackMode(), static_cast<std::uint8_t>(state.playbackMode));
        EXPECT_EQ(engine.getNotePlaybackMode(), static_cast<std::uint8_t>(state.notePlaybackMode));
        EXPECT_EQ(engine.getStepSpeed(), static_cast<std::uint8_t>(state.stepSpeed));
        EXPECT_EQ(engine.getPatternLength(), state.patternLength);
        EXPECT_EQ(engine.getRandomSeed(), state.randomSeed);
        EXPECT_TRUE(engine.copyStepModel() == state.stepModel);

        TrackEngineRestoreTestAccess access(engine);
        EXPECT_TRUE(access.currentPattern() == access.expectedPattern(state));
        EXPECT_FALSE(access.busy());
        EXPECT_FALSE(access.restoring());
        EXPECT_FALSE(access.holdsOperationLock());
        EXPECT_EQ(engine.getStatusText(), "No child instrument loaded");

        if (state.isSampleTrack)
        {
            EXPECT_EQ(engine.getSampleName(), state.sampleName);
            EXPECT_EQ(engine.getSampleSourcePath(), state.sampleSourcePath);
        }
        else
        {
            const auto locks = access.locksXml();
            ASSERT_NE(locks, nullptr);
            EXPECT_TRUE(locks->isEquivalentTo(state.parameterLocks.get(), false));
            EXPECT_TRUE(engine.getParameterLockedStepMask().contains(4));
        }
    }

    juce::ScopedJuceInitialiser_GUI juce;
    int latencyCalls = 0;
};

TEST_F(TrackEngineStateRestoreTest, AFreshEngineTakesASampleOrInstrumentStateWithoutAChild)
{
    for (const bool sample : {false, true})
    {
        SCOPED_TRACE(sample ? "sample track" : "instrument track");
        const auto state = sample ? makeSampleState() : makeInstrumentState();
        auto engine = makeEngine();
        latencyCalls = 0;

        engine->restoreChildFromState(state);

        expectContent(*engine, state);
        EXPECT_GE(latencyCalls, 1);
        EXPECT_EQ(engine->getDisplayStep(), -1);
    }
}

// A saved child whose bundle is not on this machine: the load fails with the runtime's words, and the
// saved child with its identity and the locks stay for the next save.
TEST_F(TrackEngineStateRestoreTest, ASavedChildThatCannotBeLoadedIsKeptForTheNextSave)
{
    auto state = makeInstrumentState();
    juce::PluginDescription description;
    description.name = "Synth";
    description.pluginFormatName = "VST3";
    description.fileOrIdentifier = "/plugins/Synth.vst3";
    description.isInstrument = true;
    juce::MemoryBlock childState("abc", 3);
    state.childState = SavedChildState(description, childState);
    state.childStateLineage = "lineage";
    state.childStateRevision = 3;

    auto engine = makeEngine();
    TrackEngineRestoreTestAccess access(*engine);
    engine->restoreChildFromState(state);
    EXPECT_EQ(engine->getStatusText(), "Restoring Synth...");
    EXPECT_TRUE(access.busy());
    EXPECT_TRUE(access.restorePending());

    ASSERT_TRUE(runMessageLoopUntil([&] { return !access.busy(); }, 10000));
    EXPECT_TRUE(engine->getStatusText().startsWith("Load failed: ")) << engine->getStatusText();
    EXPECT_FALSE(engine->getRuntime().hasLoadedChild());
    EXPECT_FALSE(access.restorePending());
    const auto kept = access.savedChild();
    ASSERT_TRUE(kept.hasValue());
    EXPECT_EQ(kept->description.fileOrIdentifier, "/plugins/Synth.vst3");
    EXPECT_EQ(kept->state, childState);
    EXPECT_EQ(access.lineage(), "lineage");
    EXPECT_EQ(access.revision(), 3u);
    EXPECT_TRUE(access.locksXml()->isEquivalentTo(state.parameterLocks.get(), false));
    // The failed load leaves no marker behind.
    EXPECT_TRUE(findQuarantineMarkerFiles("/plugins/Synth.vst3").isEmpty());

    // Without a loaded child this state cannot be taken in place.
    EXPECT_FALSE(engine->canApplySavedTrackState(state));
    EXPECT_FALSE(engine->beginStateRestore(state));
    EXPECT_FALSE(access.busy());
}

// A relative path would resolve against the host's working folder, here one that holds a bundle-shaped
// folder of that name: the restore does not look there and fails with the path, keeping the saved child.
TEST_F(TrackEngineStateRestoreTest, ASavedChildUnderARelativePathIsNotLoadedAndIsKept)
{
    const auto folder = juce::File::createTempFile("relative-bundles");
    folder.getChildFile("Synth.vst3").getChildFile("Contents").getChildFile("x86_64-linux").createDirectory();
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE(folder.setAsCurrentWorkingDirectory());
    const juce::ScopeGuard tidy{[&]
                                {
                                    previous.setAsCurrentWorkingDirectory();
                                    folder.deleteRecursively();
                                }};

    auto state = makeInstrumentState();
    juce::PluginDescription description;
    description.name = "Synth";
    description.pluginFormatName = "VST3";
    description.fileOrIdentifier = "Synth.vst3";
    description.isInstrument = true;
    state.childState = SavedChildState(description, juce::MemoryBlock("abc", 3));

    auto engine = makeEngine();
    TrackEngineRestoreTestAccess access(*engine);
    engine->restoreChildFromState(state);
    ASSERT_TRUE(runMessageLoopUntil([&] { return !access.busy(); }, 10000));
    EXPECT_EQ(engine->getStatusText(), "Load failed: The saved plug-in path is not absolute: Synth.vst3");
    EXPECT_FALSE(engine->getRuntime().hasLoadedChild());
    const auto kept = access.savedChild();
    ASSERT_TRUE(kept.hasValue());
    EXPECT_EQ(kept->description.fileOrIdentifier, "Synth.vst3");
    EXPECT_EQ(kept->state, juce::MemoryBlock("abc", 3));
    EXPECT_TRUE(findQuarantineMarkerFiles("Synth.vst3").isEmpty());
}

TEST_F(TrackEngineStateRestoreTest, AKeptEngineTakesAStateInPlaceAndReleasesEverythingItHeld)
{
    for (const bool sample : {false, true})
    {
        SCOPED_TRACE(sample ? "sample track" : "instrument track");
        auto engine = makeEngine();
        if (sample)
            engine->switchToSampleTrack();
        engine->setStepEnabled(9, true);
        engine->setPatternLength(7);
        engine->setTrackVelocity(90);

        TrackEngineRestoreTestAccess access(*engine);
        access.setChildStateChangeCount(41);
        const auto state = sample ? makeSampleState() : makeInstrumentState();

        ASSERT_TRUE(engine->canApplySavedTrackState(state));
        ASSERT_TRUE(engine->beginStateRestore(state));
        EXPECT_TRUE(access.busy());
        EXPECT_TRUE(access.holdsOperationLock());
        EXPECT_EQ(engine->getRestoreStartChangeCount(), 41u);

        ASSERT_TRUE(engine->restoreTrackStateInPlace(state));

        expectContent(*engine, state);
        EXPECT_EQ(engine->getRestoreStartChangeCount(), 0u);
        EXPECT_EQ(engine->getChildStateChangeCount(), 41u);
        // The reader's endStateRestore after a finished restore does nothing more.
        engine->endStateRestore();
        EXPECT_FALSE(access.busy());
        // The engine takes the next state again.
        EXPECT_TRUE(engine->canApplySavedTrackState(state));
    }
}

TEST_F(TrackEngineStateRestoreTest, ASampleStateTakenInPlaceDiscardsTheRecordersTimingHistory)
{
    // A sample track's output is heard 1000 samples late, so a live note is placed by the timing of
    // what was rendered then. After a state is taken in place, that timing belongs to the old pattern.
    for (const bool restored : {false, true})
    {
        SCOPED_TRACE(restored ? "restored" : "kept");
        auto engine = makeEngine();
        engine->switchToSampleTrack();
        ASSERT_TRUE(engine->setSampleAsset(TrackRenderTestAccess::makePlateauAsset(), "plateau", {}));
        engine->prepareToPlay(TrackRenderTestAccess::sampleRate, 512, 2);
        engine->setRecordArmed(RecordMode::live);
        engine->setOutputDelaySamples(1000);
        TransportDriver driver(*engine, 512);
        driver.run(4 * 512, {512});

        if (restored)
        {
            const auto state = makeSampleState();
            ASSERT_TRUE(engine->beginStateRestore(state));
            ASSERT_TRUE(engine->restoreTrackStateInPlace(state));
        }
        driver.midi.addEvent(juce::MidiMessage::noteOn(1, 60, std::uint8_t{100}), 0);
        driver.renderBlock(512);

        std::array<RecordedInputRecord, 8> records{};
        EXPECT_EQ(engine->readRecordedEvents(records.data(), static_cast<int>(records.size())),
                  restored ? 0 : 1);
    }
}

TEST_F(TrackEngineStateRestoreTest, RefusedRestoresChangeNothing)
{
    auto engine = makeEngine();
    engine->setStepEnabled(9, true);
    engine->setPatternLength(7);
    TrackEngineRestoreTestAccess access(*engine);
    const auto before = access.currentPattern();
    const auto state = makeInstrumentState();

    const auto expectUnchanged = [&]
    {
        EXPECT_FALSE(engine->isSampleTrack());
        EXPECT_EQ(engine->getPatternLength(), 7);
        EXPECT_TRUE(engine->isStepEnabled(9));
        EXPECT_FALSE(engine->isStepEnabled(199));
        EXPECT_TRUE(access.currentPattern() == before);
        EXPECT_FALSE(access.restoring());
        EXPECT_FALSE(access.holdsOperationLock());
    };

    // Another child operation holds the busy flag: on the message thread nothing waits for it.
    access.setBusy(true);
    EXPECT_FALSE(engine->canApplySavedTrackState(state));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(engine->beginStateRestore(state));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    engine->restoreChildFromState(state);
    EXPECT_EQ(engine->getStatusText(), "Another child plug-in operation is still in progress.");
    // Nobody's restore is open, so ending one must not drop the flag the other operation holds.
    engine->endStateRestore();
    EXPECT_TRUE(access.busy());
    expectUnchanged();
    access.setBusy(false);

    // A step-parameter edit is running.
    access.setLockEditInProgress(true);
    EXPECT_FALSE(engine->canApplySavedTrackState(state));
    EXPECT_FALSE(engine->beginStateRestore(state));
    EXPECT_FALSE(access.busy());
    expectUnchanged();
    access.setLockEditInProgress(false);

    // The kind differs; and no restore was begun.
    EXPECT_FALSE(engine->canApplySavedTrackState(makeSampleState()));
    EXPECT_FALSE(engine->beginStateRestore(makeSampleState()));
    EXPECT_FALSE(engine->restoreTrackStateInPlace(state));
    EXPECT_FALSE(access.busy());
    expectUnchanged();
}

TEST_F(TrackEngineStateRestoreTest, EndingABegunRestoreReleasesItAndRefusesTheInPlaceStep)
{
    auto engine = makeEngine();
    TrackEngineRestoreTestAccess access(*engine);
    const auto state = makeInstrumentState();

    ASSERT_TRUE(engine->beginStateRestore(state));
    engine->endStateRestore();
    EXPECT_FALSE(access.busy());
    EXPECT_FALSE(access.holdsOperationLock());
    EXPECT_FALSE(engine->restoreTrackStateInPlace(state));
    EXPECT_FALSE(engine->isStepEnabled(199));
    engine->endStateRestore();

    // The mutex was given back, so the next restore can begin and finish.
    ASSERT_TRUE(engine->beginStateRestore(state));
    EXPECT_TRUE(engine->restoreTrackStateInPlace(state));
    expectContent(*engine, state);
}

TEST_F(TrackEngineStateRestoreTest, OffTheMessageThreadBeginWaitsBoundedlyForTheBusyFlag)
{
    auto engine = makeEngine();
    TrackEngineRestoreTestAccess access(*engine);
    const auto state = makeInstrumentState();

    // The wait reads the hosting clock: held still, it cannot run out however slow the machine.
    ScopedHostingClock clock;

    // The flag comes free within the wait (the pause only lets the other thread start waiting first):
    // the restore begins.
    access.setBusy(true);
    auto begun = std::async(std::launch::async, [&] { return engine->beginStateRestore(state); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    access.setBusy(false);
    ASSERT_TRUE(begun.get());
    engine->endStateRestore();
    EXPECT_FALSE(access.busy());

    // The flag stays taken: the wait gives up once half a second has passed, not before, leaving the flag
    // to its owner. The clock moves on 10 ms at a time until the other thread has given up.
    access.setBusy(true);
    auto refused = std::async(std::launch::async, [&] { return engine->beginStateRestore(state); });
    double advanced = 0.0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (refused.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline)
    {
        clock.advance(10.0);
        advanced += 10.0;
    }
    ASSERT_EQ(refused.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_FALSE(refused.get());
    EXPECT_GE(advanced, 500.0);
    EXPECT_TRUE(access.busy());
    EXPECT_FALSE(access.restoring());
    access.setBusy(false);
}

// A load stage running on the message thread holds the runtime's fence; a host thread waits for it only
// within the bound and then refuses, so the reader rebuilds the track instead of hanging on a stage that
// may itself wait for that host thread.
TEST_F(TrackEngineStateRestoreTest, OffTheMessageThreadBeginWaitsBoundedlyForARunningLoadStage)
{
    for (const int stageMs : {200, 1600})
    {
        SCOPED_TRACE(stageMs);
        auto engine = makeEngine();
        TrackEngineRestoreTestAccess access(*engine);
        const auto state = makeInstrumentState();

        std::atomic<bool> stageRunning{false};
        engine->getRuntime().postLifetimeFencedStage(
            [&stageRunning, stageMs](HostedPluginRuntime&)
            {
                stageRunning = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(stageMs));
            });
        auto begun = std::async(std::launch::async,
                                [&]
                                {
                                    while (!stageRunning)
                                        std::this_thread::yield();
                                    const auto start = std::chrono::steady_clock::now();
                                    const bool result = engine->beginStateRestore(state);
                                    const auto waited = std::chrono::steady_clock::now() - start;
                                    if (result)
                                        engine->restoreTrackStateInPlace(state);
                                    return std::make_pair(result, waited);
                                });
        while (begun.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);

        const auto [result, waited] = begun.get();
        if (stageMs < 1000)
        {
            EXPECT_TRUE(result);
            EXPECT_TRUE(engine->isStepEnabled(199));
        }
        else
        {
            EXPECT_FALSE(result);
            EXPECT_GE(waited, std::chrono::milliseconds(900));
            EXPECT_LT(waited, std::chrono::milliseconds(1500));
            EXPECT_FALSE(engine->isStepEnabled(199));
        }
        EXPECT_FALSE(access.busy());
        EXPECT_FALSE(access.restoring());
        EXPECT_FALSE(access.holdsOperationLock());
    }
}

// A restore whose sample cannot be installed (the audio thread still reads both spare slots) does not
// report success: the engine keeps its sample, and the reader rebuilds the track on a fresh engine.
TEST_F(TrackEngineStateRestoreTest, ARestoreWhoseSampleCannotBeInstalledFailsAndKeepsTheSample)
{
    auto engine = makeEngine();
    TrackEngineRestoreTestAccess access(*engine);
    auto state = makeSampleState();
    engine->restoreChildFromState(state);

    const auto assetNamed = [](const char* id)
    {
        auto asset = std::make_shared<SampleAsset>();
        asset->id = id;
        asset->sampleRate = 44100.0;
        asset->audio.setSize(1, 16);
        asset->audio.clear();
        return asset;
    };
    // Readers hold the two slots beside the current one.
    const auto firstReader = access.pinSample();
    ASSERT_TRUE(engine->setSampleAsset(assetNamed("b"), "b", {}));
    const auto secondReader = access.pinSample();
    ASSERT_TRUE(engine->setSampleAsset(assetNamed("c"), "c", {}));
    const auto held = engine->reclaimRetiredSampleAssets();

    auto next = makeSampleState();
    next.sampleAsset = assetNamed("d");
    next.sampleName = "d";
    next.randomSeed = 4242;
    ASSERT_TRUE(engine->beginStateRestore(next));
    EXPECT_FALSE(engine->restoreTrackStateInPlace(next));
    EXPECT_EQ(engine->reclaimRetiredSampleAssets(), held);
    EXPECT_EQ(engine->getSampleName(), "c");
    EXPECT_NE(engine->getRandomSeed(), 4242u);
    EXPECT_FALSE(access.busy());
    EXPECT_FALSE(access.holdsOperationLock());
}

} // namespace velkora
