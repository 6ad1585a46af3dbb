#pragma once

#include <cstdint>

namespace velkora
{

// The fade of an instrument track's output around a change of step speed: down from startGain to
// floorGain over downLength samples, then back up over upLength samples.
struct ChildFade
{
    std::uint8_t active = 0;
    std::uint8_t closing = 0;
    std::uint8_t restart = 0;
    std::int64_t clock = 0; // samples since the fade began
    std::int64_t downLength = 0;
    std::int32_t downRamp = 0;
    std::int32_t upLength = 0;
    float startGain = 1.0f;
    float floorGain = 0.0f;
};

} // namespace velkora
