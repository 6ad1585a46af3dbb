#pragma once

#include "engine/recording/RecordMode.h"

#include <cstdint>

namespace velkora
{

enum class RecordedInputKind : std::uint8_t
{
    noteOn = 0,
    noteOff = 1,
    sustainPress = 2,
    recordingEnded = 3,
};

// One event that the audio thread's recorder hands to the editor through the track's queue.
// Fixed size and trivially copyable so that the queue never allocates.
struct RecordedInputRecord
{
    RecordedInputKind kind = RecordedInputKind::noteOn;
    // The record mode of the block in which the event was recorded.
    RecordMode mode = RecordMode::off;
    std::uint8_t note = 0;
    // The message's velocity byte; 0 for note-offs the recorder generates itself.
    std::uint8_t velocity = 0;
    // 1 when position, beatsPerStep and pass carry a live-recording position.
    std::uint8_t timed = 0;
    // Beats on the timeline unrolled across the passes of a host loop.
    double position = 0.0;
    double beatsPerStep = 0.0;
    std::int32_t pass = 0;
    // The transport's restart counter of the event's block.
    std::int32_t restartCount = 0;
    // The nearest step slot (live note-ons only).
    std::int64_t stepCount = 0;
    // The step index that plays in that slot, -1 when none.
    std::int32_t stepIndex = -1;

    bool operator==(const RecordedInputRecord&) const = default;
};

} // namespace velkora
