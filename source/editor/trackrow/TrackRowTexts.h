#pragma once

#include <juce_core/juce_core.h>

namespace velkora
{

// The words a track row gives its controls: accessible titles and descriptions, value texts and the
// source name. NN is the track number with at least two digits.

// "Track NN, step P" for absolute step p (0-based), with ", page N" of the shown page when the track has
// more than one page.
juce::String stepTitleText(int trackNumber, int step, int shownPage, int pageCount);

// What a step's accessible description says, in this order.
struct StepDescriptionFacts
{
    bool triggerEnabled = false;
    bool selected = false;   // the track is selected and the step is in its selection
    bool playhead = false;   // the step the transport plays
    bool overridden = false; // it has internal step values
    bool locked = false;     // it has parameter locks or is the lock-edit step
    bool beyondLength = false;
};
juce::String stepDescriptionText(const StepDescriptionFacts& facts);

// The follow button's description for its three states.
juce::String followButtonDescription(bool followEnabled, bool pageHeld);
juce::String soloDescription(int trackNumber, bool soloed);
juce::String muteDescription(int trackNumber, bool muted);

// The source button's text: the name in capitals, or "SAMPLE" / "NO INSTRUMENT" without one.
juce::String sourceDisplayText(const juce::String& name, bool sampleTrack);

// Knob texts: "+3.0 dB" ("+" from 0.05); "CENTER", "L12", "R40"; the pan caption "C", "L25", "R25".
juce::String volumeValueText(double decibels);
juce::String panValueText(double pan);
juce::String panCaptionText(int pan);

} // namespace velkora
