/*
 * Tests the clock that decides, block by block, when a pattern starts, stops, restarts or changes
 * its alignment to the host's song position. The clock receives a host record, a bar grid, the
 * play switch and the mode, and writes a plan of one or two segments that cover the block. Switch
 * and mode changes normally wait as a pending action for the next bar line, where the block is
 * split; host starts, stops and jumps are dealt with at once. While the pattern plays on,
 * segment.ppq + segment.anchor equals the host position. Simulated hosts drive the clock, first
 * through single cases and then through long random runs.
 */
#include "engine/timing/TransportClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace velkora
{
namespace
{

constexpr std::uint8_t sync = 0;
// In trigger mode the pattern counts from the bar line it started on, which becomes its anchor. In
// sync mode the anchor is 0 and the pattern follows the song position.
constexpr std::uint8_t trigger = 1;

// A host transport that plays on in blocks, wraps at its loop end and can be relocated.
struct HostSim
{
    double sampleRate = 48000.0;
    double bpm = 120.0;
    double ppq = 0.0;
    bool playing = true;
    // Starts out true because the first block of a playing host is a host start, and the clock
    // must see it marked as one.
    bool jumpNext = true;
    double barLength = 4.0;
    bool looping = false;
    double loopStart = 0.0;
    double loopEnd = 0.0;

    // 48000 samples per second at 120 BPM make 24000 samples per beat, the figure behind the
    // offsets in the tests below.
    double samplesPerBeat() const { return sampleRate * 60.0 / bpm; }

    BlockSegment record(int numSamples) const
    {
        BlockSegment host;
        host.sampleRate = sampleRate;
        host.bpm = bpm;
        host.ppq = ppq;
        host.numSamples = numSamples;
        host.ppqValid = 1;
        host.playing = playing ? 1 : 0;
        // The same mark stands for a host start, a relocation and a loop wrap; the clock gets no
        // other hint of which one it was.
        host.startedHere = jumpNext ? 1 : 0;
        return host;
    }

    BarGrid grid() const
    {
        BarGrid grid;
        grid.barLength = barLength;
        // Rounding down with floor also works before the song start: position -1 in 4-beat bars
        // belongs to the bar that begins at -4. The bar length must not be 0.
        grid.barStart = std::floor(ppq / barLength) * barLength;
        grid.loopActive = looping ? 1 : 0;
        grid.loopStart = looping ? loopStart : 0.0;
        grid.loopEnd = looping ? loopEnd : 0.0;
        return grid;
    }

    void advance(int numSamples)
    {
        // Cleared before the wrap check, so the mark lasts for one block unless this very step
        // jumps again. It is cleared for a stopped host too, whose position stays where it is.
        jumpNext = false;
        if (!playing)
            return;
        ppq += numSamples / samplesPerBeat();
        // The wrap comes after the whole block, so the block that reaches the loop end runs past
        // it in the host record and the overshoot is carried to the loop start: 8.005 in a loop
        // from 0 to 8 becomes 0.005. A single subtraction is enough only while a block is shorter
        // than the loop.
        if (looping && ppq >= loopEnd)
        {
            ppq = loopStart + (ppq - loopEnd);
            jumpNext = true;
        }
    }

    void relocate(double to)
    {
        // Takes effect in the next record. Assigning ppq directly instead moves the host without
        // marking a jump, which some tests rely on.
        ppq = to;
        jumpNext = true;
    }
};

// Drives a clock with a simulated host and checks, for every block, that the plan is well formed.
struct ClockRun
{
    TransportClock clock;
    HostSim host;
    // Overwritten by every block, so references into it must be read before the next call of
    // block.
    BlockSegmentPlan plan;
    bool playRequested = true;
    std::uint8_t mode = trigger;

    const BlockSegmentPlan& block(int numSamples = 512)
    {
        // The record is taken before the host advances, because the plan and its checks belong to
        // the block's start. After the call host.ppq is already the start of the next block.
        const BlockSegment record = host.record(numSamples);
        clock.planBlockSegments(plan, record, host.grid(), playRequested, mode);
        expectWellFormed(record);
        host.advance(numSamples);
        return plan;
    }

    // Runs blocks until the host has reached ppq (the block that contains it is the last one run).
    const BlockSegmentPlan& runUntilBlockContains(double target, int numSamples = 512)
    {
        // A target exactly on a block's end belongs to the following block, since the clock would
        // act at that block's offset 0. The host must be playing, or its position never moves and
        // the loop does not end.
        while (host.ppq + numSamples / host.samplesPerBeat() <= target)
            block(numSamples);
        return block(numSamples);
    }

    void expectWellFormed(const BlockSegment& record) const
    {
        // A failed ASSERT leaves only this function, not the test that called it. Long runs have
        // to ask for fatal failures themselves.
        ASSERT_GE(plan.count, 1);
        ASSERT_LE(plan.count, 2);
        EXPECT_EQ(plan.entries[0].startOffset, 0);
        if (plan.count == 2)
        {
            // The second segment may start neither at 0 nor at the block's end, so no segment is
            // empty, and it must begin exactly where the first one stops.
            EXPECT_GT(plan.entries[1].startOffset, 0);
            EXPECT_LT(plan.entries[1].startOffset, record.numSamples);
            EXPECT_EQ(plan.entries[1].startOffset, plan.entries[0].segment.numSamples);
        }
        const auto& last = plan.entries[static_cast<std::size_t>(plan.count - 1)];
        EXPECT_EQ(last.startOffset + last.segment.numSamples, record.numSamples);
        for (int i = 0; i < plan.count; ++i)
        {
            const auto& segment = plan.entries[static_cast<std::size_t>(i)].segment;
            EXPECT_EQ(segment.sampleRate, record.sampleRate);
            EXPECT_EQ(segment.bpm, record.bpm);
            // With an anchor of 0 the ppq of a stopped segment is the plain host position.
            if (segment.playing == 0)
                EXPECT_EQ(segment.anchor, 0.0);
        }
    }

    const BlockSegment& lastSegment() const
    {
        // This segment reflects the state the clock is left in after the block, whether or not the
        // block was split.
        return plan.entries[static_cast<std::size_t>(plan.count - 1)].segment;
    }
};

TEST(TransportClock, HostStopEmitsTheHostRecordAndForgetsPendingWork)
{
    ClockRun run;
    run.host.ppq = 4.0;
    run.block();
    ASSERT_TRUE(run.clock.playing);
    run.runUntilBlockContains(5.0);
    // Switching off arms a stop for the bar line at 8. Switching on again before it turns that
    // stop into a retrigger, the pending work that the host stop has to discard.
    run.playRequested = false;
    run.block();
    run.playRequested = true;
    run.block(); // switched back on before the stop: a retrigger is armed
    ASSERT_EQ(run.clock.pendingAction, TransportClock::retrigger);
    ASSERT_TRUE(run.clock.retriggerArmed);

    run.host.playing = false;
    BlockSegment stopped = run.host.record(333);
    stopped.startedHere = 1; // the host marks its stop
    stopped.ppq = 5.5;
    // Called directly instead of through block, because the record was edited by hand and block
    // would build a fresh one. The switch is on here, and the host's stop still wins.
    run.clock.planBlockSegments(run.plan, stopped, run.host.grid(), true, trigger);
    ASSERT_EQ(run.plan.count, 1);
    const BlockSegment& segment = run.plan.entries[0].segment;
    EXPECT_EQ(run.plan.entries[0].startOffset, 0);
    EXPECT_EQ(segment.playing, 0);
    EXPECT_EQ(segment.ppq, 5.5);
    EXPECT_EQ(segment.numSamples, 333);
    EXPECT_EQ(segment.startedHere, 1);
    EXPECT_EQ(segment.anchor, 0.0);
    // Stopping adds no restart; the segment just carries the count reached so far.
    EXPECT_EQ(segment.startCount, static_cast<std::uint32_t>(run.clock.restartCount));
    EXPECT_EQ(run.clock.pendingAction, TransportClock::none);
    EXPECT_FALSE(run.clock.retriggerArmed);
    EXPECT_FALSE(run.clock.playing);
    EXPECT_FALSE(run.clock.initialised);
}

TEST(TransportClock, HostStartPlacesThePattern)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        std::uint8_t mode;
        double ppq;
        double barLength;
        double barStart; // NaN: the bar line at or before ppq
        double anchor;
        double position;
    };
    // Trigger mode anchors at the bar line at or before the position, so 10.5 in 4-beat bars gives
    // anchor 8 and position 2.5. Close to a bar line the position snaps to it: 7.999 counts as 8,
    // but 7.99 stays at 3.99 in the bar from 4. A grid whose length is zero, infinite or too long,
    // or whose bar start is not finite, is replaced by 4-beat bars.
    const std::vector<Case> cases = {
        {trigger, 10.5, 4.0, nan, 8.0, 2.5},  {sync, 10.5, 4.0, nan, 0.0, 10.5},
        {trigger, 8.001, 4.0, nan, 8.0, 0.0}, // within a four-hundredth of a beat of the bar line
        {trigger, 7.999, 4.0, nan, 8.0, 0.0}, // just before it
        {trigger, 7.99, 4.0, nan, 4.0, 3.99}, {trigger, 4.5, 3.0, nan, 3.0, 1.5}, // 3/4
        {trigger, -1.0, 4.0, nan, -4.0, 3.0},                                     // pre-roll
        {trigger, 10.5, 0.0, 1.0, 8.0, 2.5}, // unusable grids: 4-beat bars from floor(ppq / 4) x 4
        {trigger, 10.5, inf, 1.0, 8.0, 2.5},  {trigger, 10.5, 2000.0, 1.0, 8.0, 2.5},
        {trigger, 10.5, 4.0, inf, 8.0, 2.5},  {trigger, 10.5, 4.0, 9.5, 9.5, 1.0}, // the host's own bar line
    };
    for (const auto& c : cases)
    {
        std::ostringstream label;
        label << "mode " << int(c.mode) << " ppq " << c.ppq << " bar " << c.barLength << "@" << c.barStart;
        TransportClock clock;
        // Starting from 41 shows that the clock adds to its count rather than setting it to 1.
        clock.restartCount = 41;
        BlockSegmentPlan plan;
        HostSim host;
        host.ppq = c.ppq;
        // The simulated host divides by its bar length, so it is given only usable values; the
        // unusable ones are written straight into the grid below.
        if (std::isfinite(c.barLength) && c.barLength > 0.0 && c.barLength <= 1024.0)
            host.barLength = c.barLength;
        BarGrid grid = host.grid();
        grid.barLength = c.barLength;
        // NaN is a marker in the case table and never reaches the clock; it keeps the bar start
        // that the host computed.
        if (!std::isnan(c.barStart))
            grid.barStart = c.barStart;
        clock.planBlockSegments(plan, host.record(512), grid, true, c.mode);
        ASSERT_EQ(plan.count, 1) << label.str();
        const BlockSegment& segment = plan.entries[0].segment;
        EXPECT_EQ(segment.playing, 1) << label.str();
        EXPECT_EQ(segment.startedHere, 1) << label.str();
        EXPECT_NEAR(segment.anchor, c.anchor, 1e-12) << label.str();
        EXPECT_NEAR(segment.ppq, c.position, 1e-12) << label.str();
        EXPECT_EQ(clock.restartCount, 42) << label.str();
        EXPECT_EQ(segment.startCount, 42u) << label.str();
    }

    // With the switch off the host start plays nothing and counts no restart.
    TransportClock clock;
    BlockSegmentPlan plan;
    HostSim host;
    host.ppq = 10.5;
    clock.planBlockSegments(plan, host.record(512), host.grid(), false, trigger);
    ASSERT_EQ(plan.count, 1);
    EXPECT_EQ(plan.entries[0].segment.playing, 0);
    EXPECT_EQ(plan.entries[0].segment.ppq, 10.5);
    EXPECT_EQ(clock.restartCount, 0);
    // The host start has been taken in although nothing plays.
    EXPECT_TRUE(clock.initialised);
}

