#pragma once

namespace velkora
{

// Children whose last reference went to the message loop wait there for a short grace period before they
// are destroyed (see MessageThreadHandoff::releaseAfterQueuedMessages). Off the message thread, waits
// until every one of them handed over so far is gone, or at most limitMs; true when none is left. An
// owner that is destroyed off the message thread waits here so that its children go while the message
// thread still runs, before the host may unload the plug-in.
bool waitForPendingReleases(int limitMs) noexcept;

// Any thread: every child handed over so far goes at the next turn of the message loop, without its grace
// period. For an owner destroyed on a thread that holds the message manager's lock, which cannot wait for
// the loop, and whose plug-in may be unloaded soon after.
void expeditePendingReleases() noexcept;

} // namespace velkora
