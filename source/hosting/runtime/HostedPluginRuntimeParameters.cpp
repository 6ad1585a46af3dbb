#include "hosting/runtime/HostedPluginRuntime.h"

namespace velkora
{

// Placeholders until the parameter mapping is built: no table, nothing captured.
void HostedPluginRuntime::mapAuthoringParameters(std::shared_ptr<juce::AudioPluginInstance>,
                                                 juce::AudioProcessorGraph::Node::Ptr)
{
}

void HostedPluginRuntime::resetCaptureSlots(bool) {}

std::vector<HostedPluginRuntime::CapturedParameterChange> HostedPluginRuntime::drainCapturedParameterChanges()
{
    return {};
}

} // namespace velkora
