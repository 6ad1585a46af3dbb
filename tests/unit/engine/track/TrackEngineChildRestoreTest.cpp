/*
 * Checks how a track engine takes back, keeps, refuses, retries or drops its saved child
 * instrument. Helpers build a saved state, which goes in through restoreChildFromState, whose load
 * finishes later on the message loop, or through beginStateRestore followed by
 * restoreTrackStateInPlace, which has its result when it returns. The fixture supplies a bare
 * engine or one with fake render and authoring instances already installed, and keeps their call
 * counters and saved state for comparison. The test thread is the message thread, so posted work
 * runs only while a test runs the loop, and the states in between can be checked reliably.
 */
#include "support/FakeHostedInstance.h"
#include "support/FreshQuarantinePerTest.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"
#include "support/MessageLoopConditions.h"
#include "support/ScopedFakeFormat.h"
#include "support/ScopedHostingClock.h"
#include "support/TrackEngineEditTestAccess.h"
#include "support/TrackEngineRestoreTestAccess.h"
#include "support/TrackRenderTestAccess.h"
#include <engine/track/TrackEngine.h>
#include <hosting/quarantine/QuarantineDirectory.h>
#include <hosting/quarantine/QuarantineMarker.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace velkora
{

namespace
{
// Serves both as the plug-in's identity in the description and as the key of the quarantine
// markers. The two must stay equal, or a restore would not connect the stale marker with the saved
// child.
const char* const synthPath = "/plugins/Gone Synth.vst3";

// Describes an instrument that the tests never load: each use either stops at a quarantine marker
// or keeps the description only as saved data.
juce::PluginDescription goneSynth()
{
    juce::PluginDescription description;
    description.name = "Gone Synth";
    description.pluginFormatName = "VST3";
    description.fileOrIdentifier = synthPath;
    description.isInstrument = true;
    return description;
}

// Builds an instrument state with steps 0 and 8 on in a pattern of 16. Tests read step 8
// afterwards to tell whether the track's settings were applied, whatever happened to the child.
// The lock element is present but empty, so a restore from it carries no locks.
SavedTrackState stateWithChild(const juce::PluginDescription& description,
                               const juce::MemoryBlock& childState, const juce::String& lineage,
                               std::uint64_t revision)
{
    SavedTrackState state;
    state.enabledSteps.add(0);
    state.enabledSteps.add(8);
    state.patternLength = 16;
    state.childState = SavedChildState(description, childState);
    state.childStateLineage = lineage;
    state.childStateRevision = revision;
    state.parameterLocks = juce::parseXML("<PARAMETER_LOCKS/>");
    return state;
}

// The first MIDI message of each instrument block the engine hands to its child.
std::atomic<int> firstMessageController{-1};
// Stands in for the child's renderer and keeps only the kind of the block's first message: -1 for
// no MIDI at all, 0 for a message that is not a controller, otherwise the controller number. A
// block opening with a note on gives 0, and one opening with MIDI's all-notes-off controller gives
// 123.
bool recordFirstMessage(HostedPluginRuntime&, juce::AudioBuffer<float>& output, juce::MidiBuffer& childMidi,
                        void*, HostedPluginRuntime::RenderChildCallback)
{
    output.clear();
    // Reset in each block, so a block without MIDI does not show the previous block's value.
    firstMessageController = -1;
    for (const auto metadata : childMidi)
    {
        const auto message = metadata.getMessage();
        firstMessageController = message.isController() ? message.getControllerNumber() : 0;
        break;
    }
    return true;
}
} // namespace

class TrackEngineChildRestoreTest : public ::testing::Test
{
protected:
    // The callbacks capture the fixture and write its counters, so the engine must not outlive it;
    // the tests hold their engines as locals for that reason.
    std::unique_ptr<TrackEngine> makeEngine()
    {
        return std::make_unique<TrackEngine>([this] { ++latencyCalls; }, 0x1234,
                                             [this](bool continuous, std::uint64_t count)
                                             {
                                                 ++childStateReports;
                                                 lastReport = {continuous, count};
                                             },
                                             [](bool, bool) {});
    }

    // An engine with two fakes installed as a finished load leaves them, and the saved child, lineage and
    // revision of their state.
    std::unique_ptr<TrackEngine> makeLoadedEngine(const char* locks = "<PARAMETER_LOCKS/>")
    {
        // The order matters: the locks go in while the engine has no child, and only then are the
        // fakes installed and their state recorded as the saved child. The state used for the
        // locks enables no steps, so step 8 is off in the finished engine and a later restore that
        // turns it on can be seen.
        auto engine = makeEngine();
        {
            // The locks come with a state taken while no child was loaded.
            SavedTrackState withLocks;
            withLocks.parameterLocks = juce::parseXML(locks);
            EXPECT_TRUE(engine->beginStateRestore(withLocks));
            EXPECT_TRUE(engine->restoreTrackStateInPlace(withLocks));
        }
        engine->prepareToPlay(44100.0, 512, 2);
        auto render = std::make_unique<FakeHostedInstance>(options);
        auto authoring = std::make_unique<FakeHostedInstance>(options);
        // Taken before the instances are moved into the runtime. The shared pointers let a test go
        // on counting calls on objects it no longer owns.
        renderCounters = render->counters();
        authoringCounters = authoring->counters();
        auto& runtime = engine->getRuntime();
        EXPECT_TRUE(HostedPluginRuntimeTestAccess::installLoaded(runtime, std::move(render),
                                                                 std::move(authoring),
                                                                 FakeHostedInstance::describe(options))
                        .success);
        // Installing alone leaves the render side's preparation open; it is completed here by hand
        // with the runtime's current token, since no real load does it.
        runtime.completeRenderPreparation(runtime.getRenderPreparationToken());
        savedState = runtime.captureAuthoringState();
        // Lineage-a at revision 4 is the baseline for the in-place tests: a state with the same
        // pair leaves the child alone, while revision 5 makes the engine set the child's state
        // again.
        TrackEngineRestoreTestAccess(*engine).setSavedChild(
            SavedChildState(FakeHostedInstance::describe(options), savedState), "lineage-a", 4);
        return engine;
    }

    // The state the engine would write now.
    SavedTrackState currentState(TrackEngine& engine)
    {
        // Child, lineage and revision match what makeLoadedEngine recorded, and the locks are read
        // from the engine. The steps are the helper's 0 and 8, not the engine's own, so restoring
        // this state has a visible effect even when the child is left alone.
        auto state = stateWithChild(FakeHostedInstance::describe(options), savedState, "lineage-a", 4);
        state.parameterLocks = TrackEngineRestoreTestAccess(engine).locksXml();
        return state;
    }

    // Declared first among the members so that it is destroyed last, after the other fixture
    // members. It makes the thread running the test JUCE's message thread.
    juce::ScopedJuceInitialiser_GUI juce;
    // Used both to create the fakes and to describe them, so that a saved description matches the
    // installed child. A test that changes it must do so before building its engine.
    FakeHostedInstance::Options options;
    std::shared_ptr<FakeHostedInstance::Counters> renderCounters;
    std::shared_ptr<FakeHostedInstance::Counters> authoringCounters;
    juce::MemoryBlock savedState;
    int latencyCalls = 0;
    int childStateReports = 0;
    // Starts at a value that the unload test does not expect, so the pair {false, 0} can only come
    // from a real report.
    std::pair<bool, std::uint64_t> lastReport{true, 99};
};

TEST_F(TrackEngineChildRestoreTest, ASavedChildWhoseLastLoadCrashedWaitsForTheUsersRetry)
{
    // An interrupted scan, instantiate or restore still offers a retry. An interrupted retry does
    // not, so a plug-in that crashes on each load is attempted again only once before the user is
    // told to choose another.
    const struct
    {
        const char* stage;
        const char* status;
        bool retry;
    } cases[] = {
        {"scan", "Last load of Gone Synth was interrupted - click the name to retry", true},
        {"instantiate", "Last load of Gone Synth was interrupted - click the name to retry", true},
        {"restore", "Last load of Gone Synth was interrupted - click the name to retry", true},
        {"retry", "Retrying Gone Synth was interrupted too - click the name to choose an instrument", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stage);
        // Each case starts with an empty quarantine directory, so the single marker counted below
        // is the one left for this case.
        getQuarantineDirectory().deleteRecursively();
        leaveStaleQuarantineMarker(synthPath, c.stage);
        const juce::MemoryBlock childState("sound", 5);
        auto engine = makeEngine();
        TrackEngineRestoreTestAccess access(*engine);
        // A count other than zero shows that the restore marks the current count as synced: 7 goes
        // in and syncedChangeCount must read 7 afterwards.
        access.setChildStateChangeCount(7);

        // Called on the message thread, so the quarantine check is done before this returns and
        // the results can be read without running the loop.
        engine->restoreChildFromState(stateWithChild(goneSynth(), childState, "lineage-b", 9));

        EXPECT_EQ(engine->getStatusText(), c.status);
        EXPECT_EQ(engine->canRetryInterruptedLoad(), c.retry);
        EXPECT_FALSE(access.busy());
        EXPECT_FALSE(engine->getRuntime().hasLoadedChild());
        // Nothing was started: no marker of this process joined the stale one.
        EXPECT_EQ(findQuarantineMarkerFiles(synthPath).size(), 1);
        // The saved child stays, to be written back unchanged; no sync is owed for a child not loaded.
        const auto kept = access.savedChild();
        // The dereferences below need a value, so a missing child ends the test here instead of
        // reading an empty optional.
        ASSERT_TRUE(kept.hasValue());
        EXPECT_EQ(kept->state, childState);
        EXPECT_EQ(access.lineage(), "lineage-b");
        EXPECT_EQ(access.revision(), 9u);
        EXPECT_EQ(access.syncedChangeCount(), 7u);
    }
}

TEST_F(TrackEngineChildRestoreTest,
       OffTheMessageThreadTheQuarantineCheckWaitsForTheMessageThreadWithTheFlagHeld)
{
    leaveStaleQuarantineMarker(synthPath, "restore");
    auto engine = makeEngine();
    TrackEngineRestoreTestAccess access(*engine);

    std::thread host([&] { engine->restoreChildFromState(stateWithChild(goneSynth(), {}, "l", 1)); });
    // Joining does not run the message loop, so the posted check cannot have run yet. That makes
    // the busy flag and the unchanged status below certain rather than a matter of timing.
    host.join();
    // The host's thread applied the settings; the check is posted to the message thread.
    EXPECT_TRUE(access.busy());
    // Step 8 is already on although the child's fate is undecided: the settings do not wait for
    // the message thread.
    EXPECT_TRUE(engine->isStepEnabled(8));
    EXPECT_EQ(engine->getStatusText(), "No child instrument loaded");

    ASSERT_TRUE(runMessageLoopUntil([&] { return !access.busy(); }, 5000));
    EXPECT_EQ(engine->getStatusText(), "Last load of Gone Synth was interrupted - click the name to retry");
    EXPECT_TRUE(engine->canRetryInterruptedLoad());
}

TEST_F(TrackEngineChildRestoreTest, ARestoreSupersededBeforeItsPostedCheckRanOnlyGivesTheFlagBack)
{
    leaveStaleQuarantineMarker(synthPath, "restore");
    auto engine = makeEngine();
    TrackEngineRestoreTestAccess access(*engine);

    std::thread host([&] { engine->restoreChildFromState(stateWithChild(goneSynth(), {}, "l", 1)); });
    host.join();
    // Comes after the check was posted and before the loop runs it. When the check does run it
    // finds itself superseded, so it must neither set the interrupted status nor offer a retry,
    // yet still clear the busy flag, or every later operation would be refused.
    engine->getRuntime().cancelPendingLoad();

    ASSERT_TRUE(runMessageLoopUntil([&] { return !access.busy(); }, 5000));
    EXPECT_EQ(engine->getStatusText(), "No child instrument loaded");
    EXPECT_FALSE(engine->canRetryInterruptedLoad());
}

TEST_F(TrackEngineChildRestoreTest, ARetryIsRefusedWhileBusyAndWithoutASavedChild)
{
    auto engine = makeEngine();
    TrackEngineRestoreTestAccess access(*engine);

    // Another operation holds the flag: the retry touches nothing, the other's flag included.
    leaveStaleQuarantineMarker(synthPath, "restore");
    // Leaves the engine in the state in which a retry would be accepted, so the refusal below can
    // only come from the busy flag.
    engine->restoreChildFromState(stateWithChild(goneSynth(), {}, "l", 1));
    ASSERT_TRUE(engine->canRetryInterruptedLoad());
    const auto status = engine->getStatusText();
    access.setBusy(true);
    engine->retryInterruptedLoad();
    EXPECT_TRUE(access.busy());
    EXPECT_EQ(engine->getStatusText(), status);
    // An accepted retry would have replaced the stale marker with one of its own; the status and
    // the still-held flag confirm that nothing started.
    EXPECT_EQ(findQuarantineMarkerFiles(synthPath).size(), 1);
    access.setBusy(false);

    // No saved child: the retry gives back the flag it took and nothing else happens.
    auto empty = makeEngine();
    TrackEngineRestoreTestAccess emptyAccess(*empty);
    // Permission alone is not enough: canRetryInterruptedLoad stays false because there is no
    // saved child to load.
    emptyAccess.setRetryAllowed(true);
    EXPECT_FALSE(empty->canRetryInterruptedLoad());
    empty->retryInterruptedLoad();
    EXPECT_FALSE(emptyAccess.busy());
    EXPECT_EQ(empty->getStatusText(), "No child instrument loaded");
}

TEST_F(TrackEngineChildRestoreTest, AnUnloadDropsTheChildItsSavedStateAndItsLocks)
{
    auto engine = makeLoadedEngine("<PARAMETER_LOCKS><PARAMETER id=\"level\" baseline=\"0.5\">"
                                   "<LOCK step=\"3\" value=\"0.25\"/></PARAMETER></PARAMETER_LOCKS>");
    TrackEngineRestoreTestAccess access(*engine);
    // Confirms that the lock at step 3 was really there, so the empty mask after the unload means
    // it was removed.
    ASSERT_TRUE(engine->getParameterLockedStepMask().contains(3));
    // Setting up the engine may already have called back; from here on the counts belong to the
    // unload alone.
    latencyCalls = 0;
    childStateReports = 0;

    // Refused while another operation runs.
    access.setBusy(true);
    engine->unloadChild();
    EXPECT_EQ(engine->getStatusText(), "Another child plug-in operation is still in progress.");
    EXPECT_TRUE(engine->getRuntime().hasLoadedChild());
    EXPECT_TRUE(access.savedChild().hasValue());
    access.setBusy(false);

    // The install count also moves when a child is taken away, so anything that compares it sees
    // the child change.
    const auto installs = engine->getChildInstallCount();
    engine->unloadChild();

    EXPECT_FALSE(engine->getRuntime().hasLoadedChild());
    EXPECT_FALSE(access.savedChild().hasValue());
    EXPECT_TRUE(access.lineage().isEmpty());
    EXPECT_EQ(access.revision(), 0u);
    EXPECT_FALSE(access.restorePending());
    EXPECT_FALSE(access.busy());
    EXPECT_TRUE(engine->getParameterLockedStepMask().isEmpty());
    EXPECT_GT(engine->getChildInstallCount(), installs);
    EXPECT_EQ(engine->getStatusText(), "No child instrument loaded");
    EXPECT_GE(latencyCalls, 1);
    EXPECT_EQ(childStateReports, 1);
    EXPECT_EQ(lastReport, std::make_pair(false, std::uint64_t{0}));
    // A seqlock's word is odd while a write is open. An even word shows that the unload closed its
    // write, without which readers would keep retrying.
    EXPECT_EQ(access.seqlockWord() % 2, 0u);

    // Nothing left to unload: nothing is reported.
    engine->unloadChild();
    EXPECT_EQ(childStateReports, 1);
}

TEST_F(TrackEngineChildRestoreTest, TheSameSavedStateTakenInPlaceLeavesTheChildAndItsLocksAlone)
{
    auto engine = makeLoadedEngine();
    TrackEngineRestoreTestAccess access(*engine);
    TrackEngineEditTestAccess edits(*engine);
    const auto state = currentState(*engine);
    const auto renderSets = renderCounters->setStateInformation.load();
    const auto authoringSets = authoringCounters->setStateInformation.load();
    // Together with the two state counters this detects work on the child that leaves no audible
    // trace: an unchanged binding counter means that the parameter bindings were not rebuilt.
    const auto bindings = edits.bindingCounter();

    ASSERT_TRUE(engine->beginStateRestore(state));
    ASSERT_TRUE(engine->restoreTrackStateInPlace(state));

    EXPECT_EQ(renderCounters->setStateInformation.load(), renderSets);
    EXPECT_EQ(authoringCounters->setStateInformation.load(), authoringSets);
    EXPECT_EQ(edits.bindingCounter(), bindings);
    EXPECT_FALSE(access.childMissedBlock());
    EXPECT_EQ(engine->getStatusText(), "Loaded Fake Synth");
    // Step 8 was off before, so this proves that the restore was carried out and did not merely
    // skip everything.
    EXPECT_TRUE(engine->isStepEnabled(8));
    EXPECT_EQ(access.lineage(), "lineage-a");
    EXPECT_EQ(access.revision(), 4u);
    EXPECT_FALSE(access.busy());
    // A restore in place takes the operation lock, the busy flag and the seqlock across its two
    // calls; all three must be given back when it ends.
    EXPECT_FALSE(access.holdsOperationLock());
    EXPECT_EQ(access.seqlockWord() % 2, 0u);
}

TEST_F(TrackEngineChildRestoreTest, ASampleStateTakenInPlaceLeavesLocksOrderAndSavedChildAlone)
{
    auto engine = makeEngine();
    TrackEngineRestoreTestAccess access(*engine);
    auto instrument = stateWithChild(goneSynth(), juce::MemoryBlock("x", 1), "lineage-s", 2);
    instrument.parameterLocks =
        juce::parseXML("<PARAMETER_LOCKS><PARAMETER id=\"cutoff\" baseline=\"0.5\">"
                       "<LOCK step=\"4\" value=\"0.25\"/></PARAMETER></PARAMETER_LOCKS>");
    access.setSavedChild(instrument.childState, "lineage-s", 2);
    {
        // Restoring the state without its child puts the locks and the playing order into the
        // engine without starting a load.
        auto withoutChild = instrument;
        withoutChild.childState.reset();
        ASSERT_TRUE(engine->beginStateRestore(withoutChild));
        ASSERT_TRUE(engine->restoreTrackStateInPlace(withoutChild));
    }
    // Set again because the state just restored carried no child; the checks at the end then do
    // not depend on what that restore did with the saved one.
    access.setSavedChild(instrument.childState, "lineage-s", 2);
    engine->switchToSampleTrack();
    // Snapshots taken after the switch to a sample track, so any later difference is due to the
    // sample state's restore.
    const auto locks = access.locksXml();
    const auto order = access.appliedOrder();

    // Its length, seed and mode are chosen to stand out from the order applied before, and it
    // carries neither child nor locks. The pattern length must become 5, while the applied order,
    // the locks and the saved child keep the instrument's values for a switch back.
    SavedTrackState sample;
    sample.isSampleTrack = true;
    sample.patternLength = 5;
    sample.randomSeed = 991;
    sample.playbackMode = PlaybackMode::reverse;
    sample.enabledSteps.add(2);
    ASSERT_TRUE(engine->beginStateRestore(sample));
    ASSERT_TRUE(engine->restoreTrackStateInPlace(sample));

    EXPECT_TRUE(engine->isStepEnabled(2));
    EXPECT_EQ(engine->getPatternLength(), 5);
    // Passing false makes the order of attributes count as well, so the two elements must match
    // exactly.
    EXPECT_TRUE(access.locksXml()->isEquivalentTo(locks.get(), false));
    EXPECT_EQ(access.appliedOrder().seed, order.seed);
    EXPECT_EQ(access.appliedOrder().length, order.length);
    EXPECT_EQ(access.appliedOrder().mode, order.mode);
    ASSERT_TRUE(access.savedChild().hasValue());
    EXPECT_EQ(access.lineage(), "lineage-s");
    EXPECT_EQ(access.revision(), 2u);
}

// A restore in place on a host thread holds the engine's operation lock and the seqlock while it sets the
// child's state, which needs the message thread. When the message thread cannot give its lock in time the
// restore gives up unchanged instead of hanging both threads.
TEST_F(TrackEngineChildRestoreTest, AnInPlaceRestoreGivesUpWhenTheMessageThreadIsHeldPastTheLimit)
{
    auto engine = makeLoadedEngine();
    TrackEngineRestoreTestAccess access(*engine);
    auto state = currentState(*engine);
    // One revision above the engine's 4. With an equal revision the child would be left alone, and
    // the restore would never need the message thread this test withholds.
    state.childStateRevision = 5;
    const auto renderSets = renderCounters->setStateInformation.load();

    std::atomic<bool> started{false};
    auto restored = std::async(std::launch::async,
                               [&]
                               {
                                   started = true;
                                   // Timed inside the task, so the measured span covers both
                                   // restore calls and not the start of the thread.
                                   const auto start = std::chrono::steady_clock::now();
                                   bool result = engine->beginStateRestore(state);
                                   result = result && engine->restoreTrackStateInPlace(state);
                                   return std::make_pair(result, std::chrono::steady_clock::now() - start);
                               });
    while (!started)
        std::this_thread::yield();
    // The message thread stays busy until the restore has given up at its limit.
    ASSERT_TRUE(waitWithoutMessagesUntil(
        [&] { return restored.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const auto [result, waited] = restored.get();

    EXPECT_FALSE(result);
    // The lower bound shows that the restore really waited for the message thread, the upper one
    // that it gave up by itself. An immediate refusal or a wait without limit would both fail.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::milliseconds(1700));
    EXPECT_EQ(renderCounters->setStateInformation.load(), renderSets);
    // The refused state would have turned step 8 on; that it is still off shows that the settings
    // were not applied halfway before the restore gave up.
    EXPECT_FALSE(engine->isStepEnabled(8));
    EXPECT_EQ(access.revision(), 4u);
    EXPECT_FALSE(access.busy());
    EXPECT_FALSE(access.holdsOperationLock());
    EXPECT_EQ(access.seqlockWord() % 2, 0u);
}

// A fake's saved state with its level at value.
juce::MemoryBlock fakeStateWithLevel(const FakeHostedInstance::Options& options, float value)
{
    // A throwaway instance made from the same options, so the bytes are in the form that the
    // installed fakes read back.
    FakeHostedInstance instance(options);
    instance.parameter("level")->setValue(value);
    juce::MemoryBlock state;
    instance.getStateInformation(state);
    return state;
}

juce::String markerStage(const juce::File& marker)
{
    // A marker without a stage gives an empty string, which fails the caller's comparison rather
    // than passing unnoticed.
    return juce::JSON::parse(marker.loadFileAsString()).getProperty("stage", {}).toString();
}

// A lock of level at step 3 over the level the child's state holds.
std::unique_ptr<juce::XmlElement> levelLockAtStep3(float baseline)
{
    return juce::parseXML("<PARAMETER_LOCKS><PARAMETER id=\"level\" baseline=\"" + juce::String(baseline) +
                          "\"><LOCK step=\"3\" value=\"0.25\"/></PARAMETER></PARAMETER_LOCKS>");
}

TEST_F(TrackEngineChildRestoreTest, AFreshEngineLoadsItsSavedChildWithItsStateLocksAndLineage)
{
    ScopedFakeFormat fake;
    // Registered under the same identity the marker lookups below use; the load goes through this
    // fake format instead of a plug-in on disk.
    fake.registry().add("fake:Fake Synth", {options});
    const struct
    {
        const char* lineage;
        std::uint64_t revision;
    } cases[] = {{"lineage-r", 6}, {"", 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lineage);
        auto engine = makeEngine();
        engine->prepareToPlay(44100.0, 512, 2);
        TrackEngineRestoreTestAccess access(*engine);
        auto state = stateWithChild(FakeHostedInstance::describe(options), fakeStateWithLevel(options, 0.8f),
                                    c.lineage, c.revision);
        state.parameterLocks = levelLockAtStep3(0.8f);

        // Returns with the load still under way, which is why the restoring status and the held
        // marker can be seen before the loop runs.
        engine->restoreChildFromState(state);
        EXPECT_EQ(engine->getStatusText(), "Restoring Fake Synth...");
        // The restore's marker is held while the child loads.
        EXPECT_EQ(findQuarantineMarkerFiles("fake:Fake Synth").size(), 1);
        ASSERT_TRUE(runMessageLoopUntil([&] { return !access.busy(); }, 10000));

        EXPECT_EQ(engine->getStatusText(), "Loaded Fake Synth");
        ASSERT_TRUE(engine->getRuntime().hasLoadedChild());
        // Parameter values lie between 0 and 1, so the fallback of -1 makes a missing value fail
        // the comparison.
        EXPECT_FLOAT_EQ(engine->getRuntime().getAuthoringParameterValue("level").value_or(-1.0f), 0.8f);
        EXPECT_TRUE(engine->getParameterLockedStepMask().contains(3));
        EXPECT_FALSE(access.restorePending());
        EXPECT_TRUE(findQuarantineMarkerFiles("fake:Fake Synth").isEmpty());
        if (c.revision != 0)
        {
            EXPECT_EQ(access.lineage(), c.lineage);
            EXPECT_EQ(access.revision(), c.revision);
        }
        else
        {
            EXPECT_TRUE(access.lineage().isNotEmpty());
            EXPECT_EQ(access.revision(), 1u);
        }
    }
}

TEST_F(TrackEngineChildRestoreTest, ARetryLoadsTheSavedChildUnderARetryMarker)
{
    ScopedFakeFormat fake;
    fake.registry().add("fake:Fake Synth", {options});
    const auto identity = FakeHostedInstance::describe(options).fileOrIdentifier;
    // Left before the restore so that the restore stops at the marker and offers the retry,
    // instead of loading the child straight away.
    leaveStaleQuarantineMarker(identity, "instantiate");
    auto engine = makeEngine();
    engine->prepareToPlay(44100.0, 512, 2);
    TrackEngineRestoreTestAccess access(*engine);
    engine->restoreChildFromState(
        stateWithChild(FakeHostedInstance::describe(options), fakeStateWithLevel(options, 0.3f), "l", 2));
    ASSERT_TRUE(engine->canRetryInterruptedLoad());
    EXPECT_FALSE(engine->getRuntime().hasLoadedChild());

    engine->retryInterruptedLoad();
    EXPECT_EQ(engine->getStatusText(), "Restoring Fake Synth...");
    // The offer is withdrawn as soon as the retry is taken, so a second click cannot start
    // another.
    EXPECT_FALSE(engine->canRetryInterruptedLoad());
    // The stale marker is gone; the retry's own marker is held while it runs.
    const auto markers = findQuarantineMarkerFiles(identity);
    ASSERT_EQ(markers.size(), 1);
    // The stage matters for the next start: if this process died now, the marker would read as an
    // interrupted retry and no further retry would be offered.
    EXPECT_EQ(markerStage(markers[0]), "retry");
    EXPECT_FALSE(isQuarantineMarkerStale(markers[0]));

    ASSERT_TRUE(runMessageLoopUntil([&] { return !access.busy(); }, 10000));
    EXPECT_EQ(engine->getStatusText(), "Loaded Fake Synth");
    EXPECT_FLOAT_EQ(engine->getRuntime().getAuthoringParameterValue("level").value_or(-1.0f), 0.3f);
    // Success removes the marker; one left behind would hold back the next restore of a child that
    // loads well.
    EXPECT_TRUE(findQuarantineMarkerFiles(identity).isEmpty());
    EXPECT_FALSE(engine->canRetryInterruptedLoad());
}

TEST_F(TrackEngineChildRestoreTest, AnotherRevisionTakenInPlaceIsAppliedAndSilencesTheChildsNotes)
{
    auto engine = makeLoadedEngine();
    TrackEngineRestoreTestAccess access(*engine);
    TrackRenderTestAccess render(*engine);
    engine->reserveChildMidiBuffers();
    // Must be in place before the first block, so that the blocks before the restore are recorded
    // too.
    render.setChildRenderer(&recordFirstMessage);
    TransportDriver driver(*engine, 512);
    driver.run(4 * 512, {512});
    // Blocks before the restore must not open with 123, or finding it afterwards would prove
    // nothing.
    ASSERT_NE(firstMessageController.load(), 123);

    auto state = currentState(*engine);
    state.childStateRevision = 5;
    state.childState =
        SavedChildState(FakeHostedInstance::describe(options), fakeStateWithLevel(options, 0.9f));
    // The baseline of 0.9 equals the level in the new child state, so the lock arrives without
    // shifting the parameter from its saved value.
    state.parameterLocks = levelLockAtStep3(0.9f);
    const auto renderSets = renderCounters->setStateInformation.load();
    const auto authoringSets = authoringCounters->setStateInformation.load();

    ASSERT_TRUE(engine->beginStateRestore(state));
    ASSERT_TRUE(engine->restoreTrackStateInPlace(state));

    EXPECT_GT(renderCounters->setStateInformation.load(), renderSets);
    EXPECT_GT(authoringCounters->setStateInformation.load(), authoringSets);
    EXPECT_FLOAT_EQ(engine->getRuntime().getAuthoringParameterValue("level").value_or(-1.0f), 0.9f);
    EXPECT_TRUE(engine->getParameterLockedStepMask().contains(3));
    EXPECT_EQ(access.lineage(), "lineage-a");
    EXPECT_EQ(access.revision(), 5u);
    const auto saved = access.savedChild();
    ASSERT_TRUE(saved.hasValue());
    // The saved child is compared with what the authoring instance reports now, so the next save
    // writes what the child really holds.
    EXPECT_EQ(saved->state, engine->getRuntime().captureAuthoringState());
    EXPECT_EQ(engine->getStatusText(), "Loaded Fake Synth");
    // Set by the restore and acted on by the next rendered block, which turns it into the
    // silencing message checked below.
    EXPECT_TRUE(access.childMissedBlock());

    // The next block starts by silencing what the child sounded with its old state; the one after not.
    driver.renderBlock(512);
    EXPECT_EQ(firstMessageController.load(), 123);
    driver.renderBlock(512);
    EXPECT_NE(firstMessageController.load(), 123);
}

// The stage a file load posted is cancelled by a restore on the host's thread; it gives the busy flag
// back when it runs, and the restore goes on within its wait.
TEST_F(TrackEngineChildRestoreTest, ARestoreOnAHostThreadCancelsAFileLoadsPendingStage)
{
    ScopedFakeFormat fake;
    const auto bundles = juce::File::createTempFile("bundles");
    // An empty folder laid out like a VST3 bundle. The registry maps its path to the fake, so no
    // plug-in binary is needed.
    const auto folder = bundles.getChildFile("Fake Synth.vst3");
    folder.getChildFile("Contents").getChildFile("x86_64-linux").createDirectory();
    fake.registry().add(folder.getFullPathName(), {options});

    auto engine = makeEngine();
    TrackEngineRestoreTestAccess access(*engine);
    SavedTrackState state;
    // Step 11 is found in no other state here, so seeing it on afterwards shows that this restore
    // went through.
    state.enabledSteps.add(11);
    state.parameterLocks = juce::parseXML("<PARAMETER_LOCKS/>");

    engine->loadPluginFromFile(folder);
    ASSERT_TRUE(access.busy());
    // The restore's wait for the busy flag reads the hosting clock: held still, the wait cannot run out
    // however late this thread runs the cancelled stage.
    ScopedHostingClock clock;
    std::atomic<bool> beginning{false};
    auto restored = std::async(std::launch::async,
                               [&]
                               {
                                   beginning = true;
                                   // The second call needs the first to have succeeded; when
                                   // beginning fails the in-place restore is not attempted and the
                                   // task reports false.
                                   const bool begun = engine->beginStateRestore(state);
                                   return begun && engine->restoreTrackStateInPlace(state);
                               });
    while (!beginning)
        std::this_thread::yield();
    // A pause for the other thread to start waiting first; without it the stage only runs sooner.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Running the loop here is what lets the restore finish: the cancelled stage holds the busy
    // flag and can give it back only on this thread. Blocking on the future instead would leave
    // both threads waiting.
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return restored.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, generousWaitMs));

    EXPECT_TRUE(restored.get());
    EXPECT_TRUE(engine->isStepEnabled(11));
    EXPECT_FALSE(access.busy());
    // The cancelled stage, and whatever it posted, has run.
    ASSERT_TRUE(runPostedMessages(3));
    EXPECT_FALSE(engine->getRuntime().hasLoadedChild());
    EXPECT_EQ(engine->getStatusText(), "No child instrument loaded");
    // The engine goes before the folder it was asked to load from is deleted.
    engine.reset();
    bundles.deleteRecursively();
}

// A restore in place that keeps the child's state and drops a parameter's baseline (an undo of a move made
// in the child's window) gives the parameter its value in the saved child, on the authoring instance,
// whose listeners are told, and on the render instance, which no binding writes for it any more. One that
// only moves a step lock leaves both instances' states alone, as before.
TEST_F(TrackEngineChildRestoreTest, ADroppedBaselineTakesTheSavedChildsValueAndAStepLockMoveSetsNoState)
{
    struct Told final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged(int, float value) override { values.push_back(value); }
        void parameterGestureChanged(int, bool) override {}
        std::vector<float> values;
    };
    const struct
    {
        const char* name;
        const char* restoredLocks;
        float level;
        // How often the authoring instance's whole state may be set: once to bring back the saved
        // level when the baseline is dropped, not at all when only a step lock moves.
        int authoringStateSets;
    } cases[] = {
        {"the baseline dropped", "<PARAMETER_LOCKS/>", 0.3f, 1},
        {"a step lock moved",
         "<PARAMETER_LOCKS><PARAMETER id=\"level\" baseline=\"0.8\"><LOCK step=\"5\" value=\"0.25\"/>"
         "</PARAMETER></PARAMETER_LOCKS>",
         0.8f, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto engine = makeLoadedEngine();
        auto& runtime = engine->getRuntime();
        // The saved child keeps its own level; the project before the restore has a baseline over it.
        savedState = fakeStateWithLevel(options, 0.3f);
        TrackEngineRestoreTestAccess(*engine).setSavedChild(
            SavedChildState(FakeHostedInstance::describe(options), savedState), "lineage-a", 4);
        auto before = currentState(*engine);
        before.parameterLocks =
            juce::parseXML("<PARAMETER_LOCKS><PARAMETER id=\"level\" baseline=\"0.8\">"
                           "<LOCK step=\"3\" value=\"0.25\"/></PARAMETER></PARAMETER_LOCKS>");
        ASSERT_TRUE(engine->beginStateRestore(before));
        ASSERT_TRUE(engine->restoreTrackStateInPlace(before));
        ASSERT_NEAR(runtime.getAuthoringParameterValue("level").value_or(-1.0f), 0.8f, 1.0e-6f);
        // The render child plays the baseline, as its binding wrote it.
        auto* renderLevel = HostedPluginRuntimeTestAccess::renderChild(runtime)->getParameters()[0];
        // Written by hand because no block is rendered here. Without it the render instance would
        // not hold 0.8, and a restore that forgot it could not be recognised.
        renderLevel->setValue(0.8f);
        const auto authoring = HostedPluginRuntimeTestAccess::authoringInstance(runtime);
        Told told;
        authoring->getParameters()[0]->addListener(&told);
        // Read after the first restore, so only the locks replaced on the next line differ from
        // what the engine holds; lineage and revision stay at lineage-a and 4.
        auto state = currentState(*engine);
        state.parameterLocks = juce::parseXML(c.restoredLocks);
        const auto renderSets = renderCounters->setStateInformation.load();
        const auto authoringSets = authoringCounters->setStateInformation.load();

        ASSERT_TRUE(engine->beginStateRestore(state));
        ASSERT_TRUE(engine->restoreTrackStateInPlace(state));
        // The listener is a local of this pass and must be removed before it goes out of scope,
        // since the engine and its instances are destroyed after it.
        authoring->getParameters()[0]->removeListener(&told);

        EXPECT_NEAR(runtime.getAuthoringParameterValue("level").value_or(-1.0f), c.level, 1.0e-6f);
        // In the first case the render instance goes from 0.8 to 0.3 although its state counter
        // must not move, so the value has to arrive as a parameter change. In the second both
        // instances stay at 0.8.
        EXPECT_NEAR(renderLevel->getValue(), c.level, 1.0e-6f);
        EXPECT_EQ(authoringCounters->setStateInformation.load() - authoringSets, c.authoringStateSets);
        EXPECT_EQ(renderCounters->setStateInformation.load(), renderSets);
        if (c.authoringStateSets > 0)
        {
            // The last value told is the one that counts: setting the state may notify more than
            // once, but listeners must end up at 0.3.
            ASSERT_FALSE(told.values.empty());
            EXPECT_NEAR(told.values.back(), c.level, 1.0e-6f);
        }
        EXPECT_EQ(engine->getStatusText(), "Loaded Fake Synth");
        EXPECT_EQ(TrackEngineRestoreTestAccess(*engine).revision(), 4u);
    }
}

} // namespace velkora
