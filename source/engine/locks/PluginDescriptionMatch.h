#pragma once

#include "engine/modulation/ModulationRoute.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace velkora
{

// Two descriptions name the same plug-in: equal format name and instrument flag, and the framework's
// duplicate test.
bool isSamePluginDescription(const juce::PluginDescription& a, const juce::PluginDescription& b);

// The identity names the plug-in of description: format, instrument flag, file or identifier, unique and
// deprecated ids all equal. Manufacturer and plug-in name may differ (they are display names).
bool identityNamesPlugin(const HostedParameterIdentity& identity, const juce::PluginDescription& description);

} // namespace velkora
