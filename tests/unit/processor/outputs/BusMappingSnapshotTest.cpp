/*
 * Checks that a bus yields its first output channel only when both channels of its pair exist, and
 * -1 otherwise.
 */
#include "processor/outputs/BusMappingSnapshot.h"

#include <gtest/gtest.h>

namespace velkora
{
namespace
{

TEST(BusMappingSnapshot, OnlyPairsInsideTheOutputAreHeard)
{
    const BusMappingSnapshot fresh;
    EXPECT_EQ(fresh.outputChannelFor(0, 2), 0);

    const BusMappingSnapshot mapping{{0, -1, 4, 6}};
    struct Case
    {
        int bus, outputChannels, channel;
    };
    // Bus 3 starts at channel 6 and needs 7 too, so 8 output channels suffice and 7 do not.
    const Case cases[] = {{0, 8, 0},  {1, 8, -1},  {2, 8, 4},  {3, 8, 6}, {3, 7, -1},
                          {4, 8, -1}, {-1, 8, -1}, {0, 1, -1}, {2, 5, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(mapping.outputChannelFor(c.bus, c.outputChannels), c.channel)
            << c.bus << " " << c.outputChannels;
}

} // namespace
} // namespace velkora
