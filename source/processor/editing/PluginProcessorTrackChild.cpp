// The queries and the load through which the editor and the hosted-editor controller reach a track's
// child. The engine call runs after the tracks mutex is released, on the runtime copied under it.
#include "processor/frame/PluginProcessor.h"

#include "processor/childeditor/HostedEditorSession.h"

#include <algorithm>

namespace velkora
{
namespace
{

// The track a key names in a list of tracks (TrackRuntime::trackKey), or end for none.
PluginProcessor::TrackList::const_iterator findTrackByKey(const PluginProcessor::TrackList& tracks,
                                                          std::uint64_t key)
{
    return std::find_if(tracks.begin(), tracks.end(),
                        [key](const auto& candidate)
                        { return key != 0 && candidate != nullptr && candidate->trackKey.load() == key; });
}

} // namespace

PluginProcessor::HostedEditorStatus PluginProcessor::getHostedEditorStatus(int index,
                                                                           std::uint64_t stamp) const
{
    const auto runtime = getTrackRuntimeIfCurrent(index, stamp);
    if (runtime == nullptr)
        return {};
    auto& engine = *runtime->engine;
    return {true, engine.isChildOperationBusy(), engine.getRuntime().hasLoadedChild(),
            engine.getChildInstallCount()};
}

bool PluginProcessor::isSessionRuntimeCurrent(const HostedEditorSession& session, int index,
                                              std::uint64_t stamp) const
{
    if (session.runtime == nullptr || session.runtime->engine == nullptr)
        return false;
    const std::lock_guard<std::mutex> lock(tracksMutex);
    return stamp == topologyStamp && index >= 0 && static_cast<std::size_t>(index) < tracks.size() &&
           tracks[static_cast<std::size_t>(index)] == session.runtime;
}

std::uint64_t PluginProcessor::getTrackChildToken(int index) const
{
    const auto runtime = getTrackRuntime(index);
    return runtime != nullptr ? runtime->engine->getChildInstallCount() : 0;
}

void PluginProcessor::refreshTrackChild(int index)
{
    if (const auto runtime = getTrackRuntime(index))
        runtime->engine->refreshChildState();
}

bool PluginProcessor::loadTrackPluginFromFile(int index, std::uint64_t stamp, const juce::File& file)
{
    const auto runtime = getTrackRuntimeIfCurrent(index, stamp);
    if (runtime == nullptr)
        return false;
    runtime->engine->loadPluginFromFile(file);
    return true;
}

bool PluginProcessor::loadTrackPluginWhenFree(std::uint64_t trackKey, const juce::File& file)
{
    if (trackKey == 0 || shuttingDown)
        return false;
    // Kept by the track's key, which an undo or redo gives the track it restores, whether it keeps the
    // runtime or builds it anew. A later choice for the track replaces an earlier one that still waits.
    const auto tracksNow = snapshotTrackRuntimes();
    if (findTrackByKey(tracksNow, trackKey) == tracksNow.end())
        return false;
    std::erase_if(waitingPluginLoads, [trackKey](const WaitingPluginLoad& load) { return load.trackKey == trackKey; });
    waitingPluginLoads.push_back({trackKey, file});
    waitingPluginLoadTimer.start();
    return true;
}

void PluginProcessor::dropWaitingTrackPluginLoad(int index)
{
    if (const auto runtime = getTrackRuntime(index))
        std::erase_if(waitingPluginLoads, [key = runtime->trackKey.load()](const WaitingPluginLoad& load)
                      { return load.trackKey == key; });
}

bool PluginProcessor::hasWaitingTrackPluginLoad(int index) const
{
    const auto runtime = getTrackRuntime(index);
    return runtime != nullptr && isPluginLoadWaitingFor(runtime->trackKey.load());
}

bool PluginProcessor::isPluginLoadWaitingFor(std::uint64_t trackKey) const
{
    return std::any_of(waitingPluginLoads.begin(), waitingPluginLoads.end(),
                       [trackKey](const WaitingPluginLoad& load) { return load.trackKey == trackKey; });
}

std::uint64_t PluginProcessor::getTrackKey(int index) const
{
    const auto runtime = getTrackRuntime(index);
    return runtime != nullptr ? runtime->trackKey.load() : 0;
}

void PluginProcessor::tellInstrumentChoiceDropped(int index, const juce::File& file)
{
    // Only an undo or redo that made the track a sample track drops a choice it keeps: the track's sample
    // line says so, as it tells a sample that did not load.
    const auto runtime = getTrackRuntime(index);
    if (runtime == nullptr || !runtime->engine->isSampleTrack())
        return;
    const std::lock_guard<std::mutex> lock(runtime->statusMutex);
    runtime->sampleStatusText = file.getFileName() + " was not loaded: the track is a sample track now.";
}

void PluginProcessor::serviceWaitingPluginLoads()
{
    // Started after the list is settled: a load reports through callbacks that may come back here.
    std::vector<std::pair<std::shared_ptr<TrackRuntime>, juce::File>> ready;
    std::vector<std::pair<int, juce::File>> dropped;
    const auto tracksNow = snapshotTrackRuntimes();
    std::erase_if(waitingPluginLoads,
                  [&](const WaitingPluginLoad& load)
                  {
                      const auto runtime = findTrackByKey(tracksNow, load.trackKey);
                      if (runtime == tracksNow.end())
                          return true; // the track is gone
                      if ((*runtime)->engine->isSampleTrack())
                      {
                          dropped.emplace_back(static_cast<int>(runtime - tracksNow.begin()), load.file);
                          return true;
                      }
                      if ((*runtime)->engine->isChildOperationBusy())
                          return false;
                      ready.emplace_back(*runtime, load.file);
                      return true;
                  });
    if (waitingPluginLoads.empty())
        waitingPluginLoadTimer.stop();
    if (shuttingDown)
        return;
    for (const auto& [index, file] : dropped)
        tellInstrumentChoiceDropped(index, file);
    for (const auto& [runtime, file] : ready)
        runtime->engine->loadPluginFromFile(file);
}

std::vector<PluginProcessor::FileLoadInFlight> PluginProcessor::noteFileLoadsInFlight() const
{
    std::vector<FileLoadInFlight> loads;
    for (const auto& runtime : snapshotTrackRuntimes())
        if (runtime != nullptr && runtime->engine != nullptr)
            if (auto file = runtime->engine->getFileLoadInFlight())
                loads.push_back({runtime, runtime->trackKey.load(), std::move(*file)});
    return loads;
}

void PluginProcessor::continueFileLoadsEndedByRestore(const std::vector<FileLoadInFlight>& loads)
{
    // An undo or redo rebuilds a track whose load runs, which ends the load. The choice is still the
    // user's newest word on that track, newer than any step: it loads again on the track's new runtime,
    // unless a newer choice already waits for it.
    if (loads.empty() || shuttingDown)
        return;
    const auto tracksNow = snapshotTrackRuntimes();
    for (const auto& load : loads)
    {
        const auto now = findTrackByKey(tracksNow, load.trackKey);
        // A track gone takes its choice with it; a runtime kept in place still runs or ended its own load.
        if (now == tracksNow.end() || *now == load.runtime)
            continue;
        if ((*now)->engine->isSampleTrack())
        {
            tellInstrumentChoiceDropped(static_cast<int>(now - tracksNow.begin()), load.file);
            continue;
        }
        if (!isPluginLoadWaitingFor(load.trackKey))
        {
            waitingPluginLoads.push_back({load.trackKey, load.file});
            waitingPluginLoadTimer.start();
        }
    }
}

bool PluginProcessor::canRetryTrackLoad(int index) const
{
    const auto runtime = getTrackRuntime(index);
    return runtime != nullptr && runtime->engine->canRetryInterruptedLoad();
}

bool PluginProcessor::retryTrackLoad(int index, std::uint64_t stamp)
{
    const auto runtime = getTrackRuntimeIfCurrent(index, stamp);
    if (runtime == nullptr)
        return false;
    runtime->engine->retryInterruptedLoad();
    return true;
}

} // namespace velkora