TEST(TransportClock, SwitchingOnStartsAtTheNextBarLine)
{
    struct Case
    {
        std::uint8_t mode;
        double position;
        double anchor;
    };
    // Both modes start at the same moment, the bar line at 8. They differ in what they play there:
    // trigger mode begins the pattern at 0, sync mode joins it at position 8.
    for (const Case& c : {Case{trigger, 0.0, 8.0}, Case{sync, 8.0, 0.0}})
    {
        ClockRun run;
        run.mode = c.mode;
        run.playRequested = false;
        run.host.ppq = 7.0;
        run.block();
        ASSERT_FALSE(run.clock.playing);

        run.playRequested = true;
        // Set without relocate, so no jump is marked and the switch change has to wait for the bar
        // line. The block ends near 7.92, short of 8, so the start is only armed.
        run.host.ppq = 7.9;
        run.block();
        EXPECT_EQ(run.plan.count, 1);
        EXPECT_EQ(run.plan.entries[0].segment.playing, 0);
        EXPECT_EQ(run.clock.pendingAction, TransportClock::start);
        EXPECT_DOUBLE_EQ(run.clock.pendingTarget, 8.0);

        // 8.0 lies 240 samples into the block that starts at 7.99.
        run.host.ppq = 7.99;
        run.block();
        ASSERT_EQ(run.plan.count, 2);
        EXPECT_EQ(run.plan.entries[1].startOffset, 240);
        const BlockSegment& before = run.plan.entries[0].segment;
        const BlockSegment& after = run.plan.entries[1].segment;
        EXPECT_EQ(before.playing, 0);
        EXPECT_DOUBLE_EQ(before.ppq, 7.99);
        EXPECT_EQ(after.playing, 1);
        EXPECT_EQ(after.startedHere, 1);
        EXPECT_NEAR(after.ppq, c.position, 1e-9);
        EXPECT_NEAR(after.anchor, c.anchor, 1e-12);
        EXPECT_EQ(after.startCount, 1u);
        EXPECT_EQ(run.clock.pendingAction, TransportClock::none);

        // The next block plays on from there.
        run.block();
        EXPECT_EQ(run.plan.count, 1);
        EXPECT_EQ(run.lastSegment().startedHere, 0);
        // The host has already advanced, so the length of one block, 512 / 24000 beats, is taken
        // off its position to get back to the start of the block just planned.
        EXPECT_NEAR(run.lastSegment().ppq + run.lastSegment().anchor, run.host.record(0).ppq - 512 / 24000.0,
                    1e-9);
    }
}

