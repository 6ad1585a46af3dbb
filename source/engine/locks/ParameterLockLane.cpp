/*
 * Answers queries on one parameter's lane: a step outside the array counts as unlocked, so reading
 * its value falls through to the baseline instead of indexing out of bounds.
 */
#include "engine/locks/ParameterLockLane.h"

#include <algorithm>

namespace velkora
{

bool ParameterLockLane::isLocked(int step) const noexcept
{
    return step >= 0 && step < static_cast<int>(steps.size()) && steps[static_cast<std::size_t>(step)].locked;
}

float ParameterLockLane::valueAt(int step) const noexcept
{
    return isLocked(step) ? steps[static_cast<std::size_t>(step)].value : baseline;
}

bool ParameterLockLane::hasAnyLock() const noexcept
{
    return std::any_of(steps.begin(), steps.end(), [](const StepLock& s) { return s.locked; });
}

} // namespace velkora
