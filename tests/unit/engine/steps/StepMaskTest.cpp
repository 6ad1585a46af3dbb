/*
 * Pins down step arithmetic on a pattern of 256 steps: a bit mask, its rotation, the same rotation
 * on plain arrays, index wrapping, page rounding and an ordered selection. The shifting cases
 * share one convention, in which direction 0 moves a step one index down and 1 one index up, with
 * the end step wrapping inside the pattern length. Masks go in through maskOf and come back as
 * sorted step lists through stepsOf, while orderOf reads a selection in the order it was made.
 */
#include "engine/steps/StepMask.h"
#include "engine/steps/StepSelection.h"
#include "support/StepMaskBuilders.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

using namespace velkora;

namespace
{
using velkora::fixtures::maskOf;

// Walks the indices upward, so the result is sorted whatever order the steps were added in.
std::vector<int> stepsOf(const StepMask& mask)
{
    std::vector<int> steps;
    for (int step = 0; step < stepsPerPattern; ++step)
        if (mask.contains(step))
            steps.push_back(step);
    return steps;
}

// Copies just the first count entries; what lies past them in the array is not part of the
// selection.
std::vector<int> orderOf(const StepSelection& selection)
{
    return {selection.order.begin(), selection.order.begin() + selection.count};
}
} // namespace

TEST(StepMask, StepsMapToTheirWordAndBitAndOutOfRangeIndicesAreIgnored)
{
    StepMask mask;
    for (const int step : {0, 31, 32, 77, 255})
        mask.add(step);
    // The last value is the smallest 32-bit int, written as a difference because 2147483648 itself
    // does not fit an int.
    for (const int outside : {-1, 256, 1000, -2147483647 - 1})
        mask.add(outside);

    // Step s sits in word s / 32 at bit s % 32: steps 0 and 31 set the lowest and highest bit of
    // word 0, and step 255 the highest bit of word 7.
    EXPECT_EQ(mask.words[0], 0x80000001u);
    EXPECT_EQ(mask.words[1], 0x00000001u);
    EXPECT_EQ(mask.words[2], 1u << (77 - 64));
    EXPECT_EQ(mask.words[7], 0x80000000u);
    EXPECT_EQ(mask.count(), 5);
    for (const int outside : {-1, 256, 1000})
        EXPECT_FALSE(mask.contains(outside)) << outside;

    mask.remove(31);
    mask.remove(-1);
    mask.remove(256);
    EXPECT_EQ(stepsOf(mask), (std::vector<int>{0, 32, 77, 255}));
}

TEST(StepMask, InvertCoversAllStepsOutsideTheMask)
{
    EXPECT_EQ(invertStepMask(StepMask{}).count(), 256);
    const auto inverted = invertStepMask(maskOf({0, 100, 255}));
    // Three steps in the mask leave 256 - 3 = 253.
    EXPECT_EQ(inverted.count(), 253);
    EXPECT_FALSE(inverted.contains(100));
    EXPECT_TRUE(inverted.contains(99));
    EXPECT_EQ(invertStepMask(inverted), maskOf({0, 100, 255}));
}

TEST(StepMask, ShiftRotatesOnlyWithinThePatternLength)
{
    struct Case
    {
        std::initializer_list<int> steps;
        int direction;
        int patternLength;
        std::vector<int> expected;
    };
    // Results are read in ascending order: moving {0, 255} down over 256 steps sends 0 to 255 and
    // 255 to 254, which reads as {254, 255}.
    const Case cases[] = {
        {{0, 1, 15, 16, 200}, 0, 16, {0, 14, 15, 16, 200}}, // 0 wraps to 15, steps beyond stay
        {{0, 14, 15, 16}, 1, 16, {0, 1, 15, 16}},           // 15 wraps to 0
        {{0, 255}, 1, 300, {0, 1}},                         // length above 256 rotates all 256 steps
        {{0, 255}, 0, 256, {254, 255}},
        {{0, 5}, 1, 0, {0, 5}}, // a length of 0 or less counts as 1: nothing moves
        {{0, 5}, 0, 1, {0, 5}},
        {{3, 9}, 2, 16, {3, 9}}, // unknown direction: unchanged copy
        {{3, 9}, -1, 16, {3, 9}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stepsOf(shiftStepMask(maskOf(c.steps), c.direction, c.patternLength)), c.expected)
            << "direction " << c.direction << " length " << c.patternLength;
}

TEST(StepMask, ArrayShiftsMoveEntriesLikeTheMask)
{
    std::array<std::uint8_t, stepsPerPattern> bytes{};
    std::array<std::uint16_t, stepsPerPattern> shorts{};
    std::array<std::int32_t, stepsPerPattern> ints{};
    for (int step = 0; step < stepsPerPattern; ++step)
    {
        bytes[static_cast<std::size_t>(step)] = static_cast<std::uint8_t>(step);
        shorts[static_cast<std::size_t>(step)] = static_cast<std::uint16_t>(1000 + step);
        ints[static_cast<std::size_t>(step)] = -step;
    }

    rotatePatternSteps(bytes, 0, 4);
    rotatePatternSteps(shorts, 1, 4);
    rotatePatternSteps(ints, 1, 300);

    // Entry i now holds what entry i + 1 held, and entry 3 what entry 0 held; entry 4 lies beyond
    // the length of 4.
    EXPECT_EQ((std::vector<int>{bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]}),
              (std::vector<int>{1, 2, 3, 0, 4}));
    EXPECT_EQ((std::vector<int>{shorts[0], shorts[1], shorts[2], shorts[3], shorts[4]}),
              (std::vector<int>{1003, 1000, 1001, 1002, 1004}));
    // Length 300 is cut to 256, so the last value, -255, wraps to the front and entry 255 receives
    // -254 from entry 254.
    EXPECT_EQ(ints[0], -255);
    EXPECT_EQ(ints[1], 0);
    EXPECT_EQ(ints[255], -254);

    const auto before = bytes;
    // An unknown direction leaves the array as it is, matching the mask.
    rotatePatternSteps(bytes, 7, 16);
    EXPECT_EQ(bytes, before);
}

