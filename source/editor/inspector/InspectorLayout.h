#pragma once

#include <juce_graphics/juce_graphics.h>

namespace velkora
{

// Where the inspector's children go, for a panel of a size showing a sample or an instrument track, at
// track level or with a step. Whole pixels; nothing ever gets a negative size.
struct InspectorLayout
{
    struct Cell
    {
        juce::Rectangle<int> label;
        juce::Rectangle<int> control;
    };

    // The context column and the numbers the rest is placed by.
    int contextWidth = 0;   // C
    int upperHeight = 0;    // Hu
    int controlX = 0;       // X
    int remainingWidth = 0; // R
    int waveformWidth = 0;  // D

    juce::Rectangle<int> trackContext;
    juce::Rectangle<int> selectionContext;

    // The track block: shown only at track level.
    Cell output;
    Cell trackLength;
    Cell speed;
    Cell noteMode;

    Cell probability;
    Cell start;
    Cell length;
    // Placed only on sample tracks (placesFades); elsewhere the fades keep where they were, hidden.
    Cell fadeIn;
    Cell fadeOut;
    bool placesFades = false;
    Cell note;
    Cell velocity;
    Cell lowCut;
    Cell highCut;

    juce::Rectangle<int> divider;
    juce::Rectangle<int> waveform;
    juce::Rectangle<int> samplePlaybackModeButton;
};

InspectorLayout computeInspectorLayout(int width, int height, bool sampleTrack, bool stepShown) noexcept;

} // namespace velkora
