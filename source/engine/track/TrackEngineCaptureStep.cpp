#include "engine/track/AuthoringValueList.h"
#include "engine/track/TrackEngine.h"

#include <juce_events/juce_events.h>

#include <algorithm>

namespace velkora
{

namespace
{

// Entries of extra replace the value of an index already listed; the others are appended.
void mergeAuthoringValues(std::vector<HostedPluginRuntime::AuthoringParameterValue>& values,
                          const std::vector<ParameterValueChange>& extra)
{
    for (const auto& change : extra)
    {
        const auto found =
            std::find_if(values.begin(), values.end(),
                         [&](const auto& value) { return value.index == change.parameterIndex; });
        if (found != values.end())
            found->value = change.value;
        else
            values.push_back({change.parameterIndex, change.value});
    }
}
} // namespace

std::int32_t TrackEngine::currentCaptureStep() const noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(runtime.getParameterCaptureState()));
}

void TrackEngine::refreshChildState()
{
    {
        const juce::ScopedLock childState(childStateLock);
        absorbCapturedParameterChanges();
    }
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        runtime.pumpAuthoringPreview();
        {
            const juce::ScopedLock childState(childStateLock);
            absorbCapturedParameterChanges();
        }
        syncOpaqueChildState(false);
        syncCaptureStep();
    }
    releaseRetiredRenderNodes();
    updateReportedLatency();
}

void TrackEngine::syncCaptureStep()
{
    if (busy.load() != 0)
        return;
    const auto from = currentCaptureStep();
    const auto to = lockEditStep.load();
    if (from == to)
        return;

    // The authoring instance's state must reach the saved child before it is moved to another step's
    // values, or the move would be saved as the child's own state.
    if (syncedChangeCount.load() != childStateChangeCount.load())
    {
        syncOpaqueChildState(true);
        if (syncedChangeCount.load() != childStateChangeCount.load())
            return;
    }

    // A restore on a host thread may hold the section while it waits for this thread: never spin here,
    // try again at a later message.
    const auto section = SeqlockWriteSection::tryEnter(childStateSeqlock);
    if (!section.entered())
    {
        postGated([](TrackEngine& engine) { engine.syncCaptureStep(); });
        return;
    }

    bool reset = false;
    if (from == -1)
    {
        // Leaving the baselines: the child's current values become them.
        if (runtime.hasLoadedChild() && playingSeen.load() == 0)
            prepareParameterLockCatalog(false, false);
    }
    else if (runtime.hasLoadedChild())
    {
        {
            const juce::ScopedLock childState(childStateLock);
            absorbCapturedParameterChanges();
        }
        juce::MemoryBlock savedState;
        {
            const juce::ScopedLock saved(savedChildLock);
            if (savedChild.hasValue())
                savedState = savedChild->state;
        }
        if (savedState.getSize() > 0)
            reset = runtime.applyAuthoringState(savedState);
    }

    std::vector<HostedPluginRuntime::AuthoringParameterValue> values;
    {
        const juce::ScopedLock childState(childStateLock);
        absorbCapturedParameterChanges();
        if (!runtime.setParameterCaptureStep(to))
            return;
        absorbCapturedParameterChanges();
        if (reset)
        {
            // The saved state holds none of the baselines set since it was synced: all of them go back
            // over it, then the new step's own locks.
            values = toAuthoringValues(parameterLocks.baselineValues());
            mergeAuthoringValues(values, parameterLocks.stepValueChanges(-1, to));
        }
        else
        {
            values = toAuthoringValues(parameterLocks.stepValueChanges(from, to));
        }
    }
    applyAuthoringValues(values);
}

void TrackEngine::reapplyAuthoringLockView()
{
    // Without a loaded child there is no editor that could show the locks.
    if (!runtime.hasLoadedChild())
        return;
    const auto captureStep = currentCaptureStep();
    juce::MemoryBlock savedState;
    {
        const juce::ScopedLock saved(savedChildLock);
        if (savedChild.hasValue())
            savedState = savedChild->state;
    }
    if (savedState.getSize() > 0)
        runtime.applyAuthoringState(savedState);

    std::vector<HostedPluginRuntime::AuthoringParameterValue> baselines;
    std::vector<HostedPluginRuntime::AuthoringParameterValue> stepValues;
    {
        const juce::ScopedLock childState(childStateLock);
        baselines = toAuthoringValues(parameterLocks.baselineValues());
        if (captureStep != -1)
            stepValues = toAuthoringValues(parameterLocks.stepValueChanges(-1, captureStep));
    }
    applyAuthoringValues(baselines);
    applyAuthoringValues(stepValues);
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
