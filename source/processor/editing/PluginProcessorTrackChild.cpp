// The queries and the load through which the editor and the hosted-editor controller reach a track's
// child. The engine call runs after the tracks mutex is released, on the runtime copied under it.
#include "processor/frame/PluginProcessor.h"

#include "processor/childeditor/HostedEditorSession.h"

#include <algorithm>

namespace velkora
{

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

bool PluginProcessor::loadTrackPluginWhenFree(std::uint64_t runtimeId, const juce::File& file)
{
    if (runtimeId == 0 || shuttingDown)
        return false;
    const auto tracksNow = snapshotTrackRuntimes();
    const auto runtime = std::find_if(tracksNow.begin(), tracksNow.end(),
                                      [runtimeId](const auto& candidate)
                                      { return candidate != nullptr && candidate->runtimeId == runtimeId; });
    if (runtime == tracksNow.end())
        return false;
    // A later choice for the track replaces an earlier one that still waits.
    std::erase_if(waitingPluginLoads,
                  [&](const WaitingPluginLoad& load) { return load.runtime.lock() == *runtime; });
    waitingPluginLoads.push_back({*runtime, file});
    waitingPluginLoadTimer.start();
    return true;
}

void PluginProcessor::dropWaitingTrackPluginLoad(int index)
{
    if (const auto runtime = getTrackRuntime(index))
        std::erase_if(waitingPluginLoads,
                      [&](const WaitingPluginLoad& load) { return load.runtime.lock() == runtime; });
}

bool PluginProcessor::hasWaitingTrackPluginLoad(int index) const
{
    const auto runtime = getTrackRuntime(index);
    return runtime != nullptr &&
           std::any_of(waitingPluginLoads.begin(), waitingPluginLoads.end(),
                       [&](const WaitingPluginLoad& load) { return load.runtime.lock() == runtime; });
}

void PluginProcessor::serviceWaitingPluginLoads()
{
    // Started after the list is settled: a load reports through callbacks that may come back here.
    std::vector<std::pair<std::shared_ptr<TrackRuntime>, juce::File>> ready;
    const auto tracksNow = snapshotTrackRuntimes();
    std::erase_if(waitingPluginLoads,
                  [&](const WaitingPluginLoad& load)
                  {
                      const auto runtime = load.runtime.lock();
                      if (runtime == nullptr ||
                          std::find(tracksNow.begin(), tracksNow.end(), runtime) == tracksNow.end())
                          return true; // the track is gone
                      if (runtime->engine->isChildOperationBusy())
                          return false;
                      ready.emplace_back(runtime, load.file);
                      return true;
                  });
    if (waitingPluginLoads.empty())
        waitingPluginLoadTimer.stop();
    if (shuttingDown)
        return;
    for (const auto& [runtime, file] : ready)
        runtime->engine->loadPluginFromFile(file);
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
