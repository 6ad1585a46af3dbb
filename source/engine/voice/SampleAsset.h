#pragma once

#include "engine/voice/SampleWaveform.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>

namespace velkora
{

// A decoded sample, immutable once made: shared by pointer to const between tracks, history entries
// and the audio thread, and freed with its last holder.
struct SampleAsset
{
    // SHA-256 of encodedBytes as 64 lower-case hexadecimal digits.
    juce::String id;
    juce::String name;
    // The complete encoded file, kept so that the project can save it.
    juce::MemoryBlock encodedBytes;
    // 1 or 2 channels of at least one frame, every value finite.
    juce::AudioBuffer<float> audio;
    std::shared_ptr<const SampleWaveform> waveform;
    double sampleRate = 0.0;

    int getNumFrames() const { return audio.getNumSamples(); }
    int getNumChannels() const { return audio.getNumChannels(); }
    // Decoded size as the import budgets count it: channels x frames x 4 bytes.
    std::uint64_t getDecodedBytes() const
    {
        return static_cast<std::uint64_t>(getNumChannels()) * static_cast<std::uint64_t>(getNumFrames()) *
               sizeof(float);
    }
};

} // namespace velkora
