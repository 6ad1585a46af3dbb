#pragma once

#include "editor/inspector/InspectorDisplayState.h"
#include "engine/voice/SampleWaveform.h"

namespace velkora
{

// How the inspector relates START and LENGTH to the sample of a sample track: musical (tempo-synced)
// values as shares of the sample, and the region the waveform view marks. Pure; the waveform may be null.

// A sample with at least one frame and a finite sample rate above 0.
bool isUsableSample(const SampleWaveform* waveform) noexcept;

// Seconds into the source that a start sync index stands for: 0 for index 0, else the length preset
// index - 1 at the tempo.
double startSyncSeconds(int startSync, double tempo) noexcept;

// START in millionths of the sample for a start sync index; the state's base START for -1 or without a
// usable sample. A time past the sample's end gives 1000000.
int syncedStartValue(const SampleWaveform* waveform, const InspectorDisplayState& state,
                     int startSync) noexcept;

// LENGTH in millionths of the sample for a length preset index, played at the effective pitch from the
// effective start; a ping-pong loop covers one frame more. The state's base fine length for -1 or without a
// usable sample.
int syncedSampleLengthValue(const SampleWaveform* waveform, const InspectorDisplayState& state,
                            int lengthSync) noexcept;

// The region the waveform view marks, as percentages of the whole sample: from the effective values, with
// the musical start and length applied when they are set.
struct InspectorRegionShares
{
    double startPercent = 0.0;
    double lengthPercent = 0.0;
};
InspectorRegionShares inspectorRegionShares(const SampleWaveform* waveform,
                                            const InspectorDisplayState& state) noexcept;

} // namespace velkora