TEST(TransportClock, SwitchingOffStopsAtTheNextBarLine)
{
    for (std::uint8_t mode : {sync, trigger})
    {
        ClockRun run;
        run.mode = mode;
        run.host.ppq = 4.0;
        run.block();
        run.runUntilBlockContains(5.0);
        run.playRequested = false;
        run.block();
        EXPECT_TRUE(run.clock.playing) << "keeps playing until the bar line";
        // The pattern goes on sounding while the stop waits, so playing and pendingAction have to
        // be read together to know what the clock is about to do.
        EXPECT_EQ(run.clock.pendingAction, TransportClock::stop);

        run.runUntilBlockContains(8.0);
        ASSERT_EQ(run.plan.count, 2) << int(mode);
        const BlockSegment& stopped = run.plan.entries[1].segment;
        EXPECT_EQ(run.plan.entries[0].segment.playing, 1);
        EXPECT_EQ(stopped.playing, 0);
        EXPECT_EQ(stopped.startedHere, 1) << "marks the stop";
        EXPECT_EQ(stopped.anchor, 0.0);
        // Segments begin on whole samples, so the stop can miss the bar line by a fraction of one;
        // the tolerance is one sample in beats.
        EXPECT_NEAR(stopped.ppq, 8.0, 1.0 / 24000.0);

        run.block();
        EXPECT_EQ(run.lastSegment().playing, 0);
        // The mark belongs to the segment in which playing changed and must not repeat, or every
        // stopped block would look like a new stop.
        EXPECT_EQ(run.lastSegment().startedHere, 0);
    }
}

