#pragma once

#include "engine/modulation/ModulationMath.h"
#include "engine/steps/StepMask.h"
#include "engine/steps/StepTypes.h"
#include "engine/steps/TrackStepModel.h"
#include "engine/timing/TimingTables.h"

#include <cstdint>

namespace velkora
{

// What one inspector knob shows: the stored value at the focused step (the track value when no step is
// focused), the value as it plays, whether some selected step overrides it, and whether the selected steps
// disagree. A step's own override plays as stored; only the track value moves with modulation.
struct InspectorValueSummary
{
    std::int32_t base = 0;
    std::int32_t effective = 0;
    bool anyOverride = false;
    bool mixed = false;

    bool operator==(const InspectorValueSummary&) const = default;
};

// A musical (synced) LENGTH or START: -1 is free.
struct InspectorSyncSummary
{
    std::int32_t base = -1;
    std::int32_t effective = -1;
    // Some selected step has another index, or plays another one.
    bool mixed = false;

    bool operator==(const InspectorSyncSummary&) const = default;
};

// What the inspector is asked to summarise: the track's model, its summed modulation, the selected steps
// and the focused one (the step chosen last; -1 none), the kind of track and its stored step speed.
struct InspectorSummaryInput
{
    const TrackStepModel& model;
    const ModulationAccumulator& modulation;
    const StepMask& selectedSteps;
    int focusStep = -1;
    bool sampleTrack = false;
    StepSpeed stepSpeed = defaultStepSpeed;
};

// Every value of one inspector refresh that the model decides. LENGTH is in basis points of a step on an
// instrument track and in fine units (basis points x 100 + sub digits) on a sample track. START, the fades
// and the START sync are 0, 0 and free on instrument tracks.
struct InspectorSummaries
{
    InspectorValueSummary note, length, velocity, probability, start, fadeIn, fadeOut, lowCut, highCut;
    InspectorSyncSummary lengthSync, startSync;
    // The selection's mixed flags of LENGTH and START: the musical index decides where one is in force.
    bool lengthMixed = false;
    bool startMixed = false;
    StepSpeed effectiveStepSpeed = defaultStepSpeed;
    SamplePlaybackMode samplePlaybackMode = SamplePlaybackMode::oneShot;
    bool samplePlaybackModeOverridden = false;
    bool samplePlaybackModeMixed = false;
};

InspectorSummaries summariseInspectorValues(const InspectorSummaryInput& input) noexcept;

// The tempo the inspector computes musical values with: 120 BPM when the host gives none.
double inspectorTempo(int hostTempoMilliBpm) noexcept;

// The global scale as the inspector's menu index; 0 (no scale) outside 1 to 192.
int inspectorScaleIndex(int storedScaleIndex) noexcept;

} // namespace velkora
