// Loading real child bundles into a track through the processor, as the editor's file chooser does:
// each file's outcome as the track's status text, what a load keeps of the track and its playing child,
// and the marker a host that dies inside a scan leaves for the next session. The test thread is the
// message thread; every test has a quarantine folder of its own.
#include "support/ChildProcessRunner.h"
#include "support/MessageLoop.h"
#include "support/ProcessorBlockTestSupport.h"
#include "support/TrackEngineChildLoadTestAccess.h"
#include "HostRenderSettings.h"

#include <hosting/quarantine/QuarantineDirectory.h>
#include <hosting/quarantine/QuarantineMarker.h>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

using namespace velkora;

namespace
{

using velkora::testhost::rate;
using velkora::testhost::blockSize;
// At 120 BPM and 48 kHz a "1/16" step is 6000 samples.
using velkora::testhost::stepFrames;
const juce::String busyText = "Another child plug-in operation is still in progress.";

int markerFileCount()
{
    return findAllQuarantineMarkerFiles().size();
}

// A processor with one instrument track that plays every step of a 16-step pattern with whole-step
// notes at full velocity once it has a child.
class TrackChildLoadTest : public ::testing::Test
{
protected:
    TrackChildLoadTest()
    {
        playHead.sampleRate = rate;
        processor.setPlayHead(&playHead);
        processor.prepareToPlay(rate, blockSize);
        engine = processor.getTrackRuntime(0)->engine.get();
        TrackRenderTestAccess access(*engine);
        playEveryStepWithWholeNotes(access, 16);
    }

    ~TrackChildLoadTest() override
    {
        processor.releaseResources();
    }

    // Loads through the processor and waits until the track is free again; the final status text.
    juce::String load(const char* file)
    {
        EXPECT_TRUE(processor.loadTrackPluginFromFile(0, processor.getTopologyStamp(), juce::File(file)));
        waitUntilFree();
        return processor.getTrackStatusText(0);
    }

    void waitUntilFree()
    {
        EXPECT_TRUE(runMessageLoopUntil(
            [this] { return !processor.getHostedEditorStatus(0, processor.getTopologyStamp()).busy; },
            30000));
    }

    // The left channel of the first `steps` steps, played from the pattern's start.
    std::vector<float> playSteps(int steps)
    {
        playHead.playing = false;
        playFrames(blockSize);
        playHead.playing = true;
        playHead.frame = 0;
        return playFrames(steps * stepFrames);
    }

    std::vector<float> playFrames(std::int64_t frames)
    {
        return renderLeftChannel(processor, playHead, frames, blockSize);
    }

    // The middle of a step, away from the dips around its start.
    static float middleOf(const std::vector<float>& left, int step)
    {
        return left[static_cast<std::size_t>(step * stepFrames + stepFrames / 2)];
    }

    juce::String levelParameterId()
    {
        for (const auto& parameter : engine->getRuntime().getAuthoringParameters())
            if (parameter.name == "Level")
                return parameter.parameterId;
        return {};
    }

