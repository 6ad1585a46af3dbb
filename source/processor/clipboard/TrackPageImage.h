#pragma once

#include "engine/steps/StepParamsCopy.h"
#include "engine/steps/StepIndex.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace velkora
{

// One page of a track: the 32 steps' enabled bits and overrides, without locks. It pastes into any page
// of any track of the same kind.
struct TrackPageImage
{
    static constexpr int stepsPerPage = 32;
    static constexpr int maximumPages = stepsPerPattern / stepsPerPage;

    std::uint8_t trackKind = 0; // 0 instrument, 1 sample
    std::uint32_t enabledBits = 0; // bit i: step page * 32 + i
    std::array<StepOverrideValues, stepsPerPage> steps{};

    bool operator==(const TrackPageImage&) const = default;
};

// The pages a pattern of that length covers: 1 to 8.
constexpr int pageCountForLength(int length) noexcept
{
    return length <= 0 ? 1 : (std::min(length, stepsPerPattern) + TrackPageImage::stepsPerPage - 1)
                                 / TrackPageImage::stepsPerPage;
}

} // namespace velkora
