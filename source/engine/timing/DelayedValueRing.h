#pragma once

#include <array>
#include <cstdint>

namespace velkora
{

// Delays an integer that changes over time by a number of samples, so that a value shown to the user
// (such as the step a track plays) lines up with delayed audio. Audio thread only; no allocation.
struct DelayedValueRing
{
    struct Entry
    {
        std::int64_t time = 0;
        std::int32_t value = 0;
    };

    static constexpr std::uint64_t capacity = 1024;

    std::array<Entry, capacity> entries{};
    // Index of the oldest entry and number of queued entries.
    std::uint64_t head = 0;
    std::uint64_t count = 0;
    // Samples since the ring started.
    std::int64_t clock = 0;
    std::int32_t lastPushed = 0;
    // The delayed value now in force.
    std::int32_t current = 0;

    // Queues value when it changed and returns the value in force delaySamples ago; then advances the
    // clock by blockLength. With no delay the value passes straight through.
    std::int32_t advance(std::int32_t value, std::int32_t blockLength, std::int32_t delaySamples);

    // Forgets every queued change and restarts the clock, with value in force.
    void reset(std::int32_t value);
};

} // namespace velkora
