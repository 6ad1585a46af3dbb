// Projects with a child instrument, authored in-process, restored through the plug-in bundle: the child
// plays with its saved state and locks, a child that cannot be loaded loses nothing of the project, and a
// child that crashed the host while it was restored is not loaded again until the user asks (each crash
// in a process of its own). The test thread is the message thread.
#include "HeadlessHost.h"
#include "support/ChildProcessRunner.h"
#include "support/FixtureSynthLoad.h"
#include "support/MessageLoop.h"
#include "support/MessageLoopConditions.h"
#include "support/ProcessorBlockTestSupport.h"
#include "support/TrackEngineChildLoadTestAccess.h"

#include "support/ProcessorTrackListSupport.h"
#include "HostRenderSettings.h"
#include <engine/locks/PluginDescriptionMatch.h>
#include <hosting/quarantine/QuarantineDirectory.h>
#include <hosting/quarantine/QuarantineMarker.h>
#include <processor/routes/RouteTargets.h>
#include <processor/state/StateContainer.h>
#include <processor/state/StateReader.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

using namespace velkora;

namespace
{

using velkora::testhost::rate;
using velkora::testhost::blockSize;
// At 120 BPM and 48 kHz a "1/16" step is 6000 samples.
using velkora::testhost::stepFrames;
constexpr int darkProgram = 2;

juce::String parameterIdNamed(TrackEngine& engine, const juce::String& name)
{
    const auto parameter = authoringParameterNamed(engine.getRuntime(), name);
    return parameter.has_value() ? parameter->parameterId : juce::String();
}

// One instrument track with the bundle's child: 16 whole-step notes, "level" locked on steps 2 and 5 and a
// route from MOD 1 to "tone"; with program set, the child's saved state selects that program.
// With a second track, that track plays Fixture Synth on steps 0 to 3 only.
juce::MemoryBlock authorChildProject(const char* bundle, int program = -1, bool secondTrack = false)
{
    PluginProcessor processor;
    if (secondTrack)
        EXPECT_EQ(appendTracks(processor, 1).size(), 1u);
    processor.prepareToPlay(rate, blockSize);
    auto& engine = *processor.getTrackRuntime(0)->engine;
    for (int track = 0; track < processor.getTrackCount(); ++track)
    {
        TrackRenderTestAccess render(*processor.getTrackRuntime(track)->engine);
        playEveryStepWithWholeNotes(render, 16);
        const auto stamp = processor.getTopologyStamp();
        EXPECT_TRUE(processor.loadTrackPluginFromFile(
            track, stamp, juce::File(track == 0 ? bundle : VELKORA_FIXTURE_SYNTH_BUNDLE)));
        EXPECT_TRUE(
            runMessageLoopUntil([&] { return !processor.getHostedEditorStatus(track, stamp).busy; }, 30000));
        EXPECT_TRUE(processor.getTrackStatusText(track).startsWith("Loaded "))
            << processor.getTrackStatusText(track);
    }
    if (secondTrack)
        for (int step = 4; step < 16; ++step)
            processor.setStepEnabled(1, step, false);

    TrackEngineChildLoadTestAccess access(engine);
    const auto level = parameterIdNamed(engine, "Level");
    EXPECT_TRUE(access.lock(level, 2, 0.9f));
    EXPECT_TRUE(access.lock(level, 5, 0.1f));

    ModulationRoute toTone;
    toTone.id = 1;
    toTone.track = 0;
    toTone.amount = 0.5f;
    toTone.targetKind = ModulationTargetKind::hostedParameter;
    toTone.identity = makeHostedParameterIdentity(*engine.getRuntime().getChildDescription(),
                                                  parameterIdNamed(engine, "Tone"), "Tone");
    processor.routeState.installRoutes({toTone});

    if (program >= 0)
    {
        const auto before = access.savedChild()->state;
        EXPECT_TRUE(engine.getRuntime().setAuthoringProgram(program));
        // The change reaches the saved child once the sync has copied it.
        EXPECT_TRUE(runMessageLoopUntil(
            [&]
            {
                processor.refreshTrackChild(0);
                return access.savedChild()->state != before;
            },
            10000));
    }

    juce::MemoryBlock chunk;
    processor.getStateInformation(chunk);
    runMessageLoopUntil([] { return false; }, 50);
    processor.releaseResources();
    return chunk;
}

StateReader::Result readChunk(const juce::MemoryBlock& chunk)
{
    auto result = StateReader::read(chunk.getData(), chunk.getSize(), nullptr, {});
    EXPECT_TRUE(result.has_value());
    return result ? std::move(*result) : StateReader::Result{};
}

// Everything of the child that a save must carry: description, state bytes, lineage, revision, locks,
// and the routes.
void expectSameChild(const juce::MemoryBlock& actualChunk, const juce::MemoryBlock& expectedChunk)
{
    const auto actual = readChunk(actualChunk);
    const auto expected = readChunk(expectedChunk);
    ASSERT_FALSE(actual.tracks.empty());
    ASSERT_FALSE(expected.tracks.empty());
    const auto& a = actual.tracks[0].state;
    const auto& e = expected.tracks[0].state;
    ASSERT_TRUE(a.childState.hasValue());
    ASSERT_TRUE(e.childState.hasValue());
    EXPECT_TRUE(isSamePluginDescription(a.childState->description, e.childState->description));
    EXPECT_EQ(a.childState->description.name, e.childState->description.name);
    EXPECT_EQ(a.childState->state, e.childState->state);
    EXPECT_EQ(a.childStateLineage, e.childStateLineage);
    EXPECT_EQ(a.childStateRevision, e.childStateRevision);
    ASSERT_NE(a.parameterLocks, nullptr);
    EXPECT_TRUE(a.parameterLocks->isEquivalentTo(e.parameterLocks.get(), false))
        << a.parameterLocks->toString() << e.parameterLocks->toString();
    EXPECT_EQ(actual.routes, expected.routes);
}

// The chunk with its first track's element changed by edit.
juce::MemoryBlock withFirstTrackEdited(const juce::MemoryBlock& chunk,
                                       const std::function<void(juce::XmlElement&)>& edit)
{
    auto parsed = StateContainer::read(chunk.getData(), chunk.getSize());
    EXPECT_TRUE(parsed.has_value());
    if (!parsed)
        return {};
    if (auto* track = parsed->root->getChildByName("TRACK"))
        edit(*track);
    juce::MemoryBlock changed;
    StateContainer::write(*parsed->root, changed);
    return changed;
}

// The first track's child description names another file.
juce::MemoryBlock withFirstChildAt(const juce::MemoryBlock& chunk, const juce::String& path)
{
    return withFirstTrackEdited(chunk,
                                [&](juce::XmlElement& track)
                                {
                                    auto* description = track.getChildByName("PLUGIN");
                                    ASSERT_NE(description, nullptr);
                                    description->setAttribute("file", path);
                                });
}

// The first track's child state is one revision further.
juce::MemoryBlock withNextRevision(const juce::MemoryBlock& chunk)
{
    return withFirstTrackEdited(chunk,
                                [](juce::XmlElement& track)
                                {
                                    const auto revision =
                                        track.getStringAttribute("childStateRevision").getLargeIntValue();
                                    track.setAttribute("childStateRevision", juce::String(revision + 1));
                                });
}

float middleOf(const juce::AudioBuffer<float>& audio, int step)
{
    return audio.getSample(0, step * stepFrames + stepFrames / 2);
}

class TrackChildRestoreTest : public ::testing::Test
{
protected:
    // Restores chunk into the bundle, optionally from a thread of the host's own while this thread runs
    // the message loop, and turns the loop until the plug-in plays: up to timeoutMs.
    void restore(const juce::MemoryBlock& chunk, bool fromHostThread)
    {
        if (fromHostThread)
        {
            std::atomic<bool> done{false};
            std::thread host(
                [&]
                {
                    testhost::loadPluginChunk(plugin(), chunk);
                    done = true;
                });
            EXPECT_TRUE(runMessageLoopUntil([&] { return done.load(); }, 20000));
            host.join();
        }
        else
        {
            testhost::loadPluginChunk(plugin(), chunk);
        }
    }

