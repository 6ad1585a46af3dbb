#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace velkora::fixtures
{

// What a plug-in instance saves right now.
inline juce::MemoryBlock stateOf(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation(state);
    return state;
}

} // namespace velkora::fixtures
