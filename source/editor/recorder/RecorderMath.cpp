/*
 * Stateless arithmetic for recorder steps and note lengths.
 */
#include "editor/recorder/RecorderMath.h"

#include <algorithm>
#include <cmath>

namespace velkora
{

int wrapRecorderStep(int step, int patternLength) noexcept
{
    const int length = std::max(1, patternLength);
    const int wrapped = step % length;
    // The remainder keeps the sign of step: -1 with length 16 gives -1, then 15.
    return wrapped < 0 ? wrapped + length : wrapped;
}

int recordedLengthForHeldSteps(double heldSteps) noexcept
{
    if (!std::isfinite(heldSteps) || heldSteps <= 0.0)
        return 0;
    if (heldSteps <= 1.0)
        return static_cast<int>(std::round(heldSteps * 10000.0));
    constexpr double longestInSixteenths = 2048.0;
    // Capping before the cast avoids int overflow. 1.5 steps give 24 * 625 = 15000.
    return static_cast<int>(std::min(longestInSixteenths, std::round(heldSteps * 16.0))) * 625;
}

} // namespace velkora
