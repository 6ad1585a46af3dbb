#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace velkora::editortest
{

// Sheets of the editor header's and the inspector's buttons, for the screenshot states, in each surface
// state (plain, hovered, pressed, focused, disabled).
// PLY lit, stopped and pending in both blink phases; REC in its four modes; undo and redo; the scale
// selector without and with a scale.
std::unique_ptr<juce::Component> makeTransportButtonSheet();
// OUTPUT (MAIN, an unavailable bus), SPEED (plain and modulated), the five sample playback mode glyphs
// plain and overridden, and the three note modes.
std::unique_ptr<juce::Component> makeOptionButtonSheet();

} // namespace velkora::editortest
