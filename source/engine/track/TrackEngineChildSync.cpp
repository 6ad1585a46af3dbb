#include "engine/locks/PluginDescriptionMatch.h"
#include "engine/track/TrackEngine.h"
#include "hosting/seams/HostingClock.h"
#include "hosting/threads/ExceptionBarrier.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <mutex>

namespace velkora
{

namespace
{
// The quiet time after the child's last state change before its state is copied, and the wait before a
// sync that could not run now is tried again.
constexpr std::uint32_t syncDebounceMs = 200;
constexpr std::uint32_t syncRetryMs = 25;

// Milliseconds from now until deadline on the wrapping 32-bit counter; 0 or less once it has passed.
std::int32_t millisecondsUntil(std::uint32_t deadline) noexcept
{
    return static_cast<std::int32_t>(deadline - HostingClock::millisecondCounter());
}

bool isOffMessageThread()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && !messageManager->isThisTheMessageThread();
}
} // namespace

//==============================================================================
// The runtime's callbacks. onPersistentStateChanged and onStateChangeGesture may come on whatever thread
// the child reported on, so they touch nothing but atomics and the timer post.

void TrackEngine::handlePersistentStateChanged(bool settled, int, bool persistent)
{
    if (!persistent)
    {
        // A mapped parameter: its value travels through the capture path, not through the state.
        if (onChildStateChanged)
            onChildStateChanged(settled, 0);
        return;
    }
    noteChildStateChange(settled, true);
}

void TrackEngine::handlePointerGestureConfirmed(int)
{
    noteChildStateChange(true, false);
}

void TrackEngine::noteChildStateChange(bool settled, bool reportedByChild)
{
    // A load or restore records the state itself.
    if (busy.load() != 0)
        return;
    if (settled)
        settledChangeFlag.store(1);
    // Before the change count: a sync that reads that count first sees every report it covers here.
    if (reportedByChild)
        childReportCount.fetch_add(1);
    changeInstallCount.store(childInstallCount.load());
    childStateChangeCount.fetch_add(1);
    syncDeadline.store(HostingClock::millisecondCounter() + syncDebounceMs);
    schedulePendingOpaqueStateSync(syncDebounceMs);
}

void TrackEngine::handleAuthoringChange()
{
    {
        const juce::ScopedLock childState(childStateLock);
        absorbCapturedParameterChanges();
    }
    syncOpaqueChildState(false);
}

void TrackEngine::handleStateChangeGesture(bool starting, bool reported)
{
    if (onChildStateChangeGesture)
        onChildStateChangeGesture(starting, reported);
}

void TrackEngine::handleEditorSessionSettled()
{
    // A restore on a host thread may hold the section while it waits for this thread: never spin here.
    const auto section = SeqlockWriteSection::tryEnter(childStateSeqlock);
    if (!section.entered())
    {
        postGated([](TrackEngine& engine) { engine.handleEditorSessionSettled(); });
        return;
    }
    reapplyAuthoringLockView();
}

void TrackEngine::handleRenderPreparation(HostedPluginRuntime::RenderPreparationToken token,
                                          HostedPluginRuntime::PluginSnapshot snapshot)
{
    if (!(runtime.getRenderPreparationToken() == token) || token.renderIdentity != snapshot.renderIdentity)
        return;
    if (!prepareParameterLockCatalog(true, false))
    {
        // The new render child plays all the same, without locks it could not bind.
        runtime.completeRenderPreparation(token);
        return;
    }
    if (!(runtime.getRenderPreparationToken() == token))
        return;
    if (snapshot.state.getSize() > 0)
    {
        const juce::ScopedLock saved(savedChildLock);
        savedChild.assign(snapshot);
        savedChildStateLineage = childStateLineage;
        savedChildStateRevision = childStateRevision;
    }
    ++renderStateEpoch;
    runtime.completeRenderPreparation(token);
}

void TrackEngine::postGated(std::function<void(TrackEngine&)> work)
{
    juce::MessageManager::callAsync(
        [gate = callbackGate, work = std::move(work)]
        {
            const std::lock_guard<std::recursive_mutex> fence(gate->mutex);
            if (auto* engine = gate->owner)
                runBehindExceptionBarrier([&] { work(*engine); });
        });
}

