#pragma once

#include "engine/modulation/ModulationRoute.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace velkora
{

// The identity of one parameter of a child, from the child's description and the parameter's stable id
// and name.
HostedParameterIdentity makeHostedParameterIdentity(const juce::PluginDescription& description,
                                                    const juce::String& parameterStableId,
                                                    const juce::String& parameterName);

// Both routes move the same thing: the same track and target kind, and the same destination (track
// targets) or child parameter (hosted targets). Two unassigned routes of a track count as the same.
bool routeTargetsEqual(const ModulationRoute& a, const ModulationRoute& b);

// Both routes take the same source to the same target, which the matrix does not allow twice. Unassigned
// routes never collide.
bool routesCollide(const ModulationRoute& a, const ModulationRoute& b);

} // namespace velkora
