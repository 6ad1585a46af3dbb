#pragma once

#include "engine/steps/StepMask.h"
#include "engine/steps/StepTypes.h"

#include <array>
#include <cstdint>

namespace velkora
{

// Which steps override each parameter. The length bit also covers the step's sub digits and
// length sync, the start bit its start sync.
struct StepOverrideMasks
{
    StepMask note;
    StepMask length;
    StepMask velocity;
    StepMask probability;
    StepMask start;
    StepMask fadeIn;
    StepMask fadeOut;
    StepMask lowCut;
    StepMask highCut;
    StepMask mode;

    bool operator==(const StepOverrideMasks&) const = default;
};

// The per-step override values, read only where the step's override bit is set. Default
// construction gives every entry 0 except the two sync arrays, which start free (-1).
struct StepValueArrays
{
    template <typename Value> using PerStep = std::array<Value, stepsPerPattern>;

    static constexpr PerStep<std::int32_t> allFree() noexcept
    {
        PerStep<std::int32_t> values{};
        values.fill(-1);
        return values;
    }

    PerStep<std::uint8_t> note{};
    PerStep<std::uint32_t> length{};
    PerStep<std::uint8_t> lengthSub{};
    PerStep<std::int32_t> lengthSync = allFree();
    PerStep<std::uint8_t> velocity{};
    PerStep<std::uint8_t> probability{};
    PerStep<std::uint32_t> start{};
    PerStep<std::int32_t> startSync = allFree();
    PerStep<std::uint16_t> fadeIn{};
    PerStep<std::uint16_t> fadeOut{};
    PerStep<std::uint16_t> lowCut{};
    PerStep<std::uint16_t> highCut{};
    PerStep<std::uint8_t> mode{}; // SamplePlaybackMode values

    bool operator==(const StepValueArrays&) const = default;
};

// The by-value copy of a track's step model that the audio thread and the state writer read.
// Fixed size and trivially copyable, so it can be filled into a preallocated slot.
struct StepPatternSnapshot
{
    StepMask enabledSteps; // filled by the track engine's publisher, not by the model

    // Track values, narrowed to the widths of the step arrays.
    std::int32_t note = 60;
    std::uint32_t length = 10000;
    std::uint8_t lengthSub = 0;
    std::int32_t lengthSync = -1;
    double syncReferenceBeatsPerStep = 0.0; // set only by the track render in its own copy
    std::uint8_t trackSyncCappedToStep = 0; // likewise
    std::uint8_t velocity = 100;
    std::uint8_t probability = 100;
    std::uint32_t start = 0;
    std::int32_t startSync = -1;
    std::uint16_t fadeIn = 0;
    std::uint16_t fadeOut = 0;
    std::uint16_t lowCut = 20;
    std::uint16_t highCut = 20000;
    std::uint8_t mode = 0; // SamplePlaybackMode

    StepOverrideMasks overrides;
    StepValueArrays steps;

    bool operator==(const StepPatternSnapshot&) const = default;
};

} // namespace velkora
