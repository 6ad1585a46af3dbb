#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace velkora
{

// Where a track row places its children, from its width and what it shows. Vertical positions are fixed;
// the lowest controls end at y 118. Children that are not shown get an empty rectangle only where the
// row's source line says so; hidden page buttons keep their place in the strip.
struct TrackRowLayoutInput
{
    int width = 0;
    int pageCount = 1;
    bool sampleTrack = false;
    bool hasSourceFolder = false;
    // The width the source button's text needs, rounded up.
    int sourceTextWidth = 0;
};

struct TrackRowLayout
{
    static constexpr int stepCount = 32;
    static constexpr int pageButtonCount = 8;

    juce::Rectangle<int> number;
    juce::Rectangle<int> insert, remove, duplicate, solo, mute, playbackMode, shiftLeft, shiftRight, fill;
    juce::Rectangle<int> volume, pan;
    juce::Rectangle<int> follow;
    std::array<juce::Rectangle<int>, pageButtonCount> pages;
    juce::Rectangle<int> openEditor, previousSample, nextSample, source;
    std::array<juce::Rectangle<int>, stepCount> steps;
};

// The room right of the fixed parts: max(0, width - 181).
int trackRowRoom(int width) noexcept;
// The page strip's width: 26 per page plus 30 when there is more than one page, else 0.
int pageStripWidth(int pageCount) noexcept;

TrackRowLayout layoutTrackRow(const TrackRowLayoutInput& input) noexcept;

} // namespace velkora
