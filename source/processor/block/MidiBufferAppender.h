#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>

namespace velkora
{

// Adds events to a MidiBuffer that is filled in time order, and keeps count of what it holds.
//
// MidiBuffer::addEvent walks the whole buffer to find where an event goes, so filling a buffer with n
// events costs n² / 2 steps: with thousands of events per block that is most of the audio thread's time.
// An event at or after the buffer's last position belongs at its end, where this writes it directly in
// the buffer's own layout; any other event goes through addEvent. Neither allocates while the buffer's
// reserved room lasts.
class MidiBufferAppender
{
public:
    // Counts what the buffer already holds.
    explicit MidiBufferAppender(juce::MidiBuffer& buffer) noexcept;

    // Adds one whole message (numBytes is its exact length, 1 to 65535); false when it does not fit the
    // buffer's format.
    bool add(const juce::uint8* bytes, int numBytes, int samplePosition) noexcept;

    int getNumEvents() const noexcept { return events; }
    // Message bytes, without the buffer's per-event header.
    int getNumBytes() const noexcept { return bytes; }

private:
    juce::MidiBuffer& buffer;
    int events = 0;
    int bytes = 0;
    int lastPosition = std::numeric_limits<int>::min();
};

} // namespace velkora
