#pragma once

#include <cmath>

namespace velkora
{

// The rate everything is prepared at when a host gives none that can be used.
inline constexpr double fallbackSampleRate = 44100.0;

// A host's sample rate when it is a real rate (finite and above 0), else the fallback. Every layer that
// prepares at a host's rate goes through this one rule, so a rate the engine refuses never reaches a
// child instrument either.
inline double usableSampleRate(double sampleRate) noexcept
{
    return std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : fallbackSampleRate;
}

} // namespace velkora
