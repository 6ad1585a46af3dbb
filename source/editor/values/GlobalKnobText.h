#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace velkora
{

// The texts of the editor's global knobs and the typed values they take. Pure; message thread.

// A MOD source value 0..1 in percent: at most six significant digits, no trailing zeros ("12.5%", "0%").
juce::String modulationSourceValueText(double value);
// A typed percentage, with or without "%", as a value 0..1 ("50" and "50%" give 0.5). Not clamped.
std::optional<double> parseModulationSourceText(const juce::String& text);

// The output level: "-INF" at or below -59.95 dB, else one decimal and " dB" ("-12.0 dB").
juce::String outputGainValueText(double decibels);
// Typed decibels, "-INF" and its spellings giving -60. Not clamped.
std::optional<double> parseOutputGainText(const juce::String& text);

} // namespace velkora
