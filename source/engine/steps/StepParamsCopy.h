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

// The parameters of one step, by value: a plain copy with no reference into an engine, so it stays
// valid as data after the track changes; the target track decides each time whether it fits.
struct StepParamsCopy
{
    std::uint8_t scope = 0;
    std::uint8_t trackKind = 0;
    std::uint8_t enabled = 0;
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
    std::vector<StepLockEntry> locks;
    // The child the locks were copied under; 0 for an internal copy.
    std::uint64_t childInstallCount = 0;
    std::uint64_t parameterMapGeneration = 0;

    // Equal content; the child identity is not compared and lock values must be bit-identical.
    friend bool operator==(const StepParamsCopy& a, const StepParamsCopy& b) noexcept;
};

// Fills the override fields of copy (everything from note to highCut) from one step of model: the
// sample-only values only for a sample track (trackKind not 0). Steps outside 0..255 give no values.
void readStepOverrides(const TrackStepModel& model, int step, std::uint8_t trackKind, StepParamsCopy& copy);

} // namespace velkora
