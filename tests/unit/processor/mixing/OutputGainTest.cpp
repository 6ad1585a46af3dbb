#include "processor/mixing/OutputGain.h"
#include "processor/mixing/LinearRamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velkora
{
namespace
{

TEST(LinearRamp, ReachesTargetExactlyOnLastStepAndIgnoresNearlyEqualTargets)
{
    LinearRamp ramp;
    ramp.setLength(3);
    ramp.jumpTo(0.0f);
    ramp.setTarget(0.7f);
    EXPECT_FLOAT_EQ(ramp.next(), 0.7f / 3.0f);
    EXPECT_FLOAT_EQ(ramp.next(), 2.0f * 0.7f / 3.0f);
    EXPECT_EQ(ramp.next(), 0.7f);
    EXPECT_EQ(ramp.next(), 0.7f);

    ramp.setTarget(0.1f);
    ramp.next();
    // A repeated (or nearly equal) target must not restart the ramp from where it stands.
    ramp.setTarget(0.1f + std::numeric_limits<float>::epsilon() * 0.01f);
    EXPECT_EQ(ramp.getStepsRemaining(), 2);

    ramp.setLength(0);
    ramp.setTarget(0.9f);
    EXPECT_EQ(ramp.getCurrent(), 0.9f);
    EXPECT_EQ(ramp.getStepsRemaining(), 0);
}

TEST(OutputGain, DecibelsToMasterLevel)
{
    struct Case
    {
        float decibels;
        float gain;
    };
    const Case cases[] = {{0.0f, 1.0f},          {-6.0f, 0.501187f},
                          {-60.0f, 0.0f},        {-80.0f, 0.0f},
                          {-59.9f, 0.00101158f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(outputGainForDecibels(c.decibels), c.gain, 1e-6f) << c.decibels;
}

TEST(OutputGain, RampsFirstTwoChannelsOverFifteenMilliseconds)
{
    LinearRamp master;
    master.setLength(static_cast<int>(std::floor(44100.0 * 0.015)));
    ASSERT_EQ(master.getLength(), 661);
    master.jumpTo(1.0f);

    // Each block interpolates linearly from the level at its start to the ramp's level at its end; the
    // second block ends on the target although the ramp had fewer steps left than the block has samples.
    const float afterFirst = 1.0f - 512.0f / 661.0f;
    const std::pair<float, float> blockEnds[] = {{1.0f, afterFirst}, {afterFirst, 0.0f}};
    juce::AudioBuffer<float> output(4, 512);
    for (const auto& [from, to] : blockEnds)
    {
        for (int c = 0; c < 4; ++c)
            juce::FloatVectorOperations::fill(output.getWritePointer(c), 1.0f, 512);
        applyOutputGain(master, 0.0f, output);
        for (int k = 0; k < 512; ++k)
        {
            const float expected = from + static_cast<float>(k) * (to - from) / 512.0f;
            ASSERT_NEAR(output.getSample(0, k), expected, 1e-4f) << k;
            ASSERT_NEAR(output.getSample(1, k), expected, 1e-4f) << k;
            // The extra buses are not under the master level.
            ASSERT_EQ(output.getSample(2, k), 1.0f);
            ASSERT_EQ(output.getSample(3, k), 1.0f);
        }
    }
    EXPECT_EQ(master.getCurrent(), 0.0f);
}

TEST(OutputGain, ClearBufferStaysClearAndOneChannelIsFine)
{
    LinearRamp master;
    master.setLength(10);
    master.jumpTo(1.0f);
    juce::AudioBuffer<float> output(1, 64);
    output.clear();
    applyOutputGain(master, 0.5f, output);
    EXPECT_TRUE(output.hasBeenCleared());
    // The ramp still moves with the block even when there was nothing to scale.
    EXPECT_EQ(master.getCurrent(), 0.5f);
}

} // namespace
} // namespace velkora
