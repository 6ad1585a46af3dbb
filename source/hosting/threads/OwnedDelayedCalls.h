#pragma once

#include <functional>
#include <memory>

namespace velkora
{

// The delayed calls of one owner, run on the message thread and gone with their owner.
//
// The framework's own delayed call is a timer that deletes itself once it fired. In a plug-in whose last
// instance goes before it fires, the framework shuts down and its timer thread with it: the call is never
// run nor freed, and neither is whatever its work holds. These calls belong to their owner instead:
// cancelling them, or destroying this object, drops every pending work at once, and the one timer behind
// them is stopped and freed on the message thread.
//
// A work that touches its owner still fences itself against the owner's end (a lifetime token), since
// one may be running on the message thread while the owner goes on another.
class OwnedDelayedCalls
{
public:
    OwnedDelayedCalls();
    ~OwnedDelayedCalls();
    OwnedDelayedCalls(const OwnedDelayedCalls&) = delete;
    OwnedDelayedCalls& operator=(const OwnedDelayedCalls&) = delete;

    // Any thread but the audio thread: work runs once on the message thread, no earlier than delayMs from
    // now, beside whatever else is pending.
    void callAfter(int delayMs, std::function<void()> work);

    // The same, with the delay measured on the hosting clock, which a test may hold still: work runs once
    // that clock has moved delayMs on, and no earlier than the real clock allows. Until then it looks
    // again at the latest every delayMs.
    void callAfterOnHostingClock(int delayMs, std::function<void()> work);

    // Any thread: drops every pending work at once, those due in the round that runs now among them. One
    // already running finishes; works due together start one after another, each only if its owner is
    // still there and has not cancelled it.
    void cancelAll();

    int pendingCount() const;

private:
    class Timer;
    static std::function<void()> waitForHostingClock(std::weak_ptr<Timer> timer, double dueMs,
                                                     int longestWaitMs, std::function<void()> work);
    std::shared_ptr<Timer> timer;
};

} // namespace velkora
