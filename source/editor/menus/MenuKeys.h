#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora
{

// Which keys a menu takes as its own. A navigation key (Up, Down, Escape, ...) belongs to the menu only
// without Shift, Ctrl (or Command) and Alt; with one of them it goes on to the search field as typing.
bool hasNoShiftCtrlOrAlt(const juce::KeyPress& key) noexcept;
// No modifier at all, mouse buttons aside.
bool hasNoModifierAtAll(const juce::KeyPress& key) noexcept;

} // namespace velkora
