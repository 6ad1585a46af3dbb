#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkora
{

// The rate everything is prepared at when a host gives none that can be used.
inline constexpr double fallbackSampleRate = 44100.0;

// A host's sample rate when it is a real rate (finite and above 0), else the fallback.
inline double usableSampleRate(double sampleRate) noexcept
{
    return std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : fallbackSampleRate;
}

// floor(rate × seconds) samples of a usable rate, held within int even for absurd rates.
inline int rampLengthSamples(double sampleRate, double seconds) noexcept
{
    const double length = std::floor(usableSampleRate(sampleRate) * seconds);
    return static_cast<int>(std::clamp(length, 0.0, static_cast<double>(std::numeric_limits<int>::max())));
}

} // namespace velkora