    // Renders steps from the pattern's start, after the restore's load has had up to waitMs to finish.
    juce::AudioBuffer<float> playSteps(int steps, int waitMs = 20000)
    {
        plugin().prepareToPlay(rate, blockSize);
        transport.sampleRate = rate;
        transport.playing = true;
        // Until the child plays (or the time is up), a bar at a time.
        runMessageLoopUntil(
            [&]
            {
                const auto bar = testhost::renderBlocks(plugin(), transport, 4 * stepFrames, blockSize);
                return bar.getMagnitude(0, bar.getNumSamples()) > 0.0f;
            },
            waitMs);
        transport.playing = false;
        testhost::renderBlocks(plugin(), transport, blockSize, blockSize);
        transport.samplePosition = 0;
        transport.playing = true;
        auto audio = testhost::renderBlocks(plugin(), transport, steps * stepFrames, blockSize);
        return audio;
    }

    juce::AudioPluginInstance& plugin() { return *loaded.instance; }

    testhost::LoadedPlugin loaded = testhost::loadBundle(juce::File(VELKORA_BUNDLE), rate, blockSize);
    testhost::HostTransport transport;
};

TEST_F(TrackChildRestoreTest, RestoredFromTheHostsThreadTheChildPlaysItsLockedLevelsAndIsSavedAsItCame)
{
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    const auto chunk = authorChildProject(VELKORA_FIXTURE_SYNTH_BUNDLE);

    restore(chunk, true);
    const auto audio = playSteps(8);
    plugin().releaseResources();

    // Fixture Synth plays its DC scaled by "level": 0.5 unlocked, 0.9 and 0.1 where locked.
    const float scale = middleOf(audio, 1) / 0.5f;
    ASSERT_GT(std::abs(scale), 0.1f);
    EXPECT_NEAR(middleOf(audio, 0), scale * 0.5f, 1.0e-4f);
    EXPECT_NEAR(middleOf(audio, 2), scale * 0.9f, 1.0e-4f);
    EXPECT_NEAR(middleOf(audio, 3), scale * 0.5f, 1.0e-4f);
    EXPECT_NEAR(middleOf(audio, 5), scale * 0.1f, 1.0e-4f);
    // The level changes at the step times.
    const auto steps = testhost::findDcSteps(audio, 0, 1.0e-3f);
    const auto changesNear = [&](int sample)
    {
        return std::any_of(steps.begin(), steps.end(),
                           [sample](const testhost::DcStep& s) { return std::abs(s.sample - sample) < 600; });
    };
    EXPECT_TRUE(changesNear(2 * stepFrames));
    EXPECT_TRUE(changesNear(3 * stepFrames));
    EXPECT_TRUE(changesNear(5 * stepFrames));

    expectSameChild(testhost::savedPluginChunk(plugin()), chunk);
}

TEST_F(TrackChildRestoreTest, AChildSavedInItsDarkProgramReportsItsLatencyOnceTheTransportStops)
{
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    const auto chunk = authorChildProject(VELKORA_FIXTURE_SYNTH_BUNDLE, darkProgram);

    restore(chunk, true);
    playSteps(2);
    transport.playing = false;
    EXPECT_TRUE(runMessageLoopUntil(
        [&]
        {
            testhost::renderBlocks(plugin(), transport, blockSize, blockSize);
            return plugin().getLatencySamples() == 128;
        },
        5000))
        << plugin().getLatencySamples();
    plugin().releaseResources();
}

TEST_F(TrackChildRestoreTest, AChildWhoseBundleIsMissingLeavesItsTrackSilentAndLosesNothing)
{
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    const auto chunk = withFirstChildAt(authorChildProject(VELKORA_FIXTURE_SYNTH_BUNDLE, -1, true),
                                        "/nowhere/Fixture Synth.vst3");

    restore(chunk, true);
    // Track 0 would play every step; track 1 plays steps 0 to 3.
    const auto audio = playSteps(8);
    plugin().releaseResources();
    EXPECT_GT(std::abs(middleOf(audio, 1)), 0.01f);
    EXPECT_EQ(audio.getMagnitude(0, 5 * stepFrames, 3 * stepFrames), 0.0f);
    expectSameChild(testhost::savedPluginChunk(plugin()), chunk);

    // In-process the track tells why.
    PluginProcessor processor;
    processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return !processor.getHostedEditorStatus(0, processor.getTopologyStamp()).busy; }, 20000));
    const auto status = processor.getTrackStatusText(0);
    EXPECT_TRUE(status.startsWith("Load failed: ") && status.length() > 13) << status;
    EXPECT_FALSE(processor.hasTrackChild(0));
    EXPECT_TRUE(processor.hasTrackChild(1));
}

