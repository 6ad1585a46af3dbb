#pragma once

#include "engine/steps/StepMask.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <initializer_list>

namespace velkora
{

// The small rules of a track row's display state, apart from any component.

constexpr int stepsPerRowPage = 32;
constexpr int maximumRowPages = 8;

// A TR LENGTH as the row keeps it: 1 to 256 (0 or less becomes 1).
int clampRowPatternLength(int length) noexcept;
// Pages of a base TR LENGTH: ceil(length / 32) after clamping, 1 to 8.
int pageCountForSpan(int pageSpan) noexcept;
// A step 0 to 255 as it is, anything else -1.
int validStepOrNone(int step) noexcept;

// A mask of the listed steps; steps outside 0 to 255 (-1 for none) are left out.
StepMask stepMaskOf(std::initializer_list<int> steps) noexcept;
// The steps a row shows as selected: the selection while the track is selected and the selection is not
// empty; else the focus step alone while the track is selected and the step is valid; else none.
StepMask shownSelection(bool trackSelected, int focusStep, const StepMask& selection) noexcept;
// Steps in exactly one of the two.
StepMask differingSteps(const StepMask& a, const StepMask& b) noexcept;
// Steps from `from` up to but excluding `to`, within 0 to 255.
StepMask stepRange(int from, int to) noexcept;
// The 32 bits of a page (bit s is slot s); 0 for a page outside 0 to 7.
std::uint32_t pageBits(const StepMask& mask, int page) noexcept;
// The first slot on the page at or beyond TR LENGTH; 32 or more when the page has none.
int firstSlotBeyondLength(int trackLength, int page) noexcept;

// A sample file a sample track's row takes from a drag: exactly one, ending in .wav, .aif, .aiff or .flac in
// any letter case. Nothing on an instrument track.
bool isSupportedSampleDrop(const juce::StringArray& files, bool sampleTrack);

} // namespace velkora
