#pragma once

#include "engine/timing/BarGrid.h"
#include "engine/timing/BlockSegment.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

namespace velkora
{

// The host's transport for one block, as the transport clock reads it: the host position, the tempo (120
// when the host gives none), whether the host transport plays with a usable position and tempo, whether
// it started or jumped at this block (startedHere) and how many times it started so far.
using HostTransport = BlockSegment;

// Reads the host's play-head position once per block and remembers what the next block is compared with.
// The block loop's memory lives here; the two published values may be read from any thread.
class HostTransportReader
{
public:
    // The host's tempo in thousandths of a BPM, 0 when it gives no usable tempo.
    std::atomic<int> hostTempoMilliBpm{0};
    // The host reports that its transport plays.
    std::atomic<bool> hostTransportPlaying{false};

    bool transportWasPlaying = false;
    double predictedPpq = 0.0;
    bool predictedPpqValid = false;
    // Number of blocks so far in which the host started playing.
    int transportStartCount = 0;

    HostTransport
    readHostTransport(int blockLength, double sampleRate,
                      const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept;
};

// The block's bar lines and loop range from the host's time signature, last bar start and loop points.
BarGrid computeBarGrid(const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                       const HostTransport& transport) noexcept;

} // namespace velkora
