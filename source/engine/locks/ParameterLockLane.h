#pragma once

#include "engine/steps/StepIndex.h"

#include <array>

namespace velkora
{

// The locks of one child parameter: its value outside locked steps and one optional lock per step.
struct ParameterLockLane
{
    struct StepLock
    {
        float value = 0.0f;
        bool locked = false;

        bool operator==(const StepLock&) const = default;
    };

    float baseline = 0.0f;
    std::array<StepLock, stepsPerPattern> steps{};

    // The lock value of a locked step 0 to 255, else the baseline.
    float valueAt(int step) const noexcept;
    bool isLocked(int step) const noexcept;
    bool hasAnyLock() const noexcept;

    bool operator==(const ParameterLockLane&) const = default;
};

} // namespace velkora
