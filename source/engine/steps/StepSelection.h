#pragma once

#include "engine/steps/StepMask.h"

#include <array>
#include <cstdint>

namespace velkora
{

// The editor's step selection: the set of selected steps plus the order in which they were chosen.
struct StepSelection
{
    StepMask mask;
    std::array<std::int32_t, stepsPerPattern> order{}; // only the first count entries are used
    std::int32_t count = 0;

    // Removes a selected step (keeping the order of the others) or appends an unselected one as the
    // newest; an index outside 0..255 changes nothing.
    void toggle(int step) noexcept;

    bool operator==(const StepSelection&) const = default;
};

} // namespace velkora
