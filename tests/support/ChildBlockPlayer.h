#pragma once

#include <hosting/runtime/HostedPluginRuntime.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstddef>

namespace velkora
{

// A render callback for HostedPluginRuntime::renderBlock that plays the child as the engine's does: each
// piece of the block with the part of the block's MIDI that belongs to it. Records the offset and size
// of the first pieces. Allocation-free once made; one thread at a time.
struct ChildBlockPlayer
{
    static constexpr int maxRecorded = 16;
    int calls = 0;
    std::array<int, maxRecorded> offsets{};
    std::array<int, maxRecorded> sizes{};
    juce::MidiBuffer slice;

    ChildBlockPlayer() { slice.ensureSize(1024); }

    static void play(void* userData, juce::AudioPluginInstance& child, juce::AudioBuffer<float>& buffer,
                     juce::MidiBuffer& midi, int offset)
    {
        auto& player = *static_cast<ChildBlockPlayer*>(userData);
        if (player.calls < maxRecorded)
        {
            player.offsets[static_cast<std::size_t>(player.calls)] = offset;
            player.sizes[static_cast<std::size_t>(player.calls)] = buffer.getNumSamples();
        }
        ++player.calls;
        player.slice.clear();
        player.slice.addEvents(midi, offset, buffer.getNumSamples(), -offset);
        child.processBlock(buffer, player.slice);
    }

    // Renders one block over a buffer that held something else (so silence is the runtime's doing).
    bool render(HostedPluginRuntime& runtime, juce::AudioBuffer<float>& buffer, int channels, int samples,
                juce::MidiBuffer& midi)
    {
        buffer.setSize(channels, samples, false, false, true);
        for (int channel = 0; channel < channels; ++channel)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), 0.9f, samples);
        calls = 0;
        return runtime.renderBlock(buffer, midi, this, &ChildBlockPlayer::play);
    }
};

} // namespace velkora
