#pragma once

#include <cstdint>

namespace velkora
{

// The seed a new track's randomness starts from: its runtime id spread by SplitMix64's increment, mixed
// with a counter value and finalised by SplitMix64; never 0 (a zero result becomes a fixed constant).
std::uint64_t mixTrackSeed(std::uint64_t runtimeId, std::uint64_t counter) noexcept;

// mixTrackSeed with the current high-resolution counter, so that tracks of different sessions differ.
std::uint64_t makeTrackSeed(std::uint64_t runtimeId) noexcept;

} // namespace velkora
