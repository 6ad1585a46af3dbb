/*
 * Checks that a step's place in the playing order depends on nothing but the settings and the step
 * count. The first tests compare the seeded building blocks, a permutation of step positions and a
 * percentage draw, with fixed tables. The later ones build timelines with timelineOf and
 * appendOrderChange and read them back through stepIndexAt, first under one setting, then with
 * scheduled changes and a full change list. The last two cover the reach of a backward search and
 * the step for a beat position.
 */
#include "engine/sequencing/OrderTimeline.h"
#include "engine/sequencing/SeededRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace velkora
{
namespace
{

constexpr std::uint64_t defaultSeed = 0x41a6e9d57c238bf1ull;

// Stores the length without clamping it, so a test can pass 0 or 300 and see how the readers treat
// it. No change is scheduled, so the setting holds for every count, negative ones included.
OrderTimeline timelineOf(PlaybackMode mode, int length, std::uint64_t seed)
{
    OrderTimeline timeline;
    timeline.current = {mode, static_cast<std::uint16_t>(length), seed};
    return timeline;
}

// Reads n consecutive slots. This is one whole pass if firstCount is a multiple of the pattern
// length and n equals that length.
std::vector<std::uint32_t> pass(const OrderTimeline& timeline, std::int64_t firstCount, int n)
{
    std::vector<std::uint32_t> order;
    for (int i = 0; i < n; ++i)
        order.push_back(timeline.stepIndexAt(firstCount + i));
    return order;
}

// After the sort, entry i must be i, so a repeated or missing index shows as a mismatch: {0, 2, 2}
// fails at i = 1. An empty order passes.
bool isPermutation(std::vector<std::uint32_t> order)
{
    std::sort(order.begin(), order.end());
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] != i)
            return false;
    return true;
}

// Reference orders worked out independently of this code, so the order is the same on every machine
// and in every release.
TEST(SeededRandom, PermutationMatchesReferenceOrders)
{
    struct Case
    {
        int length;
        std::uint64_t cycle;
        std::uint64_t seed;
        std::vector<std::uint32_t> firstSixteen;
    };
    // The cycle is the pass number in unsigned form, so its largest value stands for pass -1. The
    // first three rows differ in the cycle alone and must give different orders.
    const std::vector<Case> cases = {
        {16, 0, defaultSeed, {6, 5, 11, 15, 9, 0, 2, 13, 8, 14, 7, 4, 12, 10, 1, 3}},
        {16, 1, defaultSeed, {13, 2, 15, 7, 0, 8, 14, 3, 9, 6, 4, 11, 1, 12, 5, 10}},
        {16,
         std::numeric_limits<std::uint64_t>::max(),
         defaultSeed,
         {2, 14, 1, 5, 9, 8, 15, 0, 3, 7, 4, 6, 11, 10, 12, 13}},
        // 32 steps still use the 32-value domain, 33 the 256-value one.
        {32, 0, defaultSeed, {19, 21, 24, 20, 29, 0, 31, 25, 8, 14, 17, 4, 12, 10, 1, 28}},
        {33, 0, defaultSeed, {3, 26, 21, 7, 11, 10, 25, 27, 5, 31, 17, 16, 14, 30, 18, 9}},
        {256, 5, defaultSeed, {118, 34, 167, 227, 56, 220, 208, 223, 199, 140, 77, 80, 206, 251, 144, 50}},
        {8, 0, 0, {0, 3, 6, 2, 7, 1, 5, 4}},
    };
    for (const auto& c : cases)
    {
        for (std::size_t i = 0; i < c.firstSixteen.size(); ++i)
            EXPECT_EQ(permuteStepIndex(static_cast<int>(i), c.cycle, c.seed, c.length), c.firstSixteen[i])
                << "length " << c.length << " cycle " << c.cycle << " position " << i;
    }
}

TEST(SeededRandom, PermutationIsABijectionForEveryLength)
{
    for (int length = 1; length <= 256; ++length)
    {
        for (std::uint64_t cycle : {0ull, 1ull, 977ull, 0xffffffffffffffffull})
        {
            std::vector<std::uint32_t> order;
            for (int position = 0; position < length; ++position)
                order.push_back(permuteStepIndex(position, cycle, defaultSeed ^ cycle, length));
            ASSERT_TRUE(isPermutation(order)) << "length " << length << " cycle " << cycle;
        }
    }
    // Out-of-range lengths read as 1 and 256.
    for (int position = 0; position < 4; ++position)
        EXPECT_EQ(permuteStepIndex(position, 3, defaultSeed, 0), 0u);
    EXPECT_EQ(permuteStepIndex(7, 3, defaultSeed, 1000), permuteStepIndex(7, 3, defaultSeed, 256));
}

