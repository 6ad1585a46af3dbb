#pragma once

#include "engine/voice/SampleAsset.h"
#include "processor/samples/SampleImport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace velkora::fixtures
{

// A 16-bit WAV file of a short ramp; seed makes files of equal shape differ.
inline juce::MemoryBlock wavBytes(int channels, int frames, double rate, int seed = 0)
{
    juce::AudioBuffer<float> audio(channels, frames);
    for (int channel = 0; channel < channels; ++channel)
        for (int frame = 0; frame < frames; ++frame)
            audio.setSample(channel, frame,
                            0.5f * std::sin(0.01f * static_cast<float>(frame * (channel + 1) + seed)));
    juce::MemoryBlock bytes;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::MemoryOutputStream(bytes, false), rate,
                                static_cast<unsigned int>(channels), 16, {}, 0));
        writer->writeFromAudioSampleBuffer(audio, 0, frames);
    }
    return bytes;
}

inline std::shared_ptr<const SampleAsset> decodedAsset(int channels, int frames, double rate, int seed = 0)
{
    return decodeSample(wavBytes(channels, frames, rate, seed), "Sample", {}).asset;
}

// An asset that only claims its sizes: the memory behind them is reserved but never written, so budget
// limits can be met exactly without filling hundreds of megabytes.
struct HollowAsset
{
    std::shared_ptr<SampleAsset> asset = std::make_shared<SampleAsset>();
    std::unique_ptr<float[]> frames;
    float* channels[2] = {};

    HollowAsset(const juce::String& id, std::size_t bytes, int channelCount, int frameCount, double rate)
        : frames(new float[static_cast<std::size_t>(channelCount) * static_cast<std::size_t>(frameCount)])
    {
        asset->id = id;
        asset->encodedBytes.setSize(bytes, false);
        for (int channel = 0; channel < channelCount; ++channel)
            channels[channel] =
                frames.get() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(frameCount);
        asset->audio.setDataToReferTo(channels, channelCount, frameCount);
        asset->sampleRate = rate;
    }
};

} // namespace velkora::fixtures
