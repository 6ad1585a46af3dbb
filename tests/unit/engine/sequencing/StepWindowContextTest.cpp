#include <engine/sequencing/StepWindowContext.h>
#include "support/StepMaskBuilders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

namespace velkora
{
namespace
{

constexpr std::int64_t noNextStart = std::numeric_limits<std::int64_t>::max();

using velkora::fixtures::maskOf;

OrderTimeline orderOf(PlaybackMode mode, int length)
{
    OrderTimeline timeline;
    timeline.current.mode = mode;
    timeline.current.length = static_cast<std::uint16_t>(length);
    timeline.current.seed = 0x1234;
    return timeline;
}

// A capture word as the child's editor publishes it: value, step tag (0xFFFF for none), sequence 1.
std::uint64_t captureWord(float value, int step)
{
    return (std::uint64_t{1} << 48) | (static_cast<std::uint64_t>(static_cast<std::uint16_t>(step)) << 32) |
           std::bit_cast<std::uint32_t>(value);
}

TEST(StepOrderSearch, FindsMaskedStepsBackAndAheadOverTheOrder)
{
    struct Case
    {
        PlaybackMode mode;
        int length;
        std::initializer_list<int> mask;
        std::int64_t count;
        int previousIndex; // with fallback 77
        int stepsBack;
        int stepsAhead;
    };
    const Case cases[] = {
        // The count itself counts for the index; the distances start one count away.
        {PlaybackMode::forward, 16, {2, 9}, 9, 9, 7, 9},
        {PlaybackMode::forward, 16, {2, 9}, 10, 9, 1, 8},
        {PlaybackMode::forward, 16, {2, 9}, 2, 2, 9, 7},
        // Counts before the transport's zero wrap into the pattern.
        {PlaybackMode::forward, 16, {2, 9}, 0, 9, 7, 2},
        {PlaybackMode::forward, 16, {2, 9}, -20, 9, 3, 6},
        // Reverse: the count before plays the next higher step.
        {PlaybackMode::reverse, 16, {6}, 9, 6, 0 + 16, 16},
        {PlaybackMode::reverse, 16, {7}, 9, 7, 1, 15},
        // A masked step beyond the pattern length never plays: the fallback, no distances.
        {PlaybackMode::forward, 16, {40}, 5, 77, 0, 0},
        // An empty mask.
        {PlaybackMode::forward, 16, {}, 5, -1, 0, 0},
        // The full pattern of 256 steps is searched up to 768 counts away.
        {PlaybackMode::forward, 256, {200}, 0, 200, 56, 200},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << " length " << c.length
                                        << " count " << c.count);
        const auto timeline = orderOf(c.mode, c.length);
        const auto mask = maskOf(c.mask);
        EXPECT_EQ(previousMaskedStepIndex(c.count, mask, timeline, 77), c.previousIndex);
        EXPECT_EQ(stepsToPreviousMaskedStep(c.count, mask, timeline), c.stepsBack);
        EXPECT_EQ(stepsToNextMaskedStep(c.count, mask, timeline), c.stepsAhead);
    }
}

TEST(StepOrderSearch, StopsAtTheHorizonOfTheLongestLength)
{
    // Length 32 gives a horizon of 96 counts; a change to length 256 later widens it to 768.
    auto timeline = orderOf(PlaybackMode::forward, 32);
    EXPECT_EQ(OrderTimeline::searchHorizon(timeline), 96);
    timeline = appendOrderChange(timeline, PlaybackMode::forward, 0x1234, 256, 100000);
    EXPECT_EQ(OrderTimeline::searchHorizon(timeline), 768);

    // Before the change only steps 0..31 play, so step 31 is 31 counts away however far the horizon is.
    EXPECT_EQ(stepsToNextMaskedStep(0, maskOf({31}), timeline), 31);
    // Step 200 first plays at count 100040 (100040 mod 256): 340 counts ahead is within the horizon,
    // 840 is not.
    EXPECT_EQ(stepsToNextMaskedStep(100040 - 340, maskOf({200}), timeline), 340);
    EXPECT_EQ(stepsToNextMaskedStep(100040 - 840, maskOf({200}), timeline), 0);
}

TEST(StepOrderSearch, SaturatesAtTheEndsOfTheCountRange)
{
    const auto timeline = orderOf(PlaybackMode::forward, 16);
    const auto mask = maskOf({3});
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    EXPECT_NE(previousMaskedStepIndex(lowest + 2, mask, timeline, -5), -1);
    EXPECT_GE(stepsToPreviousMaskedStep(lowest + 2, mask, timeline), 0);
    EXPECT_GE(stepsToNextMaskedStep(highest - 2, mask, timeline), 0);
}

class ActiveStepTest : public testing::Test
{
protected:
    // 1000 samples per beat and sixteenth steps: every step lasts 250 samples.
    static constexpr double samplesPerBeat = 1000.0;
    static constexpr double beatsPerStep = 0.25;

