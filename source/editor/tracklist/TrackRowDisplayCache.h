#pragma once

#include "engine/steps/StepMask.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>

namespace velkora
{

// What the editor last pushed into one track row, so that a refresh that finds the same values leaves the
// row alone. The fresh values never match a real one: the first refresh pushes everything.
struct TrackRowDisplayCache
{
    static constexpr std::int32_t noPan = std::numeric_limits<std::int32_t>::min();

    std::int32_t playheadStep = -1;
    std::int32_t lockEditStep = -1;
    StepMask lockedSteps;
    StepMask overrideSteps;
    std::uint8_t playbackMode = 0;
    std::int32_t effectiveTrackLength = -1;
    std::int32_t trackLength = -1;
    float effectiveVolume = std::numeric_limits<float>::quiet_NaN();
    float volume = std::numeric_limits<float>::quiet_NaN();
    std::int32_t effectivePan = noPan;
    std::int32_t pan = noPan;
    std::uint8_t volumeSources = 0;
    std::uint8_t panSources = 0;
    juce::String sourceText;
};

} // namespace velkora
