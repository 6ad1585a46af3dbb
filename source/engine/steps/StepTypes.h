#pragma once

#include <cstdint>

namespace velkora
{

// The per-step parameters that bulk edits and overrides address.
enum class StepParameterKind : std::uint8_t
{
    note = 0,
    length = 1,
    velocity = 2,
    start = 3,
    fadeIn = 4,
    fadeOut = 5,
    probability = 6,
};

constexpr bool isValidStepParameterKind(StepParameterKind kind) noexcept
{
    return static_cast<std::uint8_t>(kind) <= 6;
}

// The two cut filters of a step.
enum class StepToneKind : std::uint8_t
{
    lowCut = 0,
    highCut = 1,
};

// How a sample track plays its sample, per track and per step.
enum class SamplePlaybackMode : std::uint8_t
{
    oneShot = 0,
    gate = 1,
    loopForward = 2,
    loopPingPong = 3,
};

// The order in which a track walks its steps.
enum class PlaybackMode : std::uint8_t
{
    forward = 0,
    reverse = 1,
    random = 2,
    randomFixed = 3,
};

// How consecutive notes of a track join; slide exists only on instrument tracks.
enum class NotePlaybackMode : std::uint8_t
{
    retrig = 0,
    tie = 1,
    slide = 2,
};

} // namespace velkora
