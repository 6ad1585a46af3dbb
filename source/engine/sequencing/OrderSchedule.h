#pragma once

#include "engine/sequencing/OrderTimeline.h"

#include <cstdint>

namespace velkora
{

// Keeps a track's step order in step with its order settings from block to block: while the transport
// runs on, a change of mode, seed or pattern length waits for the step boundary that starts inside the
// block (or the next one) and never moves steps that already played; a start, restart, stop or step-speed
// change applies the settings at once. Audio thread only.
struct OrderSchedule
{
    // The committed timeline: the order in force.
    OrderTimeline timeline;
    // The setting the committed timeline was last given.
    OrderSetting applied;
    // A requested change and the step count from which it applies.
    OrderSetting pending;
    std::int64_t pendingFromStep = 0;
    bool changePending = false;
    // This block's order: the committed timeline, plus the pending change while one waits.
    OrderTimeline working;
    // The pending change begins within this block, so the block's end commits it.
    bool commitAtEnd = false;

    // Drops every scheduled and pending change and puts setting in force.
    void rebase(const OrderSetting& setting) noexcept;

    // Prepares this block's working timeline. continuing: the block plays on from a playing block without
    // a restart or a step-speed change. requested: this block's settings (mode, seed, modulated pattern
    // length). firstStepCount: the step count that contains the block's first sample.
    const OrderTimeline& beginBlock(bool continuing, const OrderSetting& requested,
                                    std::int64_t firstStepCount, double ppq, double samplesPerBeat,
                                    double beatsPerStep, std::int32_t sampleCount) noexcept;

    // Commits a pending change that began within the block.
    void endBlock(bool playing) noexcept;
};

} // namespace velkora
