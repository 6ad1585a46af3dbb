#include "hosting/runtime/HostedPluginRuntime.h"

namespace velkora
{

// Placeholders until the state transfer is built.
void HostedPluginRuntime::copyParameterState(juce::AudioPluginInstance&, juce::AudioPluginInstance&) {}

bool HostedPluginRuntime::isProgramParameter(juce::AudioPluginInstance&, juce::AudioProcessorParameter*,
                                             const juce::String&)
{
    return false;
}

} // namespace velkora