    ActiveStepTest()
    {
        context.timeline = orderOf(PlaybackMode::forward, 16);
        context.stepMask = maskOf({0, 4, 8, 12});
        context.lastStep.lastLockStep = 33;
    }

    StepWindowContext context;
};

TEST_F(ActiveStepTest, FindsTheStepInForceAndTheNextStart)
{
    struct Case
    {
        double ppq;
        std::int64_t offset;
        int index;
        std::int64_t nextStart;
    };
    const Case cases[] = {
        // The block begins exactly on step 4: that step, and step 8 starts 4 steps later.
        {1.0, 0, 4, 1000},
        {1.0, 999, 4, 1000},
        {1.0, 1000, 8, 2000},
        // Steps that are not in the mask do not end the one in force.
        {1.0, 260, 4, 1000},
        // A block that begins inside a step.
        {1.1, 0, 4, 900},
        // Offsets before the block's start look back the same way.
        {1.0, -1, 0, 0},
        // The pattern wraps: step 12 is followed by step 0 of the next pass.
        {3.0, 100, 12, 1000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "ppq " << c.ppq << " offset " << c.offset);
        const auto active = activeStepAtOffset(c.ppq, samplesPerBeat, beatsPerStep, c.offset, context);
        EXPECT_EQ(active.index, c.index);
        EXPECT_EQ(active.nextStart, c.nextStart);
    }
}

TEST_F(ActiveStepTest, HandlesMasksThatNeverPlayAndUnusableTiming)
{
    context.stepMask = {};
    auto active = activeStepAtOffset(1.0, samplesPerBeat, beatsPerStep, 0, context);
    EXPECT_EQ(active.index, -1);
    EXPECT_EQ(active.nextStart, noNextStart);

    // A step beyond the pattern length: the cursor's last lock step stays in force.
    context.stepMask = maskOf({40});
    active = activeStepAtOffset(1.0, samplesPerBeat, beatsPerStep, 0, context);
    EXPECT_EQ(active.index, 33);
    EXPECT_EQ(active.nextStart, noNextStart);

    // Timing that yields no finite count falls back to count 0; huge positions saturate. None may fail.
    context.stepMask = maskOf({0, 8});
    EXPECT_EQ(
        activeStepAtOffset(std::numeric_limits<double>::quiet_NaN(), samplesPerBeat, beatsPerStep, 0, context)
            .index,
        0);
    EXPECT_NE(activeStepAtOffset(1.0, 0.0, beatsPerStep, 10, context).index, -1);
    EXPECT_NE(activeStepAtOffset(1.0e30, samplesPerBeat, beatsPerStep, 0, context).index, -1);
    EXPECT_NE(activeStepAtOffset(-1.0e30, samplesPerBeat, beatsPerStep, 0, context).index, -1);
}

TEST(LockedValueAtStep, PlaysLocksCapturesAndModulatedBaselines)
{
    RenderLockEntry entry;
    entry.baseline = 0.5f;
    entry.stepValues.fill(0.5f);
    entry.lockedSteps.add(3);
    entry.stepValues[3] = 0.9f;
    entry.routeAmounts[0] = 0.5f;
    const std::array<float, modulationSourceCount> sources{1.0f};
    // MOD 1 at full scale moves the baseline half way into the room above it.
    constexpr float modulatedBaseline = 0.75f;

    std::atomic<std::uint64_t> word{0};
    RenderParameterBinding::Entry binding;
    binding.renderWord = &word;

    struct Case
    {
        const char* what;
        int step;
        int editStep;
        std::uint64_t word;
        float expected;
    };
    const Case cases[] = {
        {"a locked step plays its lock unmodulated", 3, -1, 0, 0.9f},
        {"an unlocked step plays the modulated baseline", 4, -1, 0, modulatedBaseline},
        {"no step plays the modulated baseline", -1, -1, 0, modulatedBaseline},
        {"a step beyond the pattern plays the modulated baseline", 300, -1, 0, modulatedBaseline},
        {"the edited step plays its capture unmodulated", 4, 4, captureWord(0.2f, 4), 0.2f},
        {"a capture replaces the edited step's lock", 3, 3, captureWord(0.1f, 3), 0.1f},
        {"a capture clamps to 0..1", 4, 4, captureWord(1.5f, 4), 1.0f},
        {"a capture of another step is ignored", 4, 4, captureWord(0.2f, 5), modulatedBaseline},
        {"a capture counts only on the edited step", 4, 5, captureWord(0.2f, 4), modulatedBaseline},
        {"an empty word is no capture", 4, 4, 0, modulatedBaseline},
        // A capture outside any step is still modulated like the baseline it stands for.
        {"a capture without a step is modulated", -1, -1, captureWord(0.2f, -1), 0.6f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        word = c.word;
        EXPECT_NEAR(lockedValueAtStep(entry, &binding, c.step, c.editStep, sources), c.expected, 1.0e-6f);
    }

    word = captureWord(0.2f, 4);
    EXPECT_NEAR(lockedValueAtStep(entry, nullptr, 4, 4, sources), modulatedBaseline, 1.0e-6f);
}

class LockChangeTest : public testing::Test
{
protected:
    LockChangeTest()
    {
        // Length 12 does not divide the 2048 counts between pages that share a cache slot, so those
        // pages play different steps.
        context.timeline = orderOf(PlaybackMode::forward, 12);
        context.stepMask = maskOf({0, 4, 8});
        entry.baseline = 0.0f;
        entry.lockedSteps.add(8);
        entry.stepValues[8] = 1.0f;
        entries.push_back(entry);
        context.lockEntries = entries;
        context.lockChangeCacheEnabled = true;
    }

    RenderLockEntry entry;
    std::vector<RenderLockEntry> entries;
    StepWindowContext context;
};

TEST_F(LockChangeTest, MarksStepsWhoseLockedValuesDifferFromThePreviousStep)
{
    struct Case
    {
        std::int64_t count;
        bool change;
    };
    const Case cases[] = {
        {8, true},   // step 8 locked after step 4
        {12, true},  // step 0 after the locked step 8
        {4, false},  // step 4 after step 0: both baselines
        {0, true},   // step 0 after step 8 of the previous pass
        {9, false},  // not a masked step
        {-4, true},  // before zero: step 8 again (floored page and bit)
        {-12, true}, // step 0 after step 8
        {-8, false}, // step 4
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "count " << c.count);
        EXPECT_EQ(context.isLockChangeStep(c.count), c.change);
    }

    context.lockChangeCacheEnabled = false;
    EXPECT_FALSE(context.isLockChangeStep(8));
}

TEST_F(LockChangeTest, PagesThatShareACacheSlotAreRecomputed)
{
    constexpr std::int64_t pageApart = 64 * 32;
    EXPECT_TRUE(context.isLockChangeStep(8));
    // 2056 plays step 4 (2056 mod 12): no change, although count 8 of the same slot has one.
    EXPECT_FALSE(context.isLockChangeStep(8 + pageApart));
    EXPECT_EQ(context.lockChangeCache[0].page, 64);
    EXPECT_TRUE(context.isLockChangeStep(8));
    EXPECT_EQ(context.lockChangeCache[0].page, 0);
}

TEST_F(LockChangeTest, WithoutAnEarlierStepTheCursorNamesThePreviousOne)
{
    // Only step 0 plays before count 8, where the order changes to 12 steps: nothing of the mask {8}
    // plays before count 8, so the cursor of the previous block stands in for the previous step.
    context.timeline =
        appendOrderChange(orderOf(PlaybackMode::forward, 1), PlaybackMode::forward, 0x1234, 12, 8);
    context.stepMask = maskOf({8});

    struct Case
    {
        const char* what;
        LockCursor cursor;
        bool change;
    };
    const Case cases[] = {
        {"the cursor's count is this one: its previous step (0) counts", {8, 8, 0, 1}, true},
        {"another count: its last step (8) counts", {8, 7, 0, 1}, false},
        {"an invalid cursor: its last step counts", {0, 8, 8, 0}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        context.lastStep = c.cursor;
        context.lockChangeCache = {};
        EXPECT_EQ(context.isLockChangeStep(8), c.change);
    }
}

// Steps of 100 samples from the block start (ppq 0, 100 samples per beat, one beat per step).
TEST_F(LockChangeTest, TheWindowBeforeAStepEndsAtItsStartAndNeverReachesThePreviousMaskedStep)
{
    const auto shortOrder =
        appendOrderChange(orderOf(PlaybackMode::forward, 1), PlaybackMode::forward, 0x1234, 12, 8);
    struct Case
    {
        const char* what;
        OrderTimeline timeline;
        StepMask mask;
        std::int64_t count;
        int ramp;
        LockCursor cursor;
        LockChangeWindow expected;
    };
    const Case cases[] = {
        {"the ramp fits", context.timeline, maskOf({0, 4, 8}), 8, 50, {}, {750, 800, 8, 4, 8, 50, 1}},
        {"the previous step is closer than the ramp", context.timeline, maskOf({0, 4, 8}), 8, 1000, {},
         {401, 800, 8, 4, 8, 399, 1}},
        {"the previous masked step is a pass back", context.timeline, maskOf({8}), 8, 2000, {},
         {-399, 800, 8, 8, 8, 1199, 1}},
        {"no masked step before: the cursor's previous step at its own count", shortOrder, maskOf({8}), 8, 50,
         {8, 8, 0, 1}, {750, 800, 8, 0, 8, 50, 1}},
        {"no masked step before: else the cursor's last step", shortOrder, maskOf({8}), 8, 50, {8, 7, 0, 1},
         {750, 800, 8, 8, 8, 50, 1}},
        {"a negative ramp keeps no window", context.timeline, maskOf({0, 4, 8}), 8, -5, {},
         {800, 800, 8, 4, 8, 0, 1}},
        {"a step outside the mask", context.timeline, maskOf({0, 4, 8}), 9, 50, {}, {}},
        {"an empty mask", context.timeline, StepMask{}, 8, 50, {}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto window = lockChangeWindowAt(0.0, 100.0, 1.0, c.count, c.mask, c.timeline, c.cursor, c.ramp);
        EXPECT_EQ(window.valid, c.expected.valid);
        EXPECT_EQ(window.windowStart, c.expected.windowStart);
        EXPECT_EQ(window.stepStart, c.expected.stepStart);
        EXPECT_EQ(window.length, c.expected.length);
        if (c.expected.valid != 0)
        {
            EXPECT_EQ(window.stepCount, c.expected.stepCount);
            EXPECT_EQ(window.previousStep, c.expected.previousStep);
            EXPECT_EQ(window.step, c.expected.step);
        }
    }
}

TEST_F(LockChangeTest, TheGainDipsBeforeALockChangeAndRisesOverAMillisecondAfterIt)
{
    // At 48 kHz the rise takes 48 samples; step 8 starts at 800 and its window (ramp 50) at 750.
    constexpr double rate = 48000.0;
    struct Case
    {
        const char* what;
        std::int64_t x;
        int ramp;
        bool allowPreDip;
        std::int64_t fadeOrigin;
        float expected;
    };
    constexpr auto anyOrigin = std::numeric_limits<std::int64_t>::min();
    const Case cases[] = {
        {"before the window", 749, 50, true, anyOrigin, 1.0f},
        {"in the window", 760, 50, true, anyOrigin, 1.0f - smoothstepRamp(10, 50)},
        {"the window's last sample", 799, 50, true, anyOrigin, 1.0f - smoothstepRamp(49, 50)},
        {"the step start", 800, 50, true, anyOrigin, 0.0f},
        {"rising", 847, 50, true, anyOrigin, smoothstepRamp(47, 48)},
        {"risen", 848, 50, true, anyOrigin, 1.0f},
        {"no dip where none is allowed", 760, 50, false, anyOrigin, 1.0f},
        {"no rise from a step before the origin", 820, 50, true, 801, 1.0f},
        {"no ramp, no dip", 760, 0, true, anyOrigin, 1.0f},
        {"step 4 changes nothing", 399, 50, true, anyOrigin, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_EQ(lockChangeGainAt(0.0, 100.0, 1.0, c.x, context, c.ramp, rate, c.allowPreDip, c.fadeOrigin),
                        c.expected);
    }
    context.lockChangeCacheEnabled = false;
    EXPECT_EQ(lockChangeGainAt(0.0, 100.0, 1.0, 800, context, 50, rate, true, anyOrigin), 1.0f);

    // A tracker that walks the samples gives the same gains.
    context.lockChangeCacheEnabled = true;
    LockChangeGainTracker tracker;
    for (std::int64_t x = -300; x < 3000; ++x)
        ASSERT_EQ(tracker.gainAt(0.3, 97.0, 1.0, x, context, 70, rate, x % 3 != 0, 500),
                  lockChangeGainAt(0.3, 97.0, 1.0, x, context, 70, rate, x % 3 != 0, 500))
            << x;
}

TEST_F(LockChangeTest, LockChangeWindowsAreNeededOnlyWhereSomeStepsPlayDifferentValues)
{
    std::vector<RenderParameterBinding::Entry> bindings(1);
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, float>> locks; // on top of baseline 0
        StepMask mask;
        LockCursor cursor;
        bool bound;
        bool needed;
    };
    const Case cases[] = {
        {"a lock that differs from the baseline", {{8, 1.0f}}, maskOf({0, 4, 8}), {}, true, true},
        {"every masked step locked alike", {{0, 1.0f}, {4, 1.0f}, {8, 1.0f}}, maskOf({0, 4, 8}), {0, 0, 0, 1},
         true, false},
        {"alike, but the cursor's step before plays the baseline", {{0, 1.0f}, {4, 1.0f}, {8, 1.0f}},
         maskOf({0, 4, 8}), {-1, 0, 0, 0}, true, true},
        {"a lock equal to the baseline", {{8, 0.0f}}, maskOf({0, 4, 8}), {}, true, false},
        {"locks and bindings that disagree", {{8, 1.0f}}, maskOf({0, 4, 8}), {}, false, false},
        {"an empty mask", {{8, 1.0f}}, StepMask{}, {}, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        RenderLockEntry lockEntry;
        for (const auto& [step, value] : c.locks)
        {
            lockEntry.lockedSteps.add(step);
            lockEntry.stepValues[static_cast<std::size_t>(step)] = value;
        }
        const std::vector<RenderLockEntry> locked{lockEntry};
        const auto made = makeStepWindowContext(context.timeline, c.mask, locked,
                                                c.bound ? std::span<const RenderParameterBinding::Entry>(bindings)
                                                        : std::span<const RenderParameterBinding::Entry>(),
                                                -1, c.cursor, {});
        EXPECT_EQ(made.lockChangeCacheEnabled, c.needed);
        EXPECT_EQ(needsLockChangeWindows(made), c.needed);
    }
}

TEST(SmoothstepRamp, RisesSmoothlyFromZeroToOne)
{
    struct Case
    {
        std::int64_t position;
        int length;
        float expected;
    };
    const Case cases[] = {
        {0, 100, 0.0f},   {100, 100, 1.0f}, {50, 100, 0.5f}, {25, 100, 0.15625f}, {-5, 100, 0.0f},
        {150, 100, 1.0f}, {7, 0, 1.0f},     {-7, -3, 1.0f},  {0, 1, 0.0f},        {1, 1, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(smoothstepRamp(c.position, c.length), c.expected)
            << "position " << c.position << " length " << c.length;
}

} // namespace
} // namespace velkora
