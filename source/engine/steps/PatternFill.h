#pragma once

#include "engine/steps/StepMask.h"

#include <cstdint>

namespace velkora
{

// The way a whole-pattern shift moves every step.
enum class PatternShiftDirection : std::uint8_t
{
    left = 0,  // to the previous index; the first wraps to the last
    right = 1, // to the next index; the last wraps to the first
};

// The enabled-step presets of the fill menu (which numbers steps from 1).
enum class PatternFillPreset : std::uint8_t
{
    every4th = 1, // "EVERY 4TH  [1, 5, 9...]"
    every8th = 2, // "EVERY 8TH  [1, 9, 17...]"
    odd = 3,      // "ODD  [1, 3, 5...]"
    even = 4,     // "EVEN  [2, 4, 6...]"
    all = 5,      // "ALL  [1, 2, 3...]"
    random = 6,   // "RANDOM  [50%]": the mask the caller drew
};

// The steps a preset enables among the first count steps; the random preset takes randomMask cut to
// them. Any other preset gives the empty mask.
StepMask makeFillMask(std::uint8_t preset, const StepMask& randomMask, std::int32_t count) noexcept;

} // namespace velkora
