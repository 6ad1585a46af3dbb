#include "engine/locks/PluginDescriptionMatch.h"
#include "engine/track/ChildStatusTexts.h"
#include "engine/track/TrackEngine.h"
#include "hosting/seams/HostingClock.h"
#include "hosting/threads/MessageThreadHandoff.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace velkora
{

namespace
{
constexpr double busyWaitLimitMs = 500.0;
constexpr auto busyRetryPause = std::chrono::microseconds(500);
constexpr int restoredLockStepBound = 256;

// The operation holding the busy flag can only finish on the message thread: waiting for it there, or
// while holding the message manager's lock, would never end.
bool mayWaitForBusyFlag()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr)
        return true;
    return !messageManager->isThisTheMessageThread() &&
           !messageManager->currentThreadHasLockedMessageManager();
}

void raiseTo(std::atomic<std::uint64_t>& value, std::uint64_t candidate) noexcept
{
    auto current = value.load();
    while (current < candidate && !value.compare_exchange_weak(current, candidate))
    {
    }
}

// The ids, sorted, of the lanes in current that restored lacks. Both hold their lanes in id order as
// written, so the common case, the same lanes with other locks, is told in one pass without a copy.
std::vector<juce::String> lanesMissingFrom(const juce::XmlElement& current, const juce::XmlElement* restored)
{
    if (restored != nullptr)
    {
        bool sameLanes = true;
        auto* other = restored->getChildByName("PARAMETER");
        for (const auto* parameter : current.getChildWithTagNameIterator("PARAMETER"))
        {
            if (other == nullptr || other->getStringAttribute("id") != parameter->getStringAttribute("id"))
            {
                sameLanes = false;
                break;
            }
            other = other->getNextElementWithTagName("PARAMETER");
        }
        if (sameLanes)
            return {};
    }

    std::vector<juce::String> kept;
    if (restored != nullptr)
        for (const auto* parameter : restored->getChildWithTagNameIterator("PARAMETER"))
            kept.push_back(parameter->getStringAttribute("id"));
    std::sort(kept.begin(), kept.end());
    std::vector<juce::String> missing;
    for (const auto* parameter : current.getChildWithTagNameIterator("PARAMETER"))
    {
        const auto id = parameter->getStringAttribute("id");
        if (!std::binary_search(kept.begin(), kept.end(), id))
            missing.push_back(id);
    }
    std::sort(missing.begin(), missing.end());
    return missing;
}
} // namespace

bool TrackEngine::matchesSavedTrackState(const SavedTrackState& state)
{
    if (state.isSampleTrack != isSampleTrack())
        return false;
    if (!state.childState.hasValue())
        return !runtime.hasLoadedChild();
    if (!runtime.hasLoadedChild() || state.childState->state.isEmpty())
        return false;
    const auto loaded = runtime.getChildDescription();
    return loaded.has_value() && isSamePluginDescription(*loaded, state.childState->description);
}

bool TrackEngine::canApplySavedTrackState(const SavedTrackState& state)
{
    if (busy.load() != 0 || lockEditInProgress.load() != 0 || runtime.isEditorSessionMounted())
        return false;
    return matchesSavedTrackState(state);
}

bool TrackEngine::beginStateRestore(const SavedTrackState& state)
{
    // A cancelled file load gives the busy flag back. Off the message thread the wait for a load stage
    // running there is bounded: when it runs out, the track is rebuilt instead.
    if (!runtime.cancelPendingLoad())
        return false;

    const auto takeBusy = [this]
    {
        std::uint8_t expected = 0;
        return busy.compare_exchange_strong(expected, 1);
    };
    if (!takeBusy())
    {
        if (!mayWaitForBusyFlag())
            return false;
        const auto start = HostingClock::millisecondCounterHiRes();
        for (;;)
        {
            std::this_thread::sleep_for(busyRetryPause);
            if (takeBusy())
                break;
            if (HostingClock::millisecondCounterHiRes() - start >= busyWaitLimitMs)
                return false;
        }
    }

    // From here until the restore is begun, every way out (an exception included) gives both back.
    bool begun = false;
    const juce::ScopeGuard releaseUnlessBegun{[this, &begun]
                                              {
                                                  if (begun)
                                                      return;
                                                  if (restoreLock.owns_lock())
                                                      restoreLock.unlock();
                                                  busy.store(0);
                                              }};
    if (!runtime.cancelPendingLoad())
        return false;
    restoreLock.lock();

    if (lockEditInProgress.load() != 0 || runtime.isEditorSessionMounted() || !matchesSavedTrackState(state))
        return false;

    begun = true;
    restoring.store(1);
    {
        // No runtime callback may move the count while it is noted.
        const std::lock_guard<std::recursive_mutex> gate(callbackGate->mutex);
        restoreStartChangeCount.store(childStateChangeCount.load());
    }
    return true;
}

void TrackEngine::endStateRestore()
{
    if (restoring.load() == 0)
        return;
    restoring.store(0);
    restoreStartChangeCount.store(0);
    busy.store(0);
    if (restoreLock.owns_lock())
        restoreLock.unlock();
}