TEST(TransportClock, SwitchingBackOnBeforeAPendingStop)
{
    struct Case
    {
        std::uint8_t mode;
        int segments;
        std::int32_t restarts;
    };
    // Trigger mode restarts the pattern at the bar line; sync mode simply plays on.
    for (const Case& c : {Case{trigger, 2, 2}, Case{sync, 1, 1}})
    {
        ClockRun run;
        run.mode = c.mode;
        run.host.ppq = 4.0;
        run.block();
        run.runUntilBlockContains(5.0);
        run.playRequested = false;
        run.block();
        run.runUntilBlockContains(6.0);
        run.playRequested = true;
        run.block();
        run.runUntilBlockContains(8.0);

        ASSERT_EQ(run.plan.count, c.segments) << int(c.mode);
        // The retrigger is counted even though playing never went to 0 in between; the count and
        // startedHere are what tell a restart from playing on.
        EXPECT_EQ(run.clock.restartCount, c.restarts);
        EXPECT_TRUE(run.clock.playing);
        EXPECT_EQ(run.plan.entries[0].segment.playing, 1);
        if (c.mode == trigger)
        {
            const BlockSegment& restarted = run.plan.entries[1].segment;
            EXPECT_EQ(restarted.playing, 1);
            EXPECT_EQ(restarted.startedHere, 1);
            EXPECT_EQ(restarted.ppq, 0.0);
            EXPECT_DOUBLE_EQ(restarted.anchor, 8.0);
            EXPECT_EQ(restarted.startCount, 2u);
        }
        else
        {
            // In sync mode the pending stop is simply cancelled, so the block that contains the
            // bar line carries no mark at all.
            EXPECT_EQ(run.plan.entries[0].segment.startedHere, 0);
        }
        EXPECT_FALSE(run.clock.retriggerArmed);
        EXPECT_EQ(run.clock.pendingAction, TransportClock::none);
    }
}

