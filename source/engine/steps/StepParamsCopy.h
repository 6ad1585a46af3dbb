#pragma once

#include "engine/locks/ParameterLockStore.h"
#include "engine/steps/StepTypes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace velkora
{

class TrackStepModel;

// Which parameters of a step an edit covers.
enum class ParamsScope : std::uint8_t
{
    all = 0,      // enabled bit, overrides and hosted-parameter locks
    internal = 1, // the step model's overrides only
    synth = 2,    // the hosted-parameter locks only
};

constexpr bool isValidParamsScope(std::uint8_t scope) noexcept
{
    return scope <= 2;
}

// The override values of one step, each present only where the step overrides it.
struct StepOverrideValues
{
    std::optional<std::uint32_t> note;
    std::optional<std::int32_t> length; // whole basis points
    std::uint8_t lengthSub = 0;         // 0 when length is absent
    std::optional<std::int32_t> lengthSync;
    std::optional<std::uint32_t> velocity;
    std::optional<std::uint32_t> probability;
    std::optional<std::uint32_t> start;
    std::optional<std::int32_t> startSync;
    std::optional<std::uint32_t> fadeIn;
    std::optional<std::uint32_t> fadeOut;
    std::optional<std::uint8_t> samplePlaybackMode;
    std::optional<std::uint32_t> lowCut;
    std::optional<std::uint32_t> highCut;

    bool operator==(const StepOverrideValues&) const = default;
};

// The parameters of one step, by value: a plain copy with no reference into an engine, so it stays
// valid as data after the track changes; the target track decides each time whether it fits.
struct StepParamsCopy : StepOverrideValues
{
    std::uint8_t scope = 0;
    std::uint8_t trackKind = 0;
    std::uint8_t enabled = 0;
    std::vector<StepLockEntry> locks;
    // The child the locks were copied under; 0 for an internal copy.
    std::uint64_t childInstallCount = 0;
    std::uint64_t parameterMapGeneration = 0;

    // Equal content; the child identity is not compared and lock values must be bit-identical.
    friend bool operator==(const StepParamsCopy& a, const StepParamsCopy& b) noexcept;
};

// Fills values (everything from note to highCut) from one step of model: the sample-only values only
// for a sample track (trackKind not 0). Steps outside 0..255 give no values.
void readStepOverrides(const TrackStepModel& model, int step, std::uint8_t trackKind,
                       StepOverrideValues& values);

// Whether one step's override values fit a track of the given kind: every present value in its range,
// the sample-only values only on a sample track, sub digits and syncs only with a length (a start sync
// only with a start), sub digits only on a sample track.
bool areStepOverridesValid(const StepOverrideValues& values, bool sampleTrack) noexcept;

// Sets the length part of a step's overrides: the whole length with its sub digits, then a sync index
// other than -1 (in -1..30, or in -1..2147483645 with wideSyncRange). No length with no sync sets nothing
// and is true; a sync without a length, or any value the model refuses, is false.
bool applyCopiedStepLength(TrackStepModel& model, int step, std::optional<std::int32_t> length,
                           std::optional<std::int32_t> lengthSync, bool wideSyncRange,
                           std::uint8_t lengthSub) noexcept;

// Sets every present value of values on a step that has no overrides yet, stopping with false at the
// first one refused (the step may then be partly set).
bool applyStepOverrideValues(TrackStepModel& model, int step, const StepOverrideValues& values,
                             bool sampleTrack) noexcept;

} // namespace velkora
