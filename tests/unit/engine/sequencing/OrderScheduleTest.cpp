#include "engine/sequencing/OrderSchedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>

namespace velkora
{
namespace
{

constexpr std::uint64_t seedA = 0x41a6e9d57c238bf1ull;

OrderSetting settingOf(PlaybackMode mode, int length, std::uint64_t seed)
{
    return {mode, static_cast<std::uint16_t>(length), seed};
}

std::uint32_t indexUnder(const OrderSetting& setting, std::int64_t count)
{
    OrderTimeline timeline;
    timeline.current = setting;
    return timeline.stepIndexAt(count);
}

// Plays blocks the way a track's render does: the schedule before anything reads a step, the commit after.
struct ScheduleRun
{
    OrderSchedule schedule;
    double samplesPerBeat = 24000.0; // 48 kHz at 120 BPM
    double beatsPerStep = 0.25;
    double ppq = 0.0;
    bool previousPlaying = false;
    OrderSetting requested = settingOf(PlaybackMode::forward, 16, seedA);
    // The step index each slot played when it started.
    std::map<std::int64_t, std::uint32_t> played;

    std::int64_t firstStepCount() const
    {
        return static_cast<std::int64_t>(std::ceil((0.5 / samplesPerBeat + ppq) / beatsPerStep)) - 1;
    }

