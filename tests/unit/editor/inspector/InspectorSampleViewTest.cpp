#include <editor/inspector/InspectorSampleView.h>
#include <engine/steps/StepTypes.h>
#include <engine/timing/TimingTables.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velkora
{
namespace
{

// A waveform summary with only what the derivations read: its length and rate.
SampleWaveform sample(int frames, double rate)
{
    SampleWaveform waveform;
    waveform.frames = frames;
    waveform.sampleRate = rate;
    return waveform;
}

InspectorDisplayState sampleTrackState()
{
    InspectorDisplayState state;
    state.sampleTrack = true;
    state.tempo = 120.0;
    state.baseStart = 123456;
    state.baseFineLength = 654321;
    state.effectiveFineLength = 1000000;
    return state;
}

TEST(InspectorSampleView, SyncedStartIsTheShareOfTheSampleAtTheTempo)
{
    const auto waveform = sample(96000, 48000.0);
    const auto state = sampleTrackState();

    // Start sync 1 is the shortest preset: a 1/64 note, 0.03125 s at 120 BPM, 1500 of 96000 frames.
    EXPECT_EQ(syncedStartValue(&waveform, state, 1),
              static_cast<int>(std::lround(lengthPresetSeconds(0, 120.0) * 48000.0 * 1e6 / 96000.0)));
    EXPECT_EQ(syncedStartValue(&waveform, state, 1), 15625);
    EXPECT_EQ(syncedStartValue(&waveform, state, 0), 0);
    // 16 beats (8 s) lie past the end of a 2 s sample.
    EXPECT_EQ(syncedStartValue(&waveform, state, 25), 1000000);

    // Free, or without a usable sample: the stored base START.
    EXPECT_EQ(syncedStartValue(&waveform, state, -1), 123456);
    const auto silentRate = sample(96000, 0.0);
    EXPECT_EQ(syncedStartValue(&silentRate, state, 3), 123456);
    const auto noRate = sample(96000, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(syncedStartValue(&noRate, state, 3), 123456);
    const auto empty = sample(0, 48000.0);
    EXPECT_EQ(syncedStartValue(&empty, state, 3), 123456);
    EXPECT_EQ(syncedStartValue(nullptr, state, 3), 123456);
}

TEST(InspectorSampleView, SyncedLengthFollowsPitchStartAndLoopMode)
{
    // 1000 frames at 1000 Hz: the 1/64 preset (0.03125 s at 120 BPM) covers 31.25 frames.
    const auto waveform = sample(1000, 1000.0);
    auto state = sampleTrackState();
    state.effectiveNote = 60;
    state.effectiveStart = 0;

    EXPECT_EQ(syncedSampleLengthValue(&waveform, state, 0), 31250);
    // A ping-pong loop turns at both ends: one frame more.
    state.effectiveSamplePlaybackMode = static_cast<std::uint8_t>(SamplePlaybackMode::loopPingPong);
    EXPECT_EQ(syncedSampleLengthValue(&waveform, state, 0), 32250);
    state.effectiveSamplePlaybackMode = static_cast<std::uint8_t>(SamplePlaybackMode::loopForward);
    EXPECT_EQ(syncedSampleLengthValue(&waveform, state, 0), 31250);

    // An octave up plays twice the source in the same time.
    state.effectiveNote = 72;
    EXPECT_EQ(syncedSampleLengthValue(&waveform, state, 0), 62500);

    // The region ends with the sample: from 90 % a long preset covers the last tenth.
    state.effectiveNote = 60;
    state.effectiveStart = 900000;
    EXPECT_EQ(syncedSampleLengthValue(&waveform, state, 24), 100000);
    // A musical start moves the region first: start sync 0 is the very start.
    state.effectiveStartSync = 0;
    EXPECT_EQ(syncedSampleLengthValue(&waveform, state, 24), 1000000);

    EXPECT_EQ(syncedSampleLengthValue(&waveform, state, -1), 654321);
    const auto unusable = sample(1000, -5.0);
    EXPECT_EQ(syncedSampleLengthValue(&unusable, state, 0), 654321);
}

TEST(InspectorSampleView, RegionSharesUseTheEffectiveValues)
{
    auto state = sampleTrackState();
    state.effectiveStart = 250000;
    state.effectiveFineLength = 500000;

    // Without frames the plain percentages.
    auto shares = inspectorRegionShares(nullptr, state);
    EXPECT_DOUBLE_EQ(shares.startPercent, 25.0);
    EXPECT_DOUBLE_EQ(shares.lengthPercent, 50.0);

    const auto waveform = sample(1000, 1000.0);
    shares = inspectorRegionShares(&waveform, state);
    EXPECT_DOUBLE_EQ(shares.startPercent, 25.0);
    EXPECT_DOUBLE_EQ(shares.lengthPercent, 50.0);

    // A length past the end is cut there.
    state.effectiveStart = 800000;
    shares = inspectorRegionShares(&waveform, state);
    EXPECT_DOUBLE_EQ(shares.lengthPercent, 20.0);

    // Musical start (1/64 at 120 BPM: 31.25 frames) and length (the same preset).
    state.effectiveStartSync = 1;
    state.effectiveLengthSync = 0;
    shares = inspectorRegionShares(&waveform, state);
    EXPECT_DOUBLE_EQ(shares.startPercent, 3.125);
    EXPECT_DOUBLE_EQ(shares.lengthPercent, 3.125);

    // A rate that cannot place musical values leaves the region as the percentages make it.
    const auto noRate = sample(1000, 0.0);
    shares = inspectorRegionShares(&noRate, state);
    EXPECT_DOUBLE_EQ(shares.startPercent, 80.0);
    EXPECT_DOUBLE_EQ(shares.lengthPercent, 20.0);
}

TEST(InspectorDisplayState, ComparesTheTempoByItsBits)
{
    InspectorDisplayState a, b;
    a.tempo = b.tempo = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(a, b);
    a.tempo = 0.0;
    b.tempo = -0.0;
    EXPECT_NE(a, b);
    b.tempo = 0.0;
    b.selection.selectedSteps.add(200);
    EXPECT_NE(a, b);
}

} // namespace
} // namespace velkora
