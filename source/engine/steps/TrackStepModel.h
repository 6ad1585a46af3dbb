#pragma once

#include "engine/steps/StepMask.h"
#include "engine/steps/StepPatternSnapshot.h"
#include "engine/steps/StepTypes.h"
#include "engine/steps/StepValueRules.h"

#include <array>
#include <cstdint>
#include <optional>

namespace velkora
{

struct StepParamsCopy;

// A track's step values: one value per parameter for the whole track plus, per step, an override
// used where the step's bit in that parameter's override mask is set. A plain value type without
// locks or heap memory; its owner serialises access.
//
// Every setter validates and returns whether it stored the value; a refused call changes nothing.
// Step indices must be 0..255.
class TrackStepModel
{
public:
    // The track values, in their stored widths.
    struct TrackValues
    {
        std::uint32_t note = 60;
        std::uint32_t length = 10000; // basis points of one step
        std::uint8_t lengthSub = 0;   // further two digits: fine length = length * 100 + lengthSub
        std::int32_t lengthSync = -1; // length preset or instrument ladder index, -1 free
        std::uint32_t velocity = 100;
        std::uint32_t probability = 100;
        std::uint32_t start = 0;     // millionths of the sample
        std::int32_t startSync = -1; // start sync index, -1 free
        std::uint32_t fadeIn = 0;
        std::uint32_t fadeOut = 0;
        std::uint32_t lowCut = 20;
        std::uint32_t highCut = 20000;
        SamplePlaybackMode mode = SamplePlaybackMode::oneShot;

        bool operator==(const TrackValues&) const = default;
    };

    using StepValues = std::array<std::uint32_t, stepsPerPattern>;

    TrackStepModel() noexcept;

    // Track setters.
    bool setTrackNote(std::uint32_t note) noexcept;
    bool setTrackLengthBasisPoints(std::uint32_t basisPoints) noexcept;
    bool setTrackLengthFine(std::uint32_t fine) noexcept;
    bool setTrackLengthParts(std::uint32_t whole, std::uint32_t sub) noexcept;
    bool setTrackLengthSync(std::int32_t index) noexcept;
    bool setTrackVelocity(std::uint32_t velocity) noexcept;
    bool setTrackProbability(std::uint32_t percent) noexcept;
    bool setTrackStartMillionths(std::uint32_t millionths) noexcept;
    bool setTrackStartSync(std::int32_t index) noexcept;
    bool setTrackFade(StepParameterKind kind, std::uint32_t basisPoints) noexcept;
    bool setTrackSamplePlaybackMode(SamplePlaybackMode mode) noexcept;
    bool setTrackCutHz(StepToneKind kind, std::uint32_t hz) noexcept;

    // Track getters.
    const TrackValues& trackValues() const noexcept { return track; }
    std::uint32_t trackNote() const noexcept { return track.note; }
    std::uint32_t trackLengthBasisPoints() const noexcept { return track.length; }
    std::uint8_t trackLengthSub() const noexcept { return track.lengthSub; }
    std::uint32_t trackLengthFine() const noexcept;
    std::int32_t trackLengthSync() const noexcept { return track.lengthSync; }
    std::uint32_t trackVelocity() const noexcept { return track.velocity; }
    std::uint32_t trackProbability() const noexcept { return track.probability; }
    std::uint32_t trackStartMillionths() const noexcept { return track.start; }
    std::int32_t trackStartSync() const noexcept { return track.startSync; }
    // fadeIn for fadeIn, fadeOut for fadeOut, 0 for any other kind.
    std::uint32_t trackFade(StepParameterKind kind) const noexcept;
    // lowCut or highCut; 0 for any other kind.
    std::uint32_t trackCutHz(StepToneKind kind) const noexcept;
    SamplePlaybackMode trackSamplePlaybackMode() const noexcept { return track.mode; }

    // Step setters; each also sets the step's bit in the parameter's override mask.
    bool setStepNote(int step, std::uint32_t note) noexcept;
    bool setStepLengthBasisPoints(int step, std::uint32_t basisPoints) noexcept;
    bool setStepLengthFine(int step, std::uint32_t fine) noexcept;
    bool setStepLengthParts(int step, std::uint32_t whole, std::uint32_t sub) noexcept;
    // A step without a length override first takes the track's length and sub digits.
    bool setStepLengthSync(int step, std::int32_t index) noexcept;
    bool setStepVelocity(int step, std::uint32_t velocity) noexcept;
    bool setStepProbability(int step, std::uint32_t percent) noexcept;
    bool setStepStartMillionths(int step, std::uint32_t millionths) noexcept;
    // A step without a start override first takes the track's start.
    bool setStepStartSync(int step, std::int32_t index) noexcept;
    bool setStepFade(int step, StepParameterKind kind, std::uint32_t basisPoints) noexcept;
    bool setStepSamplePlaybackMode(int step, SamplePlaybackMode mode) noexcept;
    bool setStepCutHz(StepToneKind kind, int step, std::uint32_t hz) noexcept;

