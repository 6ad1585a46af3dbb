#pragma once

#include "processor/frame/PluginProcessor.h"

#include <memory>

namespace velkora
{

// A new track listed after the existing ones through the replacement rules, prepared like the others;
// none when the replacement was refused.
inline std::shared_ptr<PluginProcessor::TrackRuntime> appendListedTrack(PluginProcessor& processor)
{
    PluginProcessor::TrackListReplacement replacement;
    replacement.tracks = processor.snapshotTrackRuntimes();
    replacement.topologyStamp = processor.getTopologyStamp();
    replacement.stateLoadCounter = processor.stateLoadCounter;
    replacement.trackCount = processor.getTrackCount();
    replacement.preparedWith = processor.copyRenderConfig();
    auto runtime = processor.createTrackRuntime();
    if (replacement.preparedWith.prepared)
        processor.prepareTrackRuntime(*runtime, replacement.preparedWith);
    replacement.tracks.push_back(runtime);
    replacement.newRuntimes.push_back(runtime);
    return processor.replaceTrackList(std::move(replacement)) ? runtime : nullptr;
}

} // namespace velkora
