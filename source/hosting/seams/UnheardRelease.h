#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora
{

// A press whose release JUCE never hears. When a window is unmapped during a press (minimised, moved to
// another desktop, hidden or closed by the host), the press's grab ends and the release goes to no window of
// ours; JUCE keeps the button held (its mouse state is one per process), drops the pointer's return to the
// window and sends every later move as a drag of the control pressed before. Here such a press ends as a
// release away from every control would end it: a button does not click, a drag stops where it was.
class UnheardRelease
{
public:
    UnheardRelease() = delete;

    // Where JUCE holds mouse buttons the display server does not, and no release of one that the server made
    // waits on JUCE's own connection ahead of a new press, or where a new press of a button JUCE holds waits
    // there ahead of any release of that button, ends JUCE's press before JUCE dispatches what waits there,
    // so that a click made meanwhile, released yet or not, acts as a click of its own. Asks the server only
    // when JUCE holds a button. True when it ended one. Message thread.
    static bool endIfOnlyJuceHoldsIt();

    // Watches the window a component is shown in: when it comes back into view or gets the pointer back, and
    // when it first shows, a press JUCE still holds alone is ended. Repeated calls cost nothing once the
    // window is watched. Message thread.
    static void watchWindowOf(juce::Component& component);
};

} // namespace velkora
