#pragma once

#include "editor/inspector/InspectorHintCycle.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora
{

class LookAndFeel;

// How the idle inspector draws its hint line and drives it from a timer. The panel calls these; the
// cycle and the last tick are its own members.
namespace inspectorHintLine
{
inline constexpr int stripHeight = 24;
inline constexpr int tickPeriodMs = 30;
inline constexpr juce::uint32 longestTickMs = 1000;

// The strip the line is drawn in and the timer repaints: 24 pixels in from the left, centred a little above
// the middle of a panel of that size, 24 high; zero wide in a panel narrower than 49 pixels.
juce::Rectangle<int> stripBounds(int panelWidth, int panelHeight) noexcept;

// The prompt "> ", the visible part of the current hint and, when shown, the block cursor.
void draw(juce::Graphics& g, const LookAndFeel& lookAndFeel, const InspectorHintCycle& cycle,
          juce::Rectangle<int> strip);

// One timer tick at `nowMs`: the time since the last tick (at most a second; dropped while the panel is off
// screen) moves the cycle on. True when what the line shows changed, so that the strip needs a repaint.
bool tick(InspectorHintCycle& cycle, juce::uint32& lastTickMs, juce::uint32 nowMs, bool onScreen) noexcept;
} // namespace inspectorHintLine

} // namespace velkora
