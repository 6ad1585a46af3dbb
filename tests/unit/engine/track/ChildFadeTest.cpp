/*
 * Checks the gain a ChildFade returns at chosen sample times, first over a full fall and rise,
 * then with the fade inactive, then for a rise alone.
 */
#include <engine/track/ChildFade.h>

#include <gtest/gtest.h>

namespace velkora
{
namespace
{

TEST(ChildFade, GoesDownFromItsStartGainThenBackUpFromItsFloor)
{
    ChildFade fade;
    fade.active = 1;
    fade.downLength = 100;
    fade.downRamp = 100;
    fade.upLength = 10;
    fade.startGain = 0.8f;
    fade.floorGain = 0.2f;
    struct Case
    {
        std::int64_t t;
        float expected;
    };
    // The fall scales the start gain towards zero, so t = 50 gives 0.5 * 0.8 = 0.4. The floor
    // enters only at t = 100, and the 0.8 at t = 105 is the remaining 1 - 0.2.
    const Case cases[] = {
        {-1, 1.0f},
        {0, 0.8f},
        {50, 0.4f},
        {99, (1.0f - smoothstepRamp(99, 100)) * 0.8f},
        {100, 0.2f},
        {105, 0.5f * 0.8f + 0.2f},
        {110, 1.0f},
        {1000, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(fade.gainAt(c.t), c.expected) << c.t;

    fade.active = 0;
    EXPECT_EQ(fade.gainAt(50), 1.0f);

    // A rise alone, from where a dip left the output.
    ChildFade rise;
    rise.active = 1;
    rise.closing = 1;
    rise.upLength = 10;
    rise.startGain = rise.floorGain = 0.3f;
    EXPECT_FLOAT_EQ(rise.gainAt(0), 0.3f);
    EXPECT_FLOAT_EQ(rise.gainAt(5), 0.65f);
    EXPECT_FLOAT_EQ(rise.gainAt(10), 1.0f);
}

} // namespace
} // namespace velkora
