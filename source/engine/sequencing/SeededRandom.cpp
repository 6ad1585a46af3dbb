/*
 * Derives shuffled step orders and probability decisions by integer hashing of a seed and
 * positions. Nothing is stored between calls, so equal arguments give equal answers in whatever
 * order they are asked.
 */
#include "engine/sequencing/SeededRandom.h"

#include <algorithm>

namespace velkora
{

std::uint32_t permuteStepIndex(int position, std::uint64_t cycle, std::uint64_t seed, int length) noexcept
{
    const std::uint32_t n = static_cast<std::uint32_t>(std::clamp(length, 1, 256));
    // Short patterns walk a 32-value domain so that few passes are needed to land inside 0..n-1.
    const bool narrow = n <= 32;
    const unsigned bits = narrow ? 5u : 8u;
    const std::uint32_t mask = (1u << bits) - 1u;
    const int tryLimit = narrow ? 32 : 256;

    constexpr std::uint64_t g = splitMix64Increment;
    // The cycle is mixed first, then the seed, and each key feeds the next, so both values reach
    // all four stages.
    const std::uint64_t s0 = splitMix64Mix(cycle + g);
    const std::uint64_t s1 = splitMix64Mix((s0 ^ seed) + g);
    std::uint64_t keys[4];
    keys[0] = splitMix64Mix(s1 + g);
    keys[1] = splitMix64Mix(keys[0] + g + 1);
    keys[2] = splitMix64Mix(keys[1] + g + 2);
    keys[3] = splitMix64Mix(keys[2] + g + 3);

    struct Stage
    {
        std::uint32_t add;
        std::uint32_t mul;
        unsigned rot;
    };
    Stage stages[4];
    for (int r = 0; r < 4; ++r)
    {
        const std::uint64_t k = keys[r];
        stages[r].add = static_cast<std::uint32_t>(k) & mask;
        // An odd factor can be inverted modulo a power of two; an even one would merge values and
        // break the permutation.
        stages[r].mul = (static_cast<std::uint32_t>(k >> bits) & mask) | 1u;
        // The rotation stays within 1..4 for 5 bits and 1..7 for 8, so neither shift below is by 0
        // or by the full width.
        stages[r].rot =
            narrow ? static_cast<unsigned>((k >> 10) % 4) + 1u : static_cast<unsigned>((k >> 16) % 7) + 1u;
    }

    // Each stage is a bijection of the domain; walking the cycle until the value falls below n keeps the
    // result a permutation of 0..n-1.
    std::uint32_t x = static_cast<std::uint32_t>(position) & mask;
    for (int attempt = 0; attempt < tryLimit; ++attempt)
    {
        for (const Stage& stage : stages)
        {
            x = ((x + stage.add) * stage.mul) & mask;
            x ^= x >> 1;
            x = ((x << stage.rot) | (x >> (bits - stage.rot))) & mask;
        }
        if (x < n)
            return x;
    }
    // A start below n lies on its own cycle and returns below n within the try limit, so this
    // fallback is for positions outside 0..n-1.
    return x % n;
}

bool passesStepProbability(int probability, std::uint64_t stepCount, std::uint32_t stepIndex,
                           std::uint64_t seed) noexcept
{
    if (probability < 1)
        return false;
    if (probability > 99)
        return true;
    constexpr std::uint64_t g = splitMix64Increment;
    std::uint64_t h = splitMix64Mix(stepCount + g);
    h = splitMix64Mix(((static_cast<std::uint64_t>(stepIndex) * g) ^ h ^ seed ^ 0xd1b54a32d192ed03ull) + g);
    // The remainder is 0..99, so a probability of 30 passes for 0..29.
    return h % 100u < static_cast<std::uint64_t>(probability);
}

} // namespace velkora