bool TrackEngine::restoreTrackStateInPlace(const SavedTrackState& state)
{
    if (restoring.load() == 0 || !restoreLock.owns_lock())
        return false;

    // The restore ends on every way out, an exception included, so the operation lock is never left held.
    const juce::ScopeGuard ending{[this] { endStateRestore(); }};
    const auto start = restoreStartChangeCount.load();
    const auto synced = syncedChangeCount.load();
    const bool hasSavedChild = state.childState.hasValue();

    const SeqlockWriteSection section(childStateSeqlock);

    const auto captureStep = currentCaptureStep();
    lockEditStep.store(-1);
    refreshChildState();
    lockEditStep.store(-1);

    // The child's state needs applying again unless the engine holds exactly the state saved, with no
    // change of the child still waiting to be synced.
    bool reapply = false;
    if (hasSavedChild)
    {
        const juce::ScopedLock savedScope(savedChildLock);
        const bool sameState =
            start == synced && savedChild.hasValue() &&
            isSamePluginDescription(savedChild->description, state.childState->description) &&
            childStateLineage.isNotEmpty() && childStateRevision != 0 &&
            state.childStateLineage == childStateLineage && state.childStateRevision == childStateRevision;
        reapply = !sameState;
    }
    const bool keepSavedChild = hasSavedChild && !reapply;

    bool locksChanged = true;
    // Parameters whose baseline the restored locks drop. With the child's state kept, nothing else brings
    // them back: the render binding writes only parameters with a lane, and the authoring instance would
    // keep (and a later sync save) the value that was undone.
    std::vector<juce::String> droppedBaselines;
    {
        const juce::ScopedLock locks(childStateLock);
        const auto current = parameterLocks.createXml();
        locksChanged = current == nullptr || state.parameterLocks == nullptr ||
                       !current->isEquivalentTo(state.parameterLocks.get(), true);
        if (locksChanged && keepSavedChild && current != nullptr)
            droppedBaselines = lanesMissingFrom(*current, state.parameterLocks.get());
    }

    // Off the message thread everything that touches the child runs under the message manager's lock,
    // taken once and waited for only within the bound: a message thread that cannot give it now (held,
    // or waiting for this thread) makes the restore give up unchanged, and the reader rebuilds the track.
    std::optional<MessageThreadHandoff::BoundedLock> messageLock;
    if (hasSavedChild)
    {
        messageLock.emplace();
        if (!messageLock->isHeld())
            return false;
    }

    const bool keepLocks = hasSavedChild && !reapply && !locksChanged;
    if (reapply)
    {
        const HostedPluginRuntime::PluginSnapshot snapshot{
            state.childState->description, state.childState->state, state.childState->renderIdentity};
        if (!runtime.restoreSnapshot(snapshot))
            return false;
        childMissedBlock.store(1);
    }

    if (!runtime.setParameterCaptureStep(-1))
        return false; // a capture is still pending
    // A value the child's window set is played from its capture until a step change clears it; the
    // restored baselines must be what the render child hears now, the transport standing or not.
    runtime.dropDrainedRenderCaptures();

    // A sample the audio thread keeps from being installed fails the restore; the reader then rebuilds
    // the track on an engine whose slots nobody reads.
    if (!applyParsedTrackStateLocked(state, reapply, keepLocks, keepSavedChild))
        return false;
    // The play state's restart forgot the missed block: the notes the child sounded before its new state
    // are still to be silenced.
    if (reapply)
        childMissedBlock.store(1);

    if (!droppedBaselines.empty() && !restoreSavedChildValues(state.childState, droppedBaselines))
        return false;

    if (hasSavedChild && !keepLocks &&
        !prepareParameterLockCatalog(true, reapply && !state.childState->state.isEmpty()))
        return false;

    if (reapply)
    {
        const auto snapshot = runtime.capturePluginSnapshot();
        const juce::ScopedLock savedScope(savedChildLock);
        if (snapshot.has_value())
        {
            savedChild.assign(*snapshot);
            savedChildStateLineage = childStateLineage;
            savedChildStateRevision = childStateRevision;
        }
        childRestorePending = false;
    }

    if (hasSavedChild)
    {
        if (captureStep != -1)
        {
            lockEditStep.store(captureStep);
            if (!runtime.setParameterCaptureStep(captureStep))
                return false;
            if (!keepLocks)
            {
                reapplyAuthoringLockView();
                // Off the message thread JUCE's host defers a VST 3 child's restart, and with it the child's
                // report of the state put on it, to the message thread after the runtime's call. The restore
                // window takes that report for the echo it is. On the message thread the report comes inside
                // the call; a restore that reapplied the child opened a window already.
                if (!reapply && !juce::MessageManager::existsAndIsCurrentThread())
                    runtime.captureRestoreBaseline();
            }
        }
        setStatusText(childStatusText::loaded(runtime.getChildName()));
    }
    else
    {
        setStatusText(childStatusText::noChild);
    }
    reportedLatencySamples = runtime.getRenderLatencySamples();
    raiseTo(syncedChangeCount, start);
    if (start >= childStateChangeCount.load())
        settledChangeFlag = 0;
    if (reapply)
    {
        renderStateEpoch.fetch_add(1);
        runtime.completeRenderPreparation(runtime.getRenderPreparationToken());
    }
    raiseTo(restoredChangeCount, start);
    return true;
}