    const OrderTimeline& block(int numSamples, bool playing = true, bool startedHere = false)
    {
        const bool continuing = playing && !startedHere && previousPlaying;
        if (!continuing)
            played.clear();
        const OrderTimeline& working = schedule.beginBlock(continuing, requested, firstStepCount(), ppq,
                                                           samplesPerBeat, beatsPerStep, numSamples);
        const double end = ppq + numSamples / samplesPerBeat;
        for (auto k = static_cast<std::int64_t>(std::ceil(ppq / beatsPerStep)); k * beatsPerStep < end; ++k)
            played[k] = working.stepIndexAt(k);
        schedule.endBlock(playing);
        previousPlaying = playing;
        ppq = end;
        return working;
    }
};

TEST(OrderSchedule, ChangeLandsOnTheFirstStepBoundaryOfItsBlock)
{
    struct Case
    {
        int blockSize;
        double startPpq;
    };
    // Steps are 6000 samples long: small blocks mostly hold no boundary, large ones always do.
    for (const Case& c : {Case{512, 0.0}, Case{512, 0.0213}, Case{8000, 0.3}, Case{6000, 0.0}, Case{97, 1.7}})
    {
        SCOPED_TRACE("block " + std::to_string(c.blockSize) + " from " + std::to_string(c.startPpq));
        ScheduleRun run;
        run.ppq = c.startPpq;
        for (int i = 0; i < 30; ++i)
            run.block(c.blockSize);

        const OrderSetting before = run.requested;
        run.requested = settingOf(PlaybackMode::reverse, 12, seedA);
        const double changeBlockStart = run.ppq;
        const OrderTimeline& working = run.block(c.blockSize);
        const auto fromStep =
            static_cast<std::int64_t>(std::ceil((changeBlockStart - 1e-10) / run.beatsPerStep));
        for (std::int64_t k = fromStep - 20; k < fromStep + 40; ++k)
            EXPECT_EQ(working.stepIndexAt(k), indexUnder(k < fromStep ? before : run.requested, k))
                << "count " << k;

        while (run.ppq < (fromStep + 1) * run.beatsPerStep)
            run.block(c.blockSize);
        EXPECT_FALSE(run.schedule.changePending);
        EXPECT_EQ(run.schedule.applied.mode, PlaybackMode::reverse);
        EXPECT_EQ(run.schedule.applied.length, 12);
        for (std::int64_t k = fromStep - 20; k < fromStep + 40; ++k)
            EXPECT_EQ(run.schedule.timeline.stepIndexAt(k),
                      indexUnder(k < fromStep ? before : run.requested, k));
    }
}

TEST(OrderSchedule, SettingChangedBackBeforeItsBoundaryLeavesTheOrder)
{
    ScheduleRun run;
    run.beatsPerStep = 4.0; // a whole note per step: the boundary is far away
    run.block(512);
    run.block(512);
    const OrderSetting original = run.requested;
    run.requested = settingOf(PlaybackMode::random, 16, seedA);
    run.block(512);
    EXPECT_TRUE(run.schedule.changePending);
    EXPECT_EQ(run.schedule.pendingFromStep, 1);

    run.requested = original;
    const OrderTimeline& working = run.block(512);
    EXPECT_FALSE(run.schedule.changePending);
    EXPECT_EQ(working.count, 0u);
    EXPECT_EQ(run.schedule.timeline.count, 0u);
    for (std::int64_t k = 0; k < 40; ++k)
        EXPECT_EQ(working.stepIndexAt(k), indexUnder(original, k));
}

TEST(OrderSchedule, RestartsStopsAndSpeedChangesApplySettingsAtOnce)
{
    ScheduleRun run;
    for (int i = 0; i < 20; ++i)
        run.block(700);
    run.requested = settingOf(PlaybackMode::randomFixed, 7, 99);
    run.block(700);
    ASSERT_TRUE(run.schedule.changePending || run.schedule.timeline.count > 0);

    // A block that does not continue (restart, stop, a first block or a speed change) re-bases the order.
    const OrderTimeline& working = run.block(700, true, true);
    EXPECT_FALSE(run.schedule.changePending);
    EXPECT_EQ(working.count, 0u);
    EXPECT_EQ(working.current.mode, PlaybackMode::randomFixed);
    EXPECT_EQ(working.current.length, 7);
    EXPECT_EQ(working.current.seed, 99u);

    run.requested = settingOf(PlaybackMode::reverse, 400, 5); // lengths are clamped
    const OrderTimeline& stopped = run.block(700, false);
    EXPECT_EQ(stopped.count, 0u);
    EXPECT_EQ(stopped.current.length, 256);
    EXPECT_EQ(run.schedule.applied.length, 256);
}

TEST(OrderSchedule, OldChangesAreFoldedBeyondTheSearchHorizon)
{
    ScheduleRun run;
    run.block(512);
    run.requested = settingOf(PlaybackMode::reverse, 16, seedA);
    run.block(6000);
    ASSERT_EQ(run.schedule.timeline.count, 1u);
    const std::int64_t fromStep = run.schedule.timeline.changes[0].fromStep;
    // The change stays while a search from the block's first step (96 steps back) can reach it.
    for (int i = 0; i < 250; ++i)
    {
        const std::int64_t first = run.firstStepCount();
        run.block(3001);
        EXPECT_EQ(run.schedule.timeline.count, first - 96 >= fromStep ? 0u : 1u) << "first step " << first;
    }
    EXPECT_EQ(run.schedule.timeline.count, 0u);
    EXPECT_EQ(run.schedule.timeline.current.mode, PlaybackMode::reverse);
}

TEST(OrderSchedule, BoundarySkippedByASlightlyEarlyHostStillCommits)
{
    ScheduleRun run;
    run.ppq = 0.9;
    run.block(512);
    run.block(512);
    run.requested = settingOf(PlaybackMode::reverse, 16, seedA);
    run.block(512); // ends at 0.964: the change waits for slot 4 at 1.0
    ASSERT_TRUE(run.schedule.changePending);
    ASSERT_EQ(run.schedule.pendingFromStep, 4);
    run.block(512); // ends at 0.9853
    ASSERT_TRUE(run.schedule.changePending);

    run.ppq = 1.001; // the host reports slightly ahead; no block starts at or before 1.0
    run.block(512);
    EXPECT_FALSE(run.schedule.changePending);
    EXPECT_EQ(run.schedule.applied.mode, PlaybackMode::reverse);

    // Going back to the old setting later does not move slot 4.
    run.requested = settingOf(PlaybackMode::forward, 16, seedA);
    const OrderTimeline& working = run.block(512);
    EXPECT_EQ(working.stepIndexAt(4), indexUnder(settingOf(PlaybackMode::reverse, 16, seedA), 4));
    EXPECT_EQ(working.stepIndexAt(5), indexUnder(run.requested, 5));
}

// Long runs with odd block sizes and random setting changes: every slot plays the setting requested for the
// block it starts in, and no later block changes a slot that already played within the search horizon.
TEST(OrderSchedule, LongRunsNeverMovePlayedSteps)
{
    std::mt19937 rng(4242);
    for (double beatsPerStep : {0.0625, 0.25, 1.0 / 3.0, 1.0})
    {
        ScheduleRun run;
        run.beatsPerStep = beatsPerStep;
        run.ppq = -0.37;
        int changes = 0;
        for (int blockIndex = 0; blockIndex < 8000; ++blockIndex)
        {
            SCOPED_TRACE("steps of " + std::to_string(beatsPerStep) + " block " + std::to_string(blockIndex));
            const int roll = std::uniform_int_distribution<int>(0, 99)(rng);
            if (roll < 8)
            {
                run.requested.mode = static_cast<PlaybackMode>(std::uniform_int_distribution<int>(0, 3)(rng));
                ++changes;
            }
            else if (roll < 12)
            {
                run.requested.length =
                    static_cast<std::uint16_t>(std::uniform_int_distribution<int>(1, 256)(rng));
                ++changes;
            }
            else if (roll < 14)
            {
                ++run.requested.seed;
                ++changes;
            }
            const bool restart = roll == 99;
            const int numSamples = std::uniform_int_distribution<int>(1, 3001)(rng);
            const double start = run.ppq;
            const std::map<std::int64_t, std::uint32_t> before = run.played;
            // The reach of searches that the fold keeps intact: the committed order's horizon back from the
            // block's first step.
            const std::int64_t horizon = OrderTimeline::searchHorizon(run.schedule.timeline);
            const std::int64_t first = run.firstStepCount();

            const OrderTimeline& working = run.block(numSamples, true, restart);

            for (const auto& [count, index] : before)
                if (!restart && count >= first - horizon)
                    ASSERT_EQ(working.stepIndexAt(count), index) << "slot " << count << " moved";
            for (auto k = static_cast<std::int64_t>(std::ceil(start / beatsPerStep));
                 k * beatsPerStep < run.ppq; ++k)
                ASSERT_EQ(working.stepIndexAt(k), indexUnder(run.requested, k)) << "slot " << k;
            ASSERT_LE(run.schedule.timeline.count, 256u);
        }
        EXPECT_GE(changes, 500);
    }
}

} // namespace
} // namespace velkora
