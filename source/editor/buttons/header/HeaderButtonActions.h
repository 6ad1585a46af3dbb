#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace velkora
{

// What the editor header's record button reports, and the blink rules of the play and record buttons.

enum class RecordClickAction : std::uint8_t
{
    none = 0,           // any other click
    plainClick = 1,     // plain left click, or the Return key: stop whichever recorder runs, else record live
    holdOrAltClick = 2, // Alt with the left button, or the left button held for 500 ms: the step recorder
    rightClick = 3,     // the right button alone: the recorder menu
};

// The record button's click: the left button alone or Return gives plainClick, Alt with the left button
// holdOrAltClick, the right button alone rightClick, anything else none. The command key (8) is ignored.
RecordClickAction recordClickAction(const juce::ModifierKeys& modifiers) noexcept;

// The editor's refresh counters wrap upward (floor modulo), so negative counters blink in step too.
// The play button's phase: on for five refreshes, off for five.
bool playBlinkOn(int counter) noexcept;
// The record button's phase over 30 refreshes: the step recorder (mode 3) flashes twice, at 0-3 and
// 8-11, then pauses; every other mode is on for the first half.
bool recordBlinkOn(int mode, int counter) noexcept;

} // namespace velkora
