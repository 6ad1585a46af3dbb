#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace velkora
{

struct TrackRuntime;

// What one track's MIDI buffer may hold for a chunk: events, and message bytes without event headers.
inline constexpr int trackMidiEventLimit = 4096;
inline constexpr int trackMidiByteLimit = 131072;

// Audio thread. Copies the host MIDI of the chunk [startSample, startSample + numSamples) that concerns a
// track with input channel `channel` (1..16, 0 off) into destination, re-timed to the chunk: the messages
// of that channel and every system message. When the channel changed since the previous block (1..16),
// all-notes-off and all-sound-off on the old channel come first, at sample 0. A chunk that would overflow
// the buffer ends with all-notes-off and all-sound-off on the channel at its last sample instead of the
// rest, so nothing is left hanging.
void forwardTrackMidiInput(int channel, int previousChannel, const juce::MidiBuffer& source, int startSample,
                           int numSamples, juce::MidiBuffer& destination) noexcept;

// Audio thread: what a message handed to the track leaves sounding (held keys, sustain, a moved pitch
// bend, channel pressure), so that a later change of routing can release it.
void trackHeldMidiState(TrackRuntime& runtime, const juce::uint8* bytes, int length) noexcept;

// Audio thread: forgets everything held on a channel (0..15).
void forgetHeldMidiChannel(TrackRuntime& runtime, int channelIndex) noexcept;

} // namespace velkora
