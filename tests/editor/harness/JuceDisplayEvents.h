#pragma once

namespace velkora::editortest
{

// Whether JUCE's own connection to the display holds events that its loop has not dispatched: unread on
// the connection's socket, or read into Xlib's queue by a round trip of JUCE's, where they wait for the
// next wake of the loop. False when JUCE has no display.
bool juceHoldsUndispatchedXEvents();

// JUCE's own connection to the display (a Display*), or none while JUCE has no display.
void* juceDisplay();

} // namespace velkora::editortest