TEST(SeededRandom, StepProbabilityBoundsAndReferenceAnswers)
{
    for (std::uint64_t count = 0; count < 200; ++count)
    {
        for (std::uint32_t index : {0u, 17u, 255u})
        {
            EXPECT_FALSE(passesStepProbability(0, count, index, count * 31));
            EXPECT_FALSE(passesStepProbability(-5, count, index, count * 31));
            EXPECT_TRUE(passesStepProbability(100, count, index, count * 31));
            EXPECT_TRUE(passesStepProbability(150, count, index, count * 31));
        }
    }

    // The first table varies the slot for step 3, the second varies the step at slot 7, so both
    // inputs are shown to affect the draw.
    const std::vector<int> fiftyBySlot = {0, 1, 0, 1, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1,
                                          1, 1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 0};
    const std::vector<int> quarterByStep = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                            0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0};
    for (std::uint32_t i = 0; i < 32; ++i)
    {
        EXPECT_EQ(passesStepProbability(50, i, 3, defaultSeed), fiftyBySlot[i] == 1) << "slot " << i;
        EXPECT_EQ(passesStepProbability(25, 7, i, 12345), quarterByStep[i] == 1) << "step " << i;
    }

    // Over many slots the share that fires follows the probability.
    for (int percent : {10, 50, 90})
    {
        // The draws are fixed by the seed, so this cannot fail by chance on some runs. For 20000
        // independent draws at 50% the standard deviation would be about 0.0035, well inside the
        // 0.02 tolerance.
        int fired = 0;
        for (std::uint64_t count = 0; count < 20000; ++count)
            fired += passesStepProbability(percent, count, 5, defaultSeed) ? 1 : 0;
        EXPECT_NEAR(fired / 20000.0, percent / 100.0, 0.02) << percent << "%";
    }
}

