#pragma once

#include "engine/locks/RenderLockEntry.h"
#include "engine/steps/StepMask.h"
#include "hosting/runtime/RenderParameterBinding.h"

#include <cstdint>
#include <vector>

namespace velkora
{

// The locked and modulated child parameters of a track as the audio thread reads them: one lock entry
// per parameter and, parallel to them, the binding to the render child's parameter objects.
struct RenderBindingSlot
{
    // The serial the slot was built with; 0 for an empty slot. A reader notices a new binding by it.
    std::uint64_t serial = 0;
    // The union of the entries' locked steps.
    StepMask lockedSteps;
    // Bit k set when some entry's route amount for MOD source k is above 1e-9 in magnitude.
    std::uint8_t modulationSourceMask = 0;
    std::vector<RenderLockEntry> lockEntries;
    RenderParameterBinding binding;
};

} // namespace velkora