TEST(TransportClock, ModeChangeToSyncResyncsAtTheBarLine)
{
    ClockRun run;
    run.host.ppq = 10.5;
    run.block();
    ASSERT_DOUBLE_EQ(run.lastSegment().anchor, 8.0);
    // Until the bar line the pattern keeps its old anchor of 8, so the position does not jump in
    // the middle of a bar.
    run.mode = sync;
    run.block();
    EXPECT_EQ(run.clock.pendingAction, TransportClock::resync);
    run.runUntilBlockContains(12.0);
    ASSERT_EQ(run.plan.count, 2);
    const BlockSegment& resynced = run.plan.entries[1].segment;
    // The segment is marked because the pattern position leaps from 4 to 12, but a resync is not a
    // restart, so the count below stays at 1.
    EXPECT_EQ(resynced.startedHere, 1);
    EXPECT_EQ(resynced.anchor, 0.0);
    EXPECT_DOUBLE_EQ(resynced.ppq, 12.0);
    EXPECT_EQ(run.clock.restartCount, 1);
}

TEST(TransportClock, HostLoopHoldsActionsAtItsEnd)
{
    // A start waiting for the loop end runs at the loop's first bar line after the wrap.
    for (std::uint8_t mode : {sync, trigger})
    {
        ClockRun run;
        run.mode = mode;
        run.host.looping = true;
        run.host.loopStart = 0.0;
        run.host.loopEnd = 8.0;
        run.playRequested = false;
        run.host.ppq = 6.0;
        run.block();
        run.runUntilBlockContains(7.0);
        run.playRequested = true;
        run.block();
        EXPECT_DOUBLE_EQ(run.clock.pendingTarget, 8.0);
        // The bar line at 8 is also the loop end, and the host will go on from 0 instead. A start
        // carried out there would sound for the few samples of overshoot and then be torn away by
        // the wrap.
        run.runUntilBlockContains(8.0);
        EXPECT_EQ(run.plan.count, 1) << "nothing runs beyond the loop end";
        EXPECT_FALSE(run.clock.playing);
        ASSERT_TRUE(run.host.jumpNext);

        // From 6.0 it takes 94 blocks of 512 to pass 8, which leaves 128 samples of overshoot. The
        // wrapped block thus begins about 0.005 beats after the loop start, and the pattern still
        // starts at 0.
        run.block(); // the wrapped block
        ASSERT_EQ(run.plan.count, 1);
        EXPECT_EQ(run.lastSegment().playing, 1);
        EXPECT_EQ(run.lastSegment().startedHere, 1);
        EXPECT_EQ(run.lastSegment().ppq, 0.0) << "a start a few samples late lands on the bar line";
        EXPECT_EQ(run.lastSegment().anchor, 0.0);
    }

    // A stop exactly at the loop end still happens there.
    {
        ClockRun run;
        run.host.looping = true;
        run.host.loopStart = 0.0;
        run.host.loopEnd = 8.0;
        run.host.ppq = 6.0;
        run.block();
        run.runUntilBlockContains(7.0);
        run.playRequested = false;
        run.block();
        // Unlike a start, a stop is not held back at the loop end: letting the pattern run on into
        // the overshoot would play notes past its bar line.
        run.runUntilBlockContains(8.0);
        ASSERT_EQ(run.plan.count, 2);
        EXPECT_EQ(run.plan.entries[1].segment.playing, 0);
    }

    // A stop waiting beyond the loop end happens at once when the host wraps.
    {
        ClockRun run;
        run.host.looping = true;
        run.host.loopStart = 0.0;
        // The loop ends in the middle of a bar, so the next bar line at 8 is never reached.
        // Without special treatment a stop waiting for it would stay pending.
        run.host.loopEnd = 6.0;
        run.host.ppq = 4.5;
        run.block();
        run.runUntilBlockContains(5.0);
        run.playRequested = false;
        run.block();
        EXPECT_DOUBLE_EQ(run.clock.pendingTarget, 8.0);
        EXPECT_TRUE(run.clock.pendingBeyondLoopEnd);
        run.runUntilBlockContains(6.0);
        EXPECT_TRUE(run.clock.playing);
        // The first block after the wrap has no split: the stop takes effect at offset 0 rather
        // than waiting for a bar line inside the loop.
        run.block();
        ASSERT_EQ(run.plan.count, 1);
        EXPECT_EQ(run.lastSegment().playing, 0);
        EXPECT_EQ(run.lastSegment().startedHere, 1);
    }
}

