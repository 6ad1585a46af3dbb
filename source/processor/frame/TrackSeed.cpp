/*
 * Scrambles a track's id and a tick count into a 64-bit seed that is not zero.
 */
#include "processor/frame/TrackSeed.h"

#include <juce_core/juce_core.h>

namespace velkora
{

std::uint64_t mixTrackSeed(std::uint64_t runtimeId, std::uint64_t counter) noexcept
{
    // The odd multiplier wraps modulo 2^64, so different ids give different products.
    std::uint64_t x = (runtimeId * 0x9E3779B97F4A7C15ull) ^ counter;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x != 0 ? x : 0x41A6E9D57C238BF1ull;
}

std::uint64_t makeTrackSeed(std::uint64_t runtimeId) noexcept
{
    return mixTrackSeed(runtimeId, static_cast<std::uint64_t>(juce::Time::getHighResolutionTicks()));
}

} // namespace velkora