// A project may come from anywhere: a child saved under a relative path is not looked for in the host's
// working folder, even when that folder holds a bundle of the name. It fails as a missing bundle does.
TEST_F(TrackChildRestoreTest, AChildSavedUnderARelativePathIsNotLoadedFromTheWorkingFolder)
{
    const juce::File bundle(VELKORA_FIXTURE_SYNTH_BUNDLE);
    const auto chunk =
        withFirstChildAt(authorChildProject(VELKORA_FIXTURE_SYNTH_BUNDLE, -1, true), bundle.getFileName());

    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE(bundle.getParentDirectory().setAsCurrentWorkingDirectory());
    const juce::ScopeGuard restoreFolder{[&] { previous.setAsCurrentWorkingDirectory(); }};

    PluginProcessor processor;
    processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            return !processor.getHostedEditorStatus(0, processor.getTopologyStamp()).busy &&
                   processor.hasTrackChild(1);
        },
        20000));
    EXPECT_EQ(processor.getTrackStatusText(0),
              "Load failed: The saved plug-in path is not absolute: " + bundle.getFileName());
    EXPECT_FALSE(processor.hasTrackChild(0));
    EXPECT_TRUE(findQuarantineMarkerFiles(bundle.getFileName()).isEmpty());

    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    expectSameChild(saved, chunk);
    EXPECT_EQ(readChunk(saved).tracks[0].state.childState->description.fileOrIdentifier, bundle.getFileName());
}