bool TrackEngine::restoreSavedChildValues(const SavedChildState& restored,
                                          const std::vector<juce::String>& parameterIds)
{
    const auto named = [&parameterIds](const HostedPluginRuntime::AuthoringParameter& parameter)
    {
        return parameter.mapped &&
               std::binary_search(parameterIds.begin(), parameterIds.end(), parameter.parameterId);
    };
    const auto parameters = runtime.getAuthoringParameters();
    if (std::none_of(parameters.begin(), parameters.end(), named))
        return true; // lanes of parameters this child lacks

    // The child itself reads the values from the restored project's state; the catalog that follows takes
    // them as the known values and puts the baselines back over them.
    if (!restored.hasValue() || restored->state.isEmpty() || !runtime.applyAuthoringState(restored->state))
        return false;
    {
        // The state kept under the same lineage and revision may hold baselines a restore wrote into it,
        // the dropped one among them: from now on the project's own state is the one saved.
        const juce::ScopedLock saved(savedChildLock);
        if (savedChild.hasValue())
            savedChild->state = restored->state;
    }
    // What the child reports of the state it was given, later and from its own thread too, echoes it and
    // is no edit of the user's; so is its late report of the baselines and the focused step's locks set
    // over it next, which would otherwise be captured at that step.
    runtime.captureRestoreBaseline();

    std::vector<HostedPluginRuntime::AuthoringParameterValue> values;
    for (const auto& parameter : runtime.getAuthoringParameters())
        if (named(parameter))
            values.push_back({parameter.index, parameter.value});
    // Set again as the runtime's own change: an open editor hears of it, and the render child, which no
    // binding writes these parameters for any more, takes them too.
    ++renderStateEpoch;
    const bool applied = runtime.applyAuthoringParameterValues(values, true);
    ++renderStateEpoch;
    return applied;
}

bool TrackEngine::applyParsedTrackStateLocked(const SavedTrackState& state, bool restorePending,
                                              bool keepLocks, bool keepSavedChild)
{
    const juce::ScopedLock settings(settingsLock);

    if (state.isSampleTrack)
    {
        const auto kindBefore = trackKind.exchange(sampleTrack, std::memory_order_relaxed);
        if (!setSampleAsset(state.sampleAsset, state.sampleName, state.sampleSourcePath))
        {
            trackKind.store(kindBefore, std::memory_order_relaxed);
            return false;
        }
        playbackMode.store(static_cast<std::uint8_t>(state.playbackMode));
        notePlaybackMode.store(static_cast<std::uint8_t>(state.notePlaybackMode));
        stepSpeed.store(static_cast<std::uint8_t>(state.stepSpeed));
        patternLength.store(state.patternLength);
        randomSeed.store(state.randomSeed);

        {
            const juce::ScopedLock modelScope(modelLock);
            enabledSteps = state.enabledSteps;
            model = state.stepModel;
            publishStepModel();
        }
        // The recorder's timing and step histories belong to the pattern before: a take after the
        // restore must not place its notes by them. The order keeps running; the new settings reach it
        // at the next step boundary.
        renderResetCount.fetch_add(1);
        return true;
    }

    trackKind.store(instrumentTrack, std::memory_order_relaxed);

    if (!keepLocks)
    {
        const juce::ScopedLock locks(childStateLock);
        if (!parameterLocks.restoreFromXml(state.parameterLocks.get(), restoredLockStepBound))
            parameterLocks.clear(); // the reader validated the element; a missing one means no locks
        parameterLocks.clearKnownParameters();
        const auto slot = rebuildRenderBindingSlot();
        if (slot >= 0)
            publishRenderBindingSlot(slot);
    }

    {
        const juce::ScopedLock modelScope(modelLock);
        enabledSteps = state.enabledSteps;
    }

    playbackMode.store(static_cast<std::uint8_t>(state.playbackMode));
    notePlaybackMode.store(static_cast<std::uint8_t>(state.notePlaybackMode));
    stepSpeed.store(static_cast<std::uint8_t>(state.stepSpeed));
    randomSeed.store(state.randomSeed);
    patternLength.store(static_cast<std::uint16_t>(std::clamp<int>(state.patternLength, 1, stepsPerPattern)));

    // The play state starts again from the new settings; the processor holds rendering off meanwhile.
    resetRenderState();

    {
        const juce::ScopedLock modelScope(modelLock);
        model = state.stepModel;
        publishStepModel();
    }

    const juce::ScopedLock savedScope(savedChildLock);
    if (!keepSavedChild)
    {
        savedChild = state.childState;
        childStateLineage = state.childStateLineage;
        childStateRevision = state.childStateRevision;
        savedChildStateLineage = state.childStateLineage;
        savedChildStateRevision = state.childStateRevision;
    }
    childRestorePending = restorePending;
    retryAllowed = false;
    return true;
}

} // namespace velkora
