/*
 * Turns a track's stored mix, pattern length and source facts into what its row shows, and decides
 * whether a refresh has anything new to push. A reading is compared with the row's cache; storing
 * it there makes the next equal reading count as unchanged. The functions keep no state of their
 * own: cache and readings belong to the caller.
 */
#include "editor/tracklist/TrackStripReading.h"

#include "engine/steps/StepIndex.h"

#include <cmath>

namespace velkora
{
namespace
{
constexpr float volumeRangeDecibels = 24.0f;
constexpr std::int32_t panRange = 100;
constexpr float trackLengthFullScale = 31.0f;
constexpr float shownFloatTolerance = 0.0005f;
} // namespace

TrackMixDisplay computeTrackMixDisplay(float volumeDecibels, int pan, const ModulationAccumulator& modulation) noexcept
{
    TrackMixDisplay display;
    display.effectiveVolume =
        applyScaledBipolarModulation(volumeDecibels, modulation.amountFor(ModulationDestination::VOLUME),
                                     -volumeRangeDecibels, volumeRangeDecibels, volumeRangeDecibels);
    display.effectivePan = applyBipolarModulationInt(pan, modulation.amountFor(ModulationDestination::PAN), -panRange,
                                                     panRange, static_cast<float>(panRange));
    return display;
}

bool isShownFloatUnchanged(float shown, float value) noexcept
{
    // With -6.0 shown, -6.0004 counts as unchanged and -6.001 as a change.
    return !std::isnan(shown) && !std::isnan(value) && std::abs(shown - value) <= shownFloatTolerance;
}

// Of the modulation sources, just those of volume and pan are compared. The cache's two track
// lengths and its source text play no part here.
bool trackStripReadingDiffers(const TrackRowDisplayCache& cache, const TrackStripReading& reading,
                              std::uint64_t openedChildSerial) noexcept
{
    const auto volumeSlot = static_cast<std::size_t>(ModulationDestination::VOLUME);
    const auto panSlot = static_cast<std::size_t>(ModulationDestination::PAN);
    return cache.playheadStep != reading.playheadStep || cache.lockEditStep != reading.lockEditStep ||
           cache.lockedSteps != reading.lockedSteps || cache.overrideSteps != reading.overrideSteps ||
           cache.playbackMode != reading.playbackMode || !isShownFloatUnchanged(cache.volume, reading.volume) ||
           !isShownFloatUnchanged(cache.effectiveVolume, reading.effectiveVolume) || cache.pan != reading.pan ||
           cache.effectivePan != reading.effectivePan ||
           cache.volumeSources != reading.modulation.sourceBits[volumeSlot] ||
           cache.panSources != reading.modulation.sourceBits[panSlot] || openedChildSerial != reading.childSerial;
}

// Has to cover the same cache fields that trackStripReadingDiffers compares: one left out could go
// on differing, and the row would be pushed again on each refresh.
void storeTrackStripReading(TrackRowDisplayCache& cache, const TrackStripReading& reading)
{
    cache.playheadStep = reading.playheadStep;
    cache.lockEditStep = reading.lockEditStep;
    cache.lockedSteps = reading.lockedSteps;
    cache.overrideSteps = reading.overrideSteps;
    cache.playbackMode = reading.playbackMode;
    cache.volume = reading.volume;
    cache.effectiveVolume = reading.effectiveVolume;
    cache.pan = reading.pan;
    cache.effectivePan = reading.effectivePan;
    cache.volumeSources = reading.modulation.sourceBits[static_cast<std::size_t>(ModulationDestination::VOLUME)];
    cache.panSources = reading.modulation.sourceBits[static_cast<std::size_t>(ModulationDestination::PAN)];
}

// The upper limit follows the stored length, so a 20-step pattern can be stretched at most to the
// end of its own page.
std::int32_t effectivePatternLength(int patternLength, const ModulationAccumulator& modulation) noexcept
{
    return applyBipolarModulationInt(patternLength, modulation.amountFor(ModulationDestination::TRLENGTH), 1,
                                     pageAlignedStepCount(patternLength), trackLengthFullScale);
}

// The first fact that applies wins: on a sample track loading hides a message, and a message hides
// the name.
juce::String trackSourceText(const TrackSourceFacts& facts)
{
    if (facts.sampleTrack)
    {
        if (facts.sampleLoading)
            return "LOADING SAMPLE...";
        if (facts.sampleLoadMessage.isNotEmpty())
            return facts.sampleLoadMessage;
        if (facts.sampleName.isNotEmpty())
            return facts.sampleName;
        return "SAMPLE";
    }
    if (facts.childLoaded)
        return facts.childName;
    // The stock "nothing loaded" status is skipped so that it reads as the label below.
    if (facts.statusText.isNotEmpty() && facts.statusText != "No child instrument loaded")
        return facts.statusText;
    return "NO INSTRUMENT";
}

} // namespace velkora
