#include <editor/inspector/InspectorHintCycle.h>
#include <editor/inspector/InspectorHintLine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace velkora
{
namespace
{

// A cycle standing at the start of the given hint.
InspectorHintCycle cycleAt(int hint)
{
    auto cycle = InspectorHintCycle::makeSeeded();
    const auto found = std::find(cycle.order.begin(), cycle.order.end(), hint);
    cycle.position = static_cast<int>(found - cycle.order.begin());
    return cycle;
}

bool isPermutation(const std::array<int, 12>& order)
{
    auto sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::array<int, 12> identity{};
    std::iota(identity.begin(), identity.end(), 0);
    return sorted == identity;
}

TEST(InspectorHintCycle, TextsAndLengthsAreTheTable)
{
    const int lengths[] = {44, 37, 41, 35, 41, 47, 36, 36, 26, 35, 36, 43};
    for (int i = 0; i < InspectorHintCycle::hintCount; ++i)
        EXPECT_EQ(static_cast<int>(InspectorHintCycle::hints[static_cast<std::size_t>(i)].size()), lengths[i])
            << i;
    EXPECT_EQ(InspectorHintCycle::hints[8], "Small spores, deep forest.");
    EXPECT_EQ(InspectorHintCycle::hints[0], "Every step is a spore. Let the pattern grow.");
    EXPECT_EQ(InspectorHintCycle::hints[11], "The tempo is a heartbeat. Follow it inward.");
}

TEST(InspectorHintCycle, TypesHoldsErasesAndPausesOneHint)
{
    auto cycle = cycleAt(8); // "Small spores, deep forest.", 26 characters
    const int start = cycle.position;
    struct Mark
    {
        int atMs;
        int phase;
        int visible;
    };
    // Typing lasts 2600 ms, holding 6000, erasing 780, pausing 800.
    const Mark marks[] = {{0, 0, 1},     {99, 0, 1},    {100, 0, 2},   {2499, 0, 25}, {2500, 0, 26},
                          {2599, 0, 26}, {2600, 1, 26}, {8599, 1, 26}, {8600, 2, 26}, {8629, 2, 26},
                          {8630, 2, 25}, {9379, 2, 1},  {9380, 3, 0},  {10179, 3, 0}};
    int now = 0;
    for (const auto& mark : marks)
    {
        cycle.advance(mark.atMs - now);
        now = mark.atMs;
        EXPECT_EQ(cycle.position, start) << mark.atMs;
        EXPECT_EQ(cycle.phase, mark.phase) << mark.atMs;
        EXPECT_EQ(cycle.visibleCharacters(), mark.visible) << mark.atMs;
    }
    cycle.advance(1);
    EXPECT_EQ(cycle.phase, InspectorHintCycle::typing);
    EXPECT_EQ(cycle.elapsed, 0);
    EXPECT_NE(cycle.position, start);
}

TEST(InspectorHintCycle, CursorBlinksWhileHoldingAndPausing)
{
    auto cycle = cycleAt(8);
    EXPECT_TRUE(cycle.isCursorVisible()); // typing
    cycle.advance(2600);
    EXPECT_TRUE(cycle.isCursorVisible()); // holding, blink 0
    cycle.advance(499);
    EXPECT_TRUE(cycle.isCursorVisible());
    cycle.advance(1);
    EXPECT_FALSE(cycle.isCursorVisible());
    cycle.advance(500);
    EXPECT_TRUE(cycle.isCursorVisible()); // a new second of the phase
    cycle.advance(5000 + 300);            // erasing
    EXPECT_TRUE(cycle.isCursorVisible());
}

TEST(InspectorHintCycle, ALongAdvanceCrossesHintsAndReshuffles)
{
    auto cycle = InspectorHintCycle::makeSeeded();
    const auto firstOrder = cycle.order;
    const int lastOfFirstPass = firstOrder[11];
    int passTime = 0;
    for (const auto& hint : InspectorHintCycle::hints)
        passTime += 6800 + 130 * static_cast<int>(hint.size());

    cycle.advance(100000);
    EXPECT_GE(cycle.position, 5); // every hint lasts at most 6800 + 130 x 47 ms
    EXPECT_LE(cycle.elapsed, cycle.phaseDuration());
    EXPECT_EQ(cycle.order, firstOrder);

    // Up to the last moment of the twelfth pause the first order holds; one millisecond on it is reshuffled.
    cycle = InspectorHintCycle::makeSeeded();
    cycle.advance(passTime - 1);
    EXPECT_EQ(cycle.position, 11);
    EXPECT_EQ(cycle.phase, InspectorHintCycle::pausing);
    EXPECT_EQ(cycle.elapsed, 799);
    cycle.advance(1);
    EXPECT_EQ(cycle.position, 0);
    EXPECT_EQ(cycle.phase, InspectorHintCycle::typing);
    EXPECT_TRUE(isPermutation(cycle.order));
    EXPECT_NE(cycle.order[0], lastOfFirstPass);

    // Time left over after a phase change carries on.
    cycle = InspectorHintCycle::makeSeeded();
    cycle.advance(3 * passTime + 1234);
    auto stepped = InspectorHintCycle::makeSeeded();
    for (int i = 0; i < 3 * passTime + 1234; i += 1)
        stepped.advance(1);
    EXPECT_EQ(cycle.order, stepped.order);
    EXPECT_EQ(cycle.position, stepped.position);
    EXPECT_EQ(cycle.phase, stepped.phase);
    EXPECT_EQ(cycle.elapsed, stepped.elapsed);
    EXPECT_EQ(cycle.blink, stepped.blink);

    const int before = cycle.elapsed;
    cycle.advance(0);
    cycle.advance(-50);
    EXPECT_EQ(cycle.elapsed, before);
}

TEST(InspectorHintCycle, ShuffleIsXorshiftFisherYatesAndNeverRepeatsTheLastHint)
{
    // Seed 1: the first three xorshift numbers are 270369, 67634689 and 2647435461.
    InspectorHintCycle cycle;
    cycle.randomState = 1;
    cycle.shuffle(-1);
    EXPECT_TRUE(isPermutation(cycle.order));
    EXPECT_EQ(cycle.order[11], static_cast<int>(270369u % 12u));

    for (std::uint32_t seed = 1; seed < 2000; ++seed)
        for (int last = 0; last < 12; ++last)
        {
            InspectorHintCycle shuffled;
            shuffled.randomState = seed;
            shuffled.shuffle(last);
            ASSERT_TRUE(isPermutation(shuffled.order)) << seed;
            ASSERT_NE(shuffled.order[0], last) << seed;
        }

    // A zero seed would keep xorshift at 0 for ever: it is taken as 1.
    InspectorHintCycle zero, one;
    zero.restart(0);
    one.restart(1);
    EXPECT_EQ(zero.order, one.order);
    EXPECT_NE(zero.randomState, 0u);
}

TEST(InspectorHintLine, TickLimitsTheTimeAndDropsItOffScreen)
{
    auto cycle = cycleAt(8);
    juce::uint32 lastTick = 5000;

    // A minute away from the screen: the time is dropped, the cycle stands still.
    EXPECT_FALSE(inspectorHintLine::tick(cycle, lastTick, 65000, false));
    EXPECT_EQ(lastTick, 65000u);
    EXPECT_EQ(cycle.elapsed, 0);

    // A minute on screen between two ticks moves a second at most.
    EXPECT_TRUE(inspectorHintLine::tick(cycle, lastTick, 125000, true));
    EXPECT_EQ(cycle.elapsed, 1000);
    EXPECT_EQ(cycle.visibleCharacters(), 11);

    // Nothing visible changes in 30 ms halfway through a character: no repaint.
    EXPECT_FALSE(inspectorHintLine::tick(cycle, lastTick, 125030, true));
    EXPECT_TRUE(inspectorHintLine::tick(cycle, lastTick, 125100, true));

    // The counter wraps in unsigned arithmetic.
    lastTick = 0xffffffffu - 9u;
    const int before = cycle.elapsed;
    inspectorHintLine::tick(cycle, lastTick, 20, true);
    EXPECT_EQ(cycle.elapsed, before + 30);
}

TEST(InspectorHintLine, StripSitsAboveTheMiddleAndNarrowsToNothing)
{
    EXPECT_EQ(inspectorHintLine::stripBounds(400, 137), juce::Rectangle<int>(24, 50, 352, 24));
    EXPECT_EQ(inspectorHintLine::stripBounds(49, 37), juce::Rectangle<int>(24, 0, 1, 24));
    EXPECT_EQ(inspectorHintLine::stripBounds(48, 10), juce::Rectangle<int>(24, -13, 0, 24));
    EXPECT_EQ(inspectorHintLine::stripBounds(48, -5), juce::Rectangle<int>(24, -18, 0, 24));
}

} // namespace
} // namespace velkora
