#pragma once

#include "engine/steps/Scales.h"
#include "engine/steps/StepMask.h"
#include "engine/steps/StepTypes.h"
#include "engine/steps/TrackStepModel.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace velkora
{

// Which steps a randomisation covers.
enum class StepRandomizationScope : std::uint8_t
{
    allSteps = 0,    // every step of the pages the pattern covers
    activeSteps = 1, // the enabled steps
};

// What a randomised value must satisfy beyond its kind's range.
enum class StepRandomizationConstraint : std::uint8_t
{
    none = 0,
    inScale = 1, // notes of the selected scale only
};

// The note window of an in-scale randomisation: 0 the whole MIDI range, k = 1 to 4 the track note
// plus and minus 6k semitones (k octaves wide).
using StepNoteRandomizationRange = std::uint8_t;

// Whether the arguments form a randomisation: a kind up to 6, a known scope and constraint, a range up
// to 4, the scale constraint only for notes and a note range only with it.
bool isValidStepRandomization(std::uint8_t kind, std::uint8_t scope, std::uint8_t constraint,
                              std::uint8_t range) noexcept;

// The steps to randomise: the enabled ones, or every step of the pages the pattern touches.
StepMask stepRandomizationMask(StepRandomizationScope scope, const StepMask& enabledSteps,
                               int patternLength) noexcept;

// The notes of the range's window around trackNote whose pitch class the scale contains, ascending.
std::vector<std::uint32_t> scaleNoteCandidates(ScaleSelection scale, StepNoteRandomizationRange range,
                                               std::uint32_t trackNote);

// One drawn value for every step 0 to 255, in step order, from a 48-bit linear congruential generator
// started at seed: the same seed always draws the same values. Notes come from candidates when any are
// given, else from 0 to 127.
TrackStepModel::StepValues drawRandomStepValues(StepParameterKind kind,
                                                const std::vector<std::uint32_t>& candidates,
                                                std::uint64_t seed) noexcept;

} // namespace velkora
