#pragma once

#include "engine/steps/StepTypes.h"
#include "engine/timing/TimingTables.h"
#include "engine/voice/SampleWaveform.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace velkora
{

class RotarySlider;

// The inspector's ten numeric knobs.
enum class InspectorKnob
{
    trackLength,
    note,
    length,
    velocity,
    probability,
    start,
    fadeIn,
    fadeOut,
    lowCut,
    highCut,
};

// How one inspector knob is set up: its range (with mapping and interval), double-click value and the
// single-click modifier that returns it, drag distance for the whole range and wheel/drag step function.
struct InspectorKnobSettings
{
    juce::NormalisableRange<double> range;
    std::optional<double> doubleClickValue;
    juce::ModifierKeys singleClickModifiers;
    int dragPixelsForFullRange = 250; // the framework's distance
    double (*stepFunction)(double value, int direction) = nullptr;
};

InspectorKnobSettings inspectorKnobSettings(InspectorKnob knob);
// LENGTH on a sample track: a plain share of the sample, the knob's own stepping.
InspectorKnobSettings sampleLengthKnobSettings();
// Applies range, double-click value, drag distance and step function (none clears it).
void applyInspectorKnobSettings(RotarySlider& knob, const InspectorKnobSettings& settings);

// What a knob's text depends on besides its value.
struct InspectorTextContext
{
    bool sampleTrack = false;
    // Whether the panel holds a valid stored state; without one the track's kind and speed are unknown.
    bool validState = false;
    StepSpeed baseSpeed = defaultStepSpeed;
    // The shown musical index: the effective length sync for LENGTH, the start sync for START; -1 free.
    int musicalIndex = -1;
};

// NOTE: "C4 60" on instrument tracks, the transposition ("+7 st") on sample tracks.
juce::String noteValueText(double value, bool sampleTrack);
std::optional<double> parseNoteValueText(const juce::String& text, bool sampleTrack);

// LENGTH: the musical label, a share of the sample ("25.0000%"), steps ("1.5", "INF") or a share of a step
// ("50.0%").
juce::String lengthValueText(double value, const InspectorTextContext& context);
// Typed LENGTH, given the knob's current value and whether it shows an override text ("MULTI").
std::optional<double> parseLengthValueText(const juce::String& text, const InspectorTextContext& context,
                                           double knobValue, bool showsOverrideText);

// START: the start-sync label or the share of the sample with four decimals ("12.5000%").
juce::String startValueText(double value, const InspectorTextContext& context);
std::optional<double> parseStartValueText(const juce::String& text);

// FADE IN and FADE OUT: hundredths of a percent, shown with one decimal ("12.5%").
juce::String fadeValueText(double value);
std::optional<double> parseFadeValueText(const juce::String& text);

// TR LENGTH and VELOCITY show the integer; PROB the integer and "%".
juce::String integerValueText(double value);
juce::String probabilityValueText(double value);

// The share of the whole sample one millisecond covers (the Shift-drag step of LENGTH and START); 0 without
// a usable sample.
double sampleFineDragStep(const SampleWaveform* waveform) noexcept;

} // namespace velkora