//==============================================================================
void TrackEngine::schedulePendingOpaqueStateSync(std::uint32_t delayMs)
{
    if (syncScheduled.exchange(1) != 0)
        return;
    const int delay = delayMs < 2 ? 1 : static_cast<int>(delayMs);
    delayedCalls.callAfter(delay,
                           [gate = callbackGate]
                           {
                               const std::lock_guard<std::recursive_mutex> fence(gate->mutex);
                               auto* engine = gate->owner;
                               if (engine == nullptr)
                                   return;
                               engine->syncScheduled.store(0);
                               // Without an open editor nothing else renders the authoring instance's pending
                               // change or drains what the runtime captured, and the sync waits for both.
                               engine->runtime.pumpAuthoringPreview();
                               {
                                   const juce::ScopedLock childState(engine->childStateLock);
                                   engine->absorbCapturedParameterChanges();
                               }
                               engine->syncOpaqueChildState(false);
                               if (engine->syncedChangeCount.load() == engine->childStateChangeCount.load())
                                   return;
                               const auto left = millisecondsUntil(engine->syncDeadline.load());
                               if (left <= 0)
                                   engine->schedulePendingOpaqueStateSync(syncRetryMs);
                               else
                                   engine->schedulePendingOpaqueStateSync(
                                       left <= 1 ? 1u : static_cast<std::uint32_t>(left));
                           });
}

void TrackEngine::syncOpaqueChildState(bool force)
{
    const auto count = childStateChangeCount.load();
    const auto reports = childReportCount.load();
    if (count == syncedChangeCount.load() || isOffMessageThread())
        return;

    if (!force)
    {
        const auto left = millisecondsUntil(syncDeadline.load());
        if (left > 0)
        {
            schedulePendingOpaqueStateSync(static_cast<std::uint32_t>(left));
            return;
        }
    }

    std::unique_lock<std::mutex> operation(pluginOperationMutex, std::try_to_lock);
    const auto retryLater = [this] { schedulePendingOpaqueStateSync(syncRetryMs); };
    if (!operation.owns_lock() || busy.load() != 0 || lockEditInProgress.load() != 0 ||
        !runtime.hasLoadedChild() || !runtime.isAuthoringIdle())
    {
        retryLater();
        return;
    }

    const auto installCount = childInstallCount.load();
    const auto changeInstall = changeInstallCount.load();
    if (changeInstall != installCount)
    {
        // The changes belonged to a child that is gone.
        syncedChangeCount.store(count);
        return;
    }

    const auto word = childStateSeqlock.load();
    const auto renderIdentity = runtime.getRenderIdentity();
    const auto captureState = runtime.getParameterCaptureState();
    if ((word & 1u) != 0)
    {
        retryLater();
        return;
    }

    juce::String lineage;
    std::uint64_t revision = 0;
    {
        const juce::ScopedLock saved(savedChildLock);
        if (childRestorePending || childStateLineage.isEmpty() || childStateRevision == 0)
        {
            retryLater();
            return;
        }
        lineage = childStateLineage;
        revision = childStateRevision;
    }

    // Confirmations first: one that lands between the two reads leaves its mark unexplained.
    const auto confirmations = runtime.getPointerGestureConfirmationCount();
    const auto authoringChanges = runtime.getAuthoringChangeCount();
    auto snapshot = runtime.capturePluginSnapshot();
    if (!snapshot.has_value())
    {
        retryLater();
        return;
    }
    const auto description = runtime.getChildDescription();
    const bool unchanged =
        count == childStateChangeCount.load() && installCount == childInstallCount.load() &&
        changeInstall == changeInstallCount.load() && word == childStateSeqlock.load() &&
        renderIdentity == runtime.getRenderIdentity() && captureState == runtime.getParameterCaptureState();
    {
        const juce::ScopedLock saved(savedChildLock);
        if (!unchanged || busy.load() != 0 || childRestorePending || lineage != childStateLineage ||
            revision != childStateRevision || !description.has_value() ||
            !isSamePluginDescription(*description, snapshot->description))
        {
            retryLater();
            return;
        }
    }

    const auto captureStep = static_cast<std::int32_t>(static_cast<std::uint32_t>(captureState));
    if (reports == childReportsAtSync &&
        childViewReference.holdsAt(authoringChanges, confirmations, captureStep) &&
        snapshot->state == childViewReference.state)
    {
        // Only presses the child reported nothing for, and the child is as the project holds it: no edit,
        // so the saved child, its revision and the history stay as they are.
        childViewReference.authoringChanges = authoringChanges;
        childViewReference.confirmations = confirmations;
        syncedChangeCount.store(count);
        settledChangeFlag.store(0);
        return;
    }

    ++renderStateEpoch;
    const bool applied = runtime.applySnapshotToRender(*snapshot);
    ++renderStateEpoch;
    if (!applied)
    {
        retryLater();
        return;
    }

    runtime.completeRenderPreparation(runtime.getRenderPreparationToken());
    {
        const juce::ScopedLock saved(savedChildLock);
        advanceChildRevision(childStateLineage, childStateRevision);
        savedChild.assign(*snapshot);
        savedChildStateLineage = childStateLineage;
        savedChildStateRevision = childStateRevision;
    }
    childReportsAtSync = reports;
    // The saved child is now the snapshot: with the baselines and locks over it, the view shown.
    childViewReference = {std::move(snapshot->state), authoringChanges, confirmations, captureStep,
                          captureStep == lockEditStep.load() &&
                              runtime.getAuthoringStateResetCount() == baselinedStateResetCount.load()};
    syncedChangeCount.store(count);
    operation.unlock();
    const bool settled = settledChangeFlag.exchange(0) != 0;
    if (onChildStateChanged)
        onChildStateChanged(settled, count);
}

