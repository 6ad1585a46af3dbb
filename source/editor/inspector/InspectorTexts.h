#pragma once

#include "editor/inspector/InspectorKnobSettings.h"

#include <juce_core/juce_core.h>

namespace velkora
{

// The inspector's accessible titles, descriptions and tooltips, and its context captions.
namespace inspectorTexts
{
inline constexpr const char* panelTitle = "Track and step inspector";
inline constexpr const char* panelDescription = "Edits PROB, NOTE, LENGTH, VELOCITY, LOW CUT, and HIGH CUT "
                                                "for tracks or steps, plus TR LENGTH, SPEED, and "
                                                "NOTE MODE for track targets";
inline constexpr const char* idleDescription =
    "No track or step selected. Click a track number or a step to begin; HELP explains every control. "
    "Left-click toggles a step, middle-click, Alt-click or holding it down selects it, right-click opens its "
    "menu, and Control-click edits its Parameter Locks";
inline constexpr const char* idlePrompt =
    "CLICK A TRACK NUMBER OR A STEP TO BEGIN  /  HELP EXPLAINS EVERY CONTROL";
inline constexpr const char* waveformDescription = "Sample source region and fades; drag vertically or "
                                                   "scroll to zoom, drag horizontally to pan, double-click "
                                                   "to fit";

// The texts of one knob as they depend on the track kind; only NOTE changes its title (PITCH).
struct KnobTexts
{
    juce::String title;
    juce::String description;
    juce::String tooltip;
};

// The texts a knob is built with (instrument wording where the kind matters).
KnobTexts initialKnobTexts(InspectorKnob knob);

// The texts that follow the track kind: NOTE, LENGTH, VELOCITY, PROB and START.
KnobTexts noteTexts(bool sampleTrack);
KnobTexts lengthTexts(bool sampleTrack);
KnobTexts velocityTexts(bool sampleTrack);
KnobTexts probabilityTexts(bool sampleTrack);
KnobTexts startTexts(bool sampleTrack);

// "TR 01" for track index 0.
juce::String trackContextText(int track);
// With a step shown: "ST 05" for step index 4 when fewer than two steps are selected, else "ST x3" for three.
juce::String selectionContextText(int step, int selectedSteps);

// "Editing PROB, NOTE, LENGTH, VELOCITY, LOW CUT, and HIGH CUT, plus TR LENGTH, SPEED, and NOTE MODE for
// Track 01" at track level, "... for Track 01, Step 05" with a step.
juce::String contentDescription(bool sampleTrack, int track, int step);
} // namespace inspectorTexts

} // namespace velkora
