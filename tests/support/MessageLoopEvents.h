#pragma once

namespace velkora
{

// Waits for the event that proves earlier work had its chance, in place of turning the message loop for a
// fixed time. Message thread only. Each returns whether its event came within `timeoutMs` of real time;
// the bound is only for a test that fails, so it is generous.
inline constexpr int messageLoopEventTimeoutMs = 10000;

// Posts a marker message and turns the loop until it has run: every message posted before the call (async
// updates, callAsync work, repaints' and JUCE's own posted messages) has been delivered by then.
bool runMessageLoopUntilPostedMarkerRuns(int timeoutMs = messageLoopEventTimeoutMs);

// Starts a timer of `periodMs` and turns the loop until it has fired once. JUCE calls timers in the order
// their countdowns run out, a new timer after those due at the same time, so every timer already running
// with a period of at most `periodMs` has fired at least once since the call.
bool runMessageLoopUntilRunningTimersFired(int periodMs, int timeoutMs = messageLoopEventTimeoutMs);

} // namespace velkora
