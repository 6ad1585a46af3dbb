/*
 * Packs a block's last note-on and a running count into one word, so that repeating the same note
 * still changes it.
 */
#include "processor/block/LastNoteOn.h"

namespace velkora
{

std::uint32_t nextLastNoteOnWord(std::uint32_t previous, const juce::MidiBuffer& midi,
                                 bool stepEntry) noexcept
{
    int note = -1;
    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;
        // A note-on with velocity 0 is a note-off.
        if (metadata.numBytes > 2 && (data[0] & 0xF0) == 0x90 && data[2] > 0)
            note = data[1] & 0x7F;
    }
    if (note < 0)
        return previous;

    // The count restarts at 1, never 0.
    const std::uint32_t sequence = previous >= 0xFFFFFF00u ? 1u : (previous >> 8) + 1u;
    return (sequence << 8) | (stepEntry ? 0x80u : 0u) | static_cast<std::uint32_t>(note);
}

} // namespace velkora
