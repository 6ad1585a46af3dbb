#pragma once

#include "processor/mixing/LinearRamp.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace velkora
{

// The last stage of one track: its left and right gain ramps and the delay line that keeps tracks whose
// children report different latencies aligned. Everything but prepare and growForLatency runs on the
// audio thread and neither allocates nor locks.
class TrackOutputMixer
{
public:
    static constexpr int maxDelaySamples = 1048576;

    // Frames a delay line needs beyond the one it always has, for a latency in samples.
    static int capacityForLatency(int latencySamples) noexcept;

    // Message thread, with processing suspended or before the track is listed: gain ramps of 5 ms that
    // restart from the next block's gains, and a fresh delay line sized for the latency.
    void prepare(double sampleRate, int latencySamples, std::uint64_t engineGeneration);

    // Message thread: grows the line when the latency outgrows it. The new storage is made outside the
    // lock, swapped in inside it (so no block runs meanwhile) and the old one freed after it.
    void growForLatency(int latencySamples, const juce::CriticalSection& callbackLock);

    // Forgets what the delay line holds without touching its samples: frames of an older generation read
    // as silence.
    void invalidate() noexcept;

    // The next block starts its gains at their targets instead of ramping to them.
    void restartGainRamps() noexcept { gainRampsStarted = false; }

    // Adds count samples of the track (from its sample 0) into output channels outputChannel and
    // outputChannel + 1 from sample start on, delayed by delaySamples and ramped toward the gains.
    void mix(const juce::AudioBuffer<float>& track, juce::AudioBuffer<float>& output, int start, int count,
             int outputChannel, int delaySamples, std::uint64_t engineGeneration, float gainLeft,
             float gainRight, bool audible) noexcept;

    int getDelayLineFrames() const noexcept { return static_cast<int>(outputDelayStamps.size()); }
    int getDelaySamples() const noexcept { return outputDelaySamples; }
    int getGeneration() const noexcept { return outputDelayGeneration; }
    const LinearRamp& getLeftRamp() const noexcept { return gainLeftRamp; }
    const LinearRamp& getRightRamp() const noexcept { return gainRightRamp; }

private:
    void bumpGeneration() noexcept;

    juce::AudioBuffer<float> outputDelayBuffer;
    std::vector<std::int32_t> outputDelayStamps;
    int outputDelayWritePosition = 0;
    int outputDelaySamples = -1;
    int outputDelayGeneration = 1;
    std::uint64_t outputDelayEngineGeneration = 0;
    LinearRamp gainLeftRamp;
    LinearRamp gainRightRamp;
    bool gainRampsStarted = false;
};

} // namespace velkora
