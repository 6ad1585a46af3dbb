#include "editor/inspector/InspectorControlMath.h"

#include "editor/inspector/InspectorValueRanges.h"
#include "engine/timing/TimingTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velkora;

namespace
{
SampleWaveform waveformOf(int frames, double sampleRate)
{
    SampleWaveform waveform;
    waveform.frames = frames;
    waveform.sampleRate = sampleRate;
    return waveform;
}
} // namespace

TEST(InspectorControlMath, InstrumentAltDragPicksTheNearestLadderEntryWithin128Steps)
{
    struct Case
    {
        double position;
        StepSpeed speed;
        int index;
    };
    const Case cases[] = {
        {1.0, StepSpeed::n1_16, 30},                   // 128 steps = 32 beats: the longest entry, "4/1"
        {0.2, StepSpeed::n1_16, 9},                    // half a step = 1/32
        {0.4, StepSpeed::n1_16, 12},                   // one step = 1/16
        {0.0, StepSpeed::n1_16, 0},                    // nothing: the shortest entry
        {0.2, static_cast<StepSpeed>(200), 9},         // an invalid speed counts as 1/16
        {1.0, StepSpeed::n1_64, 27},                   // 128 x 1/64 = 8 beats: "2/1", the limit cuts longer ones
    };
    for (const auto& c : cases)
    {
        const auto choice = instrumentMusicalLength(c.position, c.speed);
        EXPECT_EQ(choice.index, c.index) << c.position << " at speed " << int(c.speed);
        EXPECT_LE(instrumentLengthBeats(choice.index),
                  128.0 * stepSpeedInfo(sanitiseStepSpeed(c.speed)).beats + 1e-9);
        // The knob shows the chosen duration, not the dragged position.
        const double steps = instrumentLengthBeats(choice.index) / stepSpeedInfo(sanitiseStepSpeed(c.speed)).beats;
        EXPECT_NEAR(choice.position, noteLengthToProportion(steps * 10000.0), 1e-12);
    }
    EXPECT_EQ(instrumentLengthBeats(9), 0.125);
    EXPECT_EQ(instrumentLengthBeats(27), 8.0);
}

TEST(InspectorControlMath, SampleAltDragsTimeTheRegionAndTheStart)
{
    // Two seconds at 48 kHz, 120 BPM: a beat is half a second.
    const auto waveform = waveformOf(96000, 48000.0);
    InspectorDisplayState state;
    state.sampleTrack = true;
    state.tempo = 120.0;

    // Half the sample from the start is one second: two beats, "1/2".
    const int half = sampleMusicalLengthIndex(waveform, state, 0.5);
    EXPECT_NEAR(lengthPresetSeconds(half, 120.0), 1.0, 1e-9);
    // An octave up plays it in half the time.
    state.effectiveNote = 72;
    EXPECT_NEAR(lengthPresetSeconds(sampleMusicalLengthIndex(waveform, state, 0.5), 120.0), 0.5, 1e-9);
    state.effectiveNote = 60;
    // From the middle, the region is cut at the sample's end: still one second.
    state.effectiveStart = 500000;
    EXPECT_EQ(sampleMusicalLengthIndex(waveform, state, 1.0), half);
    // A musical start at the very beginning gives the whole length back.
    state.effectiveStartSync = 0;
    EXPECT_NEAR(lengthPresetSeconds(sampleMusicalLengthIndex(waveform, state, 1.0), 120.0), 2.0, 1e-9);

    // START: within half a 1/64 note (15.625 ms at 120 BPM) is the very start, beyond it presets.
    EXPECT_EQ(sampleMusicalStartIndex(waveform, state, 0.0), 0);
    EXPECT_EQ(sampleMusicalStartIndex(waveform, state, 0.015625 / 2.0), 0);
    EXPECT_EQ(sampleMusicalStartIndex(waveform, state, 0.5), 1 + nearestLengthPreset(1.0, 120.0));
    EXPECT_NEAR(lengthPresetSeconds(sampleMusicalStartIndex(waveform, state, 0.5) - 1, 120.0), 1.0, 1e-9);
    // A tempo that is not usable counts as 120 for the threshold.
    for (const double tempo : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()})
    {
        state.tempo = tempo;
        EXPECT_EQ(sampleMusicalStartIndex(waveform, state, 0.015625 / 2.0), 0) << tempo;
        EXPECT_GT(sampleMusicalStartIndex(waveform, state, 0.02 / 2.0), 0) << tempo;
    }
}

TEST(InspectorControlMath, LinearIndexRoundsHalfToEvenWithinItsRange)
{
    EXPECT_EQ(linearMusicalIndex(0.0, 24), 0);
    EXPECT_EQ(linearMusicalIndex(1.0, 24), 24);
    EXPECT_EQ(linearMusicalIndex(0.5 / 24.0, 24), 0);   // 0.5 -> 0
    EXPECT_EQ(linearMusicalIndex(1.5 / 24.0, 24), 2);   // 1.5 -> 2
    EXPECT_EQ(linearMusicalIndex(12.5 / 25.0, 25), 12); // 12.5 -> 12
    EXPECT_EQ(linearMusicalIndex(1.5, 25), 25);
    EXPECT_EQ(linearMusicalIndex(-1.0, 25), 0);
    EXPECT_EQ(linearMusicalIndex(std::numeric_limits<double>::quiet_NaN(), 25), 0);
}

TEST(InspectorControlMath, WheelStepsStopAtTheEndsOfTheSpeedTable)
{
    using A = StepSpeedClickAction;
    EXPECT_EQ(wheelStepSpeed(StepSpeed::n1_16, A::slower), StepSpeed::n1_8T);
    EXPECT_EQ(wheelStepSpeed(StepSpeed::n1_16, A::faster), static_cast<StepSpeed>(19));
    EXPECT_EQ(wheelStepSpeed(StepSpeed::n1_64, A::faster), std::nullopt);
    EXPECT_EQ(wheelStepSpeed(StepSpeed::n4_1, A::slower), std::nullopt);
    EXPECT_EQ(wheelStepSpeed(static_cast<StepSpeed>(99), A::slower), StepSpeed::n1_8T);
    EXPECT_EQ(wheelStepSpeed(StepSpeed::n1_16, A::openMenu), std::nullopt);
    EXPECT_EQ(wheelStepSpeed(StepSpeed::n1_16, A::none), std::nullopt);
}

TEST(InspectorControlMath, PlainNoteModeClicksCycleByTrackKind)
{
    using M = NotePlaybackMode;
    const auto outOfRange = static_cast<M>(7);
    EXPECT_EQ(clickedNoteMode(M::retrig, true), M::tie);
    EXPECT_EQ(clickedNoteMode(M::tie, true), M::retrig);
    EXPECT_EQ(clickedNoteMode(M::slide, true), M::retrig);
    EXPECT_EQ(clickedNoteMode(outOfRange, true), M::retrig);
    EXPECT_EQ(clickedNoteMode(M::retrig, false), M::tie);
    EXPECT_EQ(clickedNoteMode(M::tie, false), M::slide);
    EXPECT_EQ(clickedNoteMode(M::slide, false), M::retrig);
    EXPECT_EQ(clickedNoteMode(outOfRange, false), M::tie);
}
