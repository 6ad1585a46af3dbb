#pragma once

#include "engine/modulation/HostedModulationCatalog.h"
#include "engine/modulation/ModulationRoute.h"
#include "engine/steps/StepTypes.h"
#include "engine/timing/TimingTables.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <optional>

namespace velkora
{

// Typed knob values read and shown as text. Parsers give no value for text they do not accept (the knob
// then keeps its own) and never clamp to a knob's range: ranges and snapping are the callers'. Unless a
// parser says otherwise it ignores spaces, tabs and line breaks anywhere in the text, and case.
// Message thread; pure.

// Nearest integer, an exact half going to the even neighbour (12.5 -> 12, 13.5 -> 14): how every integer
// value is taken from a knob.
double roundHalfEven(double value) noexcept;

// A plain decimal number: one optional leading "+", then an optional "-", digits and at most one decimal
// point ("," counts as one). No exponents, hexadecimal, infinities or NaN.
std::optional<double> parseNumberText(const juce::String& text);
// A number of percent (not divided by 100), with or without one trailing "%".
std::optional<double> parsePercentText(const juce::String& text);
// Decibels, with or without a trailing "dB"; "-inf", "-infdb" and "-infinity" give minusInfinity when one
// is supplied.
std::optional<double> parseDecibelText(const juce::String& text, std::optional<double> minusInfinity = {});
// A pan position: "L30" -30, "R30" 30, a bare signed number, or "C", "CENTER", "CENTRE", "MID" 0.
std::optional<int> parsePanText(const juce::String& text);
// A cut-off in Hz, with an optional "k" (thousands) and "Hz"; "off" is the cut's own off frequency.
std::optional<double> parseCutoffText(StepToneKind cut, const juce::String& text);
// A MIDI note number, or a note name with sharps or flats and an octave ("C4" is 60, "Bb3" 58). Not
// clamped.
std::optional<int> parseNoteText(const juce::String& text);
// A note length in basis points of a step: "inf", a number of steps ("2 steps"), a note value relative to
// the track's step speed ("1/8" on a "1/16" track is two steps), or, with bareNumbersAreSteps, a bare
// number of steps. Percentages are not read here.
std::optional<int> parseStepLengthText(const juce::String& text, StepSpeed trackSpeed, bool bareNumbersAreSteps);
// Steps in basis points: up to one step in ten-thousandths, above it in whole sixteenths up to 128 steps.
std::optional<int> stepsToBasisPoints(double steps);

// A step speed's label split into numerator, "/", denominator and suffix ("" straight, "D", "T").
struct StepSpeedLabelParts
{
    std::int64_t numerator = 0;
    std::int64_t denominator = 0;
    juce::String suffix;
    bool valid = false;
};
StepSpeedLabelParts splitStepSpeedLabel(StepSpeed speed);

// "50%" up to one step, whole and hundredths of steps above it ("1.25"), "INF" for the unending length.
juce::String formatStepLengthText(int basisPoints);
// The cut-off in whole Hz, or "OFF" at the cut's off frequency.
juce::String formatCutoffText(StepToneKind cut, double hz);
// One decimal place with a "+" on positive values; magnitudes below 0.05 read "0.0".
juce::String formatSignedValue(float value);
// The note's name with sharps and its octave, middle C (60) as "C4"; clamped to 0 to 127.
juce::String formatNoteText(int note);

// The identity a route stores for a parameter of the track's loaded child.
HostedParameterIdentity makeHostedParameterTarget(const juce::PluginDescription& description,
                                                  const HostedModulationParameterInfo& parameter);
// The parameter's name, or its stable id when it has none.
juce::String hostedParameterDisplayName(const HostedParameterIdentity& identity);

// Whether the left mouse button is down right now (the windowing system's state, not the last event's).
bool isLeftMouseButtonHeld();

} // namespace velkora
