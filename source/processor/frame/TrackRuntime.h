#pragma once

#include "engine/modulation/ModulationMath.h"
#include "engine/timing/DelayedValueRing.h"
#include "hosting/threads/MessageThreadHandoff.h"
#include "processor/mixing/TrackOutputMixer.h"
#include "processor/samples/SampleFolderListing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace velkora
{

class TrackEngine;

// Everything the processor keeps for one track besides the model inside its engine. Held by shared
// pointer: background jobs and the editor keep a removed track alive until they let go of it.
//
// Ownership by thread: the mix settings (mixFlags, volume, pan, audioOutput, midiInputChannel) are written
// by the message thread and read by the audio thread once per block; the block fields, the output stage,
// the MIDI tables and the playhead ring belong to the audio thread while the track is listed;
// the sample and browse fields belong to the message thread, except sampleStatusText (statusMutex) and
// the atomics.
struct TrackRuntime
{
    explicit TrackRuntime(std::uint64_t id);
    ~TrackRuntime();

    TrackRuntime(const TrackRuntime&) = delete;
    TrackRuntime& operator=(const TrackRuntime&) = delete;

    // Identity of the track; never reused, so requests and the editor notice a replaced track.
    const std::uint64_t runtimeId;
    // Which track this is to the user across undo and redo: its runtime id when made, and the key the
    // history image gives its place when a restore takes it or builds it anew. Message thread.
    std::atomic<std::uint64_t> trackKey{0};
    // The engine dies on the message thread whoever lets the runtime go last: its child host's graph is
    // rebuilt there.
    std::unique_ptr<TrackEngine, MessageThreadHandoff::Deleter<TrackEngine>> engine;

    // Gain ramps and the delay line that aligns this track with tracks of larger latency.
    TrackOutputMixer outputMixer;
    std::atomic<int> ownLatencySamples{0};
    // Raised by every latency report of the engine; a new value invalidates the delay line.
    std::atomic<std::uint64_t> engineGeneration{0};

    // Set once the track is listed; a latency report asks for a recomputation only then.
    std::atomic<bool> reportsLatency{false};
    // Set once listed, cleared when removed: the child's gestures open edit scopes only meanwhile.
    std::atomic<bool> mayOpenEditScopes{false};
    std::atomic<std::int32_t> gestureScopeCount{0};

    std::uint64_t committedChildStateRevision = 0;
    std::atomic<std::uint64_t> heldChildStateRevision{0};
    std::atomic<bool> heldChildStateOneShot{false};

    // Mix settings.
    std::atomic<std::int32_t> mixFlags{0}; // bit 0 muted, bit 1 soloed
    std::atomic<std::int32_t> volumeMilliDecibels{0};
    std::atomic<std::int32_t> pan{0};
    std::atomic<std::int32_t> audioOutput{0};
    std::atomic<std::int32_t> midiInputChannel{0}; // 0 off, 1 to 16

    // Block state.
    ModulationAccumulator modulation;
    int blockMixFlags = 0;
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
    int blockOutputChannel = -1; // first channel of the track's pair in the output, -1 not heard
    int blockMidiChannel = 0;
    int lastOutputChannel = -1;
    int lastMidiChannel = 0;

    // Live MIDI passed to the track, per input channel, so that it can be released later.
    std::array<std::array<bool, 128>, 16> heldNotes{};
    std::array<std::uint8_t, 16> sustainHeld{};
    std::array<bool, 16> pitchBendMoved{};
    std::array<bool, 16> channelPressureSet{};
    bool midiResetPending = false;

    // The playhead the editor shows, delayed like the audio it belongs to.
    int delaySamples = 0;
    DelayedValueRing audibleStepRing;
    int audibleStepEngineCounter = 0;
    std::atomic<std::int32_t> audibleStep{-1};
    std::atomic<std::int32_t> audibleStepCounter{0};

    std::uint64_t preparedConfigSerial = 0;

    // Sample loading and folder browsing. sampleLoadPending is read by any thread.
    std::atomic<bool> sampleLoadPending{false};
    std::atomic<std::uint64_t> sampleLoadSerial{0};
    std::mutex statusMutex;
    juce::String sampleStatusText;
    // The folder browse state: anchored to one source path and one topology stamp, the position last
    // stepped to (empty: the source path), the folder message also shown as the load message, the last
    // listing and when a listing that offered nothing else is renewed (hosting clock, milliseconds).
    juce::String folderSourcePath;
    SampleFilePath folderPosition;
    juce::String folderMessage;
    std::uint64_t folderStamp = 0;
    std::uint64_t folderGeneration = 0;
    bool folderStepPending = false;
    bool folderListingValid = false;
    double folderRetryAt = 0.0;
    int folderRetryDelay = 2000;
    SampleFolderListing folderListing;
    juce::String folderListingMessage;
};

} // namespace velkora
