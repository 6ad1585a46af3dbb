#pragma once

#include <cstdint>

namespace velkora
{

// An undo (-1) or redo (+1) that waits for the children to go idle, with what must not move before it runs:
// the history (its generation and the entry in force), the track list and state loads (the topology stamp),
// and the time it may wait. Direction 0 means none is waiting.
struct PendingHistoryStep
{
    static constexpr std::uint32_t waitLimitMs = 500;

    int direction = 0;
    std::uint64_t generation = 0;
    std::uint64_t entryId = 0;
    std::uint64_t topologyStamp = 0;
    std::uint32_t deadline = 0; // on the millisecond counter

    bool isPending() const noexcept { return direction != 0; }

    // What the processor looks like now, against what the step was recorded under.
    struct Circumstances
    {
        std::uint32_t now = 0;
        bool hostRequestWaiting = false;
        std::uint64_t generation = 0;
        std::uint64_t entryId = 0;
        std::uint64_t topologyStamp = 0;
    };

    // The step still stands: its time has not run out (the counter wraps, so the two are compared as a
    // signed difference) and nothing it was recorded under has moved.
    bool standsIn(const Circumstances& now) const noexcept
    {
        const auto overdue = static_cast<std::int32_t>(now.now - deadline);
        return isPending() && overdue < 0 && !now.hostRequestWaiting && now.generation == generation &&
               now.entryId == entryId && now.topologyStamp == topologyStamp;
    }

    bool operator==(const PendingHistoryStep&) const = default;
};

} // namespace velkora
