#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace velkora
{

// Gives a runtime's format manager its formats: JUCE's VST 3 format and, ahead of it, a format a test
// installed. A format manager picks the first format whose name matches a description and that claims
// its identifier, so an installed format sees every description first and must claim only its own.
void addHostedPluginFormats(juce::AudioPluginFormatManager& formatManager);

// Whether an identifier read from outside (a saved project) may be handed to the formats: only an
// absolute path, since JUCE's VST 3 format resolves a relative one against the process's working
// folder. Identifiers that an installed test format claims as its own are taken as well.
bool isHostablePluginIdentifier(const juce::String& fileOrIdentifier);

// ---- Test seam ----
// Each format manager set up after this call also gets the format the factory makes; an empty factory
// uninstalls it. The plug-in never installs one.
using PluginFormatFactory = std::function<std::unique_ptr<juce::AudioPluginFormat>()>;
void installPluginFormatFactoryForTests(PluginFormatFactory factory);

} // namespace velkora
