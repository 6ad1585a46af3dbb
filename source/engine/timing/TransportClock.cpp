/*
 * Splits each host block into at most two segments, before and after the sample where a pending
 * action takes effect. A call compares the host position with the one predicted from the previous
 * block to tell jumps and loop wraps, picks the action that the switch and mode ask for, and gives
 * it a bar line as target. When the block reaches that target, the action changes playing and
 * anchor and the rest of the block becomes its own segment. State carries over between calls, so
 * blocks must be planned once each and in order.
 */
#include "engine/timing/TransportClock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkora
{

namespace
{

// In quarter notes.
constexpr double sixtyFourthNote = 0.0625;

bool isTriggerMode(std::uint8_t triggerMode)
{
    // Every value other than 1 counts as sync.
    return triggerMode == 1;
}

BlockSegment emptySegment()
{
    BlockSegment segment;
    segment.sampleRate = 44100.0;
    segment.bpm = 120.0;
    return segment;
}

} // namespace

void TransportClock::countRestart()
{
    // Wraps instead of overflowing after 2^31 restarts.
    restartCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(restartCount) + 1u);
}

double TransportClock::anchorStartToGrid(const BarGrid& grid, double hostPpq, std::uint8_t triggerMode,
                                         double tolerance)
{
    countRestart();
    if (!isTriggerMode(triggerMode))
    {
        anchor = 0.0;
        return hostPpq;
    }
    // The tolerance lets a position just short of a bar line belong to that line. With four-beat
    // bars from 0 and a tolerance of 0.0025, 7.999 anchors at 8 and starts at 0, while 9.5 anchors
    // at 8 and starts at 1.5.
    anchor =
        std::floor((hostPpq + tolerance - grid.barStart) / grid.barLength) * grid.barLength + grid.barStart;
    const double position = hostPpq - anchor;
    return std::abs(position) <= tolerance ? 0.0 : position;
}

double TransportClock::anchorStartAt(double target, double late, std::uint8_t triggerMode, double limit)
{
    // In sync mode positions count from the host's zero, so the start is the target itself; in
    // trigger mode the target becomes the anchor and the count begins at 0.
    double base = target;
    anchor = 0.0;
    if (isTriggerMode(triggerMode))
    {
        anchor = target;
        base = 0.0;
    }
    // A small delay is swallowed so that the step on the bar line is not skipped: 0.05 beats late
    // with a limit of 0.1 still starts exactly on the target.
    if (late <= std::min(sixtyFourthNote, limit))
        return base;
    return base + std::max(late, 0.0);
}

