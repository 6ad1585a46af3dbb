#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace velkora
{

// The authoring instance's state read while it showed exactly what the project holds for the child (the
// saved state under the baselines and the focused step's locks), with the runtime's counts it was read
// at. A pointer gesture the child reported nothing for is an edit only where the child's state then
// differs from it.
struct ChildViewReference
{
    juce::MemoryBlock state;
    std::uint64_t authoringChanges = 0;
    std::uint64_t confirmations = 0;
    std::int32_t captureStep = -1;
    bool present = false;

    // Still what the project holds when the step is the same and every change made to the authoring
    // instance since was a confirmation's own mark.
    bool holdsAt(std::uint64_t authoringChangesNow, std::uint64_t confirmationsNow,
                 std::int32_t captureStepNow) const noexcept
    {
        return present && captureStep == captureStepNow &&
               authoringChangesNow - authoringChanges == confirmationsNow - confirmations;
    }
};

} // namespace velkora
