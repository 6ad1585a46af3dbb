#pragma once

#include "engine/steps/StepMask.h"
#include "engine/timing/TimingTables.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace velkora
{

// The inspector's LENGTH values are basis points of a step (10000 is one step); this ladder holds its
// stops from one step to 128 steps in sixteenths of each doubling, then the unending length (INF).
inline constexpr const std::array<std::int32_t, 114>& noteLengthLadder = longLengthLadder;
inline constexpr std::int32_t oneStepLength = 10000;
inline constexpr std::int32_t longestFiniteNoteLength = 1280000;
inline constexpr std::int32_t infiniteNoteLength = 1290000;

// Knob position (0 to 1, clamped) to LENGTH: the first 40 % of the travel covers 0 to one step, the rest
// walks the ladder.
double proportionToNoteLength(double position) noexcept;
// LENGTH to knob position; values between ladder stops map linearly between their positions.
double noteLengthToProportion(double value) noexcept;
// The legal LENGTH nearest a value: whole basis points up to one step, sixteenths of a step above, INF
// past the middle between 128 steps and INF.
double snapNoteLength(double value) noexcept;
// The instrument LENGTH knob's range, mapped and snapped by the three functions above.
juce::NormalisableRange<double> instrumentLengthRange();

// The LENGTH knob's wheel and drag step: one basis point below one step, one ladder stop above it.
double stepNoteLength(double value, int direction) noexcept;
// A continuous gate length in steps for a drag position: 0 to 1 step over the first 40 %, then the ladder
// interpolated up to 129 steps.
double proportionToNoteLengthSteps(double position) noexcept;
// The LENGTH value that an instrument length ladder entry stands for at a step speed; -1 is one step.
int instrumentLengthIndexToValue(int index, StepSpeed speed) noexcept;

// The cut knobs' range: 20 to 20000 Hz on a logarithmic travel, every whole Hz legal.
juce::NormalisableRange<double> makeCutoffRange();

int countSelectedSteps(const StepMask& mask) noexcept;

} // namespace velkora
