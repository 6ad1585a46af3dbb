/*
 * Finds which step plays at a step count: a binary search over the scheduled changes picks the
 * setting in force there, and the playback mode then maps the position within the pass to a step
 * index. The searches need the changes in ascending fromStep order, which appendOrderChange keeps
 * by dropping later entries before it adds one. Timelines are edited as values, so a caller can
 * try a change on a copy while its own timeline stays as it was.
 */
#include "engine/sequencing/OrderTimeline.h"

#include "engine/sequencing/SeededRandom.h"

#include <algorithm>
#include <cmath>

namespace velkora
{

namespace
{

constexpr int clampLength(int length) noexcept
{
    return std::clamp(length, 1, 256);
}

// Lengths are compared after clamping, so 0 equals 1 and 300 equals 256.
bool sameSetting(PlaybackMode mode, std::uint64_t seed, int length, PlaybackMode otherMode,
                 std::uint64_t otherSeed, int otherLength) noexcept
{
    return mode == otherMode && seed == otherSeed && clampLength(length) == clampLength(otherLength);
}

} // namespace

std::uint32_t OrderTimeline::stepIndexAt(std::int64_t stepCount) const noexcept
{
    PlaybackMode mode = current.mode;
    std::uint64_t seed = current.seed;
    int length = current.length;
    const auto used = changes.begin() + static_cast<std::ptrdiff_t>(std::min(count, maxChanges));
    // Finds the first change later than stepCount, so the entry before it is in force. With
    // changes at 8 and 24, count 24 takes the second, 23 the first, and 7 the current setting.
    const auto after =
        std::upper_bound(changes.begin(), used, stepCount,
                         [](std::int64_t step, const OrderChange& change) { return step < change.fromStep; });
    if (after != changes.begin())
    {
        const OrderChange& change = *(after - 1);
        mode = change.mode;
        seed = change.seed;
        length = change.length;
    }

    const std::int64_t n = clampLength(length);
    // Floored division, so that counts before zero keep positions 0..n-1 and a negative pass number.
    std::int64_t pass = stepCount / n;
    std::int64_t position = stepCount % n;
    if (position < 0)
    {
        // Integer division truncates towards zero: with n = 16, count -1 gives pass 0 and position
        // -1, corrected here to position 15 of pass -1.
        position += n;
        --pass;
    }
    const int p = static_cast<int>(position);
    switch (mode)
    {
    case PlaybackMode::reverse:
        return static_cast<std::uint32_t>(n - 1 - position);
    case PlaybackMode::random:
        // The pass number keys the shuffle, so the order is drawn anew for each pass; randomFixed
        // passes 0 and repeats one order.
        return permuteStepIndex(p, static_cast<std::uint64_t>(pass), seed, static_cast<int>(n));
    case PlaybackMode::randomFixed:
        return permuteStepIndex(p, 0, seed, static_cast<int>(n));
    case PlaybackMode::forward:
    default:
        return static_cast<std::uint32_t>(position);
    }
}

int OrderTimeline::searchHorizon(const OrderTimeline& timeline) noexcept
{
    int longest = clampLength(timeline.current.length);
    const std::uint64_t used = std::min(timeline.count, maxChanges);
    for (std::uint64_t i = 0; i < used; ++i)
        longest = std::max(longest, clampLength(timeline.changes[i].length));
    // A longest length of 33 takes two pages of 32 and gives 192.
    return 96 * ((longest + 31) / 32);
}

OrderTimeline appendOrderChange(OrderTimeline timeline, PlaybackMode mode, std::uint64_t seed, int length,
                                std::int64_t fromStep) noexcept
{
    const auto used = timeline.changes.begin() +
                      static_cast<std::ptrdiff_t>(std::min(timeline.count, OrderTimeline::maxChanges));
    const auto firstDropped =
        std::lower_bound(timeline.changes.begin(), used, fromStep,
                         [](const OrderChange& change, std::int64_t step) { return change.fromStep < step; });
    // Cutting at the first change at or after fromStep keeps the list strictly ascending once the
    // new entry follows.
    timeline.count = static_cast<std::uint64_t>(firstDropped - timeline.changes.begin());

    const int len = clampLength(length);
    if (timeline.count > 0)
    {
        const OrderChange& last = timeline.changes[timeline.count - 1];
        if (sameSetting(last.mode, last.seed, last.length, mode, seed, len))
            return timeline;
    }
    else if (sameSetting(timeline.current.mode, timeline.current.seed, timeline.current.length, mode, seed,
                         len))
    {
        return timeline;
    }

    if (timeline.count == OrderTimeline::maxChanges)
    {
        // The oldest change becomes the current setting, so counts before its fromStep read it too
        // from now on. The other 255 move down and free the last slot.
        const OrderChange& oldest = timeline.changes[0];
        timeline.current = {oldest.mode, oldest.length, oldest.seed};
        std::copy(timeline.changes.begin() + 1, timeline.changes.end(), timeline.changes.begin());
        timeline.count = OrderTimeline::maxChanges - 1;
    }
    timeline.changes[timeline.count] = {fromStep, seed, mode, static_cast<std::uint16_t>(len)};
    ++timeline.count;
    return timeline;
}

std::int32_t stepIndexAtBeat(double ppq, double beatsPerStep, const OrderTimeline& timeline) noexcept
{
    if (!std::isfinite(ppq) || !std::isfinite(beatsPerStep) || beatsPerStep <= 0.0)
        return -1;
    // Floor, not truncation, puts a position just before zero in slot -1.
    const double slot = std::floor(ppq / beatsPerStep);
    // 2^63 is exactly representable; the slot must lie in [-2^63, 2^63).
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(slot) || slot < -limit || slot >= limit)
        return -1;
    return static_cast<std::int32_t>(timeline.stepIndexAt(static_cast<std::int64_t>(slot)));
}

} // namespace velkora
