#pragma once

#include <array>
#include <cstdint>

namespace velkora
{

// A sample track's play position as the editor shows it: the serial of the asset it was measured on
// and the position 0..1 within that sample (-1 when no voice plays).
struct PlayPosition
{
    std::uint64_t sampleSerial = 0;
    double position = -1.0;

    bool operator==(const PlayPosition&) const = default;
};

// Delays the play position by the track's output delay, so that the editor shows where the audio that
// is heard now was played. A fixed ring; the audio thread pushes at most one entry per 1/256 of the
// delay, so 512 entries cover any delay without allocating.
class PlayPositionDelayRing
{
public:
    static constexpr int capacity = 512;

    // Empties the ring; the output becomes value until a delayed entry comes due.
    void reset(PlayPosition value) noexcept;

    // Called once per rendered block with the block's own position; returns the delayed one.
    PlayPosition advance(PlayPosition value, int blockLength, int delay) noexcept;

    PlayPosition getOutput() const noexcept { return output; }
    int size() const noexcept { return count; }

private:
    struct Entry
    {
        std::uint64_t time = 0;
        PlayPosition value;
    };

    void popOldestIntoOutput() noexcept;

    std::array<Entry, capacity> entries{};
    int head = 0;
    int count = 0;
    std::uint64_t clock = 0;
    std::uint64_t lastPushTime = 0;
    PlayPosition output;
};

} // namespace velkora