TEST(TransportClock, HostJumpMovesPendingActionsAndActsOnSwitchChangesAtOnce)
{
    ClockRun run;
    run.host.ppq = 4.0;
    run.block();
    run.runUntilBlockContains(5.0);
    run.playRequested = false;
    run.block();
    ASSERT_DOUBLE_EQ(run.clock.pendingTarget, 8.0);

    // A jump alone does not carry out the pending stop. Its target is worked out again from the
    // new position, and the next bar line from 21 is 24.
    run.host.relocate(21.0);
    run.block();
    EXPECT_TRUE(run.clock.playing);
    EXPECT_EQ(run.clock.pendingAction, TransportClock::stop);
    EXPECT_DOUBLE_EQ(run.clock.pendingTarget, 24.0);

    // A switch change in a jumped block acts at once.
    run.playRequested = true;
    run.block();
    run.host.relocate(30.0);
    // The switch changes in the same block as the jump. The song has already been interrupted
    // there, so the stop does not wait for the bar line at 32.
    run.playRequested = false;
    run.block();
    ASSERT_EQ(run.plan.count, 1);
    EXPECT_EQ(run.lastSegment().playing, 0);
    EXPECT_EQ(run.lastSegment().startedHere, 1);

    const std::int32_t restarts = run.clock.restartCount;
    run.host.relocate(33.0);
    run.playRequested = true;
    run.block();
    ASSERT_EQ(run.plan.count, 1);
    EXPECT_EQ(run.lastSegment().playing, 1);
    EXPECT_EQ(run.lastSegment().startedHere, 1);
    // The start happens at once, inside the bar: 33 lies in the bar from 32, so the pattern is
    // entered at position 1 instead of 0.
    EXPECT_DOUBLE_EQ(run.lastSegment().anchor, 32.0);
    EXPECT_DOUBLE_EQ(run.lastSegment().ppq, 1.0);
    EXPECT_EQ(run.clock.restartCount, restarts + 1);
}

