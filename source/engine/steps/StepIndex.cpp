/*
 * Index arithmetic for step patterns: it moves an index around a clamped pattern length and rounds
 * a length up to whole pages.
 */
#include "engine/steps/StepIndex.h"

#include <algorithm>

namespace velkora
{

int wrapStepIndex(int step, int direction, int patternLength) noexcept
{
    const int length = std::clamp(patternLength, 1, stepsPerPattern);
    if (step < 0 || step >= length)
        return step;
    if (direction == 0)
        return step == 0 ? length - 1 : step - 1;
    if (direction == 1)
        return step + 1 == length ? 0 : step + 1;
    return step;
}

int pageAlignedStepCount(int length) noexcept
{
    if (length <= 0)
        return stepsPerPage;
    if (length > stepsPerPattern)
        return stepsPerPattern;
    // Adding 31 before the truncating division rounds up: 33 gives 64, while 32 stays 32.
    return (length + stepsPerPage - 1) / stepsPerPage * stepsPerPage;
}

} // namespace velkora