// Every crash runs in a process of its own; they share this test's quarantine folder.
class TrackChildRestoreCrashTest : public ::testing::Test
{
protected:
    TrackChildRestoreCrashTest()
    {
        chunk = authorChildProject(VELKORA_FIXTURE_CRASH_BUNDLE);
        chunkFile.replaceWithData(chunk.getData(), chunk.getSize());
        identity = readChunk(chunk).tracks[0].state.childState->description.fileOrIdentifier;
    }
    ~TrackChildRestoreCrashTest() override { files.deleteRecursively(); }

    ChildProcessResult runHost(const char* crashPoint, int timeoutMs,
                               const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> arguments{VELKORA_BUNDLE, chunkFile.getFullPathName().toStdString(),
                                           "--settle-ms",  "5000",
                                           "--seconds",    "1"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runChildProcess(VELKORA_TEST_HOST, arguments, {{"VELKORA_FIXTURE_CRASH", crashPoint}},
                               timeoutMs);
    }

    juce::StringArray markerStages()
    {
        juce::StringArray stages;
        for (const auto& marker : findQuarantineMarkerFiles(identity))
            stages.add(juce::JSON::parse(marker.loadFileAsString())["stage"].toString());
        return stages;
    }

    // The first track's status once a fresh processor restored the chunk here.
    juce::String statusAfterRestore(PluginProcessor& processor)
    {
        processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        EXPECT_TRUE(runMessageLoopUntil(
            [&] { return !processor.getHostedEditorStatus(0, processor.getTopologyStamp()).busy; }, 20000));
        return processor.getTrackStatusText(0);
    }

    juce::File files = juce::File::createTempFile("restore-crash");
    juce::File chunkFile = (files.createDirectory(), files.getChildFile("project.chunk"));
    juce::MemoryBlock chunk;
    juce::String identity;
};

TEST_F(TrackChildRestoreCrashTest, AHostThatDiesRestoringAChildLeavesAMarkerThatKeepsTheNextHostAlive)
{
    for (const char* point : {"restore", "hang"})
    {
        SCOPED_TRACE(point);
        for (const auto& marker : findAllQuarantineMarkerFiles())
            marker.deleteFile();
        const auto run = runHost(point, juce::String(point) == "hang" ? 6000 : 15000);
        ASSERT_TRUE(run.started) << run.error;
        EXPECT_FALSE(run.exited) << run.output;
        if (juce::String(point) == "hang")
            EXPECT_TRUE(run.timedOut);
        else
            EXPECT_EQ(run.signal, SIGABRT) << run.output;
        EXPECT_TRUE(hasInterruptedQuarantineMarker(identity));
        EXPECT_EQ(markerStages(), juce::StringArray("restore"));
    }

    // The next host, with the crash point still set, does not load the child: it plays the track silent
    // and saves the child as it came.
    const auto saved = files.getChildFile("saved.chunk");
    const auto wav = files.getChildFile("render.wav");
    const auto run = runHost("restore", 30000,
                             {"--save-state", saved.getFullPathName().toStdString(), "--out",
                              wav.getFullPathName().toStdString()});
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("(peak 0)"), std::string::npos) << run.output;
    juce::MemoryBlock savedChunk;
    ASSERT_TRUE(saved.loadFileAsData(savedChunk));
    expectSameChild(testhost::withoutPrivateData(savedChunk), chunk);