const BlockSegmentPlan& TransportClock::planBlockSegments(BlockSegmentPlan& plan, const BlockSegment& host,
                                                          const BarGrid& hostGrid, bool playRequested,
                                                          std::uint8_t triggerMode)
{
    for (auto& entry : plan.entries)
    {
        entry.startOffset = 0;
        entry.segment = emptySegment();
    }
    plan.count = 0;

    // The first call has no earlier request to compare with, so it never counts as a change.
    const bool requestChanged = requestSeen && playRequested != lastRequest;
    requestSeen = true;
    lastRequest = playRequested;

    const double spb = host.sampleRate * 60.0 / host.bpm;
    const bool usableTiming = std::isfinite(spb) && spb > 0.0 && std::isfinite(host.ppq);

    // A stopped host or unusable timing ends the pattern at once and drops whatever was pending.
    // Clearing initialised makes the next playing block count as a host start. restartCount is
    // kept, so the counts already handed out are not reused.
    if (host.playing == 0 || !usableTiming)
    {
        playing = false;
        lastEmittedPlaying = false;
        anchor = 0.0;
        pendingAction = none;
        retriggerArmed = false;
        pendingBeyondLoopEnd = false;
        expectedValid = false;
        initialised = false;
        auto& entry = plan.entries[0];
        entry.segment = host;
        // A host record without usable timing cannot drive the pattern, whatever it claims.
        entry.segment.playing = 0;
        entry.segment.startCount = static_cast<std::uint32_t>(restartCount);
        entry.segment.anchor = 0.0;
        plan.count = 1;
        return plan;
    }

    const double ppq = host.ppq;
    const std::int32_t numSamples = std::max(host.numSamples, 0);
    // At least half a sample in beats, so rounding in the host position does not miss a bar line.
    const double tol = std::max(0.0025, 0.5 / spb);
    // Widened by the previous block's length, so a request that arrives just after a bar line can
    // still use that line instead of waiting a whole bar.
    const double blockTol = std::max(tol + lastBlockBeats, tol);
    const double halfSecond = host.bpm * 0.5 / 60.0;

    // An unusable grid is replaced by four-beat bars counted from 0: position 9.5 gets a bar start
    // of 8.
    BarGrid grid = hostGrid;
    if (!(std::isfinite(grid.barLength) && grid.barLength > 0.0 && grid.barLength <= 1024.0 &&
          std::isfinite(grid.barStart)))
    {
        grid.barLength = 4.0;
        grid.barStart = std::floor(ppq * 0.25) * 4.0;
    }
    const auto barAtOrAfter = [&grid](double x)
    { return std::ceil((x - grid.barStart) / grid.barLength) * grid.barLength + grid.barStart; };
    const bool loopUsable = grid.loopActive != 0 && grid.loopEnd > grid.loopStart;

    const bool jumped = initialised && host.startedHere != 0;
    // The host landed where it was expected or up to half a second further on. A pending target it
    // has just passed is then kept and runs late instead of moving to the next bar.
    const bool nearExpected =
        jumped && expectedValid && expectedPpq - tol <= ppq && ppq <= expectedPpq + halfSecond;
    // Beats travelled if the host went over the loop end and back to its start. In a loop from 0
    // to 16, an expected 15.98 and an actual 0.01 give 0.01 + 0.02 = 0.03. It stays infinite when
    // the jump cannot be a wrap, so the test below fails.
    double wrapDistance = std::numeric_limits<double>::infinity();
    if (loopUsable && expectedValid && ppq >= grid.loopStart - tol && ppq < expectedPpq - tol)
        wrapDistance = std::max(ppq - grid.loopStart, 0.0) + std::max(grid.loopEnd - expectedPpq, 0.0);
    const bool loopWrapped = jumped && wrapDistance <= std::max(halfSecond, lastBlockBeats) + tol;

    const bool wasInitialised = initialised;
    initialised = true;
    bool startedNow = false;
    double startPosition = 0.0;

    if (!wasInitialised)
    {
        // The host starts: the pattern follows the switch at once.
        pendingAction = none;
        retriggerArmed = false;
        playing = playRequested;
        if (playing)
        {
            startPosition = anchorStartToGrid(grid, ppq, triggerMode, tol);
            startedNow = true;
        }
    }
    else if (jumped)
    {
        if (requestChanged)
        {
            pendingAction = none;
            retriggerArmed = false;
            if (!playRequested)
            {
                if (playing)
                {
                    playing = false;
                    anchor = 0.0;
                }
            }
            else if (!playing)
            {
                playing = true;
                startedNow = true;
                const double firstLoopBar = barAtOrAfter(grid.loopStart - tol);
                if (loopWrapped && wrapDistance <= tol + lastBlockBeats && firstLoopBar <= ppq + tol)
                {
                    // The host looped back past the loop's first bar line: start on that bar line.
                    countRestart();
                    startPosition = anchorStartAt(firstLoopBar, ppq - firstLoopBar, triggerMode, blockTol);
                }
                else
                {
                    startPosition = anchorStartToGrid(grid, ppq, triggerMode, tol);
                }
            }
        }
        else if (pendingAction != none && !(nearExpected && pendingTarget <= ppq + tol))
        {
            // A target at or past the loop end is out of reach after the wrap. A stop then happens
            // right here, while other actions move to the first bar line from the loop start on.
            if (loopWrapped && (pendingBeyondLoopEnd || std::abs(pendingTarget - grid.loopEnd) <= tol))
                pendingTarget = pendingAction == stop ? ppq : barAtOrAfter(grid.loopStart - tol);
            else
                pendingTarget = barAtOrAfter(ppq - tol);
        }
        if (retriggerArmed)
            retriggerTarget = pendingAction == retrigger ? pendingTarget : barAtOrAfter(ppq - tol);
    }
    else
    {
        // The switch went off and on again before the stop reached its bar line, so the pattern
        // still plays. In trigger mode it is then restarted on the bar line instead of simply
        // carrying on.
        if (requestChanged)
            retriggerArmed = playRequested && playing && isTriggerMode(triggerMode);
        if (retriggerArmed)
            retriggerTarget = barAtOrAfter(ppq - blockTol);
    }

    // Derived afresh in each block, so taking back a request before its bar line cancels the
    // action. A non-zero anchor in sync mode is left from trigger mode and calls for a resync.
    std::uint8_t wanted = none;
    if (playRequested && !playing)
        wanted = start;
    else if (!playRequested && playing)
        wanted = stop;
    else if (playing && !isTriggerMode(triggerMode) && anchor != 0.0)
        wanted = resync;
    else if (playing && isTriggerMode(triggerMode) && retriggerArmed)
        wanted = retrigger;

    if (wanted == none)
    {
        pendingAction = none;
    }
    else
    {
        // The target is chosen only when nothing was pending. It then stays fixed from block to
        // block, even if the action changes, until it runs or a jump moves it.
        if (pendingAction == none)
            pendingTarget =
                wanted == retrigger ? retriggerTarget : barAtOrAfter(ppq - (jumped ? tol : blockTol));
        pendingAction = wanted;
    }

    // A looping host wraps before it gets to such a target, so the action is held back until the
    // wrap moves it. A stop exactly on the loop end is exempt and may run in a block that crosses
    // the end.
    const bool beyondLoopEnd = pendingAction != none && loopUsable && grid.loopStart - tol <= ppq &&
                               ppq < grid.loopEnd && pendingTarget >= grid.loopEnd - tol &&
                               !(pendingAction == stop && std::abs(pendingTarget - grid.loopEnd) <= tol);
    pendingBeyondLoopEnd = beyondLoopEnd;
    const double blockBeats = numSamples / spb;
    lastBlockBeats = blockBeats;
    expectedPpq = ppq + blockBeats;
    expectedValid = true;

    const double distance = (pendingTarget - ppq) * spb;
    std::uint8_t executed = none;
    std::int32_t splitAt = numSamples;
    // The strict test leaves at least one sample after the split. At 44100 Hz and 120 BPM a beat
    // has 22050 samples, so a target 0.01 beats ahead is 220.5 samples away and splits at 220. The
    // 0.001 absorbs rounding just below a whole sample, and a target already passed splits at 0.
    if (pendingAction != none && !beyondLoopEnd && numSamples > distance + 0.001)
    {
        executed = pendingAction;
        splitAt = distance <= 0.0 ? 0 : static_cast<std::int32_t>(std::floor(distance + 0.001));
        pendingAction = none;
    }

    // An armed restart lapses once the block has gone past its bar line without running or
    // scheduling it.
    if (retriggerArmed && executed != retrigger && pendingAction != retrigger &&
        ppq + blockBeats > retriggerTarget + tol)
        retriggerArmed = false;

    const auto fillFromHost = [&host, this](BlockSegment& segment)
    {
        segment.sampleRate = host.sampleRate;
        segment.bpm = host.bpm;
        segment.ppqValid = host.ppqValid;
        segment.playing = playing ? 1 : 0;
        segment.startCount = static_cast<std::uint32_t>(restartCount);
        segment.anchor = playing ? anchor : 0.0;
    };

    // Must be filled before the action below changes playing, anchor and restartCount, since this
    // part still belongs to the old state. It is left out when the action runs at sample 0, and it
    // is the only segment when none runs.
    if (splitAt > 0 || executed == none)
    {
        auto& entry = plan.entries[static_cast<std::size_t>(plan.count++)];
        entry.startOffset = 0;
        fillFromHost(entry.segment);
        entry.segment.numSamples = splitAt;
        entry.segment.ppq = startedNow ? startPosition : (playing ? ppq - anchor : ppq);
        const bool started = startedNow || host.startedHere != 0;
        // While stopped, the mark is set just once, on the first segment after a playing one.
        entry.segment.startedHere = (playing ? started : lastEmittedPlaying) ? 1 : 0;
        lastEmittedPlaying = playing;
    }

    if (executed != none)
    {
        retriggerArmed = false;
        const double target = pendingTarget;
        const double segmentStart = ppq + splitAt / spb;
        // Can be slightly negative, because the split is rounded down to a whole sample.
        const double late = segmentStart - target;
        double position = segmentStart;
        bool startedHere = true;
        switch (executed)
        {
        case start:
            countRestart();
            playing = true;
            position = anchorStartAt(target, late, triggerMode, blockTol);
            break;
        case stop:
            // Marks the stop if the last segment handed out was playing, or if the host itself
            // jumped at this sample.
            startedHere = lastEmittedPlaying || (splitAt == 0 && host.startedHere != 0);
            playing = false;
            anchor = 0.0;
            position = segmentStart;
            break;
        case retrigger:
            countRestart();
            anchor = target;
            position = late <= std::min(sixtyFourthNote, blockTol) ? 0.0 : std::max(late, 0.0);
            break;
        default: // resync
            anchor = 0.0;
            // Within half a sample the position snaps to the bar line; otherwise it follows the
            // host.
            position = late <= 0.5 / spb ? target : segmentStart;
            break;
        }
        auto& entry = plan.entries[static_cast<std::size_t>(plan.count++)];
        entry.startOffset = splitAt;
        // Runs after the switch so that the segment carries the new playing state, anchor and
        // restart count.
        fillFromHost(entry.segment);
        entry.segment.numSamples = numSamples - splitAt;
        entry.segment.ppq = position;
        entry.segment.startedHere = startedHere ? 1 : 0;
        lastEmittedPlaying = playing;
    }
    return plan;
}

} // namespace velkora
