// The queries and the load through which the editor and the hosted-editor controller reach a track's
// child. The engine call runs after the tracks mutex is released, on the runtime copied under it.
#include "processor/frame/PluginProcessor.h"

#include "processor/childeditor/HostedEditorSession.h"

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