TEST(StepIndex, WrapStepIndexMovesWithinThePattern)
{
    struct Case
    {
        int step, direction, length, expected;
    };
    // A step outside the pattern comes back unchanged, as 20 does with length 16. Length 999
    // counts as 256, so 255 wraps to 0, and -5 counts as 1, so 0 stays 0.
    const Case cases[] = {
        {0, 0, 16, 15}, {15, 1, 16, 0},   {5, 0, 16, 4}, {5, 1, 16, 6}, {20, 1, 16, 20}, {-1, 0, 16, -1},
        {3, 2, 16, 3},  {255, 1, 999, 0}, {0, 0, -5, 0}, {0, 1, 1, 0},  {16, 0, 16, 16}, {255, 0, 256, 254},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrapStepIndex(c.step, c.direction, c.length), c.expected)
            << c.step << " " << c.direction << " " << c.length;
}

TEST(StepIndex, PageAlignedStepCountRoundsUpToWholePages)
{
    // The length is held to 1..256 and rounded up to a multiple of 32: 33 gives 64, 1000 gives 256
    // and -3 one full page.
    const std::pair<int, int> cases[] = {{-3, 32}, {0, 32},  {1, 32},    {32, 32},   {33, 64},
                                         {64, 64}, {65, 96}, {255, 256}, {256, 256}, {1000, 256}};
    for (const auto& [length, expected] : cases)
        EXPECT_EQ(pageAlignedStepCount(length), expected) << length;
}

TEST(StepSelection, ToggleKeepsTheSelectionOrder)
{
    StepSelection selection;
    // The second 3 removes the first, and 9 closes the gap it leaves.
    for (const int step : {7, 3, 9, 3})
        selection.toggle(step);
    EXPECT_EQ(orderOf(selection), (std::vector<int>{7, 9}));
    EXPECT_EQ(stepsOf(selection.mask), (std::vector<int>{7, 9}));

    selection.toggle(3);
    EXPECT_EQ(orderOf(selection), (std::vector<int>{7, 9, 3}));
    selection.toggle(7);
    EXPECT_EQ(orderOf(selection), (std::vector<int>{9, 3}));
}

TEST(StepSelection, ToggleTwiceRestoresTheSelectionAndIgnoresOutOfRangeSteps)
{
    StepSelection selection;
    for (const int step : {200, 0, 31})
        selection.toggle(step);
    const auto before = selection;

    // Removing 0 from the middle and adding it again puts it at the end, so a double toggle can
    // restore the membership and still change the order.
    selection.toggle(0);
    selection.toggle(0);
    EXPECT_EQ(orderOf(selection), (std::vector<int>{200, 31, 0}));
    selection.toggle(0);
    selection.toggle(0);
    selection.toggle(0);
    EXPECT_EQ(selection.count, 2);

    StepSelection again = before;
    // 42 is appended and then taken off the end, so the entries before it keep their places.
    again.toggle(42);
    again.toggle(42);
    EXPECT_EQ(again, before);

    for (const int outside : {-1, 256, 4096})
        again.toggle(outside);
    EXPECT_EQ(again, before);
}

TEST(StepSelection, AllStepsCanBeSelectedAndDeselected)
{
    StepSelection selection;
    // Selecting downward makes the order the reverse of the index, which a list sorted by step
    // would fail.
    for (int step = stepsPerPattern - 1; step >= 0; --step)
        selection.toggle(step);
    EXPECT_EQ(selection.count, 256);
    EXPECT_EQ(selection.order[0], 255);
    EXPECT_EQ(selection.order[255], 0);
    EXPECT_EQ(selection.mask.count(), 256);

    // Step 0 was added last, so this loop takes away the last entry each time until the selection
    // is empty.
    for (int step = 0; step < stepsPerPattern; ++step)
        selection.toggle(step);
    EXPECT_EQ(selection, StepSelection{});
}
