#pragma once

#include "engine/steps/StepIndex.h"
#include "engine/steps/StepMask.h"

#include <array>
#include <cstdint>

namespace velkora
{

// One locked or modulated child parameter as the render plays it: a value for every step and the
// amount each MOD source adds.
struct RenderLockEntry
{
    std::int32_t parameterIndex = 0;
    float baseline = 0.0f;
    StepMask lockedSteps;
    std::array<float, stepsPerPattern> stepValues{};
    std::array<float, 8> routeAmounts{};
};

} // namespace velkora