// Long runs with odd block sizes, loops, relocations, host stops and random switch and mode changes.
TEST(TransportClock, LongRunsKeepTheClockConsistent)
{
    struct Config
    {
        double sampleRate;
        double bpm;
        double barLength;
        bool looping;
        double loopStart;
        double loopEnd;
    };
    // The settings mix odd tempos and bar lengths with loops. The loop from 2.5 to 9.75 has
    // neither end on a bar line, so pending actions there regularly meet a wrap first.
    const std::vector<Config> configs = {
        {48000.0, 120.0, 4.0, false, 0.0, 0.0}, {44100.0, 97.3, 3.0, false, 0.0, 0.0},
        {96000.0, 174.0, 3.5, false, 0.0, 0.0}, {48000.0, 120.0, 4.0, true, 4.0, 12.0},
        {44100.0, 133.0, 4.0, true, 2.5, 9.75}, {48000.0, 60.0, 3.0, true, 0.0, 6.0},
    };
    // The generator's sequence is fixed by the C++ standard, but the distributions are not, so a
    // failing block index may differ between standard libraries.
    std::mt19937 rng(20241214);
    for (std::size_t configIndex = 0; configIndex < configs.size(); ++configIndex)
    {
        const Config& config = configs[configIndex];
        ClockRun run;
        run.host.sampleRate = config.sampleRate;
        run.host.bpm = config.bpm;
        run.host.barLength = config.barLength;
        run.host.looping = config.looping;
        run.host.loopStart = config.loopStart;
        run.host.loopEnd = config.loopEnd;
        run.host.ppq = config.looping ? config.loopStart : 1.3;
        const double spb = run.host.samplesPerBeat();

        double quietBeats = 0.0; // host beats since the last switch, mode or host discontinuity
        double previousBlockBeats = 0.0;
        bool previousPlaying = false;
        std::int32_t previousRestarts = 0;
        int stoppedBlocks = 0;
        int splitBlocks = 0;
        int settledChecks = 0;

        for (int blockIndex = 0; blockIndex < 20000; ++blockIndex)
        {
            SCOPED_TRACE("config " + std::to_string(configIndex) + " block " + std::to_string(blockIndex));
            const int numSamples = std::uniform_int_distribution<int>(1, 1999)(rng);
            // A single roll picks at most one event per block, which keeps the causes apart.
            // Because looping hosts are not relocated, rolls from 0.006 to 0.008 all stop them,
            // twice the share of the other hosts.
            const double roll = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
            // A stop lasts three blocks: the one that sets the counter and the two after it. The
            // next block brings it to 0 and plays again, marked as a host start.
            if (stoppedBlocks > 0 && --stoppedBlocks == 0)
            {
                run.host.playing = true;
                run.host.jumpNext = true;
            }
            else if (roll < 0.004)
            {
                run.playRequested = !run.playRequested;
                quietBeats = 0.0;
            }
            else if (roll < 0.006)
            {
                run.mode = run.mode == trigger ? sync : trigger;
                quietBeats = 0.0;
            }
            else if (roll < 0.007 && !config.looping)
            {
                // The quiet time is not reset here; the mark set by relocate does it when the
                // record is examined below.
                run.host.relocate(std::uniform_real_distribution<double>(-8.0, 64.0)(rng));
            }
            else if (roll < 0.008 && run.host.playing)
            {
                run.host.playing = false;
                stoppedBlocks = 3;
            }

            const BlockSegment record = run.host.record(numSamples);
            // Loop wraps carry the mark too, so in a looping host the quiet time starts again on
            // every pass.
            if (record.startedHere != 0 || record.playing == 0)
                quietBeats = 0.0;
            run.block(numSamples);
            // Ends the run at the first badly formed plan, since the ASSERTs inside the helper
            // cannot leave this function and the entries read next might not be valid.
            if (::testing::Test::HasFatalFailure())
                return;

            for (int i = 0; i < run.plan.count; ++i)
            {
                const auto& entry = run.plan.entries[static_cast<std::size_t>(i)];
                const BlockSegment& segment = entry.segment;
                // A plan counts at most one restart; its last segment carries the clock's count.
                const std::uint32_t count = segment.startCount;
                // Both values are allowed because a split block can hold a segment from before the
                // restart and one from after it.
                EXPECT_TRUE(count == static_cast<std::uint32_t>(previousRestarts) ||
                            count == static_cast<std::uint32_t>(previousRestarts + 1));
                if (i == run.plan.count - 1)
                    EXPECT_EQ(count, static_cast<std::uint32_t>(run.clock.restartCount));
                // Playing on, the pattern position follows the host position.
                if (segment.playing != 0 && segment.startedHere == 0)
                    EXPECT_NEAR(segment.ppq + segment.anchor, record.ppq + entry.startOffset / spb, 1e-9);
                const bool changed = (segment.playing != 0) != previousPlaying;
                // Host starts, stops and jumps may change the state anywhere in a bar, so only
                // changes made while the host plays on are held to the bar lines.
                if (changed && record.startedHere == 0 && record.playing != 0)
                {
                    // Without a host jump the pattern starts and stops only on bar lines: up to a sample
                    // before one, or, when the change came in just after it, up to a block later.
                    const double at = record.ppq + entry.startOffset / spb;
                    // Distance past the last bar line, with floor keeping it positive for
                    // positions before the song start.
                    const double sinceBar = at - std::floor(at / config.barLength) * config.barLength;
                    // Rounding the split to a whole sample may put it slightly early, where the
                    // distance is almost a full bar instead of almost 0.
                    const bool justBefore = config.barLength - sinceBar <= 1.0 / spb + 1e-9;
                    // A split inside the block must hit the bar line. At offset 0 the clock may
                    // act a little late: within its snapping range of 0.0025 beats, plus the
                    // previous block, in which the bar line may have passed just before the change
                    // came in. Half a sample would be the larger range only below 200 samples per
                    // beat, and here there are at least 19895.
                    const double lateLimit = entry.startOffset > 0
                                                 ? 1e-9
                                                 : std::max(0.0025, 0.5 / spb) + previousBlockBeats + 1e-9;
                    EXPECT_TRUE(justBefore || sinceBar <= lateLimit) << "change at " << at;
                }
                previousPlaying = segment.playing != 0;
            }
            splitBlocks += run.plan.count == 2 ? 1 : 0;
            EXPECT_GE(run.clock.restartCount, previousRestarts);
            EXPECT_LE(run.clock.restartCount, previousRestarts + 1);
            // A restart has to be visible to whoever reads the plan: the last segment must be
            // playing and marked, or the new count would have no segment that starts with it.
            if (run.clock.restartCount != previousRestarts)
            {
                const BlockSegment& last = run.lastSegment();
                EXPECT_TRUE(last.playing != 0 && last.startedHere != 0);
            }
            previousRestarts = run.clock.restartCount;

            const double blockBeats = numSamples / spb;
            quietBeats += blockBeats;
            // A stopped host does not move, so its block adds nothing to how late the next change
            // may be.
            previousBlockBeats = record.playing != 0 ? blockBeats : 0.0;
            // Once a bar and a block have passed quietly, the sequencer follows the switch, and in sync
            // mode the song position.
            if (quietBeats >= config.barLength + 2.0 * blockBeats && run.host.playing)
            {
                // Counted so that the check cannot pass merely because the quiet condition was
                // never met.
                ++settledChecks;
                EXPECT_EQ(run.clock.playing, run.playRequested);
                if (run.mode == sync && run.clock.playing)
                    EXPECT_EQ(run.lastSegment().anchor, 0.0);
            }
        }
        // The run reached the cases it is meant to check.
        EXPECT_GE(splitBlocks, 20) << "config " << configIndex;
        // With too few restarts the checks on the count would prove little, so a change to the
        // event shares above has to keep these minimums within reach.
        EXPECT_GE(run.clock.restartCount, 20) << "config " << configIndex;
        EXPECT_GE(settledChecks, 2000) << "config " << configIndex;
    }
}

} // namespace
} // namespace velkora
