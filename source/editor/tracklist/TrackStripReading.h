#pragma once

#include "editor/tracklist/TrackRowDisplayCache.h"
#include "engine/modulation/ModulationMath.h"
#include "engine/steps/StepMask.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace velkora
{

// One refresh's reading of a track for its row: the values the row shows that are compared with what it
// last showed before anything is pushed.
struct TrackStripReading
{
    std::int32_t playheadStep = -1;
    std::int32_t lockEditStep = -1;
    StepMask lockedSteps;
    StepMask overrideSteps;
    std::uint8_t playbackMode = 0;
    float volume = 0.0f;
    float effectiveVolume = 0.0f;
    std::int32_t pan = 0;
    std::int32_t effectivePan = 0;
    ModulationAccumulator modulation;
    std::uint64_t childSerial = 0;
};

// The volume and pan as the track plays them now: the stored values moved by the track's modulation.
struct TrackMixDisplay
{
    float effectiveVolume = 0.0f;
    std::int32_t effectivePan = 0;
};
TrackMixDisplay computeTrackMixDisplay(float volumeDecibels, int pan, const ModulationAccumulator& modulation) noexcept;

// A shown float stays when both are numbers within half a thousandth; a cached NaN always changed.
bool isShownFloatUnchanged(float shown, float value) noexcept;

// Whether the row must be given the reading: any value differs from the cache, or the child is not the
// one the track's child window was opened for.
bool trackStripReadingDiffers(const TrackRowDisplayCache& cache, const TrackStripReading& reading,
                              std::uint64_t openedChildSerial) noexcept;

// Stores every compared value of the reading in the cache (the child serial lives with the window).
void storeTrackStripReading(TrackRowDisplayCache& cache, const TrackStripReading& reading);

// The length the row dims beyond: the pattern length moved by its modulation, within 1 and the length
// rounded up to whole pages.
std::int32_t effectivePatternLength(int patternLength, const ModulationAccumulator& modulation) noexcept;

// What the source button of a track shows, and the facts it is chosen from.
struct TrackSourceFacts
{
    bool sampleTrack = false;
    bool sampleLoading = false;
    juce::String sampleLoadMessage;
    juce::String sampleName;
    bool childLoaded = false;
    juce::String childName;
    juce::String statusText;
};
juce::String trackSourceText(const TrackSourceFacts& facts);

} // namespace velkora
