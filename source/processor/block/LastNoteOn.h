#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace velkora
{

// The word by which the editor's step entry notices a new note-on: bits 0-6 the note of the block's last
// note-on, bit 7 whether step entry was waiting at that block, bits 8-31 a count of the blocks that held a
// note-on (1 after 16777215). A block without a note-on leaves the word as it was.
std::uint32_t nextLastNoteOnWord(std::uint32_t previous, const juce::MidiBuffer& midi,
                                 bool stepEntry) noexcept;

} // namespace velkora
