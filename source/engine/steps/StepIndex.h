#pragma once

#include <cstdint>

namespace velkora
{

// Number of steps in every track's pattern (eight pages of 32).
inline constexpr int stepsPerPattern = 256;
inline constexpr int stepsPerPage = 32;

// Moves a step one place within a pattern of patternLength steps (clamped to 1..256), wrapping at
// both ends: direction 0 goes towards step 0, direction 1 away from it. A step outside the pattern
// or an unknown direction is returned unchanged.
int wrapStepIndex(int step, int direction, int patternLength) noexcept;

// The step count that whole-pattern operations cover: the length raised to whole pages of 32.
int pageAlignedStepCount(int length) noexcept;

} // namespace velkora
