/*
 * Decides under one spin lock when an edit scope or a change leads to a history capture. begin()
 * and end() count the open levels, mark() notes that something changed, and the outermost end()
 * chooses between closing the gesture, committing at once and posting an update. That update, the
 * timer and a flush then claim the waiting capture, and takeEditForCapture consumes the edit mark
 * itself. Once shutdown has begun, all of these decline.
 */
#include "processor/editing/EditScopeTracker.h"

namespace velkora
{

EditScopeTracker::EditScopeTracker(const std::atomic<bool>& shuttingDownFlag,
                                   const std::atomic<bool>& restoringFlag,
                                   const std::atomic<int>& requestedRevision) noexcept
    : shuttingDown(shuttingDownFlag), restoringState(restoringFlag), requestedHostRevision(requestedRevision)
{
}

bool EditScopeTracker::begin() noexcept
{
    const std::lock_guard<EditScopeSpinLock> guard(lock);
    if (closedForShutdown())
        return false;
    // The increment comes first in the test, so a scope opened during a restore is counted too and
    // its end() finds a level to close.
    return state.depth++ == 0 && !restoring();
}

bool EditScopeTracker::mark(bool continuous) noexcept
{
    const std::lock_guard<EditScopeSpinLock> guard(lock);
    if (closedForShutdown())
        return false;
    applyMark(state, continuous);
    return !restoring();
}

void EditScopeTracker::applyMark(State& target, bool continuous) noexcept
{
    // Inside an open scope a one-shot change needs no wait flag, because the outermost end() finds
    // this mark and chooses the capture.
    target.editedSinceCapture = true;
    if (continuous)
        target.captureDeferred = true;
    else if (target.depth == 0)
        target.captureDueNow = true; // a change outside any scope
}

EditScopeTracker::Close EditScopeTracker::end(bool continuous, bool onMessageThread) noexcept
{
    const std::lock_guard<EditScopeSpinLock> guard(lock);
    if (closedForShutdown())
        return Close::nothing;
    if (state.depth <= 0)
    {
        // An unmatched end keeps the depth at zero; a negative depth would hide the next outermost
        // begin().
        state.depth = 0;
        return Close::nothing;
    }
    if (--state.depth > 0)
        return Close::nothing;

    // A waiting host request goes first: the update applies it before any capture.
    if (requestedHostRevision.load() == -1)
    {
        // A continuous scope waits for the calm spell whether or not a change was marked.
        if (continuous)
            state.captureDeferred = true;
        else if (!state.editedSinceCapture)
            return Close::endGesture;
        else if (onMessageThread && !restoring())
        {
            // The caller commits now, so both waits go; editedSinceCapture stays set, because
            // takeEditForCapture has yet to consume it.
            state.captureDueNow = false;
            state.captureDeferred = false;
            return Close::commitNow;
        }
        else
            state.captureDueNow = true;
    }
    return restoring() ? Close::nothing : Close::postUpdate;
}

void EditScopeTracker::holdTake() noexcept
{
    const std::lock_guard<EditScopeSpinLock> guard(lock);
    state.takeHeld = true;
}

bool EditScopeTracker::releaseTake() noexcept
{
    const std::lock_guard<EditScopeSpinLock> guard(lock);
    return std::exchange(state.takeHeld, false);
}

bool EditScopeTracker::yieldTake() noexcept
{
    const std::lock_guard<EditScopeSpinLock> guard(lock);
    // The edit count is tested first, so a take in the middle of its own edit keeps takeHeld.
    return state.takeEdits == 0 && std::exchange(state.takeHeld, false);
}

void EditScopeTracker::beginTakeEdit() noexcept
{
    const std::lock_guard<EditScopeSpinLock> guard(lock);
    ++state.takeEdits;
}

void EditScopeTracker::endTakeEdit() noexcept
{
    const std::lock_guard<EditScopeSpinLock> guard(lock);
    if (state.takeEdits > 0)
        --state.takeEdits;
}

bool EditScopeTracker::takeTimerCapture() noexcept
{
    const std::lock_guard<EditScopeSpinLock> guard(lock);
    if (closedForShutdown() || restoring() || state.depth > 0)
        return false;
    state.captureDeferred = false;
    return true;
}

EditScopeTracker::Update EditScopeTracker::takeUpdateCapture() noexcept
{
    const std::lock_guard<EditScopeSpinLock> guard(lock);
    if (closedForShutdown() || restoring() || state.depth > 0)
        return Update::nothing;
    if (std::exchange(state.captureDueNow, false))
    {
        state.captureDeferred = false;
        return Update::commitNow;
    }
    if (std::exchange(state.captureDeferred, false))
        return Update::startCalmSpell;
    // Catches an edit that left no wait behind, such as a one-shot change whose scope closed while
    // a host request was pending.
    return state.editedSinceCapture ? Update::commitNow : Update::nothing;
}

bool EditScopeTracker::takeEditForCapture() noexcept
{
    const std::lock_guard<EditScopeSpinLock> guard(lock);
    // A refusal leaves the mark set, so the edit can still be captured later.
    if (closedForShutdown() || restoring() || state.depth > 0)
        return false;
    return std::exchange(state.editedSinceCapture, false);
}

bool EditScopeTracker::takeCaptureToFlush(bool captureTimerRunning) noexcept
{
    const std::lock_guard<EditScopeSpinLock> guard(lock);
    // Whether a revision gesture is open does not matter: a child's own change arrives outside any scope,
    // so none is, and its capture must still come first. The commit opens the gesture itself.
    if (closedForShutdown() || restoring() || state.depth > 0)
        return false;
    // takeUpdateCapture clears captureDeferred when it starts the calm spell, so from then on the
    // running timer also tells of the wait.
    if (!state.editedSinceCapture && !state.captureDeferred && !captureTimerRunning)
        return false;
    state.captureDueNow = false;
    state.captureDeferred = false;
    return true;
}

bool EditScopeTracker::isSettled() const noexcept
{
    const std::lock_guard<EditScopeSpinLock> guard(lock);
    return !state.editedSinceCapture && state.depth == 0 && !restoring();
}

bool EditScopeTracker::isIdle() const noexcept
{
    const std::lock_guard<EditScopeSpinLock> guard(lock);
    return state.depth == 0 && !restoring();
}

EditScopeTracker::State EditScopeTracker::getState() const noexcept
{
    const std::lock_guard<EditScopeSpinLock> guard(lock);
    return state;
}

} // namespace velkora
