/*
 * Turns tempo-synced START and LENGTH into shares of a sample. syncedSampleLengthValue and
 * inspectorRegionShares take the same path: computeSampleRegion builds a region from pitch and
 * percentages, then the start sync and after it the length sync adjust that region, so the length
 * works on the start already moved. Stored values are millionths, while the region functions take
 * percentages, hence the divisions by 10000.
 */
#include "editor/inspector/InspectorSampleView.h"

#include "editor/values/ValueText.h"
#include "engine/steps/StepTypes.h"
#include "engine/timing/TimingTables.h"
#include "engine/voice/SampleRegion.h"

#include <algorithm>
#include <cmath>

namespace velkora
{
namespace
{
constexpr double millionths = 1000000.0;

// Frames 24000 of 96000 give 250000. The total must be at least 1, which the callers check first;
// the clamp holds results past either end.
int shareInMillionths(double frames, int totalFrames) noexcept
{
    const double share = roundHalfEven(frames * millionths / static_cast<double>(totalFrames));
    return static_cast<int>(std::clamp(share, 0.0, millionths));
}

bool playsPingPong(const InspectorDisplayState& state) noexcept
{
    return state.effectiveSamplePlaybackMode == static_cast<std::uint8_t>(SamplePlaybackMode::loopPingPong);
}

// The effective START placed musically, when a start sync is set.
void applyEffectiveStartSync(SampleRegion& region, const SampleWaveform& waveform,
                             const InspectorDisplayState& state, double lengthPercent) noexcept
{
    if (state.effectiveStartSync != -1)
        applySyncedSampleStart(region, waveform.frames, waveform.sampleRate,
                               startSyncSeconds(state.effectiveStartSync, state.tempo), lengthPercent);
}

void applyLengthSync(SampleRegion& region, const SampleWaveform& waveform, const InspectorDisplayState& state,
                     int lengthSync) noexcept
{
    // The preset is playing time, so the rate is scaled by the playback ratio: at ratio 2, one
    // second uses up twice as many source frames. The start sync counts seconds in the source and
    // passes the plain rate.
    applySyncedSampleLength(region, waveform.frames, region.playbackRatio * waveform.sampleRate,
                            lengthPresetSeconds(lengthSync, state.tempo), playsPingPong(state));
}
} // namespace

bool isUsableSample(const SampleWaveform* waveform) noexcept
{
    return waveform != nullptr && waveform->frames >= 1 && std::isfinite(waveform->sampleRate) &&
           waveform->sampleRate > 0.0;
}

double startSyncSeconds(int startSync, double tempo) noexcept
{
    // Index 0 is taken by the sample's beginning, so presets are shifted by one: index 1 is preset
    // 0.
    return startSync == 0 ? 0.0 : lengthPresetSeconds(startSync - 1, tempo);
}

int syncedStartValue(const SampleWaveform* waveform, const InspectorDisplayState& state,
                     int startSync) noexcept
{
    if (startSync == -1 || !isUsableSample(waveform))
        return state.baseStart;
    const double frames = static_cast<double>(waveform->frames);
    // Half a second at 48000 Hz is frame 24000; a time beyond the sample stops at its last
    // position.
    const double position =
        std::clamp(startSyncSeconds(startSync, state.tempo) * waveform->sampleRate, 0.0, frames);
    return shareInMillionths(position, waveform->frames);
}

int syncedSampleLengthValue(const SampleWaveform* waveform, const InspectorDisplayState& state,
                            int lengthSync) noexcept
{
    if (lengthSync == -1 || !isUsableSample(waveform))
        return state.baseFineLength;
    // Asks for 100 percent so that the stored length plays no part; the preset then sets it. Note
    // 60 means no transposition, and a start of 125000 becomes 12.5 percent.
    auto region = computeSampleRegion(waveform->frames, state.effectiveNote - 60,
                                      state.effectiveStart / 10000.0, 100.0);
    applyEffectiveStartSync(region, *waveform, state, 100.0);
    applyLengthSync(region, *waveform, state, lengthSync);
    return shareInMillionths(region.endFrame - region.startFrame, waveform->frames);
}

InspectorRegionShares inspectorRegionShares(const SampleWaveform* waveform,
                                            const InspectorDisplayState& state) noexcept
{
    const double startPercent = state.effectiveStart / 10000.0;
    const double lengthPercent = state.effectiveFineLength / 10000.0;
    // With no frames to measure against, the stored percentages go back as they are, without pitch
    // or sync.
    if (waveform == nullptr || waveform->frames < 1)
        return {startPercent, lengthPercent};

    auto region =
        computeSampleRegion(waveform->frames, state.effectiveNote - 60, startPercent, lengthPercent);
    applyEffectiveStartSync(region, *waveform, state, lengthPercent);
    if (state.effectiveLengthSync != -1)
        applyLengthSync(region, *waveform, state, state.effectiveLengthSync);
    const double frames = static_cast<double>(waveform->frames);
    // Read from the finished region, not from the stored values: frames 48000 to 72000 of 96000
    // give a start of 50 and a length of 25.
    return {region.startFrame * 100.0 / frames, (region.endFrame - region.startFrame) * 100.0 / frames};
}

} // namespace velkora
