/*
 * Tests the conversions between slider travel and the values behind it: note lengths counted in
 * 1/10000 of a step, and cutoff frequencies in hertz. Note lengths rest on a ladder of 114 rising
 * stops that begins at one step; the first 0.4 of the travel covers the lengths below it, and the
 * other 0.6 is shared evenly by the 113 gaps between stops. Snapping, single steps, drag values
 * and preset indices are checked against the same scale, whose last stop, 1290000, stands for INF.
 * The closing tests count selected steps and require that the note length mappings allocate
 * nothing.
 */
#include <editor/inspector/InspectorValueRanges.h>
#include <support/AllocationCounter.h>

#include <gtest/gtest.h>

#include <cmath>

namespace velkora
{
namespace
{

TEST(InspectorValueRanges, LadderHasItsBandsAndEnds)
{
    ASSERT_EQ(noteLengthLadder.size(), 114u);
    EXPECT_EQ(noteLengthLadder[0], 10000);
    EXPECT_EQ(noteLengthLadder[1], 10625);
    EXPECT_EQ(noteLengthLadder[15], 19375);
    EXPECT_EQ(noteLengthLadder[16], 20000);
    EXPECT_EQ(noteLengthLadder[17], 21250);
    EXPECT_EQ(noteLengthLadder[111], 1240000);
    EXPECT_EQ(noteLengthLadder[112], 1280000);
    EXPECT_EQ(noteLengthLadder[113], 1290000);
    // A strictly rising ladder gives each length one position, which the mapping back to the
    // travel depends on.
    for (std::size_t i = 1; i < noteLengthLadder.size(); ++i)
        EXPECT_LT(noteLengthLadder[i - 1], noteLengthLadder[i]) << i;
}

TEST(InspectorValueRanges, PositionAndLengthMapBothWays)
{
    struct Case
    {
        double position;
        double length;
    };
    // Stop i lies at 0.4 + 0.6 * i / 113, so stop 16 gives 20000 and stop 112 gives 1280000.
    // Position 0.2 is half of the linear part, thus 5000.
    const Case cases[] = {{0.0, 0.0},
                          {0.2, 5000.0},
                          {0.4, 10000.0},
                          {0.4 + 0.6 * 16.0 / 113.0, 20000.0},
                          {0.4 + 0.6 * 112.0 / 113.0, 1280000.0},
                          {1.0, 1290000.0}};
    for (const auto& c : cases)
    {
        EXPECT_DOUBLE_EQ(proportionToNoteLength(c.position), c.length) << c.position;
        EXPECT_NEAR(noteLengthToProportion(c.length), c.position, 1e-12) << c.length;
    }
    // Outside the travel and the range the ends hold; the final 1/226 of the travel reaches INF, just below
    // it stays at 128 steps.
    EXPECT_DOUBLE_EQ(proportionToNoteLength(-1.0), 0.0);
    EXPECT_DOUBLE_EQ(proportionToNoteLength(2.0), 1290000.0);
    EXPECT_DOUBLE_EQ(proportionToNoteLength(1.0 - 0.6 / 226.0 + 1e-9), 1290000.0);
    EXPECT_DOUBLE_EQ(proportionToNoteLength(1.0 - 0.6 / 226.0 - 1e-9), 1280000.0);
    EXPECT_DOUBLE_EQ(noteLengthToProportion(-5.0), 0.0);
    EXPECT_DOUBLE_EQ(noteLengthToProportion(5e6), 1.0);
    // Between stops the position moves linearly: 10312.5 lies half way between the first two stops.
    EXPECT_NEAR(noteLengthToProportion(10312.5), 0.4 + 0.6 * 0.5 / 113.0, 1e-12);
}

TEST(InspectorValueRanges, SnapKeepsSixteenthsAndPicksInfPastTheMiddle)
{
    // Below one step the value rounds to whole units, above it to sixteenths of a step, which are
    // 625 units. 10300 is 300 from 10000 and 325 from 10625, so it goes down. 33125 is kept
    // although it falls between the ladder stops 32500 and 33750. The middle between 128 steps and
    // INF, 1285000, already counts as INF.
    const std::pair<double, double> cases[] = {{-5.0, 0.0},
                                               {0.4, 0.0},
                                               {9999.5, 10000.0},
                                               {10000.0, 10000.0},
                                               {10300.0, 10000.0},
                                               {10400.0, 10625.0},
                                               {33125.0, 33125.0},
                                               {33400.0, 33125.0},
                                               {1280000.0, 1280000.0},
                                               {1284999.0, 1280000.0},
                                               {1285000.0, 1290000.0},
                                               {1300000.0, 1290000.0}};
    for (const auto& [value, snapped] : cases)
        EXPECT_DOUBLE_EQ(snapNoteLength(value), snapped) << value;

    const auto range = instrumentLengthRange();
    EXPECT_DOUBLE_EQ(range.start, 0.0);
    EXPECT_DOUBLE_EQ(range.end, 1290000.0);
    EXPECT_DOUBLE_EQ(range.interval, 1.0);
    EXPECT_DOUBLE_EQ(range.convertFrom0to1(0.2), 5000.0);
    EXPECT_NEAR(range.convertTo0to1(1280000.0), 0.4 + 0.6 * 112.0 / 113.0, 1e-12);
    EXPECT_DOUBLE_EQ(range.snapToLegalValue(10400.0), 10625.0);
}

TEST(InspectorValueRanges, StepMovesOneUnitBelowAStepAndOneStopAbove)
{
    struct Case
    {
        double value;
        int direction;
        double expected;
    };
    // A value between two stops moves to the neighbouring stop rather than by a fixed amount:
    // 33125 goes up to 33750 and down to 32500. Going down from 10000 enters the fine part and
    // gives 9999. Direction 0 changes nothing, and INF has no stop above it.
    const Case cases[] = {{5000.0, 1, 5001.0},      {5000.0, -1, 4999.0},      {9999.0, 1, 10000.0},
                          {10000.0, -1, 9999.0},    {10000.0, 1, 10625.0},     {10000.0, 0, 10000.0},
                          {30625.0, 1, 31250.0},    {30625.0, -1, 30000.0},    {33125.0, 1, 33750.0},
                          {33125.0, -1, 32500.0},   {1280000.0, 1, 1290000.0}, {1290000.0, -1, 1280000.0},
                          {1290000.0, 1, 1290000.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(stepNoteLength(c.value, c.direction), c.expected) << c.value << " " << c.direction;
}

TEST(InspectorValueRanges, DragStepsInterpolateTheLadder)
{
    // The result is in steps, not in 1/10000. Half way between the stops 1 and 1.0625 gives
    // 1.03125, and half way through the last gap gives 128.5, with no jump to INF.
    const std::pair<double, double> cases[] = {{-1.0, 0.0},
                                               {0.2, 0.5},
                                               {0.4, 1.0},
                                               {0.4 + 0.6 * 0.5 / 113.0, 1.03125},
                                               {0.4 + 0.6 * 16.0 / 113.0, 2.0},
                                               {0.4 + 0.6 * 112.5 / 113.0, 128.5},
                                               {1.0, 129.0},
                                               {3.0, 129.0}};
    for (const auto& [position, steps] : cases)
        EXPECT_NEAR(proportionToNoteLengthSteps(position), steps, 1e-9) << position;
}

TEST(InspectorValueRanges, LengthIndexBecomesStepsOfTheTrackSpeed)
{
    // Ladder entry 6 is the shortest preset ("1/64", a sixteenth of a beat); entry 18 is preset 12.
    struct Case
    {
        int index;
        StepSpeed speed;
        int expected;
    };
    // The preset's beats are divided by the beats of one step: 0.0625 / 0.25 is a quarter step,
    // 2500, at 1/16, and 0.0625 / 0.0625 is one step at 1/64. Index -1 gives one step.
    const Case cases[] = {
        {-1, StepSpeed::n1_16, 10000},  {6, StepSpeed::n1_16, 2500},
        {6, StepSpeed::n1_64, 10000},   {6, static_cast<StepSpeed>(200), 2500}, // out of the table: "1/16"
        {31, StepSpeed::n1_16, 0},                                              // past the ladder: 0 beats
        {30, StepSpeed::n1_64, 1280000}}; // 4/1 at 1/64 is 256 steps: clamped to 128
    for (const auto& c : cases)
        EXPECT_EQ(instrumentLengthIndexToValue(c.index, c.speed), c.expected) << c.index;
    EXPECT_EQ(instrumentLengthIndexToValue(18, StepSpeed::n1_16),
              static_cast<int>(std::nearbyint(lengthPresetBeats(12) / 0.25 * 10000.0)));
}

TEST(InspectorValueRanges, CutoffRangeIsLogarithmicInWholeHertz)
{
    const auto range = makeCutoffRange();
    EXPECT_DOUBLE_EQ(range.start, 20.0);
    EXPECT_DOUBLE_EQ(range.end, 20000.0);
    EXPECT_DOUBLE_EQ(range.convertFrom0to1(0.0), 20.0);
    // The middle of the travel is the geometric mean of the ends: 20 * sqrt(1000) = 632.456.
    EXPECT_NEAR(range.convertFrom0to1(0.5), 632.456, 1e-3);
    EXPECT_NEAR(range.convertFrom0to1(1.0), 20000.0, 1e-9);
    EXPECT_NEAR(range.convertTo0to1(632.4555), 0.5, 1e-6);
    EXPECT_DOUBLE_EQ(range.convertTo0to1(5.0), 0.0);
    EXPECT_DOUBLE_EQ(range.snapToLegalValue(440.5), 441.0);
    EXPECT_DOUBLE_EQ(range.snapToLegalValue(1e6), 20000.0);
    EXPECT_DOUBLE_EQ(range.snapToLegalValue(3.0), 20.0);
}

TEST(InspectorValueRanges, CountsSelectedSteps)
{
    StepMask mask;
    EXPECT_EQ(countSelectedSteps(mask), 0);
    mask.add(0);
    mask.add(31);
    mask.add(255);
    EXPECT_EQ(countSelectedSteps(mask), 3);
    // Step numbers run from 0 to 255, so inverting an empty mask selects 256 steps.
    EXPECT_EQ(countSelectedSteps(invertStepMask(StepMask{})), 256);
}

TEST(InspectorValueRanges, MappingsAllocateNothing)
{
    AllocationCount counting;
    double sink = 0.0;
    for (int i = 0; i <= 1000; ++i)
    {
        const double p = i / 1000.0;
        // The factor 1.3e6 carries the input past 1290000 near the end of the loop, so the upper
        // clamps run too. Summing into sink uses the results, which keeps the calls from being
        // optimised away.
        sink += noteLengthToProportion(proportionToNoteLength(p)) + snapNoteLength(p * 1.3e6) +
                stepNoteLength(p * 1.3e6, i % 2 == 0 ? 1 : -1) + proportionToNoteLengthSteps(p);
    }
    EXPECT_EQ(counting.made(), 0u);
    EXPECT_GT(sink, 0.0);
}

} // namespace
} // namespace velkora
