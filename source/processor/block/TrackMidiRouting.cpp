#include "processor/block/TrackMidiRouting.h"

#include "processor/frame/TrackRuntime.h"

#include <array>

namespace velkora
{
namespace
{

bool isChannelStatus(int status) noexcept
{
    return status >= 0x80 && status <= 0xEF;
}

void addChannelSilence(juce::MidiBuffer& destination, int channel, int samplePosition) noexcept
{
    const auto status = static_cast<juce::uint8>(0xB0 | (channel - 1));
    const std::array<juce::uint8, 3> allNotesOff{status, 123, 0};
    const std::array<juce::uint8, 3> allSoundOff{status, 120, 0};
    destination.addEvent(allNotesOff.data(), 3, samplePosition);
    destination.addEvent(allSoundOff.data(), 3, samplePosition);
}

template <typename Visit>
void forEachInChunk(const juce::MidiBuffer& source, int startSample, int numSamples, Visit&& visit) noexcept
{
    const int end = startSample + numSamples;
    for (auto it = source.findNextSamplePosition(startSample); it != source.cend(); ++it)
    {
        const auto message = *it;
        if (message.samplePosition >= end)
            break;
        if (message.numBytes > 0)
            visit(message);
    }
}

} // namespace

void forwardTrackMidiInput(int channel, int previousChannel, const juce::MidiBuffer& source, int startSample,
                           int numSamples, juce::MidiBuffer& destination) noexcept
{
    if (numSamples <= 0)
        return;
    if (channel != previousChannel && previousChannel >= 1 && previousChannel <= 16)
        addChannelSilence(destination, previousChannel, 0);
    if (channel < 1 || channel > 16)
        return;

    const auto concernsTrack = [channel](const juce::MidiMessageMetadata& message)
    {
        const int status = message.data[0];
        return !isChannelStatus(status) || (status & 0x0F) == channel - 1;
    };

    int events = 0;
    int bytes = 0;
    for (const auto held : destination)
    {
        ++events;
        bytes += held.numBytes;
    }
    int copyEvents = 0;
    int copyBytes = 0;
    forEachInChunk(source, startSample, numSamples,
                   [&](const juce::MidiMessageMetadata& message)
                   {
                       if (concernsTrack(message))
                       {
                           ++copyEvents;
                           copyBytes += message.numBytes;
                       }
                   });

    // When the chunk cannot pass whole, room for the two closing controllers is kept from the start.
    int reserveBytes = 0;
    if (events + copyEvents > trackMidiEventLimit || bytes + copyBytes > trackMidiByteLimit)
    {
        events += 2;
        reserveBytes = 6;
    }

    bool overflowed = false;
    forEachInChunk(
        source, startSample, numSamples,
        [&](const juce::MidiMessageMetadata& message)
        {
            if (overflowed || !concernsTrack(message))
                return;
            if (events >= trackMidiEventLimit || bytes + message.numBytes + reserveBytes > trackMidiByteLimit)
            {
                addChannelSilence(destination, channel, numSamples - 1);
                overflowed = true;
                return;
            }
            destination.addEvent(message.data, message.numBytes, message.samplePosition - startSample);
            ++events;
            bytes += message.numBytes;
        });
}

void trackHeldMidiState(TrackRuntime& runtime, const juce::uint8* bytes, int length) noexcept
{
    if (length < 2 || !isChannelStatus(bytes[0]))
        return;
    const int kind = bytes[0] & 0xF0;
    const auto channel = static_cast<std::size_t>(bytes[0] & 0x0F);
    const int first = bytes[1] & 0x7F;
    const int second = length >= 3 ? bytes[2] & 0x7F : 0;

    if (kind == 0xD0)
    {
        runtime.channelPressureSet[channel] = first != 0;
        return;
    }
    if (length < 3)
        return;
    if (kind == 0x90 || kind == 0x80)
        runtime.heldNotes[channel][static_cast<std::size_t>(first)] = kind == 0x90 && second != 0;
    else if (kind == 0xB0 && first == 64)
        runtime.sustainHeld[channel] = static_cast<std::uint8_t>(second);
    else if (kind == 0xE0)
        runtime.pitchBendMoved[channel] = !(second == 64 && first == 0);
}

void forgetHeldMidiChannel(TrackRuntime& runtime, int channelIndex) noexcept
{
    if (channelIndex < 0 || channelIndex > 15)
        return;
    const auto channel = static_cast<std::size_t>(channelIndex);
    runtime.heldNotes[channel].fill(false);
    runtime.sustainHeld[channel] = 0;
    runtime.pitchBendMoved[channel] = false;
    runtime.channelPressureSet[channel] = false;
}

} // namespace velkora
