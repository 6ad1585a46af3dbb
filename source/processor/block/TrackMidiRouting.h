#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>

namespace velkora
{

struct TrackRuntime;

// What one track's MIDI buffer may hold for a chunk: events, and message bytes without event headers.
inline constexpr int trackMidiEventLimit = 4096;
inline constexpr int trackMidiByteLimit = 131072;
// What a gate keeps free so that it can always release everything: a note-off for each of the 16 x 128
// keys and three controller resets per channel, every message three bytes long.
inline constexpr int trackMidiReleaseEvents = 16 * 128 + 16 * 3;
inline constexpr int trackMidiReleaseBytes = trackMidiReleaseEvents * 3;
// The room the block loop keeps for one track's chunk, so that routing never allocates on the audio
// thread.
inline constexpr std::size_t trackMidiReserveBytes = 524288;

// Audio thread. Copies the host MIDI of the chunk [startSample, startSample + numSamples) that concerns a
// track with input channel `channel` (1..16, 0 off) into destination, re-timed to the chunk: the messages
// of that channel and every system message. When the channel changed since the previous block (1..16),
// all-notes-off and all-sound-off on the old channel come first, at sample 0. A chunk that would overflow
// the buffer ends with all-notes-off and all-sound-off on the channel at its last sample instead of the
// rest, so nothing is left hanging.
void forwardTrackMidiInput(int channel, int previousChannel, const juce::MidiBuffer& source, int startSample,
                           int numSamples, juce::MidiBuffer& destination) noexcept;

// Audio thread. Gates the host MIDI of the chunk while one track is armed for recording. Open (the armed
// track): everything passes except note-offs of keys the track does not hold, and the track is marked to
// release its other channels once it is no longer armed. Closed (every other track): only what releases
// something the track still holds passes: note-offs of held keys, a sustain pedal going up, all-notes-off
// and all-sound-off on a channel still sounding, pitch bend back from a moved wheel, channel pressure
// after a pressure. The held state follows every message passed. When the buffer would fill up, passing
// stops and everything still held is released at the chunk's last sample.
void gateLiveMidi(TrackRuntime& runtime, bool open, const juce::MidiBuffer& source, int startSample,
                  int numSamples, juce::MidiBuffer& destination) noexcept;

// Audio thread: on channel (clamped to 0..15) appends, each only when flagged and in this order, sustain
// up (controller 64 at 0), pitch bend centre and channel pressure 0.
void resetChannelControllers(juce::MidiBuffer& destination, int channel, bool sustain, bool bend,
                             bool pressure, int samplePosition) noexcept;

// Audio thread: for every channel (0..15) except keptChannel, a note-off for each held key and the resets
// of the controllers held, at samplePosition; those channels are then forgotten.
void releaseHeldMidiChannels(TrackRuntime& runtime, int keptChannel, int samplePosition,
                             juce::MidiBuffer& destination) noexcept;

// Audio thread: fills trackInput (emptied first) with what the track gets of the host MIDI for one chunk,
// and follows what that leaves held in the runtime. While
// recording is active the armed track's gate is open and every other track's closed; otherwise each track
// gets its input channel. A track that is no longer armed first releases whatever it took in on channels
// other than its input channel.
void routeTrackMidi(TrackRuntime& runtime, bool recordingActive, bool armed, const juce::MidiBuffer& source,
                    int startSample, int numSamples, juce::MidiBuffer& trackInput) noexcept;

// Audio thread: what a message handed to the track leaves sounding (held keys, sustain, a moved pitch
// bend, channel pressure), so that a later change of routing can release it.
void trackHeldMidiState(TrackRuntime& runtime, const juce::uint8* bytes, int length) noexcept;

// Audio thread: forgets everything held on a channel (0..15).
void forgetHeldMidiChannel(TrackRuntime& runtime, int channelIndex) noexcept;

} // namespace velkora
