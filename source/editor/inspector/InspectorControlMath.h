#pragma once

#include "editor/buttons/options/OptionButtonActions.h"
#include "editor/inspector/InspectorDisplayState.h"
#include "engine/steps/StepTypes.h"
#include "engine/timing/TimingTables.h"
#include "engine/voice/SampleWaveform.h"

#include <optional>

namespace velkora
{

// What the inspector's controls compute before they report: the musical (tempo-synced) choices of the
// LENGTH and START Alt-drags, the SPEED wheel and the NOTE MODE click. Pure.

// An Alt-drag of LENGTH on an instrument track: the entry of the instrument length ladder and the knob
// position that shows it.
struct InstrumentMusicalLength
{
    int index = 0;
    double position = 0.0;
};

// The ladder entry nearest to the gate the drag position p (0 to 1) stands for at the track's speed (a
// tie keeps the shorter entry), never longer than 128 steps.
InstrumentMusicalLength instrumentMusicalLength(double position, StepSpeed baseSpeed) noexcept;

// An Alt-drag of LENGTH on a sample track with a usable sample: the length preset nearest to the region
// that p x 100 % of the sample plays from the effective START (placed musically when a start sync is set)
// at the effective pitch.
int sampleMusicalLengthIndex(const SampleWaveform& waveform, const InspectorDisplayState& state,
                             double position) noexcept;

// An Alt-drag of START on a sample track with a usable sample: 0 within half a 1/64 note of the sample's
// beginning, else 1 + the length preset nearest to the source time at p.
int sampleMusicalStartIndex(const SampleWaveform& waveform, const InspectorDisplayState& state,
                            double position) noexcept;

// Without a usable sample: last x p rounded nearest-even, within 0 to last.
int linearMusicalIndex(double position, int last) noexcept;

// The speed one wheel step gives (faster: shorter steps up to "1/64", slower: longer down to "4/1");
// nothing when it stays the same or the action is no wheel step.
std::optional<StepSpeed> wheelStepSpeed(StepSpeed baseSpeed, StepSpeedClickAction action) noexcept;

// The mode a plain NOTE MODE click sets: retrig and tie alternate on sample tracks (anything else gives
// retrig); instrument tracks cycle retrig, tie, slide (anything else counts as retrig).
NotePlaybackMode clickedNoteMode(NotePlaybackMode mode, bool sampleTrack) noexcept;

} // namespace velkora
