#pragma once

#include <processor/frame/PluginProcessor.h>

#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velkora
{

// Appends count new tracks after the existing ones through the replacement rules, prepared when the
// processor is; the new runtimes, or none when the list could not be replaced.
inline std::vector<std::shared_ptr<TrackRuntime>> appendTracks(PluginProcessor& processor, int count)
{
    PluginProcessor::TrackListReplacement replacement;
    replacement.tracks = processor.snapshotTrackRuntimes();
    replacement.topologyStamp = processor.getTopologyStamp();
    replacement.stateLoadCounter = processor.stateLoadCounter;
    replacement.trackCount = processor.getTrackCount();
    replacement.preparedWith = processor.copyRenderConfig();
    for (int i = 0; i < count; ++i)
    {
        auto runtime = processor.createTrackRuntime();
        if (replacement.preparedWith.prepared)
            processor.prepareTrackRuntime(*runtime, replacement.preparedWith);
        replacement.tracks.push_back(runtime);
        replacement.newRuntimes.push_back(runtime);
    }
    auto added = replacement.newRuntimes;
    if (!processor.replaceTrackList(std::move(replacement)))
        added.clear();
    return added;
}

// Holds the processor's authoring mutex on another thread while it lives, as an authoring operation of
// another thread would.
class HeldAuthoringMutex
{
public:
    explicit HeldAuthoringMutex(PluginProcessor& processor)
        : holder(
              [this, &processor]
              {
                  const std::lock_guard<std::recursive_mutex> lock(processor.authoringMutex);
                  held.set_value();
                  released.get_future().wait();
              })
    {
        held.get_future().wait();
    }

    ~HeldAuthoringMutex()
    {
        released.set_value();
        holder.join();
    }

    HeldAuthoringMutex(const HeldAuthoringMutex&) = delete;
    HeldAuthoringMutex& operator=(const HeldAuthoringMutex&) = delete;

private:
    std::promise<void> held;
    std::promise<void> released;
    std::thread holder;
};

} // namespace velkora
