/*
 * Pins three pieces of recording arithmetic: held time to stored length, a running step to a step
 * inside the pattern, and a bounded memory that recognises note-ons already recorded. Lengths
 * count ten-thousandths of a step, so one step is 10000; above one step they move in sixteenths of
 * a step, 625 each. The ring checks depend on their order, because each remembered note ages the
 * ones before it.
 */
#include <editor/recorder/PendingRecordedNotes.h>
#include <editor/recorder/RecorderMath.h>

#include <gtest/gtest.h>

#include <limits>

namespace velkora
{
namespace
{

TEST(RecorderMath, LengthOfAHeldNote)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double heldSteps;
        int length;
    };
    const Case cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {inf, 0},
        {-inf, 0},
        {-0.5, 0},
        {0.0, 0},
        {0.00004, 0},      // under half a ten-thousandth
        {0.03125, 313},    // 312.5: a half rounds away from zero
        {0.25, 2500},
        {1.0, 10000},      // exactly one step stays fine-grained
        {1.0000001, 10000}, // just over: sixteenths, 16 of them
        {1.03, 10000},     // 16.48 sixteenths
        {1.03125, 10625},  // 16.5 sixteenths round away from zero
        {1.5, 15000},
        {128.0, 1280000},
        {200.0, 1280000}, // at most 128 steps
        {1e300, 1280000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recordedLengthForHeldSteps(c.heldSteps), c.length) << c.heldSteps;
}

TEST(RecorderMath, CursorStepWrapsIntoThePattern)
{
    struct Case
    {
        int step, length, wrapped;
    };
    // A plain remainder would stay negative: -33 % 32 is -1 in C++, while the wrapped step must be
    // 31. A length of zero or less gives step 0 instead of a division by zero.
    const Case cases[] = {
        {15, 16, 15}, {16, 16, 0}, {40, 32, 8}, {-1, 16, 15}, {-33, 32, 31},
        {7, 0, 0},    {7, -4, 0},  {255, 256, 255}, {300, 256, 44},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrapRecorderStep(c.step, c.length), c.wrapped) << c.step << " of " << c.length;
}

TEST(PendingRecordedNotes, ANoteOnIsKnownByPassSlotAndStepDurationAmongTheLast64)
{
    PendingRecordedNotes pending;
    EXPECT_FALSE(pending.wasRecorded(0, 0, 0.0)) << "an empty ring knows nothing, not even zeros";

    pending.rememberRecorded(2, 17, 0.25);
    EXPECT_TRUE(pending.wasRecorded(2, 17, 0.25));
    // Durations match within a tolerance: a difference of 1e-13 is still the same speed, 1e-11 is
    // not.
    EXPECT_TRUE(pending.wasRecorded(2, 17, 0.25 + 1e-13));
    EXPECT_FALSE(pending.wasRecorded(2, 17, 0.25 + 1e-11)) << "another step speed";
    EXPECT_FALSE(pending.wasRecorded(3, 17, 0.25)) << "another pass";
    EXPECT_FALSE(pending.wasRecorded(2, 18, 0.25)) << "another slot";

    // 63 more keep it; the 64th after it replaces it.
    for (int i = 0; i < 63; ++i)
        pending.rememberRecorded(5, static_cast<std::uint64_t>(100 + i), 0.25);
    EXPECT_TRUE(pending.wasRecorded(2, 17, 0.25));
    pending.rememberRecorded(5, 999, 0.25);
    EXPECT_FALSE(pending.wasRecorded(2, 17, 0.25));
    // Slot 100 was the first of the 63, so with slot 999 added it is now the oldest of the 64
    // kept.
    EXPECT_TRUE(pending.wasRecorded(5, 100, 0.25));
}

} // namespace
} // namespace velkora
