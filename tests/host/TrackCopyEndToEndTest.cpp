// Clearing a track's locks and pasting a whole track into another, heard through the processor's block
// loop with Fixture Synth loaded from its bundle into two tracks. The test thread is the message thread.
#include "support/MessageLoop.h"
#include "support/ProcessorBlockTestSupport.h"
#include "support/ProcessorTrackListSupport.h"
#include "support/TrackEngineChildLoadTestAccess.h"
#include "HostRenderSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace velkora;

namespace
{

using velkora::testhost::rate;
using velkora::testhost::blockSize;
// At 120 BPM and 48 kHz a "1/16" step is 6000 samples.
using velkora::testhost::stepFrames;
constexpr int patternSteps = 8;

class TrackCopyEndToEndTest : public ::testing::Test
{
protected:
    TrackCopyEndToEndTest()
    {
        playHead.sampleRate = rate;
        processor.setPlayHead(&playHead);
        processor.prepareToPlay(rate, blockSize);
        appendTracks(processor, 1);
        for (int track = 0; track < 2; ++track)
        {
            TrackRenderTestAccess access(engine(track));
            playEveryStepWithWholeNotes(access, patternSteps);
        }
    }

    ~TrackCopyEndToEndTest() override
    {
        runMessageLoopUntil([] { return false; }, 100);
        processor.releaseResources();
    }

    TrackEngine& engine(int track) { return *processor.getTrackRuntime(track)->engine; }

    void load(int track)
    {
        const auto stamp = processor.getTopologyStamp();
        ASSERT_TRUE(processor.loadTrackPluginFromFile(track, stamp, juce::File(VELKORA_FIXTURE_SYNTH_BUNDLE)));
        ASSERT_TRUE(runMessageLoopUntil([&] { return !processor.getHostedEditorStatus(track, stamp).busy; }, 30000));
        ASSERT_EQ(processor.getTrackStatusText(track), "Loaded Fixture Synth");
    }

    void lockLevel(int track, int step, float value)
    {
        juce::String id;
        for (const auto& parameter : engine(track).getRuntime().getAuthoringParameters())
            if (parameter.name == "Level")
                id = parameter.parameterId;
        ASSERT_TRUE(TrackEngineChildLoadTestAccess(engine(track)).lock(id, step, value));
    }

    // The middle of every step of one pass of the pattern, played from its start.
    std::vector<float> playPattern()
    {
        playHead.playing = false;
        renderLeftChannel(processor, playHead, blockSize, blockSize);
        playHead.playing = true;
        playHead.frame = 0;
        const auto left = renderLeftChannel(processor, playHead, patternSteps * stepFrames, blockSize);
        std::vector<float> middles;
        for (int step = 0; step < patternSteps; ++step)
            middles.push_back(left[static_cast<std::size_t>(step * stepFrames + stepFrames / 2)]);
        return middles;
    }

    // The levels the pattern's steps play at, in units of the level parameter.
    std::vector<float> levels(float scale)
    {
        auto played = playPattern();
        for (auto& value : played)
            value = std::round(value / scale * 100.0f) / 100.0f;
        return played;
    }

    const juce::ScopedJuceInitialiser_GUI juceInit;
    PluginProcessor processor;
    TestPlayHead playHead;
    const juce::CriticalSection& callbackLock = processor.getCallbackLock();
};

TEST_F(TrackCopyEndToEndTest, ClearedLocksAndAPastedPatternAreHeardInTheNextBlocks)
{
    // Track 0 rests on step 3; track 1 plays nothing yet and has a lock of its own on step 5.
    StepMask sourceSteps;
    for (int step = 0; step < patternSteps; ++step)
        if (step != 3)
            sourceSteps.add(step);
    engine(0).setEnabledStepMask(sourceSteps);
    engine(1).setEnabledStepMask(StepMask{});
    load(0);
    load(1);
    lockLevel(0, 2, 0.9f);
    lockLevel(0, 6, 0.2f);
    lockLevel(1, 5, 0.1f);

    const auto before = playPattern();
    const float scale = before[0] / 0.5f;
    ASSERT_GT(std::abs(scale), 0.1f);
    EXPECT_EQ(levels(scale), (std::vector<float>{0.5f, 0.5f, 0.9f, 0.0f, 0.5f, 0.5f, 0.2f, 0.5f}));

    // Taken while track 0 still has its locks, so a paste that carried them would be heard.
    const auto copy = engine(0).copyTrack(1);
    ASSERT_TRUE(copy.has_value());

    // Without its locks track 0 plays the baseline level on every step it plays.
    ASSERT_TRUE(engine(0).clearTrackParams(2, callbackLock));
    EXPECT_EQ(levels(scale), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f}));

    // Track 1 takes track 0's pattern and plays it with its own lock alone; track 0 falls silent.
    ASSERT_TRUE(engine(1).pasteTrackCopy(*copy, callbackLock, true));
    ASSERT_TRUE(engine(0).clearTrackParams(0, callbackLock));
    EXPECT_EQ(levels(scale), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.0f, 0.5f, 0.1f, 0.5f, 0.5f}));
}

} // namespace