void TrackEngine::absorbCapturedParameterChanges()
{
    if (captureAbsorbSuspended.load() != 0)
        return;
    bool changed = false;
    for (const auto& change : runtime.drainCapturedParameterChanges())
        changed =
            parameterLocks.setLock(change.parameterId, change.index, change.tag, change.value) || changed;
    if (changed)
        refreshRenderBinding();
    else
        reclaimRenderBindingSlots();
}

bool TrackEngine::applyAuthoringValues(
    const std::vector<HostedPluginRuntime::AuthoringParameterValue>& values)
{
    if (values.empty())
        return true;
    // The render child plays the locks through its binding; only the instance the user sees moves.
    ++renderStateEpoch;
    const bool applied = runtime.applyAuthoringParameterValues(values, false);
    ++renderStateEpoch;
    return applied;
}

bool TrackEngine::refreshKnownParameterValues()
{
    if (busy.load() != 0)
        return false;
    const auto word = childStateSeqlock.load();
    // A render preparation that put the child's saved state back on the authoring instance, and has not
    // been answered with the baselines yet, leaves values there that are not the project's.
    const auto resets = runtime.getAuthoringStateResetCount();
    const bool session = runtime.isEditorSessionMounted();
    const bool playing = playingSeen.load() != 0;
    const auto captureStep = currentCaptureStep();
    if ((word & 1u) != 0 || resets != baselinedStateResetCount.load() || session || playing ||
        captureStep != -1)
        return false;

    const auto renderIdentity = runtime.getRenderIdentity();
    std::vector<ParameterCatalogEntry> catalog;
    for (const auto& parameter : runtime.getAuthoringParameters())
        if (parameter.mapped)
            catalog.push_back({parameter.parameterId, parameter.index, parameter.value});

    const juce::ScopedLock childState(childStateLock);
    if (word != childStateSeqlock.load() || resets != runtime.getAuthoringStateResetCount() ||
        busy.load() != 0 || session != runtime.isEditorSessionMounted() ||
        playing != (playingSeen.load() != 0) || captureStep != currentCaptureStep() ||
        renderIdentity != runtime.getRenderIdentity())
        return false;
    if (!parameterLocks.replaceKnownParameters(catalog, false, false))
        return false;
    const int slot = rebuildRenderBindingSlot();
    if (slot < 0)
        return false;
    publishRenderBindingSlot(slot);
    reclaimRenderBindingSlots();
    return true;
}

void TrackEngine::refreshChildViewReference()
{
    // Every track, every tick: one without a child window has nothing a press could be judged for.
    if (isOffMessageThread() || !runtime.isChildWindowOpen())
        return;
    const auto confirmations = runtime.getPointerGestureConfirmationCount();
    const auto authoringChanges = runtime.getAuthoringChangeCount();
    const auto captureStep = currentCaptureStep();
    if (childViewReference.holdsAt(authoringChanges, confirmations, captureStep))
        return;

    // The authoring instance shows the project's view once every path that moves it has run its course:
    // no operation, edit, pending sync, focus move or reset unanswered, and every change rendered.
    std::unique_lock<std::mutex> operation(pluginOperationMutex, std::try_to_lock);
    const auto count = childStateChangeCount.load();
    const auto word = childStateSeqlock.load();
    const auto resets = runtime.getAuthoringStateResetCount();
    if (!operation.owns_lock() || (word & 1u) != 0 || busy.load() != 0 || lockEditInProgress.load() != 0 ||
        count != syncedChangeCount.load() || syncScheduled.load() != 0 ||
        captureStep != lockEditStep.load() || resets != baselinedStateResetCount.load() ||
        !runtime.hasLoadedChild() || !runtime.isAuthoringIdle() || !runtime.isChildWindowAtRest())
        return;

    auto snapshot = runtime.capturePluginSnapshot();
    if (!snapshot.has_value() || confirmations != runtime.getPointerGestureConfirmationCount() ||
        authoringChanges != runtime.getAuthoringChangeCount() || count != childStateChangeCount.load() ||
        word != childStateSeqlock.load() || resets != runtime.getAuthoringStateResetCount() ||
        !runtime.isChildWindowAtRest())
        return;
    childViewReference = {std::move(snapshot->state), authoringChanges, confirmations, captureStep, true};
}

//==============================================================================
void TrackEngine::refreshReportedLatency()
{
    if (runtime.refreshRenderLatency())
        updateReportedLatency();
}

void TrackEngine::reportLatencyNow()
{
    reportedLatencySamples.store(runtime.getRenderLatencySamples());
    if (onLatencyChanged)
        onLatencyChanged();
}

} // namespace velkora
