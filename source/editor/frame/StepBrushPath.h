#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora
{

// The points a paint drag visits between two pointer positions, so that a fast pointer still crosses every
// step button on its way: one point per 6 pixels of the way, at least one, and never the start point
// itself (the previous move visited it).
struct StepBrushPath
{
    static constexpr float spacing = 6.0f;

    // max(1, ceil(distance / 6)).
    static int pointCount(juce::Point<float> from, juce::Point<float> to) noexcept;
    // Point index (1 to count) of count along the way, rounded to whole pixels; the last is `to`.
    static juce::Point<int> point(juce::Point<float> from, juce::Point<float> to, int index, int count) noexcept;
};

// A press with Alt, Shift and the left button paints the step selection; every other press paints
// triggers.
bool isSelectionBrushPress(const juce::ModifierKeys& modifiers) noexcept;

} // namespace velkora
