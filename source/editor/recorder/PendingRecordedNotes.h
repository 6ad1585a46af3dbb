#pragma once

#include <array>
#include <cstdint>

namespace velkora
{

// What the editor keeps of one track's live take between the note-on of a key and its note-off: where
// each held key landed, and which note-ons were recorded already, since the engine may hand the same one
// over twice (a note played just before its step slot is reported for that slot again).
struct PendingRecordedNotes
{
    struct HeldKey
    {
        bool active = false;
        bool stepKnown = false;
        std::int32_t step = -1;
        double noteOnTime = 0.0;
        double stepDuration = 0.0;
    };

    // A recorded note-on, named by its pass, its step slot and the step duration it was placed with.
    struct RecordedNoteOn
    {
        bool valid = false;
        std::int32_t pass = 0;
        std::uint64_t slot = 0;
        double stepDuration = 0.0;
    };

    static constexpr int recentCapacity = 64;

    std::array<HeldKey, 128> keys{};
    std::array<RecordedNoteOn, recentCapacity> recent{};
    int recentWritePosition = 0;

    // Among the most recent recorded note-ons there is one with the same pass and slot and a step duration
    // within 1e-12.
    bool wasRecorded(std::int32_t pass, std::uint64_t slot, double stepDuration) const noexcept;
    // Remembers a recorded note-on, replacing the oldest of the recent ones.
    void rememberRecorded(std::int32_t pass, std::uint64_t slot, double stepDuration) noexcept;
};

} // namespace velkora
