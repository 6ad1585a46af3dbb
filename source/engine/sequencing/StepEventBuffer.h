#pragma once

#include "engine/sequencing/StepEvent.h"
#include "engine/steps/StepTypes.h"

#include <array>
#include <cstdint>

namespace velkora
{

// The note events of one block for one track, plus the generator's state carried from block to block
// so that a note can start in one block and end many blocks later. Audio thread only; fixed size.
struct StepEventBuffer
{
    static constexpr std::size_t capacity = 1024;

    std::array<StepEvent, capacity> events{};
    std::uint64_t count = 0;
    // A further event was refused in this block: the block's events must not be played.
    bool overflow = false;

    // The generator has run while the transport played.
    bool active = false;
    bool noteSounding = false;
    double soundingEndBeat = 0.0;
    std::int32_t soundingNote = 60;
    // The sounding note lasts at least to the end of its step, so it may be tied or slid.
    bool soundingHeld = false;
    NotePlaybackMode lastNoteMode = NotePlaybackMode::retrig;
    bool lastNoteModeValid = false;
    double lastBeatsPerStep = 0.25;
    bool lastBeatsPerStepValid = false;
    // Start beat of the last step slot processed and the position of the previous block's last
    // sample: together they make every slot fire exactly once whatever the block boundaries.
    double lastStepBeat = 0.0;
    double blockEndBeat = 0.0;
    bool walkValid = false;

    bool push(const StepEvent& event) noexcept;
    void reset() noexcept;
    // Lets later tie decisions see the current note of a looping sample step.
    void retuneSoundingNote(int note) noexcept;
};

} // namespace velkora
