#pragma once

#include "processor/editing/EditScopeSpinLock.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

namespace velkora
{

// The bookkeeping of the processor's edit scopes and of the history capture they lead to: how many scopes
// are open, whether the state changed since the last capture, and whether a capture waits for the next
// asynchronous update (one-shot changes) or for a calm spell (continuous changes).
//
// Every decision is made under the edit-scope spin lock, together with the processor's shutting-down and
// restoring flags and its waiting host revision request, which the tracker reads but does not own. The
// methods only decide; the caller performs what they ask for (begin or end the revision gesture, commit,
// post an update) after the lock is released, so nothing that blocks or calls out runs under it.
class EditScopeTracker
{
public:
    struct State
    {
        int depth = 0;
        bool editedSinceCapture = false;
        bool captureDueNow = false;
        bool captureDeferred = false;
        bool takeHeld = false; // one of the open scopes is the live take's
        int takeEdits = 0;     // the take's own edits under way
    };

    EditScopeTracker(const std::atomic<bool>& shuttingDown, const std::atomic<bool>& restoringState,
                     const std::atomic<int>& requestedHostRevision) noexcept;

    EditScopeTracker(const EditScopeTracker&) = delete;
    EditScopeTracker& operator=(const EditScopeTracker&) = delete;

    // Opens one level; true when it is the outermost one outside a restore, which begins the revision
    // gesture.
    bool begin() noexcept;

    // The state changed; true when the caller should post an asynchronous update.
    bool mark(bool continuous) noexcept;

    enum class Close
    {
        nothing,
        endGesture, // the outermost scope closed without a change
        commitNow,  // the outermost scope closed with a change, on the message thread
        postUpdate, // the capture (or a waiting host request) is left to the asynchronous update
    };
    Close end(bool continuous, bool onMessageThread) noexcept;

    // The live recorder's take: one scope held open across many editor ticks, which every other edit
    // closes before it opens its own. holdTake marks the scope just begun as the take's; releaseTake and
    // yieldTake give it up and say whether one was held, which the caller then ends. yieldTake gives it
    // up only outside the take's own edits (beginTakeEdit to endTakeEdit).
    void holdTake() noexcept;
    bool releaseTake() noexcept;
    bool yieldTake() noexcept;
    void beginTakeEdit() noexcept;
    void endTakeEdit() noexcept;

    // The processor's own timer expired (the calm spell of a continuous change): true when it should
    // commit now.
    bool takeTimerCapture() noexcept;

    enum class Update
    {
        nothing,
        commitNow,      // stop the timer, commit
        startCalmSpell, // start the 300 ms wait
    };
    // What the asynchronous update should do about a waiting capture.
    Update takeUpdateCapture() noexcept;

    // A capture is committed: true when an edit was waiting and nothing forbids capturing it (the edit
    // mark is consumed).
    bool takeEditForCapture() noexcept;

    // Before a new edit or a history step: true when an edit waits for its capture (marked, deferred, or
    // in its calm spell) and should be committed at once; the waits are cleared.
    bool takeCaptureToFlush(bool captureTimerRunning) noexcept;

    // No scope open, no restore running and no edit waiting: the revision gesture may end.
    bool isSettled() const noexcept;
    // No scope open and no restore running.
    bool isIdle() const noexcept;

    State getState() const noexcept;

    // The change mark itself, for a caller that decides under the lock whether a change counts.
    static void applyMark(State& state, bool continuous) noexcept;

    // Runs f(state) under the lock, for the few callers that decide more than the operations above.
    template <typename F> auto withLock(F&& f)
    {
        const std::lock_guard<EditScopeSpinLock> guard(lock);
        return f(state);
    }

private:
    bool closedForShutdown() const noexcept { return shuttingDown.load(); }
    bool restoring() const noexcept { return restoringState.load(); }

    mutable EditScopeSpinLock lock;
    State state;
    const std::atomic<bool>& shuttingDown;
    const std::atomic<bool>& restoringState;
    const std::atomic<int>& requestedHostRevision;
};

} // namespace velkora
