#pragma once

#include <array>
#include <cstdint>

namespace velkora
{

// The fading outlines a track row draws behind its playhead: four entries of a step and the frames left.
// A step that the playhead leaves takes an entry with five frames; the row's refresh tick takes them away.
struct PlayheadTrail
{
    struct Entry
    {
        int step = -1;
        int frames = 0;

        bool operator==(const Entry&) const = default;
    };

    static constexpr int framesOnLeave = 5;

    std::array<Entry, 4> entries{};

    // The playhead moved from oldPlayhead to newPlayhead (-1: none). Entries of the new step end; the old
    // step takes the last entry already holding it, else the one with the fewest frames (the first of
    // equals). Returns the step whose still-visible outline that entry gave up, else -1.
    int move(int oldPlayhead, int newPlayhead) noexcept;

    bool operator==(const PlayheadTrail&) const = default;
};

// An outline's alpha for the frames left: opacity frames x 0.6 / 5 as an 8-bit alpha (5 to 1 frames give
// 153, 122, 92, 61, 31; none gives 0).
std::uint8_t trailAlpha(int frames) noexcept;

} // namespace velkora
