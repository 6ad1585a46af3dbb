/*
 * Decides which host MIDI reaches a track in each chunk and keeps a record in TrackRuntime of what
 * that leaves sounding. routeTrackMidi is the entry for a chunk: it empties the track's buffer,
 * releases leftovers from an armed period, then either gates the messages while recording or
 * forwards those of the input channel. The gate reads and updates the held state message by
 * message, whereas forwarding leaves that to a pass over the finished buffer. Channel numbers come
 * in two forms: 1 to 16 for a track's input channel, 0 to 15 as index into the held state.
 */
#include "processor/block/TrackMidiRouting.h"

#include "processor/block/MidiBufferAppender.h"
#include "processor/frame/TrackRuntime.h"

#include <algorithm>
#include <array>

namespace velkora
{
namespace
{

// Statuses from 0xF0 up are system messages without a channel, so the low four bits name a channel
// only when this returns true.
bool isChannelStatus(int status) noexcept
{
    return status >= 0x80 && status <= 0xEF;
}

// Takes the channel as 1 to 16, hence the minus 1: channel 10 gives status 0xB9. Callers check the
// range first, since 0 or 17 would spoil the status byte.
void addChannelSilence(MidiBufferAppender& destination, int channel, int samplePosition) noexcept
{
    const auto status = static_cast<juce::uint8>(0xB0 | (channel - 1));
    const std::array<juce::uint8, 3> allNotesOff{status, 123, 0};
    const std::array<juce::uint8, 3> allSoundOff{status, 120, 0};
    destination.add(allNotesOff.data(), 3, samplePosition);
    destination.add(allSoundOff.data(), 3, samplePosition);
}

// A note-off, or a note-on of velocity 0, which ends a note just the same.
bool isNoteOff(const juce::uint8* bytes, int length) noexcept
{
    // Also keeps the reads of bytes[1] and bytes[2] here and in gatePasses within the message.
    if (length < 3)
        return false;
    const int kind = bytes[0] & 0xF0;
    return kind == 0x80 || (kind == 0x90 && (bytes[2] & 0x7F) == 0);
}

bool channelSounds(const TrackRuntime& runtime, std::size_t channel) noexcept
{
    const auto& keys = runtime.heldNotes[channel];
    return runtime.sustainHeld[channel] != 0 || std::find(keys.begin(), keys.end(), true) != keys.end();
}

// Whether the gate lets one message through to the track.
bool gatePasses(const TrackRuntime& runtime, bool open, const juce::uint8* bytes, int length) noexcept
{
    const int status = bytes[0];
    // System messages have no held state to release, so a closed gate drops them.
    if (!isChannelStatus(status))
        return open;
    const auto channel = static_cast<std::size_t>(status & 0x0F);
    // A note-off of a key the track never got would only confuse its child, open or not.
    if (isNoteOff(bytes, length))
        return runtime.heldNotes[channel][static_cast<std::size_t>(bytes[1] & 0x7F)];
    if (open)
        return true;

    switch (status & 0xF0)
    {
    case 0xB0:
    {
        // The status alone does not prove that both data bytes are there.
        if (length < 3)
            return false;
        const int controller = bytes[1] & 0x7F;
        // Passes only a value below the last one passed. With 100 held, 60 passes and becomes the
        // held value, so a following 80 is stopped; with 0 held nothing can pass.
        if (controller == 64)
            return (bytes[2] & 0x7F) < runtime.sustainHeld[channel];
        // These two do not clear the recorded keys, so the note-offs that follow for those keys
        // still pass.
        return (controller == 120 || controller == 123) && channelSounds(runtime, channel);
    }
    // Bends go on passing until one at centre has been tracked and clears the flag.
    case 0xE0:
        return runtime.pitchBendMoved[channel];
    case 0xD0:
        return runtime.channelPressureSet[channel];
    // Note-ons, key pressure and program changes would start or alter something, so they end here.
    default:
        return false;
    }
}

// Visits the half-open range in time order: start 128 with 64 samples covers 128 to 191.
template <typename Visit>
void forEachInChunk(const juce::MidiBuffer& source, int startSample, int numSamples, Visit&& visit) noexcept
{
    const int end = startSample + numSamples;
    for (auto it = source.findNextSamplePosition(startSample); it != source.cend(); ++it)
    {
        const auto message = *it;
        if (message.samplePosition >= end)
            break;
        // An empty message is skipped, so visitors may read the status byte unchecked.
        if (message.numBytes > 0)
            visit(message);
    }
}

void forwardTrackMidiInput(int channel, int previousChannel, const juce::MidiBuffer& source, int startSample,
                           int numSamples, MidiBufferAppender& destination) noexcept
{
    if (numSamples <= 0)
        return;
    if (channel != previousChannel && previousChannel >= 1 && previousChannel <= 16)
        addChannelSilence(destination, previousChannel, 0);
    // Tested only after the old channel was silenced, so switching the input off still ends its
    // notes.
    if (channel < 1 || channel > 16)
        return;

    const auto concernsTrack = [channel](const juce::MidiMessageMetadata& message)
    {
        const int status = message.data[0];
        return !isChannelStatus(status) || (status & 0x0F) == channel - 1;
    };

    // A first pass measures what would be copied, because the choice to keep room must be made
    // before the first message goes in.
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
    int reserveEvents = 0;
    int reserveBytes = 0;
    if (destination.getNumEvents() + copyEvents > trackMidiEventLimit ||
        destination.getNumBytes() + copyBytes > trackMidiByteLimit)
    {
        // Two controllers of three bytes each.
        reserveEvents = 2;
        reserveBytes = 6;
    }

    bool overflowed = false;
    forEachInChunk(source, startSample, numSamples,
                   [&](const juce::MidiMessageMetadata& message)
                   {
                       if (overflowed || !concernsTrack(message))
                           return;
                       // With the reserve, copying stops at 4094 events and the two closing
                       // controllers bring it to exactly 4096. Without it, the last message of a
                       // chunk that fits still finds 4095 or fewer.
                       if (destination.getNumEvents() + reserveEvents >= trackMidiEventLimit ||
                           destination.getNumBytes() + message.numBytes + reserveBytes > trackMidiByteLimit)
                       {
                           addChannelSilence(destination, channel, numSamples - 1);
                           overflowed = true;
                           return;
                       }
                       // Positions become relative to the chunk: 130 in a chunk starting at 128
                       // lands on 2.
                       destination.add(message.data, message.numBytes, message.samplePosition - startSample);
                   });
}

// Takes the channel as index 0 to 15, unlike addChannelSilence.
void resetChannelControllers(MidiBufferAppender& destination, int channel, bool sustain, bool bend,
                             bool pressure, int samplePosition) noexcept
{
    const auto index = static_cast<juce::uint8>(std::clamp(channel, 0, 15));
    if (sustain)
    {
        const std::array<juce::uint8, 3> sustainUp{static_cast<juce::uint8>(0xB0 | index), 64, 0};
        destination.add(sustainUp.data(), 3, samplePosition);
    }
    if (bend)
    {
        // Low seven bits first: 0 and 64 make 64 * 128 = 8192, the centre, which
        // trackHeldMidiState reads as not moved.
        const std::array<juce::uint8, 3> bendCentre{static_cast<juce::uint8>(0xE0 | index), 0x00, 0x40};
        destination.add(bendCentre.data(), 3, samplePosition);
    }
    if (pressure)
    {
        const std::array<juce::uint8, 2> pressureOff{static_cast<juce::uint8>(0xD0 | index), 0};
        destination.add(pressureOff.data(), 2, samplePosition);
    }
}

// keptChannel is an index too; -1 matches no channel, so all 16 are released.
void releaseHeldMidiChannels(TrackRuntime& runtime, int keptChannel, int samplePosition,
                             MidiBufferAppender& destination) noexcept
{
    for (int channelIndex = 0; channelIndex < 16; ++channelIndex)
    {
        if (channelIndex == keptChannel)
            continue;
        const auto channel = static_cast<std::size_t>(channelIndex);
        const auto& keys = runtime.heldNotes[channel];
        for (std::size_t key = 0; key < keys.size(); ++key)
        {
            if (!keys[key])
                continue;
            const std::array<juce::uint8, 3> noteOff{static_cast<juce::uint8>(0x80 | channelIndex),
                                                     static_cast<juce::uint8>(key), 0};
            destination.add(noteOff.data(), 3, samplePosition);
        }
        resetChannelControllers(destination, channelIndex, runtime.sustainHeld[channel] != 0,
                                runtime.pitchBendMoved[channel], runtime.channelPressureSet[channel],
                                samplePosition);
        // Must follow the resets, which are chosen from the flags cleared here.
        forgetHeldMidiChannel(runtime, channelIndex);
    }
}

void gateLiveMidi(TrackRuntime& runtime, bool open, const juce::MidiBuffer& source, int startSample,
                  int numSamples, MidiBufferAppender& destination) noexcept
{
    if (numSamples <= 0)
        return;
    bool flushed = false;
    forEachInChunk(source, startSample, numSamples,
                   [&](const juce::MidiMessageMetadata& message)
                   {
                       if (flushed || !gatePasses(runtime, open, message.data, message.numBytes))
                           return;
                       // The release reserve is 2048 + 48 = 2096 events, so passing stops once
                       // 2000 are in the buffer.
                       if (destination.getNumEvents() >= trackMidiEventLimit - trackMidiReleaseEvents ||
                           destination.getNumBytes() + message.numBytes + trackMidiReleaseBytes >
                               trackMidiByteLimit)
                       {
                           releaseHeldMidiChannels(runtime, -1, numSamples - 1, destination);
                           flushed = true;
                           return;
                       }
                       destination.add(message.data, message.numBytes, message.samplePosition - startSample);
                       // Tracked at once, so that a note-off later in the same chunk finds its key
                       // held and passes.
                       trackHeldMidiState(runtime, message.data, message.numBytes);
                   });
    // Stays set until routeTrackMidi next sees the track unarmed.
    if (open)
        runtime.midiResetPending = true;
}

} // namespace

void forwardTrackMidiInput(int channel, int previousChannel, const juce::MidiBuffer& source, int startSample,
                           int numSamples, juce::MidiBuffer& destination) noexcept
{
    // The overload taking an appender does the work; routeTrackMidi calls it directly, so that its
    // releases and its routing share one appender.
    MidiBufferAppender appender(destination);
    forwardTrackMidiInput(channel, previousChannel, source, startSample, numSamples, appender);
}

void gateLiveMidi(TrackRuntime& runtime, bool open, const juce::MidiBuffer& source, int startSample,
                  int numSamples, juce::MidiBuffer& destination) noexcept
{
    MidiBufferAppender appender(destination);
    gateLiveMidi(runtime, open, source, startSample, numSamples, appender);
}

void resetChannelControllers(juce::MidiBuffer& destination, int channel, bool sustain, bool bend,
                             bool pressure, int samplePosition) noexcept
{
    MidiBufferAppender appender(destination);
    resetChannelControllers(appender, channel, sustain, bend, pressure, samplePosition);
}

void releaseHeldMidiChannels(TrackRuntime& runtime, int keptChannel, int samplePosition,
                             juce::MidiBuffer& destination) noexcept
{
    MidiBufferAppender appender(destination);
    releaseHeldMidiChannels(runtime, keptChannel, samplePosition, appender);
}

void routeTrackMidi(TrackRuntime& runtime, bool recordingActive, bool armed, const juce::MidiBuffer& source,
                    int startSample, int numSamples, juce::MidiBuffer& trackInput) noexcept
{
    // Emptied before the releases go in, so that they reach the child.
    trackInput.clear();
    MidiBufferAppender destination(trackInput);
    if (!armed && runtime.midiResetPending)
    {
        // An input channel of 0 (off) becomes -1 here, which keeps no channel and releases them
        // all.
        releaseHeldMidiChannels(runtime, runtime.blockMidiChannel - 1, 0, destination);
        runtime.midiResetPending = false;
        // Only the input channel may still hold notes now, and the channel routing takes them over: should
        // the input channel change before the player lets go, it silences them like any other.
        runtime.lastMidiChannel = runtime.blockMidiChannel;
    }

    if (recordingActive)
    {
        // The gate keeps the held state itself, message by message.
        gateLiveMidi(runtime, armed, source, startSample, numSamples, destination);
        return;
    }

    forwardTrackMidiInput(runtime.blockMidiChannel, runtime.lastMidiChannel, source, startSample, numSamples,
                          destination);
    // Forwarding does not track what it copies, so the finished buffer is read back. Release
    // note-offs in it merely clear keys already cleared.
    for (const auto message : trackInput)
        trackHeldMidiState(runtime, message.data, message.numBytes);
    // The silencing controllers mean nothing to trackHeldMidiState, so the old channel is cleared
    // explicitly.
    if (runtime.blockMidiChannel != runtime.lastMidiChannel && runtime.lastMidiChannel >= 1 &&
        runtime.lastMidiChannel <= 16)
        forgetHeldMidiChannel(runtime, runtime.lastMidiChannel - 1);
    // Set last, because the forwarding and the test above both need the previous channel.
    runtime.lastMidiChannel = runtime.blockMidiChannel;
}

void trackHeldMidiState(TrackRuntime& runtime, const juce::uint8* bytes, int length) noexcept
{
    if (length < 2 || !isChannelStatus(bytes[0]))
        return;
    const int kind = bytes[0] & 0xF0;
    const auto channel = static_cast<std::size_t>(bytes[0] & 0x0F);
    const int first = bytes[1] & 0x7F;
    const int second = length >= 3 ? bytes[2] & 0x7F : 0;

    // Channel pressure has only two bytes, so it is handled before the check for three.
    if (kind == 0xD0)
    {
        runtime.channelPressureSet[channel] = first != 0;
        return;
    }
    if (length < 3)
        return;
    // A note-on stores true only with a velocity above 0: 0x90 60 0 clears key 60. Sustain keeps
    // its value instead of a flag, because the closed gate compares new pedal values with it.
    if (kind == 0x90 || kind == 0x80)
        runtime.heldNotes[channel][static_cast<std::size_t>(first)] = kind == 0x90 && second != 0;
    else if (kind == 0xB0 && first == 64)
        runtime.sustainHeld[channel] = static_cast<std::uint8_t>(second);
    else if (kind == 0xE0)
        runtime.pitchBendMoved[channel] = !(second == 64 && first == 0);
}

void forgetHeldMidiChannel(TrackRuntime& runtime, int channelIndex) noexcept
{
    // Covers callers that subtract 1 from a channel that may be 0, and guards the array accesses
    // below.
    if (channelIndex < 0 || channelIndex > 15)
        return;
    const auto channel = static_cast<std::size_t>(channelIndex);
    runtime.heldNotes[channel].fill(false);
    runtime.sustainHeld[channel] = 0;
    runtime.pitchBendMoved[channel] = false;
    runtime.channelPressureSet[channel] = false;
}

} // namespace velkora
