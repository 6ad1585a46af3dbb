#pragma once

#include "engine/timing/BarGrid.h"
#include "engine/timing/BlockSegment.h"
#include "engine/timing/BlockSegmentPlan.h"

#include <cstdint>

namespace velkora
{

// Decides, once per host block, where the sequencer plays: the "play" switch and the play mode take
// effect on bar lines while the host runs, at once when the host jumps, and with the host's start.
// Audio thread only; fixed-size state, no allocation.
struct TransportClock
{
    enum PendingAction : std::uint8_t
    {
        none = 0,
        start = 1,
        stop = 2,
        retrigger = 3, // trigger mode: restart the pattern
        resync = 4,    // sync mode: count from the song start again
    };

    // The previous block was a playing host block seen by the clock.
    bool initialised = false;
    bool lastEmittedPlaying = false;
    bool playing = false;
    double anchor = 0.0;
    std::uint8_t pendingAction = none;
    // Host position at which the pending action takes effect.
    double pendingTarget = 0.0;
    bool retriggerArmed = false;
    double retriggerTarget = 0.0;
    // The pending target lies at or beyond the end of the host loop the block is inside.
    bool pendingBeyondLoopEnd = false;
    double lastBlockBeats = 0.0;
    double expectedPpq = 0.0;
    bool expectedValid = false;
    bool requestSeen = false;
    bool lastRequest = true;
    // Counts every start and restart of the pattern.
    std::int32_t restartCount = 0;

    // Fills plan with the block's segments. host is the block's transport as read from the host;
    // triggerMode is 1 for TRIGGER, 0 for SYNC.
    const BlockSegmentPlan& planBlockSegments(BlockSegmentPlan& plan, const BlockSegment& host,
                                              const BarGrid& grid, bool playRequested,
                                              std::uint8_t triggerMode);

    // Position at which a start at host position hostPpq begins; counts a restart. In trigger mode the
    // pattern is anchored to the bar line at or before hostPpq + tolerance.
    double anchorStartToGrid(const BarGrid& grid, double hostPpq, std::uint8_t triggerMode, double tolerance);

    // Position for a start at host position target that happens late beats after it; a start late by at
    // most min(a sixty-fourth note, limit) plays as if exactly on target. The caller counts the restart.
    double anchorStartAt(double target, double late, std::uint8_t triggerMode, double limit);

private:
    void countRestart();
};

} // namespace velkora
