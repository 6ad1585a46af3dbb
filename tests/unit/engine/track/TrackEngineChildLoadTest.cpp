// Loading a track's child from a file through the test format: who is let in, what the status text
// says, which quarantine markers exist while the load runs and that none outlives it, and what a load
// keeps or replaces of the track's locks, saved child and lineage.
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"
#include "support/MessageLoopConditions.h"
#include "support/ScopedFakeFormat.h"
#include "support/ScopedQuarantineDirectory.h"
#include "support/TrackEngineChildLoadTestAccess.h"
#include <hosting/quarantine/QuarantineDirectory.h>
#include <hosting/quarantine/QuarantineMarker.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace velkora
{
namespace
{

using Options = FakeHostedInstance::Options;
// Expected both when the busy flag is set and when the operation mutex is held: the status text
// does not tell the two apart.
const juce::String busyText = "Another child plug-in operation is still in progress.";

// Gives a test an engine on a fake plug-in format, a scoped quarantine directory and a folder of
// made-up bundles. The engine is declared last, so it is built after the helpers it works with and
// goes before them; its callbacks write into latencyCalls and childStateReports, which therefore
// have to outlive it.
class TrackEngineChildLoadTest : public ::testing::Test
{
protected:
    TrackEngineChildLoadTest()
    {
        engine = makeEngine();
        // Only this first engine is prepared here; one that a test makes later through makeEngine
        // starts unprepared.
        engine->prepareToPlay(48000.0, 256, 2);
    }

    ~TrackEngineChildLoadTest() override
    {
        // The engine has to be gone before the folders its loads read from are deleted.
        engine.reset();
        bundles.deleteRecursively();
    }

    std::unique_ptr<TrackEngine> makeEngine()
    {
        // The callbacks capture the fixture and only record: the first counts latency reports, the
        // second keeps child state reports in order of arrival, and the last ignores its
        // arguments.
        return std::make_unique<TrackEngine>([this] { ++latencyCalls; }, 0x1234,
                                             [this](bool settled, std::uint64_t count) {
                                                 childStateReports.push_back({settled, count});
                                             },
                                             [](bool, bool) {});
    }

    // A bundle-shaped folder that the test format describes as options say.
    juce::File bundle(const juce::String& name, Options options = {}, FakeFormat::Entry entry = {})
    {
        const auto folder = bundles.getChildFile(name + ".vst3");
        folder.getChildFile("Contents").getChildFile("x86_64-linux").createDirectory();
        // The options argument replaces whatever options the entry carried, so a caller describes
        // the instance there and uses the entry for how the format itself behaves.
        entry.options = std::move(options);
        // The registry key is the full path, so a folder that is created but not added here holds
        // no plug-in as far as the format is concerned.
        fake.registry().add(folder.getFullPathName(), entry);
        return folder;
    }

    // Starts a load and turns the message loop until the engine gives the busy flag back.
    juce::String load(const juce::File& file)
    {
        engine->loadPluginFromFile(file);
        // An expectation rather than an assertion, since the method returns a value: after a
        // timeout the caller still gets the current text, which shows how far the load came.
        EXPECT_TRUE(runMessageLoopUntil([this] { return !engine->isChildOperationBusy(); }, 10000));
        return engine->getStatusText();
    }

    // Counts live and stale markers alike, whatever identity they name, so 0 means that nothing at
    // all was left behind.
    static int markerFileCount() { return findAllQuarantineMarkerFiles().size(); }

    const juce::ScopedJuceInitialiser_GUI juceInit;
    ScopedQuarantineDirectory quarantine;
    ScopedFakeFormat fake;
    juce::File bundles = juce::File::createTempFile("bundles");
    int latencyCalls = 0;
    std::vector<std::pair<bool, std::uint64_t>> childStateReports;
    std::unique_ptr<TrackEngine> engine;
};

TEST_F(TrackEngineChildLoadTest, EveryOutcomeEndsWithItsTextAFreeTrackAndNoMarker)
{
    Options effect;
    effect.isInstrument = false;
    Options needsInput;
    // The input bus is enabled and the instance refuses to disable it, so the runtime cannot get
    // the child to run without input and has to turn it away.
    needsInput.buses = FakeHostedInstance::Buses()
                           .withInput("In", juce::AudioChannelSet::stereo(), true)
                           .withOutput("Out", juce::AudioChannelSet::stereo(), true);
    needsInput.refusals.disablingInputs = true;
    Options synth;
    synth.latencySamples = 64;
    // A child whose exception reaches the load: the track is given back all the same.
    Options throwsOnStateRead;
    throwsOnStateRead.onGetState = [](FakeHostedInstance&) { throw std::runtime_error("child fault"); };

    FakeFormat::Entry faultsWhenListed;
    // Faults a stage earlier than the child above, while the bundle is being listed, yet ends in
    // the same status text.
    faultsWhenListed.throwsWhenListed = true;

    // Descriptions whose texts would not read back whole from the project (bytes that are not well-formed
    // UTF-8: an encoded surrogate, a Latin-1 degree sign).
    const auto oddText = [](const char* bytes)
    { return juce::String::fromUTF8(bytes, static_cast<int>(std::strlen(bytes))); };
    Options oddName;
    oddName.name = oddText("Synth \xED\xA0\x80");
    Options oddMaker;
    oddMaker.manufacturer = oddText("Works 90\xB0");
    // A bundle whose module lives at a path that is not valid text.
    FakeFormat::Entry oddModule;
    // The bundle's own path stays valid text and only the path in its description is not, so this
    // case passes only if the description is checked and not just the chosen file.
    oddModule.describedAs = oddText("/plugins/Synth 90\xB0.vst3");
    const juce::String oddDescription =
        "The selected plug-in's name or file path is not valid text, so the project could not keep it.";

    // Shaped like a bundle but never added to the registry, so the scan comes back empty.
    const auto emptyFolder = bundles.getChildFile("Nothing.vst3");
    emptyFolder.getChildFile("Contents").getChildFile("x86_64-linux").createDirectory();

    // One load and its outcome. The loads flag also sets the expected install count, latency calls
    // and child state reports: 1 for true, 0 for false.
    struct Case
    {
        const char* what;
        juce::File file;
        juce::String expected;
        bool loads;
    };
    const Case cases[] = {
        {"a bundle without plug-ins", emptyFolder, "No supported plug-in was found in the selected file.",
         false},
        {"a file that does not exist", bundles.getChildFile("Gone.vst3"),
         "No supported plug-in was found in the selected file.", false},
        {"an effect", bundle("Effect", effect), "The selected plug-in does not expose an instrument class.",
         false},
        {"an instrument the runtime refuses", bundle("Needs Input", needsInput),
         "Load failed: The selected instrument requires an unsupported audio input.", false},
        {"an instrument that cannot be created", bundle("Broken", {}, {{}, true, "The module is damaged."}),
         "Load failed: The module is damaged.", false},
        {"an instrument that throws while its state is read", bundle("Throws", throwsOnStateRead),
         "Load failed: The child plug-in could not be created.", false},
        {"a bundle whose code throws while its plug-ins are listed",
         bundle("Unlistable", {}, faultsWhenListed), "Load failed: The child plug-in could not be created.",
         false},
        {"an instrument whose name is not valid text", bundle("Odd Name", oddName), oddDescription, false},
        {"an instrument whose maker is not valid text", bundle("Odd Maker", oddMaker), oddDescription, false},
        {"an instrument whose file is not valid text", bundle("Odd Path", {}, oddModule), oddDescription, false},
        {"an instrument", bundle("Synth", synth), "Loaded Fake Synth", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new engine for each case, so that the install count starts at 0 and no text or child
        // of the case before can satisfy the checks. The recorders are reset after the old engine
        // has been replaced.
        engine = makeEngine();
        latencyCalls = 0;
        childStateReports.clear();

        // The file is the track's load in flight until the load ends, whatever its outcome.
        engine->loadPluginFromFile(c.file);
        // Checked before the message loop turns: the call itself has to record the file, even one
        // that does not exist and will be refused later.
        EXPECT_EQ(engine->getFileLoadInFlight(), std::optional<juce::File>(c.file));
        EXPECT_TRUE(runMessageLoopUntil([this] { return !engine->isChildOperationBusy(); }, 10000));
        EXPECT_EQ(engine->getStatusText(), c.expected);
        EXPECT_FALSE(engine->getFileLoadInFlight().has_value());
        EXPECT_EQ(engine->getRuntime().hasLoadedChild(), c.loads);
        EXPECT_EQ(engine->getChildInstallCount(), c.loads ? 1u : 0u);
        EXPECT_EQ(markerFileCount(), 0);
        // The engine's own list of pending markers has to be empty as well as the directory, or it
        // would still hold on to markers of a load that has ended.
        EXPECT_EQ(TrackEngineChildLoadTestAccess(*engine).pendingMarkerCount(), 0u);
        // Only a completed load reports the latency and a new child state.
        EXPECT_EQ(latencyCalls, c.loads ? 1 : 0);
        EXPECT_EQ(childStateReports.size(), c.loads ? 1u : 0u);
        if (c.loads)
        {
            // The report carries settled as false with a count of 0.
            EXPECT_EQ(childStateReports[0], std::make_pair(false, std::uint64_t{0}));
            EXPECT_EQ(engine->getRuntime().getRenderLatencySamples(), 64);
        }
    }
}

TEST_F(TrackEngineChildLoadTest, ARefusedLoadOnlyReplacesTheStatusText)
{
    const auto synth = bundle("Synth");
    TrackEngineChildLoadTestAccess access(*engine);

    // A condition that blocks loading: hold sets it up, release takes it away again, and the load
    // is attempted in between.
    struct Case
    {
        const char* what;
        std::function<void()> hold;
        std::function<void()> release;
        juce::String expected;
    };
    // A restore on a host thread holds the operation mutex while it waits for the message thread: the
    // load must refuse rather than wait for it.
    std::promise<void> locked;
    std::promise<void> unlock;
    std::thread holder;
    const Case cases[] = {
        {"another operation runs", [&] { access.setBusy(true); }, [&] { access.setBusy(false); }, busyText},
        {"the operation mutex is held elsewhere",
         [&]
         {
             // The lock is taken on another thread because the load runs on this one, and a
             // std::mutex must not be tried again by the thread that owns it.
             holder = std::thread(
                 [&]
                 {
                     const std::lock_guard<std::mutex> lock(access.operationMutex());
                     locked.set_value();
                     unlock.get_future().wait();
                 });
             // Waits until the holder really owns the mutex; without this the load could get there
             // first and start.
             locked.get_future().wait();
         },
         [&]
         {
             // Lets the holder drop the lock and then joins it, so the mutex is free and the
             // thread finished before the checks after release.
             unlock.set_value();
             holder.join();
         },
         busyText},
        {"the child's editor is open",
         [&] { HostedPluginRuntimeTestAccess::setEditorSessionMounted(engine->getRuntime(), true); },
         [&] { HostedPluginRuntimeTestAccess::setEditorSessionMounted(engine->getRuntime(), false); },
         "Close the child editor before replacing its plug-in."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A text no refusal produces, so the comparison below proves that this very attempt wrote
        // the status.
        engine->setStatusText("before");
        c.hold();
        engine->loadPluginFromFile(synth);
        EXPECT_EQ(engine->getStatusText(), c.expected);
        // Turns the loop while the condition still holds, so that a stage posted in spite of the
        // refusal would show up in the checks that follow.
        ASSERT_TRUE(runPostedMessages(3));
        c.release();
        EXPECT_EQ(engine->getStatusText(), c.expected);
        EXPECT_FALSE(engine->isChildOperationBusy());
        EXPECT_FALSE(engine->getRuntime().hasLoadedChild());
        EXPECT_EQ(markerFileCount(), 0);
    }
}

TEST_F(TrackEngineChildLoadTest, ALoadCancelledBeforeItsScanGivesTheTrackBackAndKeepsItsText)
{
    engine->loadPluginFromFile(bundle("Synth"));
    // The call returns with the flag and the text already set, while the scan itself waits in the
    // message queue. That gap is where the cancel lands.
    EXPECT_TRUE(engine->isChildOperationBusy());
    EXPECT_EQ(engine->getStatusText(), "Inspecting Synth.vst3...");

    // What a restore does first: the posted stage finds the generation moved.
    engine->getRuntime().cancelPendingLoad();
    EXPECT_TRUE(runMessageLoopUntil([this] { return !engine->isChildOperationBusy(); }, generousWaitMs));
    // The flag is already down here; the extra turns would expose a later stage that still ran and
    // replaced the text.
    ASSERT_TRUE(runPostedMessages(3));
    EXPECT_EQ(engine->getStatusText(), "Inspecting Synth.vst3...");
    EXPECT_FALSE(engine->getFileLoadInFlight().has_value());
    EXPECT_FALSE(engine->getRuntime().hasLoadedChild());
    // Zero calls show that the load stopped before it asked the format for the bundle's contents,
    // not merely that it dropped the result.
    EXPECT_EQ(fake.registry().findAllTypesCalls.load(), 0);
    EXPECT_EQ(markerFileCount(), 0);
}

TEST_F(TrackEngineChildLoadTest, MarkersNameTheFileAndTheModuleWhileTheLoadRunsAndGoWithIt)
{
    // The scan of the bundle names a module elsewhere, which is instantiated under its own name.
    const auto module = juce::String("fake:module-elsewhere");
    // The module needs an entry of its own, because it is instantiated under this name and not
    // under the bundle's path.
    fake.registry().add(module, {});
    FakeFormat::Entry entry;
    entry.describedAs = module;
    const auto file = bundle("Synth", {}, entry);
    const auto path = file.getFullPathName();

    // Stale markers of both, left by a crash in an earlier session.
    for (const auto& identity : {path, module})
    {
        quarantine.directory().createDirectory();
        // The file name is the hash of the identity, a dash and a fresh Uuid, so several markers
        // for one identity can lie side by side. JSON::toString quotes and escapes the identity,
        // which keeps the document valid for any path.
        quarantine.directory()
            .getChildFile(quarantineIdentityHash(identity) + "-" + juce::Uuid().toString() + ".json")
            .replaceWithText("{\"identity\": " + juce::JSON::toString(identity) + ", \"stage\": \"scan\"}");
    }

    // Collects the stage of each marker that is not stale. For the bundle's path there is one
    // planted scan marker and one from the running load; leaving out the stale one gives a single
    // "scan" instead of two.
    const auto liveStages = [](const juce::String& identity)
    {
        juce::StringArray stages;
        for (const auto& marker : findQuarantineMarkerFiles(identity))
            if (!isQuarantineMarkerStale(marker))
                stages.add(juce::JSON::parse(marker.loadFileAsString())["stage"].toString());
        return stages;
    };
    // Seen from inside the load, as the module's instances are made.
    juce::StringArray fileStages;
    juce::StringArray moduleStages;
    juce::String statusWhileLoading;
    fake.registry().onCreated = [&](FakeHostedInstance&)
    {
        // A load may make more than one instance. The status is not empty after the first call, so
        // later instances do not overwrite what the first one saw.
        if (statusWhileLoading.isNotEmpty())
            return;
        statusWhileLoading = engine->getStatusText();
        fileStages = liveStages(path);
        moduleStages = liveStages(module);
    };

    engine->loadPluginFromFile(file);
    ASSERT_TRUE(runMessageLoopUntil([this] { return !engine->isChildOperationBusy(); }, 10000));
    EXPECT_EQ(engine->getStatusText(), "Loaded Fake Synth");
    EXPECT_EQ(statusWhileLoading, "Loading Fake Synth...");
    EXPECT_EQ(fileStages, juce::StringArray("scan"));
    EXPECT_EQ(moduleStages, juce::StringArray("instantiate"));
    // A child that loaded leaves neither its own markers nor those of earlier crashes.
    EXPECT_EQ(markerFileCount(), 0);
}

TEST_F(TrackEngineChildLoadTest, AFailedLoadLeavesEarlierCrashMarkersForTheNextRestoreToFind)
{
    const auto file = bundle("Broken", {}, {{}, true, "The module is damaged."});
    const auto path = file.getFullPathName();
    quarantine.directory().createDirectory();
    // Named the same way as the markers a load writes, so the failing load could find it by its
    // identity.
    const auto stale = quarantine.directory().getChildFile(quarantineIdentityHash(path) + "-" +
                                                           juce::Uuid().toString() + ".json");
    stale.replaceWithText("{\"identity\": " + juce::JSON::toString(path) + ", \"stage\": \"instantiate\"}");

    EXPECT_EQ(load(file), "Load failed: The module is damaged.");
    EXPECT_TRUE(stale.existsAsFile());
    // Exactly one file is left: the planted one. The failed load's own marker would have made it
    // 2.
    EXPECT_EQ(markerFileCount(), 1);
}

TEST_F(TrackEngineChildLoadTest, AnEngineDestroyedWhileItsLoadRunsLeavesNoMarker)
{
    // Goes between two stages of the load: posted while the first instance is made, it runs before the
    // stage that follows.
    int markersWhileLoading = -1;
    fake.registry().onCreated = [&](FakeHostedInstance&)
    {
        // The starting value of -1 stands for not yet seen, so only the first instance records a
        // count and posts the reset.
        if (markersWhileLoading >= 0)
            return;
        markersWhileLoading = markerFileCount();
        // Posted rather than done on the spot, because this hook runs inside the engine's own load
        // and would destroy the engine beneath it.
        juce::MessageManager::callAsync([this] { engine.reset(); });
    };
    engine->loadPluginFromFile(bundle("Synth"));
    ASSERT_TRUE(runMessageLoopUntil([this] { return engine == nullptr; }, 5000));
    ASSERT_TRUE(runPostedMessages(3));
    // One marker existed at that moment, so the zero below comes from cleaning up and not from a
    // load that never wrote any.
    EXPECT_EQ(markersWhileLoading, 1);
    // Waits for the count to fall, since the marker may go only some time after the engine does.
    EXPECT_TRUE(runMessageLoopUntil([this] { return markerFileCount() == 0; }, generousWaitMs));
}

TEST_F(TrackEngineChildLoadTest, AFileLoadStartsAFreshChildAndAFailedOneKeepsTheChildBefore)
{
    const auto synth = bundle("Synth");
    TrackEngineChildLoadTestAccess access(*engine);
    // Planted so that the load has something to replace; on an empty lineage a load that kept the
    // old one could go unnoticed.
    access.setLineage("an older lineage", 7);

    ASSERT_EQ(load(synth), "Loaded Fake Synth");
    const auto first = access.lineage();
    EXPECT_NE(first.lineage, "an older lineage");
    // Parsing the text as a Uuid and writing it out again gives the same text only if it already
    // was one in that form, so the new lineage has to be a generated Uuid.
    EXPECT_TRUE(juce::Uuid(first.lineage).toString() == first.lineage && first.lineage.isNotEmpty());
    EXPECT_EQ(first.revision, 1u);
    EXPECT_EQ(first.savedLineage, first.lineage);
    EXPECT_EQ(first.savedRevision, 1u);
    const auto saved = access.savedChild();
    ASSERT_TRUE(saved.hasValue());
    EXPECT_EQ(saved->description.name, "Fake Synth");
    EXPECT_FALSE(saved->state.isEmpty());
    EXPECT_EQ(saved->renderIdentity, engine->getRuntime().getRenderIdentity());

    ASSERT_TRUE(access.lock("level", 3, 0.9f));
    // Moves the revision from 1 to 5, because a fresh child starts at 1: a failed load that
    // wrongly reset the lineage would otherwise leave the same number.
    access.setLineage(first.lineage, 5);
    const auto locksBefore = access.locksXml();
    ASSERT_NE(locksBefore, nullptr);

    // A failure touches nothing of the child that plays, even one whose install had already moved it
    // aside.
    Options throwsOnceInstalled;
    auto stateReads = std::make_shared<std::atomic<int>>(0);
    // The counter is shared by copies of this callback, and so by the bundle's instances.
    // fetch_add returns the value before the increment: the first read gets 0 and passes, the
    // second gets 1 and throws.
    throwsOnceInstalled.onGetState = [stateReads](FakeHostedInstance&)
    {
        if (stateReads->fetch_add(1) >= 1)
            throw std::runtime_error("child fault");
    };
    const std::pair<juce::File, juce::String> failures[] = {
        {bundle("Broken", {}, {{}, true, "The module is damaged."}), "Load failed: The module is damaged."},
        {bundle("Faulty", throwsOnceInstalled), "Load failed: The child plug-in could not be created."},
    };
    // Kept as a bare address for comparison: an equal pointer after the failure means the very
    // same instance still plays, not one built again from its description.
    auto* const playing = HostedPluginRuntimeTestAccess::renderChild(engine->getRuntime());
    for (const auto& [file, expected] : failures)
    {
        SCOPED_TRACE(expected);
        EXPECT_EQ(load(file), expected);
        EXPECT_TRUE(engine->getRuntime().hasLoadedChild());
        EXPECT_EQ(HostedPluginRuntimeTestAccess::renderChild(engine->getRuntime()), playing);
        EXPECT_EQ(HostedPluginRuntimeTestAccess::activeIdentity(engine->getRuntime()), saved->renderIdentity);
        EXPECT_EQ(engine->getChildInstallCount(), 1u);
        EXPECT_TRUE(engine->getParameterLockedStepMask().contains(3));
        // Passing false makes the order of attributes count too, so the locks must match exactly
        // as they were written.
        EXPECT_TRUE(access.locksXml()->isEquivalentTo(locksBefore.get(), false));
        EXPECT_EQ(access.lineage().revision, 5u);
        EXPECT_EQ(access.savedChild()->state, saved->state);
    }

    // The same file again is a new child: no locks, a lineage of its own at revision 1, a latency report.
    const int latencyBefore = latencyCalls;
    ASSERT_EQ(load(synth), "Loaded Fake Synth");
    EXPECT_EQ(engine->getChildInstallCount(), 2u);
    EXPECT_TRUE(engine->getParameterLockedStepMask().isEmpty());
    const auto second = access.lineage();
    EXPECT_NE(second.lineage, first.lineage);
    EXPECT_EQ(second.revision, 1u);
    EXPECT_EQ(latencyCalls, latencyBefore + 1);
}

TEST_F(TrackEngineChildLoadTest, ARestoreThatCompletesKeepsItsLocksAndItsLineageUnlessThatIsEmpty)
{
    const auto synth = bundle("Synth");
    TrackEngineChildLoadTestAccess access(*engine);
    ASSERT_EQ(load(synth), "Loaded Fake Synth");
    // Copied out of the runtime, so it stays valid while the restores below replace the child it
    // came from.
    const auto description = *engine->getRuntime().getChildDescription();

    struct Case
    {
        const char* what;
        juce::String lineage;
        std::uint64_t revision;
        bool kept;
    };
    // Lineage and revision count only together: an empty lineage at revision 5 and a named one at
    // revision 0 are both treated as none, and a new lineage at revision 1 takes their place.
    const Case cases[] = {
        {"a restored lineage", "a restored lineage", 5, true},
        {"no lineage", {}, 5, false},
        {"no revision", "a restored lineage", 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(access.lock("level", 3, 0.9f));
        const auto locksBefore = access.locksXml();
        access.setLineage(c.lineage, c.revision);
        // Puts the engine in the state of a restore under way, since the test goes to the runtime
        // directly and not through loadPluginFromFile. completeLoad has to clear both flags.
        access.setRestorePending(true);
        access.setBusy(true);
        const auto installs = engine->getChildInstallCount();
        const auto reports = childStateReports.size();
        const auto latencyReports = latencyCalls;

        bool completed = false;
        engine->getRuntime().loadAsync(
            description, {},
            [&](HostedPluginRuntime::LoadResult result)
            {
                // The second argument marks the load as a restore; it is what separates the kept
                // locks here from the empty lock mask after a file load.
                access.completeLoad(result, true);
                completed = true;
            },
            true);
        ASSERT_TRUE(runMessageLoopUntil([&] { return completed; }, 10000));

        EXPECT_EQ(engine->getStatusText(), "Loaded Fake Synth");
        EXPECT_FALSE(engine->isChildOperationBusy());
        EXPECT_FALSE(access.restorePending());
        EXPECT_EQ(engine->getChildInstallCount(), installs + 1);
        EXPECT_TRUE(access.locksXml()->isEquivalentTo(locksBefore.get(), false));
        const auto after = access.lineage();
        if (c.kept)
        {
            EXPECT_EQ(after.lineage, c.lineage);
            EXPECT_EQ(after.revision, c.revision);
        }
        else
        {
            // With no lineage given this says the same as the next check; with revision 0 it shows
            // that the named lineage was dropped and not just restarted.
            EXPECT_NE(after.lineage, c.lineage);
            EXPECT_TRUE(after.lineage.isNotEmpty());
            EXPECT_EQ(after.revision, 1u);
        }
        EXPECT_EQ(after.savedLineage, after.lineage);
        EXPECT_EQ(after.savedRevision, after.revision);
        // A restore reports its latency, but its state is the project's own: no change to report.
        EXPECT_EQ(latencyCalls, latencyReports + 1);
        EXPECT_EQ(childStateReports.size(), reports);
    }

    // A restore that fails clears what it had pending and keeps the child that was there.
    access.setRestorePending(true);
    access.setBusy(true);
    // A failed result is handed over directly, without a load, so only the engine's handling of it
    // is tested.
    access.completeLoad({false, "The module is damaged.", 0}, true);
    EXPECT_EQ(engine->getStatusText(), "Load failed: The module is damaged.");
    EXPECT_FALSE(access.restorePending());
    EXPECT_FALSE(engine->isChildOperationBusy());
    EXPECT_TRUE(engine->getRuntime().hasLoadedChild());
}

// A parameter whose id or name would not read back whole from the project can be neither locked nor
// modulated: the child loads, and only its other parameters are offered.
TEST_F(TrackEngineChildLoadTest, AParameterWhoseTextsCannotBeSavedIsNeitherLockedNorModulated)
{
    Options options;
    // The lengths are in bytes: "cut" and a three-byte encoded surrogate make 6, "Tone 90" and a
    // lone 0xB0 make 8. The last name is well-formed, with a two-byte letter, so it shows that
    // text outside ASCII is not refused as such.
    options.parameters = {{"level", "Level", 0.5f},
                          {juce::String::fromUTF8("cut\xED\xA0\x80", 6), "Cutoff", 0.5f},
                          {"tone", juce::String::fromUTF8("Tone 90\xB0", 8), 0.5f},
                          {"drive", juce::String::fromUTF8("Dr\xC3\xBCve", 6), 0.5f}};
    ASSERT_EQ(load(bundle("Synth", options)), "Loaded Fake Synth");

    const auto catalog = engine->getHostedModulationCatalog();
    std::vector<juce::String> offered;
    for (const auto& parameter : catalog.parameters)
        offered.push_back(parameter.parameterId);
    // Two of the four remain, in the order in which the child lists them: one is left out for its
    // id, the other for its name.
    EXPECT_EQ(offered, (std::vector<juce::String>{"level", "drive"}));
    TrackEngineChildLoadTestAccess access(*engine);
    // All four attempts use the same step and value, so the two refusals below can only come from
    // the parameter.
    EXPECT_TRUE(access.lock("level", 3, 0.75f));
    EXPECT_TRUE(access.lock("drive", 3, 0.75f));
    EXPECT_FALSE(access.lock(juce::String::fromUTF8("cut\xED\xA0\x80", 6), 3, 0.75f));
    // The id is plain text here; the name alone is enough to refuse the lock.
    EXPECT_FALSE(access.lock("tone", 3, 0.75f));
}

} // namespace
} // namespace velkora
