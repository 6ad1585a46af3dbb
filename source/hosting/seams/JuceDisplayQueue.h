#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora
{

// What JUCE's own connection to the display server still holds for JUCE to dispatch. A release that the
// server has made can wait there, on the connection's socket or in Xlib's queue, while work posted from
// another connection runs first: JUCE's loop runs its descriptors' callbacks in its own order, a host's loop
// in another. Such a release is JUCE's to deliver, however late the work runs.
class JuceDisplayQueue
{
public:
    JuceDisplayQueue() = delete;

    // True when a release of one of the mouse buttons held (JUCE's mouse state) that the server sent JUCE's
    // connection before this call waits there undispatched, with no press of a mouse button before it: that
    // release ends JUCE's press. A release behind a press, or of a button JUCE does not hold, belongs to a
    // click of its own, which JUCE would otherwise take into the press it holds. Its round trip reads what
    // waited on the socket into Xlib's queue, where JUCE's loop would not see it, so JUCE's loop is then
    // woken until it has dispatched whatever waits there. False when JUCE has no display. Message thread.
    static bool holdsTheReleaseOf(const juce::ModifierKeys& held);

    // True when a press of one of the mouse buttons held waits there with no release of that button before
    // it: the server released that button unheard, whatever it holds now, and the press is a new click's,
    // which JUCE would otherwise take as a drag of the control it holds. Reads and wakes as above.
    static bool holdsANewPressOf(const juce::ModifierKeys& held);
};

} // namespace velkora
