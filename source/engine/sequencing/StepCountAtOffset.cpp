/*
 * Converts a sample offset to a step count in double and limits the result before the cast to 64
 * bits.
 */
#include "engine/sequencing/StepCountAtOffset.h"

#include <cmath>
#include <limits>

namespace velkora
{

std::int64_t stepCountAtOffset(double ppq, double samplesPerBeat, double beatsPerStep,
                               std::int64_t offset) noexcept
{
    // With ppq 0, 24000 samples per beat and 0.25 beats per step, offset 5999 gives 0 and 6000
    // gives 1.
    const double count =
        std::ceil(((static_cast<double>(offset) + 0.5) / samplesPerBeat + ppq) / beatsPerStep) - 1.0;
    constexpr double twoToThe63 = 9223372036854775808.0;
    if (!std::isfinite(count))
        return 0;
    if (count >= twoToThe63)
        return std::numeric_limits<std::int64_t>::max();
    if (count < -twoToThe63)
        return std::numeric_limits<std::int64_t>::min() + 1;
    return static_cast<std::int64_t>(count);
}

} // namespace velkora
