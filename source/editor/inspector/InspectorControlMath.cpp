/*
 * Converts knob positions and clicks into discrete choices: length entries, start presets, step
 * speeds and note modes. Each function depends on its arguments alone and keeps no state.
 * Positions become beats or seconds first and are then matched to the nearest entry, with limits
 * applied so that the result stays inside its table.
 */
#include "editor/inspector/InspectorControlMath.h"

#include "editor/inspector/InspectorSampleView.h"
#include "editor/inspector/InspectorValueRanges.h"
#include "editor/values/ValueText.h"
#include "engine/voice/SampleRegion.h"

#include <algorithm>
#include <cmath>

namespace velkora
{
namespace
{
constexpr double maximumGateSteps = 128.0;
constexpr int lastInstrumentLengthEntry = shortInstrumentLengthCount + lastShortLengthPreset;
constexpr int fastestStepSpeed = stepSpeedCount - 1;

double usableTempo(double tempo) noexcept
{
    // NaN, infinite, zero and negative tempos become 120, so dividing by the result is defined.
    return std::isfinite(tempo) && tempo > 0.0 ? tempo : 120.0;
}
} // namespace

InstrumentMusicalLength instrumentMusicalLength(double position, StepSpeed baseSpeed) noexcept
{
    const double stepBeats = stepSpeedInfo(sanitiseStepSpeed(baseSpeed)).beats;
    // The cap is counted in steps and then turned into beats: with a step of 0.25 beat, 128 steps
    // are 32 beats.
    const double target = std::min(proportionToNoteLengthSteps(position), maximumGateSteps) * stepBeats;

    int nearest = 0;
    double nearestDistance = std::abs(instrumentLengthBeats(0) - target);
    for (int entry = 1; entry <= lastInstrumentLengthEntry; ++entry)
    {
        const double distance = std::abs(instrumentLengthBeats(entry) - target);
        if (distance < nearestDistance)
        {
            nearest = entry;
            nearestDistance = distance;
        }
    }
    // The nearest entry can lie above the target, so the cap is applied again to the entry itself.
    const int index = std::min(nearest, instrumentLengthIndexForBeats(maximumGateSteps * stepBeats));
    // The position is worked out from the chosen entry and not from the drag, so the knob snaps to
    // it.
    return {index, noteLengthToProportion(instrumentLengthBeats(index) / stepBeats * 10000.0)};
}

int sampleMusicalLengthIndex(const SampleWaveform& waveform, const InspectorDisplayState& state,
                             double position) noexcept
{
    const double lengthPercent = 100.0 * position;
    auto region = computeSampleRegion(waveform.frames, state.effectiveNote - 60, state.effectiveStart / 10000.0,
                                      lengthPercent);
    if (state.effectiveStartSync != -1)
        applySyncedSampleStart(region, waveform.frames, waveform.sampleRate,
                               startSyncSeconds(state.effectiveStartSync, state.tempo), lengthPercent);
    // The ratio tells how fast source frames are used up: 48000 frames at 48000 Hz and ratio 2
    // last 0.5 s.
    const double seconds = (region.endFrame - region.startFrame) / (region.playbackRatio * waveform.sampleRate);
    return nearestLengthPreset(seconds, state.tempo);
}

int sampleMusicalStartIndex(const SampleWaveform& waveform, const InspectorDisplayState& state,
                            double position) noexcept
{
    const double seconds = waveform.frames * position / waveform.sampleRate;
    // A sample rate of zero, for example, ends here instead of reaching the preset search.
    if (!std::isfinite(seconds))
        return 0;
    // Half the duration of a 1/64 note (a sixteenth of a beat).
    if (seconds <= 3.75 / usableTempo(state.tempo) * 0.5)
        return 0;
    // Index 0 means the sample's beginning, so presets move up by one. At 120 BPM, times up to
    // 0.015625 s have already returned 0.
    return 1 + nearestLengthPreset(seconds, state.tempo);
}

int linearMusicalIndex(double position, int last) noexcept
{
    // With last 5 and position 0.5, the product 2.5 rounds to 2.
    const double index = roundHalfEven(static_cast<double>(last) * position);
    if (!(index >= 0.0)) // NaN included
        return 0;
    // Limited while still a double, because casting a value too large for int is undefined.
    return static_cast<int>(std::min(index, static_cast<double>(last)));
}

std::optional<StepSpeed> wheelStepSpeed(StepSpeed baseSpeed, StepSpeedClickAction action) noexcept
{
    const int base = static_cast<int>(sanitiseStepSpeed(baseSpeed));
    int next = base;
    if (action == StepSpeedClickAction::faster)
        next = std::min(base + 1, fastestStepSpeed);
    else if (action == StepSpeedClickAction::slower)
        next = std::max(base - 1, 0);
    // At either end the clamp gives back the base speed, so no change is reported.
    if (next == base)
        return std::nullopt;
    return static_cast<StepSpeed>(next);
}

NotePlaybackMode clickedNoteMode(NotePlaybackMode mode, bool sampleTrack) noexcept
{
    if (sampleTrack)
        return mode == NotePlaybackMode::retrig ? NotePlaybackMode::tie : NotePlaybackMode::retrig;
    switch (mode)
    {
    case NotePlaybackMode::tie:
        return NotePlaybackMode::slide;
    case NotePlaybackMode::slide:
        return NotePlaybackMode::retrig;
    default:
        return NotePlaybackMode::tie;
    }
}

} // namespace velkora