    PluginProcessor processor;
    EXPECT_EQ(statusAfterRestore(processor),
              "Last load of Fixture Crash was interrupted - click the name to retry");
    EXPECT_TRUE(processor.canRetryTrackLoad(0));
    EXPECT_FALSE(processor.hasTrackChild(0));
}

TEST_F(TrackChildRestoreCrashTest, ARetryThatCrashesAgainIsNotOfferedAnyMore)
{
    ASSERT_TRUE(runHost("restore", 15000).started);
    ASSERT_TRUE(hasInterruptedQuarantineMarker(identity));

    const auto run = runChildProcess(
        VELKORA_TRACK_CHILD_RETRIER,
        {getQuarantineDirectory().getFullPathName().toStdString(), chunkFile.getFullPathName().toStdString()},
        {{"VELKORA_FIXTURE_CRASH", "restore"}}, 30000);
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_FALSE(run.exited) << run.output;
    EXPECT_EQ(run.signal, SIGABRT) << run.output;
    EXPECT_NE(run.output.find("Last load of Fixture Crash was interrupted"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("retrying"), std::string::npos) << run.output;
    EXPECT_EQ(markerStages(), juce::StringArray("retry"));

    PluginProcessor processor;
    EXPECT_EQ(statusAfterRestore(processor),
              "Retrying Fixture Crash was interrupted too - click the name to choose an instrument");
    EXPECT_FALSE(processor.canRetryTrackLoad(0));
    EXPECT_FALSE(processor.hasTrackChild(0));
}

// The host's thread restores while the message thread is held past the wait limit: the in-place restore,
// which would set the child's state, gives up instead of hanging, the track is rebuilt, and once the
// message thread is free the rebuilt track plays the saved child.
TEST(TrackChildRestoreHeld, ARestoreWhileTheMessageThreadIsHeldRebuildsTheTrackWhichThenPlaysItsChild)
{
    PluginProcessor processor;
    TestPlayHead playHead;
    playHead.sampleRate = rate;
    processor.setPlayHead(&playHead);
    processor.prepareToPlay(rate, blockSize);
    TrackRenderTestAccess render(*processor.getTrackRuntime(0)->engine);
    playEveryStepWithWholeNotes(render, 16);
    const auto stamp = processor.getTopologyStamp();
    ASSERT_TRUE(processor.loadTrackPluginFromFile(0, stamp, juce::File(VELKORA_FIXTURE_SYNTH_BUNDLE)));
    ASSERT_TRUE(runMessageLoopUntil([&] { return !processor.getHostedEditorStatus(0, stamp).busy; }, 30000));
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    const auto chunk = withNextRevision(saved);
    const auto before = processor.getTrackRuntime(0);

    std::atomic<bool> done{false};
    std::thread host(
        [&]
        {
            processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
            done = true;
        });
    // Held: this thread runs no message while the host's call waits out both of the reader's tries in
    // place (the restore of the whole project, then of the kept track in the rebuild). The call ends
    // without the message thread.
    EXPECT_TRUE(waitWithoutMessagesUntil([&] { return done.load(); }));
    // Free again; the host's call ends.
    ASSERT_TRUE(runMessageLoopUntil([&] { return done.load(); }, 20000));
    host.join();

    EXPECT_NE(processor.getTrackRuntime(0), before);
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return !processor.getHostedEditorStatus(0, processor.getTopologyStamp()).busy; }, 20000));
    EXPECT_EQ(processor.getTrackStatusText(0), "Loaded Fixture Synth");
    const auto left = renderLeftChannel(processor, playHead, 4 * stepFrames, blockSize);
    EXPECT_GT(std::abs(left[static_cast<std::size_t>(3 * stepFrames + stepFrames / 2)]), 0.01f);
    runMessageLoopUntil([] { return false; }, 50);
    processor.releaseResources();
    processor.setPlayHead(nullptr);
}

} // namespace
