#include "engine/track/ChildStatusTexts.h"
#include "engine/track/TrackEngine.h"
#include "hosting/quarantine/QuarantineMarker.h"
#include "hosting/seams/PluginFormatSeam.h"
#include "hosting/threads/MessageThreadHandoff.h"

#include <algorithm>
#include <utility>

namespace velkora
{

namespace
{
bool takeFlag(std::atomic<std::uint8_t>& flag) noexcept
{
    std::uint8_t expected = 0;
    return flag.compare_exchange_strong(expected, 1);
}
} // namespace

void TrackEngine::restoreChildFromState(SavedTrackState state)
{
    if (!takeFlag(busy))
    {
        setStatusText(childStatusText::busy);
        return;
    }
    // Until the load is handed over the flag goes back on every way out, an exception included.
    bool handedOver = false;
    const juce::ScopeGuard release{[this, &handedOver]
                                   {
                                       if (!handedOver)
                                           busy.store(0);
                                   }};

    lockEditStep.store(-1);
    refreshChildState();
    runtime.cancelPendingLoad();
    childInstallCount.fetch_add(1);
    runtime.unloadChild();
    lockEditStep.store(-1);
    runtime.setParameterCaptureStep(-1);

    const bool hasSavedChild = state.childState.hasValue();
    {
        const SeqlockWriteSection section(childStateSeqlock);
        // Its sample is always installed: a fresh engine's slots are read by nobody yet, and a listed
        // engine is given content this way only while processing is suspended.
        [[maybe_unused]] const bool applied = applyParsedTrackStateLocked(state, hasSavedChild, false, false);
        jassert(applied);
    }

    reportedLatencySamples = runtime.getRenderLatencySamples();
    if (onLatencyChanged)
        onLatencyChanged();

    if (!hasSavedChild)
    {
        setStatusText(childStatusText::noChild);
        return;
    }

    // The quarantine check and the load belong to the message thread. Meanwhile the busy flag and the
    // pending saved child stay, so the state writer writes the saved child back unchanged.
    auto description = state.childState->description;
    auto childState = state.childState->state;
    if (MessageThreadHandoff::mayRunHere())
    {
        handedOver = true;
        continueChildRestore(description, childState);
        return;
    }

    const auto generation = runtime.getLoadGeneration();
    runtime.postLifetimeFencedStage(
        [this, generation, description = std::move(description),
         childState = std::move(childState)](HostedPluginRuntime& host)
        {
            // A newer load, restore or unload superseded this one: it sets its own status.
            if (host.getLoadGeneration() != generation)
            {
                busy.store(0);
                return;
            }
            continueChildRestore(description, childState);
        });
    handedOver = true;
}

void TrackEngine::continueChildRestore(const juce::PluginDescription& description,
                                       const juce::MemoryBlock& state)
{
    bool handedOver = false;
    const juce::ScopeGuard release{[this, &handedOver]
                                   {
                                       if (!handedOver)
                                           busy.store(0);
                                   }};

    const auto& name = description.name;
    const auto& identity = description.fileOrIdentifier;
    if (!isHostablePluginIdentifier(identity))
    {
        // A relative path would load whatever the host's working folder holds under that name: the
        // child fails as a missing bundle does, and the saved child stays for the next save.
        handedOver = true;
        completeChildLoad({false, "The saved plug-in path is not absolute: " + identity, 0}, true);
        return;
    }
    if (hasInterruptedQuarantineMarker(identity))
    {
        // The host died while this child was loaded before: it is loaded again only when the user asks.
        const bool twice = hasInterruptedRetryMarker(identity);
        {
            const juce::ScopedLock savedScope(savedChildLock);
            retryAllowed = !twice;
        }
        syncedChangeCount.store(std::max(syncedChangeCount.load(), childStateChangeCount.load()));
        busy.store(0);
        handedOver = true;
        setStatusText(twice ? "Retrying " + name +
                                  " was interrupted too - click the name to choose an instrument"
                            : "Last load of " + name + " was interrupted - click the name to retry");
        return;
    }

    startChildRestoreLoad(description, state, "restore");
    handedOver = true;
}

void TrackEngine::startChildRestoreLoad(const juce::PluginDescription& description,
                                        const juce::MemoryBlock& state, const juce::String& stage)
{
    std::vector<PendingMarker> markers;
    markers.push_back(
        {writeQuarantineMarker(description.fileOrIdentifier, stage), description.fileOrIdentifier});
    setPendingMarkers(std::move(markers));

    setStatusText(childStatusText::restoring(description.name));

    runtime.loadAsync(
        description, state,
        [this](HostedPluginRuntime::LoadResult result) { completeChildLoad(result, true); }, true);
}

bool TrackEngine::canRetryInterruptedLoad()
{
    const juce::ScopedLock savedScope(savedChildLock);
    return retryAllowed && savedChild.hasValue();
}

void TrackEngine::retryInterruptedLoad()
{
    if (!takeFlag(busy))
        return;
    bool handedOver = false;
    const juce::ScopeGuard release{[this, &handedOver]
                                   {
                                       if (!handedOver)
                                           busy.store(0);
                                   }};

    SavedChildState saved;
    {
        const juce::ScopedLock savedScope(savedChildLock);
        if (retryAllowed && savedChild.hasValue())
            saved.assignFrom(savedChild);
    }
    if (!saved.hasValue())
        return;

    removeQuarantineMarkers(saved->description.fileOrIdentifier);
    startChildRestoreLoad(saved->description, saved->state, "retry");
    handedOver = true;
}

void TrackEngine::unloadChild()
{
    bool changed = runtime.hasLoadedChild();
    {
        const juce::ScopedLock savedScope(savedChildLock);
        changed = changed || savedChild.hasValue();
    }

    if (!takeFlag(busy))
    {
        setStatusText(childStatusText::busy);
        return;
    }
    const juce::ScopeGuard release{[this] { busy.store(0); }};

    lockEditStep.store(-1);
    refreshChildState();
    childInstallCount.fetch_add(1);
    runtime.unloadChild();

    const SeqlockWriteSection section(childStateSeqlock);
    lockEditStep.store(-1);
    runtime.setParameterCaptureStep(-1);
    {
        const juce::ScopedLock locks(childStateLock);
        parameterLocks.clear();
        const auto slot = rebuildRenderBindingSlot();
        if (slot >= 0)
            publishRenderBindingSlot(slot);
    }
    {
        const juce::ScopedLock savedScope(savedChildLock);
        savedChild.reset();
        childStateLineage = {};
        savedChildStateLineage = {};
        childStateRevision = 0;
        savedChildStateRevision = 0;
        childRestorePending = false;
        retryAllowed = false;
    }
    busy.store(0);
    setStatusText(childStatusText::noChild);
    reportedLatencySamples = runtime.getRenderLatencySamples();
    if (onLatencyChanged)
        onLatencyChanged();
    if (changed && onChildStateChanged)
        onChildStateChanged(false, 0);
}

} // namespace velkora
