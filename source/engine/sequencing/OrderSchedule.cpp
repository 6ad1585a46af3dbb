/*
 * Holds a changed order setting back until a step boundary. beginBlock folds old changes into the
 * committed timeline, notes a new request and returns working, which is that timeline plus any
 * waiting change; endBlock then commits the change if the block played and reached its boundary.
 * The returned reference shows the next block's contents after another beginBlock, so it must be
 * used before then.
 */
#include "engine/sequencing/OrderSchedule.h"

#include <algorithm>
#include <limits>

namespace velkora
{

namespace
{

OrderSetting normalised(const OrderSetting& setting) noexcept
{
    OrderSetting result = setting;
    // A length of 0 becomes 1 and 300 becomes 256, so sameSetting compares lengths as they take
    // effect.
    result.length = static_cast<std::uint16_t>(std::clamp<int>(setting.length, 1, 256));
    return result;
}

bool sameSetting(const OrderSetting& a, const OrderSetting& b) noexcept
{
    return a.mode == b.mode && a.seed == b.seed && a.length == b.length;
}

// Copies what a timeline uses: its setting and its first count changes. Nothing reads the entries past
// count, so the copy that every block makes stays as small as the list of changes.
void copyInUse(const OrderTimeline& from, OrderTimeline& to) noexcept
{
    to.current = from.current;
    const auto used = std::min(from.count, OrderTimeline::maxChanges);
    std::copy_n(from.changes.begin(), used, to.changes.begin());
    to.count = used;
}

} // namespace

void OrderSchedule::rebase(const OrderSetting& setting) noexcept
{
    const OrderSetting inForce = normalised(setting);
    timeline.current = inForce;
    timeline.count = 0;
    applied = inForce;
    pending = inForce;
    changePending = false;
    copyInUse(timeline, working);
    commitAtEnd = false;
}

const OrderTimeline& OrderSchedule::beginBlock(bool continuing, const OrderSetting& requested,
                                               std::int64_t firstStepCount, double ppq, double samplesPerBeat,
                                               double beatsPerStep, std::int32_t sampleCount) noexcept
{
    if (!continuing)
    {
        rebase(requested);
        return working;
    }

    const OrderSetting wanted = normalised(requested);
    const std::int64_t n = firstStepCount;

    // Changes that lie beyond every search's reach are folded into the setting in force.
    const std::int64_t horizon = OrderTimeline::searchHorizon(timeline);
    // Compares before subtracting, since n - horizon would overflow for a step count near the
    // type's minimum.
    const std::int64_t foldLimit = n < std::numeric_limits<std::int64_t>::min() + horizon
                                       ? std::numeric_limits<std::int64_t>::min()
                                       : n - horizon;
    std::uint64_t folded = 0;
    // Stops at the first change still within reach, which relies on the list being ordered by
    // fromStep.
    while (folded < timeline.count && timeline.changes[folded].fromStep <= foldLimit)
    {
        const OrderChange& change = timeline.changes[folded];
        timeline.current = {change.mode, change.length, change.seed};
        ++folded;
    }
    if (folded > 0)
    {
        std::copy(timeline.changes.begin() + static_cast<std::ptrdiff_t>(folded),
                  timeline.changes.begin() + static_cast<std::ptrdiff_t>(timeline.count),
                  timeline.changes.begin());
        timeline.count -= folded;
    }

    // Both ends move back by 1e-10: a step a rounding error before ppq still counts, and one
    // exactly at the block's end falls to the next block.
    const double lower = ppq - 1e-10;
    const double upper = ppq + sampleCount / samplesPerBeat - 1e-10;
    const auto boundaryInBlock = [&](std::int64_t step)
    {
        const double beat = static_cast<double>(step) * beatsPerStep;
        return beat >= lower && beat < upper;
    };

    if (changePending)
    {
        // A waiting change takes the newest values but keeps its boundary; a return to the applied
        // setting cancels it.
        pending.mode = wanted.mode;
        pending.seed = wanted.seed;
        pending.length = wanted.length;
        if (sameSetting(pending, applied))
            changePending = false;
    }
    else if (!sameSetting(wanted, applied))
    {
        pending = wanted;
        changePending = true;
        // With 0.25 beats per step and ppq 4.0, n = 16 lies in the block and is used; n = 15, at
        // beat 3.75, is already past, so the change waits for 16.
        pendingFromStep = boundaryInBlock(n) || n == std::numeric_limits<std::int64_t>::max() ? n : n + 1;
    }

    commitAtEnd = false;
    if (changePending)
    {
        working = appendOrderChange(timeline, pending.mode, pending.seed, pending.length, pendingFromStep);
        // A boundary that a slightly early host position skipped still commits here, at the first block
        // that reaches it.
        commitAtEnd = static_cast<double>(pendingFromStep) * beatsPerStep < upper;
    }
    else
    {
        copyInUse(timeline, working);
    }
    return working;
}

void OrderSchedule::endBlock(bool playing) noexcept
{
    // Otherwise the change stays pending, and the next continuing block builds working from the
    // uncommitted timeline again.
    if (playing && commitAtEnd && changePending)
    {
        copyInUse(working, timeline);
        applied = pending;
        changePending = false;
    }
    commitAtEnd = false;
}

} // namespace velkora
