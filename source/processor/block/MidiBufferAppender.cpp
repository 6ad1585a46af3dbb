/*
 * Appends MIDI events straight to the end of the buffer's byte array while they arrive in time
 * order, and falls back to addEvent for an earlier one. The constructor scans the existing events
 * first, so the counts and the last position start out right.
 */
#include "processor/block/MidiBufferAppender.h"

#include <cstring>

namespace velkora
{

MidiBufferAppender::MidiBufferAppender(juce::MidiBuffer& target) noexcept : buffer(target)
{
    for (const auto message : buffer)
    {
        ++events;
        bytes += message.numBytes;
        lastPosition = message.samplePosition;
    }
}

bool MidiBufferAppender::add(const juce::uint8* message, int numBytes, int samplePosition) noexcept
{
    if (numBytes <= 0 || numBytes > std::numeric_limits<juce::uint16>::max())
        return false;
    // An event placed earlier leaves the buffer's last position unchanged, so lastPosition is not
    // updated here.
    if (samplePosition < lastPosition)
    {
        if (!buffer.addEvent(message, numBytes, samplePosition))
            return false;
    }
    else
    {
        // The layout addEvent writes: the position, the message length, the message.
        auto& data = buffer.data;
        const int offset = data.size();
        const auto header = static_cast<int>(sizeof(juce::int32) + sizeof(juce::uint16));
        // Grows the array by the six header bytes plus the message: a three-byte note takes nine.
        data.insertMultiple(offset, 0, header + numBytes);
        auto* destination = data.begin() + offset;
        juce::writeUnaligned<juce::int32>(destination, samplePosition);
        juce::writeUnaligned<juce::uint16>(destination + sizeof(juce::int32),
                                           static_cast<juce::uint16>(numBytes));
        std::memcpy(destination + header, message, static_cast<std::size_t>(numBytes));
        lastPosition = samplePosition;
    }
    ++events;
    bytes += numBytes;
    return true;
}

} // namespace velkora
