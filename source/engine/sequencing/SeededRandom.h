#pragma once

#include <cstdint>

namespace velkora
{

// Every random choice of the sequencer is a pure function of a 64-bit seed and positions, built on the
// SplitMix64 mixer, so a pattern replays identically on every machine.

inline constexpr std::uint64_t splitMix64Increment = 0x9e3779b97f4a7c15ull;

// The SplitMix64 output finaliser.
constexpr std::uint64_t splitMix64Mix(std::uint64_t z) noexcept
{
    z ^= z >> 30;
    z *= 0xbf58476d1ce4e5b9ull;
    z ^= z >> 27;
    z *= 0x94d049bb133111ebull;
    z ^= z >> 31;
    return z;
}

// Keyed permutation of 0..n-1 (n = length clamped to 1..256) chosen by cycle and seed: maps position to
// the index it plays.
std::uint32_t permuteStepIndex(int position, std::uint64_t cycle, std::uint64_t seed, int length) noexcept;

// Whether a step with the given probability in percent fires in the slot stepCount: never at 0, always
// at 100, otherwise a fixed answer for each (stepCount, stepIndex, seed).
bool passesStepProbability(int probability, std::uint64_t stepCount, std::uint32_t stepIndex,
                           std::uint64_t seed) noexcept;

} // namespace velkora
