#include "engine/track/TrackEngine.h"

namespace velkora
{

std::int32_t TrackEngine::currentCaptureStep() const noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(runtime.getParameterCaptureState()));
}

void TrackEngine::refreshChildState()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
        syncCaptureStep();
    releaseRetiredRenderNodes();
    updateReportedLatency();
}

void TrackEngine::syncCaptureStep()
{
    if (busy.load() != 0)
        return;
    const auto wanted = lockEditStep.load();
    if (currentCaptureStep() == wanted)
        return;
    // Under childStateLock, so a capture never lands in the store for a step that is no longer edited.
    const juce::ScopedLock childState(childStateLock);
    runtime.setParameterCaptureStep(wanted);
}

void TrackEngine::reapplyAuthoringLockView()
{
    // Without a loaded child there is no editor that could show the locks.
    if (!runtime.hasLoadedChild())
        return;
}

void TrackEngine::updateReportedLatency()
{
    const auto latency = runtime.getRenderLatencySamples();
    if (reportedLatencySamples.exchange(latency) == latency)
        return;
    if (onLatencyChanged)
        onLatencyChanged();
}

} // namespace velkora
