#pragma once

#include "hosting/audio/UsableSampleRate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkora
{

// floor(rate × seconds) samples of a usable rate, held within int even for absurd rates.
inline int rampLengthSamples(double sampleRate, double seconds) noexcept
{
    const double length = std::floor(usableSampleRate(sampleRate) * seconds);
    return static_cast<int>(std::clamp(length, 0.0, static_cast<double>(std::numeric_limits<int>::max())));
}

} // namespace velkora
