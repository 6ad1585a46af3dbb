/*
 * Appends events to the block's fixed array and clears the state carried between blocks. A refused
 * push leaves the stored events alone and raises overflow.
 */
#include "engine/sequencing/StepEventBuffer.h"

#include <algorithm>

namespace velkora
{

bool StepEventBuffer::push(const StepEvent& event) noexcept
{
    if (count >= capacity)
    {
        overflow = true;
        return false;
    }
    events[static_cast<std::size_t>(count++)] = event;
    return true;
}

void StepEventBuffer::reset() noexcept
{
    // Old events and note values stay in memory; the count and flags mark them unused.
    count = 0;
    overflow = false;
    active = false;
    noteSounding = false;
    soundingHeld = false;
    lastNoteModeValid = false;
    lastBeatsPerStepValid = false;
    walkValid = false;
}

void StepEventBuffer::retuneSoundingNote(int note) noexcept
{
    if (noteSounding)
        soundingNote = std::clamp(note, 0, 127);
}

} // namespace velkora
