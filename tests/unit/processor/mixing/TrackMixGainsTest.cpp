/*
 * Checks how a track's volume, pan, modulation and its mute and solo flags turn into left and
 * right gains and an audible flag. Modulation is gathered in a ModulationAccumulator and handed to
 * trackMixGains, which yields volume and pan combined in one pair of gains, while panGains and
 * isTrackAudible are tested alone. The rows of each table do not depend on one another.
 */
#include "processor/mixing/TrackMixGains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velkora
{
namespace
{

TEST(TrackMixGains, PanLawKeepsTheNearSide)
{
    // At pan 50 the far side is halfway along a quarter circle, so its gain is cos(pi / 4), about
    // 0.707.
    const float quarter = std::cos(static_cast<float>(M_PI) / 4.0f);
    struct Case
    {
        int pan;
        float left, right;
    };
    // A pan past the end, such as 400, gives the same gains as 100.
    const Case cases[] = {{0, 1.0f, 1.0f},     {100, 0.0f, 1.0f},    {-100, 1.0f, 0.0f},
                          {50, quarter, 1.0f}, {-50, 1.0f, quarter}, {400, 0.0f, 1.0f}};
    for (const auto& c : cases)
    {
        const auto gains = panGains(c.pan);
        EXPECT_NEAR(gains.left, c.left, 1e-6f) << c.pan;
        EXPECT_NEAR(gains.right, c.right, 1e-6f) << c.pan;
    }
}

TEST(TrackMixGains, VolumeAndPanFollowTheirModulation)
{
    ModulationAccumulator none;
    ModulationAccumulator fullUp;
    accumulateDestinationModulation(ModulationDestination::VOLUME, 1.0f, 1.0f, fullUp);
    ModulationAccumulator halfLeft;
    accumulateDestinationModulation(ModulationDestination::PAN, -0.5f, 1.0f, halfLeft);
    // NaN in the slot counts as no modulation: its row expects the plain -6 dB gain.
    ModulationAccumulator broken;
    broken.amounts[static_cast<std::size_t>(modulationDestinationSlot(ModulationDestination::VOLUME))] =
        std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        int milliDecibels, pan;
        const ModulationAccumulator* modulation;
        float left, right;
    };
    const float minus6 = std::pow(10.0f, -6.0f / 20.0f);
    const Case cases[] = {
        {0, 0, &none, 1.0f, 1.0f},
        {-6000, 0, &none, minus6, minus6},
        {-24000, 0, &fullUp, 15.848932f, 15.848932f}, // +1 moves all the way up to +24 dB
        // -0.5 moves pan 50 half the room below it, to -25.
        {0, 50, &halfLeft, 1.0f, std::cos(0.25f * static_cast<float>(M_PI) * 0.5f)},
        {-6000, 0, &broken, minus6, minus6},
    };
    for (const auto& c : cases)
    {
        const auto gains = trackMixGains(c.milliDecibels, c.pan, *c.modulation);
        EXPECT_NEAR(gains.left, c.left, 1e-4f) << c.milliDecibels << " " << c.pan;
        EXPECT_NEAR(gains.right, c.right, 1e-4f) << c.milliDecibels << " " << c.pan;
    }
}

TEST(TrackMixGains, MuteAndSolo)
{
    struct Case
    {
        int flags;
        bool anySolo, audible;
    };
    // Flag value 1 mutes and wins over value 2, solo, so 3 is silent. Flags 0 is silent only while
    // some track is soloed.
    const Case cases[] = {{0, false, true}, {1, false, false}, {0, true, false},
                          {2, true, true},  {3, true, false},  {2, false, true}};
    for (const auto& c : cases)
        EXPECT_EQ(isTrackAudible(c.flags, c.anySolo), c.audible) << c.flags << " " << c.anySolo;
}

} // namespace
} // namespace velkora
