/*
 * Converts between JUCE MIDI buffers and plain event lists, so that tests can write MIDI as
 * literals, compare it with == and print it readably.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <ostream>
#include <vector>

namespace velkora
{

// One MIDI event as tests write and compare it: its sample position and its bytes.
struct Event
{
    int position;
    std::vector<int> bytes;
    bool operator==(const Event&) const = default;
};

inline std::vector<Event> eventsOf(const juce::MidiBuffer& buffer)
{
    std::vector<Event> events;
    for (const auto message : buffer)
        events.push_back(
            {message.samplePosition, std::vector<int>(message.data, message.data + message.numBytes)});
    return events;
}

inline juce::MidiBuffer bufferOf(const std::vector<Event>& events)
{
    juce::MidiBuffer buffer;
    for (const auto& event : events)
    {
        // Narrows each int to eight bits: 144 stays 144, while 256 would become 0.
        std::vector<juce::uint8> bytes(event.bytes.begin(), event.bytes.end());
        buffer.addEvent(bytes.data(), static_cast<int>(bytes.size()), event.position);
    }
    return buffer;
}

inline void PrintTo(const Event& event, std::ostream* os)
{
    *os << "@" << event.position << ":";
    // Position 5 with bytes 144, 60, 100 prints "@5: 90 3c 64"; std::dec restores the stream for
    // the next decimal number.
    for (const int byte : event.bytes)
        *os << " " << std::hex << byte << std::dec;
}

} // namespace velkora
