#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora
{

// The state of the modifier keys and mouse buttons, and where the mouse is, as they are right now, not as
// the last event left them. Every code path that needs it (button chords polled during a drag, a child
// editor's pointer poll) asks here rather than JUCE directly: the buttons come from the display server on a
// connection of our own, which leaves JUCE's mouse state alone (DisplayButtonQuery), and the windowing
// system's answer cannot be moved by synthetic input, so tests replace the queries.
class RealtimeModifiers
{
public:
    RealtimeModifiers() = delete;

    using Query = juce::ModifierKeys (*)();
    using PositionQuery = juce::Point<int> (*)();

    // Message thread.
    static juce::ModifierKeys get();
    // The mouse position on the desktop, in logical pixels. Message thread.
    static juce::Point<int> getMousePosition();

    // ---- Test seam ----
    // Replaces the query; null restores the windowing system's. Returns the query it replaced.
    static Query setQueryForTests(Query query) noexcept;
    static PositionQuery setMousePositionQueryForTests(PositionQuery query) noexcept;
};

} // namespace velkora
