#pragma once

#include <juce_core/juce_core.h>

namespace velkora
{

// Text of a MOD source value: the percentage with one decimal place ("50.0%" for 0.5).
juce::String modulationSourceValueToText(float value, int maximumLength);

// Reads a MOD source text back: only "-0123456789." count, the rest is ignored ("37.5 %" gives 0.375);
// a text with nothing readable gives 0.
float modulationSourceTextToValue(const juce::String& text);

// The host undo revision is an internal counter; hosts show this word for every value.
juce::String hostUndoRevisionValueToText(float value, int maximumLength);

} // namespace velkora