    const juce::ScopedJuceInitialiser_GUI juceInit;
    PluginProcessor processor;
    TestPlayHead playHead;
    TrackEngine* engine = nullptr;
};

TEST_F(TrackChildLoadTest, EachFileEndsInItsStatusWithTheTrackFreeAndNoMarkerLeft)
{
    struct Case
    {
        const char* file;
        juce::String expected;
        bool loads;
    };
    const Case cases[] = {
        {VELKORA_FIXTURE_SYNTH_BUNDLE, "Loaded Fixture Synth", true},
        {VELKORA_FIXTURE_EFFECT_BUNDLE, "The selected plug-in does not expose an instrument class.", false},
        {VELKORA_FIXTURE_EMPTY_BUNDLE, "No supported plug-in was found in the selected file.", false},
        // JUCE 7.0.5's VST 3 wrapper lets a host disable any bus, so this child's input never stops it.
        {VELKORA_FIXTURE_NEEDS_INPUT_BUNDLE, "Loaded Fixture Needs Input", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        PluginProcessor fresh;
        fresh.prepareToPlay(rate, blockSize);
        const auto stamp = fresh.getTopologyStamp();
        ASSERT_TRUE(fresh.loadTrackPluginFromFile(0, stamp, juce::File(c.file)));
        EXPECT_TRUE(fresh.getHostedEditorStatus(0, stamp).busy);
        ASSERT_TRUE(runMessageLoopUntil([&] { return !fresh.getHostedEditorStatus(0, stamp).busy; }, 30000));

        EXPECT_EQ(fresh.getTrackStatusText(0), c.expected);
        const auto status = fresh.getHostedEditorStatus(0, stamp);
        EXPECT_TRUE(status.valid);
        EXPECT_EQ(status.childLoaded, c.loads);
        EXPECT_EQ(status.childSerial, c.loads ? 1u : 0u);
        EXPECT_EQ(fresh.getTrackChildToken(0), status.childSerial);
        EXPECT_EQ(markerFileCount(), 0);
        runMessageLoopUntil([] { return false; }, 50);
        fresh.releaseResources();
    }
}

TEST_F(TrackChildLoadTest, ALoadWhileOneRunsIsRefusedAndAStaleStampStartsNothing)
{
    const auto stamp = processor.getTopologyStamp();
    EXPECT_FALSE(processor.loadTrackPluginFromFile(0, stamp + 1, juce::File(VELKORA_FIXTURE_SYNTH_BUNDLE)));
    EXPECT_FALSE(processor.loadTrackPluginFromFile(1, stamp, juce::File(VELKORA_FIXTURE_SYNTH_BUNDLE)));
    EXPECT_FALSE(processor.getHostedEditorStatus(0, stamp + 1).valid);
    EXPECT_EQ(processor.getTrackChildToken(1), 0u);
    EXPECT_EQ(processor.getTrackStatusText(0), "No child instrument loaded");
    EXPECT_FALSE(processor.getHostedEditorStatus(0, stamp).busy);

    ASSERT_TRUE(processor.loadTrackPluginFromFile(0, stamp, juce::File(VELKORA_FIXTURE_SYNTH_BUNDLE)));
    ASSERT_TRUE(processor.loadTrackPluginFromFile(0, stamp, juce::File(VELKORA_FIXTURE_MONO_BUNDLE)));
    EXPECT_EQ(processor.getTrackStatusText(0), busyText);
    waitUntilFree();
    EXPECT_EQ(processor.getTrackStatusText(0), "Loaded Fixture Synth");
    EXPECT_EQ(processor.getTrackChildName(0), "Fixture Synth");
    EXPECT_EQ(processor.getTrackChildToken(0), 1u);
}

TEST_F(TrackChildLoadTest, ALoadedChildPlaysItsPatternAndAFailedLoadKeepsItPlayingWithItsLocks)
{
    ASSERT_EQ(load(VELKORA_FIXTURE_SYNTH_BUNDLE), "Loaded Fixture Synth");
    // The child plays as soon as its load completes: no acknowledgement of the test's own.
    const auto first = playSteps(4);
    const float scale = middleOf(first, 1) / 0.5f;
    ASSERT_GT(std::abs(scale), 0.1f);

    TrackEngineChildLoadTestAccess access(*engine);
    ASSERT_TRUE(access.lock(levelParameterId(), 2, 0.9f));
    const auto locksBefore = access.locksXml();
    const auto savedBefore = access.savedChild();
    const auto lineageBefore = access.lineage();
    ASSERT_TRUE(savedBefore.hasValue());

    for (const auto* failing : {VELKORA_FIXTURE_EFFECT_BUNDLE, VELKORA_FIXTURE_EMPTY_BUNDLE})
    {
        SCOPED_TRACE(failing);
        load(failing);
        EXPECT_EQ(processor.getTrackChildToken(0), 1u);
        EXPECT_TRUE(access.locksXml()->isEquivalentTo(locksBefore.get(), false));
        EXPECT_EQ(access.savedChild()->state, savedBefore->state);
        EXPECT_EQ(access.lineage().lineage, lineageBefore.lineage);
        EXPECT_EQ(access.lineage().revision, lineageBefore.revision);

        const auto left = playSteps(4);
        EXPECT_NEAR(middleOf(left, 1), scale * 0.5f, 1.0e-5f);
        EXPECT_NEAR(middleOf(left, 2), scale * 0.9f, 1.0e-5f);
        EXPECT_NEAR(middleOf(left, 3), scale * 0.5f, 1.0e-5f);
    }

    // Loading the file again gives a new child: its locks are gone and its state starts a lineage of its
    // own at revision 1.
    ASSERT_EQ(load(VELKORA_FIXTURE_SYNTH_BUNDLE), "Loaded Fixture Synth");
    EXPECT_EQ(processor.getTrackChildToken(0), 2u);
    EXPECT_TRUE(engine->getParameterLockedStepMask().isEmpty());
    EXPECT_NE(access.lineage().lineage, lineageBefore.lineage);
    EXPECT_EQ(access.lineage().revision, 1u);
    const auto left = playSteps(4);
    EXPECT_NEAR(middleOf(left, 2), scale * 0.5f, 1.0e-5f);
    EXPECT_EQ(markerFileCount(), 0);
}

TEST(TrackChildLoadCrash, AHostThatDiesScanningFixtureCrashLeavesAStaleScanMarkerForItsPath)
{
    const auto folder = getQuarantineDirectory();
    const juce::String path = juce::File(VELKORA_FIXTURE_CRASH_BUNDLE).getFullPathName();
    const std::vector<std::string> arguments{folder.getFullPathName().toStdString(), path.toStdString()};

    // JUCE 7.0.5's scan creates and initialises each component, so a crash at creation dies in the scan.
    for (const char* point : {"scan", "create"})
    {
        SCOPED_TRACE(point);
        for (const auto& file : findAllQuarantineMarkerFiles())
            file.deleteFile();

        const auto run =
            runChildProcess(VELKORA_TRACK_CHILD_LOADER, arguments, {{"VELKORA_FIXTURE_CRASH", point}}, 30000);
        ASSERT_TRUE(run.started) << run.error;
        EXPECT_FALSE(run.exited) << run.output;
        EXPECT_EQ(run.signal, SIGABRT) << run.output;

        EXPECT_TRUE(hasInterruptedQuarantineMarker(path));
        const auto markers = findAllQuarantineMarkerFiles();
        ASSERT_EQ(markers.size(), 1);
        EXPECT_EQ(juce::JSON::parse(markers[0].loadFileAsString())["stage"].toString(), "scan");
    }

    // The same load that survives takes the stale marker of the earlier crash with it.
    const auto run = runChildProcess(VELKORA_TRACK_CHILD_LOADER, arguments, {}, 30000);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Loaded Fixture Crash"), std::string::npos) << run.output;
    EXPECT_EQ(markerFileCount(), 0);
}

} // namespace
