#pragma once

#include "engine/steps/StepMask.h"
#include "engine/steps/StepParamsCopy.h"
#include "engine/steps/StepTypes.h"

#include <array>
#include <cstdint>

namespace velkora
{

// What a track copy carries.
enum class TrackCopyKind : std::uint8_t
{
    trackParams = 0, // the track values and the note playback mode
    steps = 1,       // those, the enabled steps and every step's overrides
};

constexpr bool isValidTrackCopyKind(std::uint8_t kind) noexcept
{
    return kind <= 1;
}

// A track's step values by value, without locks, sample or child: it may be pasted into any track of
// the same kind, which decides at each paste whether it fits.
struct TrackCopy
{
    std::uint8_t kind = static_cast<std::uint8_t>(TrackCopyKind::steps);
    std::uint8_t trackKind = 0; // 0 instrument, 1 sample
    std::uint32_t note = 60;
    std::int32_t length = 10000; // whole basis points
    std::uint8_t lengthSub = 0;
    std::int32_t lengthSync = -1;
    std::uint32_t velocity = 100;
    std::uint32_t probability = 100;
    std::uint32_t start = 0; // sample tracks only, as the fades and the sample playback mode
    std::int32_t startSync = -1;
    std::uint32_t fadeIn = 0;
    std::uint32_t fadeOut = 0;
    std::uint32_t lowCut = 20;
    std::uint32_t highCut = 20000;
    std::uint8_t notePlaybackMode = 0;
    std::uint8_t samplePlaybackMode = 0;
    // Kind steps only.
    StepMask enabledSteps;
    std::array<StepOverrideValues, stepsPerPattern> steps{};
};

} // namespace velkora