TEST(OrderTimeline, StepIndexPerModeAndLength)
{
    struct Case
    {
        PlaybackMode mode;
        int length;
        std::int64_t count;
        std::uint32_t expected;
    };
    // Positions come from a floored modulo: -17 in a pattern of 16 is -2 * 16 + 15, so it plays
    // position 15. Reverse mirrors the position: 21 lies at 5 and gives 15 - 5 = 10. The two
    // extreme counts must get through without overflow; both leave 1 for length 3.
    const std::vector<Case> cases = {
        {PlaybackMode::forward, 16, 0, 0},
        {PlaybackMode::forward, 16, 21, 5},
        {PlaybackMode::forward, 16, -1, 15},
        {PlaybackMode::forward, 16, -17, 15},
        {PlaybackMode::reverse, 16, 0, 15},
        {PlaybackMode::reverse, 16, 21, 10},
        {PlaybackMode::reverse, 16, -1, 0},
        {PlaybackMode::forward, 0, 12345, 0}, // length 0 reads as 1
        {PlaybackMode::reverse, 0, -7, 0},
        {PlaybackMode::forward, 300, 257, 1}, // lengths above 256 read as 256
        {PlaybackMode::reverse, 300, 0, 255},
        {static_cast<PlaybackMode>(9), 16, 21, 5}, // unknown modes play forward
        {PlaybackMode::forward, 3, std::numeric_limits<std::int64_t>::min(), 1},
        {PlaybackMode::forward, 3, std::numeric_limits<std::int64_t>::max(), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timelineOf(c.mode, c.length, defaultSeed).stepIndexAt(c.count), c.expected)
            << "mode " << static_cast<int>(c.mode) << " length " << c.length << " count " << c.count;

    for (auto mode :
         {PlaybackMode::forward, PlaybackMode::reverse, PlaybackMode::random, PlaybackMode::randomFixed})
        for (std::int64_t count : {-1000ll, -1ll, 0ll, 1ll, 99999ll})
            EXPECT_EQ(timelineOf(mode, 1, defaultSeed).stepIndexAt(count), 0u);
}

TEST(OrderTimeline, RandomOrdersPlayEveryStepOncePerPass)
{
    const auto random = timelineOf(PlaybackMode::random, 16, defaultSeed);
    const auto fixed = timelineOf(PlaybackMode::randomFixed, 16, defaultSeed);

    const auto firstFixed = pass(fixed, 0, 16);
    int passesThatDiffer = 0;
    std::vector<std::uint32_t> previous;
    // Starts at a negative pass so that the orders are also checked across count 0. The 23 passes
    // give 22 neighbouring pairs, of which at least 20 must differ.
    for (std::int64_t passNumber = -3; passNumber < 20; ++passNumber)
    {
        const auto order = pass(random, passNumber * 16, 16);
        EXPECT_TRUE(isPermutation(order)) << "pass " << passNumber;
        if (!previous.empty() && order != previous)
            ++passesThatDiffer;
        previous = order;
        EXPECT_EQ(pass(fixed, passNumber * 16, 16), firstFixed) << "pass " << passNumber;
    }
    EXPECT_GE(passesThatDiffer, 20);
    EXPECT_TRUE(isPermutation(firstFixed));

    // The pass number is floored: count -1 lies at position 15 of pass -1.
    EXPECT_EQ(random.stepIndexAt(-1), permuteStepIndex(15, static_cast<std::uint64_t>(-1), defaultSeed, 16));
    EXPECT_EQ(random.stepIndexAt(-16), permuteStepIndex(0, static_cast<std::uint64_t>(-1), defaultSeed, 16));
    EXPECT_EQ(random.stepIndexAt(16), permuteStepIndex(0, 1, defaultSeed, 16));
    // The fixed order uses cycle 0 for every pass, so count -1 is still position 15, but of cycle
    // 0 instead of pass -1.
    EXPECT_EQ(fixed.stepIndexAt(-1), permuteStepIndex(15, 0, defaultSeed, 16));

    // Another seed gives another fixed order.
    EXPECT_NE(pass(timelineOf(PlaybackMode::randomFixed, 16, defaultSeed + 1), 0, 16), firstFixed);
}

TEST(OrderTimeline, ScheduledChangesApplyFromTheirStepCount)
{
    auto timeline = timelineOf(PlaybackMode::forward, 8, 1);
    timeline = appendOrderChange(timeline, PlaybackMode::reverse, 1, 8, 10);
    timeline = appendOrderChange(timeline, PlaybackMode::forward, 1, 4, 20);
    ASSERT_EQ(timeline.count, 2u);

    struct Case
    {
        std::int64_t count;
        std::uint32_t expected;
    };
    // Positions count from step 0, not from the change. Count 10 is the first reversed slot and
    // lies at 10 mod 8 = 2, giving 7 - 2 = 5; count 23 falls under the length 4 setting and gives
    // 23 mod 4 = 3.
    const std::vector<Case> cases = {{-5, 3}, {9, 1}, {10, 5}, {13, 2}, {19, 4}, {20, 0}, {23, 3}, {1000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(timeline.stepIndexAt(c.count), c.expected) << "count " << c.count;
}

TEST(OrderTimeline, AppendTruncatesSkipsEqualSettingsAndFoldsWhenFull)
{
    const auto base = timelineOf(PlaybackMode::forward, 16, 7);

    // Equal to the setting in force: nothing appended.
    EXPECT_EQ(appendOrderChange(base, PlaybackMode::forward, 7, 16, 5).count, 0u);
    // Lengths are compared and stored clamped.
    auto clamped = appendOrderChange(base, PlaybackMode::forward, 7, 500, 5);
    ASSERT_EQ(clamped.count, 1u);
    EXPECT_EQ(clamped.changes[0].length, 256);
    EXPECT_EQ(
        appendOrderChange(timelineOf(PlaybackMode::forward, 1, 7), PlaybackMode::forward, 7, 0, 5).count, 0u);

    auto three = appendOrderChange(base, PlaybackMode::reverse, 7, 16, 10);
    three = appendOrderChange(three, PlaybackMode::random, 7, 16, 20);
    three = appendOrderChange(three, PlaybackMode::randomFixed, 7, 16, 30);
    ASSERT_EQ(three.count, 3u);

    // A change at 20 drops those at and after 20; re-stating the setting then in force appends nothing.
    const auto truncated = appendOrderChange(three, PlaybackMode::reverse, 7, 16, 20);
    EXPECT_EQ(truncated.count, 1u);
    EXPECT_EQ(truncated.changes[0].fromStep, 10);
    EXPECT_EQ(three.count, 3u) << "the input stays unchanged";

    // A change before every scheduled one replaces them all.
    const auto replaced = appendOrderChange(three, PlaybackMode::reverse, 9, 12, -4);
    ASSERT_EQ(replaced.count, 1u);
    EXPECT_EQ(replaced.changes[0].fromStep, -4);
    // Reversed with length 12: -4 floors to position 8, and 11 - 8 = 3.
    EXPECT_EQ(replaced.stepIndexAt(-4), 3u);

    // A full list folds its oldest change into the setting in force before appending.
    auto full = base;
    // Modes alternate so that each change differs from the one before and none is skipped as
    // equal. Change i starts at step 2 * i, so the last one starts at 510 and the list is exactly
    // full.
    for (int i = 0; i < 256; ++i)
        full = appendOrderChange(full, i % 2 == 0 ? PlaybackMode::reverse : PlaybackMode::forward, 7,
                                 16 + (i % 3), i * 2);
    ASSERT_EQ(full.count, 256u);
    const auto folded = appendOrderChange(full, PlaybackMode::random, 99, 5, 1000);
    EXPECT_EQ(folded.count, 256u);
    // The folded entry is change 0: reverse, length 16, from step 0. It becomes the base setting,
    // the list now begins with change 1 at step 2, and the new change takes the freed last place.
    EXPECT_EQ(folded.current.mode, PlaybackMode::reverse);
    EXPECT_EQ(folded.current.length, 16);
    EXPECT_EQ(folded.changes[0].fromStep, 2);
    EXPECT_EQ(folded.changes[255].fromStep, 1000);
    EXPECT_EQ(folded.changes[255].mode, PlaybackMode::random);
    const auto appended = timelineOf(PlaybackMode::random, 5, 99);
    // Compares from the first remaining change on. Before step 0 the two timelines differ, because
    // the fold gives up the forward setting that was in force there. The odd stride samples both
    // even and odd counts.
    for (std::int64_t count = 2; count < 1100; count += 7)
    {
        if (count < 1000)
            EXPECT_EQ(folded.stepIndexAt(count), full.stepIndexAt(count)) << "count " << count;
        else
            EXPECT_EQ(folded.stepIndexAt(count), appended.stepIndexAt(count)) << "count " << count;
    }
}

TEST(OrderTimeline, SearchHorizonCoversThreeTimesTheLongestPattern)
{
    struct Case
    {
        int currentLength;
        int changeLength; // 0: no change
        int expected;
    };
    // The expected values are three times the longest clamped length, rounded up to a multiple of
    // 32: 33 becomes 64 and gives 192, 200 becomes 224 and gives 672. Both the current length and
    // those of the changes count, so 16 with a change to 100 gives 3 * 128 = 384.
    const std::vector<Case> cases = {{1, 0, 96},    {0, 0, 96},    {32, 0, 96},    {33, 0, 192},
                                     {256, 0, 768}, {999, 0, 768}, {16, 100, 384}, {200, 8, 672}};
    for (const auto& c : cases)
    {
        auto timeline = timelineOf(PlaybackMode::forward, c.currentLength, 1);
        if (c.changeLength > 0)
            timeline = appendOrderChange(timeline, PlaybackMode::reverse, 1, c.changeLength, 4);
        EXPECT_EQ(OrderTimeline::searchHorizon(timeline), c.expected)
            << c.currentLength << "/" << c.changeLength;
    }
}

TEST(OrderTimeline, StepIndexAtBeatRejectsUnusablePositions)
{
    const auto timeline = timelineOf(PlaybackMode::forward, 16, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double ppq;
        double beatsPerStep;
        std::int32_t expected;
    };
    // The quotient is floored: 1.3 / 0.25 = 5.2 gives slot 5, and -0.1 / 0.25 = -0.4 gives slot
    // -1, which plays index 15. A result of -1 means no step. The huge finite positions overflow
    // the division or exceed a 64-bit count, and converting such a value to an integer would be
    // undefined, so they must be turned away first.
    const std::vector<Case> cases = {
        {0.0, 0.25, 0}, {1.3, 0.25, 5},      {-0.1, 0.25, 15},     {4.0, 0.25, 0},  {0.9999999, 1.0, 0},
        {0.0, 0.0, -1}, {1.0, -0.25, -1},    {nan, 0.25, -1},      {1.0, nan, -1},  {inf, 0.25, -1},
        {1.0, inf, -1}, {1e300, 1e-300, -1}, {-1e300, 1e-300, -1}, {1e30, 1.0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stepIndexAtBeat(c.ppq, c.beatsPerStep, timeline), c.expected)
            << c.ppq << " / " << c.beatsPerStep;
}

} // namespace
} // namespace velkora
