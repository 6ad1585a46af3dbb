#pragma once

// Fixture Synth, the hosting tests' own instrument bundle, as a track's child. For the host and editor tests, which
// are told where the built bundle is (VELKORA_FIXTURE_SYNTH_BUNDLE). Message thread only.
#include "support/ChildLoadRecord.h"
#include "support/MessageLoop.h"

#include <hosting/runtime/HostedPluginRuntime.h>
#include <processor/frame/PluginProcessor.h>

#include <optional>

namespace velkora
{

// Scans the bundle and loads its one instrument straight into runtime, as a finished load leaves it.
// False when the scan or the load failed.
inline bool loadFixtureSynth(HostedPluginRuntime& runtime, int timeoutMs = 30000)
{
    const auto found = runtime.scanPluginFile(VELKORA_FIXTURE_SYNTH_BUNDLE);
    if (found.size() != 1)
        return false;
    const auto load = startChildLoad(runtime, found[0]);
    return waitForChildLoad(*load, timeoutMs) && load->result.success;
}

// Loads it from its file on a processor's track, as the user's choice of the file would, and waits until
// the track is free again. False when the load was refused, did not finish or left no child.
inline bool loadFixtureSynthOnTrack(PluginProcessor& processor, int track, int timeoutMs = 30000)
{
    const auto stamp = processor.getTopologyStamp();
    return processor.loadTrackPluginFromFile(track, stamp, juce::File(VELKORA_FIXTURE_SYNTH_BUNDLE)) &&
           runMessageLoopUntil([&] { return !processor.getHostedEditorStatus(track, stamp).busy; },
                               timeoutMs) &&
           processor.getHostedEditorStatus(track, stamp).childLoaded;
}

// The child's authoring parameter of this name, as the runtime lists it; nothing when it has none.
inline std::optional<AuthoringParameter> authoringParameterNamed(const HostedPluginRuntime& runtime,
                                                                 const juce::String& name)
{
    for (const auto& parameter : runtime.getAuthoringParameters())
        if (parameter.name == name)
            return parameter;
    return std::nullopt;
}

} // namespace velkora
