#pragma once

#include <functional>

namespace velkora
{

// Turns the JUCE message loop on the calling thread until `condition` holds or `timeoutMs` of real
// time have passed; returns whether the condition held. Call it on the message thread to have posted
// work run meanwhile; elsewhere it only polls. It reads the real clock, never a test clock.
bool runMessageLoopUntil(std::function<bool()> condition, int timeoutMs);

// Turns the message loop for `milliseconds` of real time, so that posted callbacks run before it returns.
void runMessageLoopFor(int milliseconds);

} // namespace velkora
