#include "hosting/runtime/HostedPluginRuntime.h"

#include <utility>

namespace velkora
{

// Each report copies the callback when it is made, so a deferred report still reaches the receiver that
// was set at that moment, and a receiver set later does not get reports made before it existed.

void HostedPluginRuntime::emitAuthoringChange()
{
    auto callback = onAuthoringChange;
    if (!callback)
        return;
    notificationDeferral.enqueueOrCall([callback = std::move(callback)] { callback(); });
}

void HostedPluginRuntime::emitPersistentStateChanged(bool gestureFree, int tag, bool needsStateCopy)
{
    if (needsStateCopy)
        persistentChangeSerial.fetch_add(1, std::memory_order_relaxed);

    auto callback = onPersistentStateChanged;
    if (!callback)
        return;
    notificationDeferral.enqueueOrCall([callback = std::move(callback), gestureFree, tag, needsStateCopy]
                                       { callback(gestureFree, tag, needsStateCopy); });
}

void HostedPluginRuntime::emitPointerGestureConfirmed(int tag)
{
    auto callback = onPointerGestureConfirmed;
    if (!callback)
    {
        emitPersistentStateChanged(true, tag, true);
        return;
    }
    persistentChangeSerial.fetch_add(1, std::memory_order_relaxed);
    notificationDeferral.enqueueOrCall([callback = std::move(callback), tag] { callback(tag); });
}

void HostedPluginRuntime::emitStateChangeGesture(bool starting, bool reported)
{
    auto callback = onStateChangeGesture;
    if (!callback)
        return;
    notificationDeferral.enqueueOrCall([callback = std::move(callback), starting, reported]
                                       { callback(starting, reported); });
}

void HostedPluginRuntime::emitAbandonedGestureEnds(int count)
{
    for (int i = 0; i < count; ++i)
        emitStateChangeGesture(false, false);
}

void HostedPluginRuntime::markAuthoringChanged() noexcept
{
    ++authoringChangeCount;
    authoringChangePending = true;
}

bool HostedPluginRuntime::isAuthoringSettled() const noexcept
{
    return renderedChangeCount.load() == authoringChangeCount.load();
}

bool HostedPluginRuntime::isAuthoringIdle() const noexcept
{
    // Bits 32 to 47 of the capture word count the child's open parameter gestures. Detached listeners
    // would miss the child's edits, and a state report waits for the drain's resync.
    const bool gestureOpen = ((captureStateWord.load() >> 32) & 0xffffu) != 0;
    return !gestureOpen && !listenersDetached.load() && !isEditorSessionMounted() && isAuthoringSettled() &&
           !authoringStateChanged.load();
}

} // namespace velkora