    // Bulk edits on a set of steps; values are indexed by step. Every selected value is checked
    // before anything is written.
    bool setStepsValues(StepParameterKind kind, const StepMask& mask, const StepValues& values) noexcept;
    bool clearStepsOverrides(StepParameterKind kind, const StepMask& mask) noexcept;
    bool setStepsCutHz(StepToneKind kind, const StepMask& mask, std::uint32_t hz) noexcept;
    bool clearStepsCutOverride(StepToneKind kind, const StepMask& mask) noexcept;
    bool setStepsLengthFine(const StepMask& mask, std::uint32_t fine) noexcept;

    // Clearing single steps: true when the bit was set. Stored values stay.
    bool clearStepNoteOverride(int step) noexcept;
    bool clearStepLengthOverride(int step) noexcept; // also zeroes the step's sub digits
    bool clearStepVelocityOverride(int step) noexcept;
    bool clearStepProbabilityOverride(int step) noexcept;
    bool clearStepStartOverride(int step) noexcept;
    bool clearStepFadeOverride(int step, StepParameterKind kind) noexcept;
    bool clearStepSamplePlaybackModeOverride(int step) noexcept;
    bool clearStepCutOverride(StepToneKind kind, int step) noexcept;
    // Clears all ten bits of the step and zeroes its sub digits, even when it had no override.
    bool clearStepOverrides(int step) noexcept;
    bool clearAllOverrides() noexcept;

    // Override bits (false out of range or for a bad kind).
    bool hasStepNoteOverride(int step) const noexcept;
    bool hasStepLengthOverride(int step) const noexcept;
    bool hasStepVelocityOverride(int step) const noexcept;
    bool hasStepProbabilityOverride(int step) const noexcept;
    bool hasStepStartOverride(int step) const noexcept;
    bool hasStepSamplePlaybackModeOverride(int step) const noexcept;
    bool hasStepCutOverride(StepToneKind kind, int step) const noexcept;
    bool hasAnyStepOverride(int step) const noexcept;
    // The union of all ten override masks.
    StepMask overriddenStepMask() const noexcept;
    // A copy of the fade-in or fade-out mask; empty for any other kind.
    StepMask fadeOverrideMask(StepParameterKind kind) const noexcept;
    const StepOverrideMasks& overrideMasks() const noexcept { return masks; }
    const StepValueArrays& stepValues() const noexcept { return steps; }

    // Override values: empty out of range, for a bad kind or where the bit is clear.
    std::optional<std::uint32_t> stepNoteOverride(int step) const noexcept;
    std::optional<std::uint32_t> stepLengthOverride(int step) const noexcept;
    std::optional<std::uint32_t> stepLengthFineOverride(int step) const noexcept;
    std::optional<std::int32_t> stepLengthSyncOverride(int step) const noexcept;
    std::optional<std::uint32_t> stepVelocityOverride(int step) const noexcept;
    std::optional<std::uint32_t> stepProbabilityOverride(int step) const noexcept;
    std::optional<std::uint32_t> stepStartOverride(int step) const noexcept;
    std::optional<std::int32_t> stepStartSyncOverride(int step) const noexcept;
    std::optional<std::uint32_t> stepFadeOverride(int step, StepParameterKind kind) const noexcept;
    std::optional<SamplePlaybackMode> stepSamplePlaybackModeOverride(int step) const noexcept;
    std::optional<std::uint32_t> stepCutOverride(StepToneKind kind, int step) const noexcept;

    // Effective values: the override where present, else the track value (also out of range).
    std::uint32_t effectiveNote(int step) const noexcept;
    std::uint32_t effectiveLengthBasisPoints(int step) const noexcept;
    std::uint32_t effectiveLengthFine(int step) const noexcept;
    std::int32_t effectiveLengthSync(int step) const noexcept;
    std::uint32_t effectiveVelocity(int step) const noexcept;
    std::uint32_t effectiveProbability(int step) const noexcept;
    std::uint32_t effectiveStartMillionths(int step) const noexcept;
    std::int32_t effectiveStartSync(int step) const noexcept;
    std::uint32_t effectiveFade(int step, StepParameterKind kind) const noexcept; // 0 for another kind
    SamplePlaybackMode effectiveSamplePlaybackMode(int step) const noexcept;
    std::uint32_t effectiveCutHz(StepToneKind kind, int step) const noexcept;

    // Rotates every override bit and value one step within the pattern (direction 0 towards step 0,
    // 1 away from it); false, changing nothing, for another direction.
    bool shiftSteps(int direction, int patternLength) noexcept;
    // Whether shiftSteps with the same arguments would change any override bit or override value.
    bool wouldShiftChangeSteps(int direction, int patternLength) const noexcept;

    // Makes the step's overrides exactly the copy's present values: clears them, then sets each present
    // value, stopping with false at the first one refused (the step may then be partly set).
    bool applyStepParamsCopy(int step, const StepParamsCopy& copy) noexcept;

    // A copy for the audio thread and the state writer; enabledSteps is left empty.
    StepPatternSnapshot makeSnapshot() const noexcept;

    bool operator==(const TrackStepModel&) const = default;

private:
    TrackValues track;
    StepOverrideMasks masks;
    StepValueArrays steps;
};

} // namespace velkora
