#include "processor/frame/TrackSeed.h"

#include <gtest/gtest.h>

#include <set>

namespace velkora
{
namespace
{

TEST(TrackSeed, ZeroMixBecomesFixedConstant)
{
    // The finaliser maps 0 to 0, which happens exactly when the counter equals the spread id.
    for (const std::uint64_t id : {0ull, 1ull, 2ull, 0xFFFFFFFFFFFFFFFFull})
        EXPECT_EQ(mixTrackSeed(id, id * 0x9E3779B97F4A7C15ull), 0x41A6E9D57C238BF1ull) << id;
}

TEST(TrackSeed, TracksMadeAtTheSameInstantDiffer)
{
    std::set<std::uint64_t> seeds;
    for (std::uint64_t id = 1; id <= 1000; ++id)
        seeds.insert(mixTrackSeed(id, 123456789ull));
    EXPECT_EQ(seeds.size(), 1000u);
    // The first output of a SplitMix64 generator seeded with 0.
    EXPECT_EQ(mixTrackSeed(1, 0), 0xE220A8397B1DCDAFull);
    EXPECT_NE(makeTrackSeed(1), 0u);
}

} // namespace
} // namespace velkora
