#pragma once

#include "engine/steps/StepTypes.h"

#include <array>
#include <cstdint>

namespace velkora
{

// The order setting that applies where no scheduled change is in force.
struct OrderSetting
{
    PlaybackMode mode = PlaybackMode::forward;
    // Read as clamped to 1..256.
    std::uint16_t length = 32;
    std::uint64_t seed = 0;
};

// An order setting that applies from the step count fromStep on.
struct OrderChange
{
    std::int64_t fromStep = 0;
    std::uint64_t seed = 0;
    PlaybackMode mode = PlaybackMode::forward;
    // Stored clamped to 1..256.
    std::uint16_t length = 1;
};

// A track's step order as a plain value: the setting in force plus changes scheduled at step counts, so
// that a setting change lands on a step boundary and searches over step counts see the order that was in
// force at every count. Copied whole every block; no heap storage.
struct OrderTimeline
{
    static constexpr std::uint64_t maxChanges = 256;

    OrderSetting current;
    // The first count entries are used, in strictly ascending fromStep order.
    std::array<OrderChange, maxChanges> changes{};
    std::uint64_t count = 0;

    // The step index 0..255 that plays in the slot stepCount (slots may be negative before the
    // transport's zero).
    std::uint32_t stepIndexAt(std::int64_t stepCount) const noexcept;

    // How many step counts a search over the timeline looks back or ahead: three times the longest
    // pattern length rounded up to whole pages of 32 steps (96 to 768).
    static int searchHorizon(const OrderTimeline& timeline) noexcept;
};

// Returns timeline with every change at or after fromStep dropped and, unless the setting then in force
// already equals it, the setting (mode, seed, length) appended from fromStep on. A full list folds its
// oldest change into the current setting first.
OrderTimeline appendOrderChange(OrderTimeline timeline, PlaybackMode mode, std::uint64_t seed, int length,
                                std::int64_t fromStep) noexcept;

// The step index playing at the musical position ppq for steps of beatsPerStep beats, or -1 when the
// position or step length cannot be turned into a step count.
std::int32_t stepIndexAtBeat(double ppq, double beatsPerStep, const OrderTimeline& timeline) noexcept;

} // namespace velkora
