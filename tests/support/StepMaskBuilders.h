#pragma once

#include "engine/steps/StepMask.h"
#include "engine/steps/StepSelection.h"

#include <initializer_list>
#include <vector>

namespace velkora::fixtures
{

// The mask holding exactly the given steps.
inline StepMask maskOf(std::initializer_list<int> steps)
{
    StepMask mask;
    for (const int step : steps)
        mask.add(step);
    return mask;
}

// The mask of steps from..to-1.
inline StepMask stepRange(int from, int to)
{
    StepMask mask;
    for (int step = from; step < to; ++step)
        mask.add(step);
    return mask;
}

// The selected steps, oldest first.
inline std::vector<int> orderOf(const StepSelection& selection)
{
    return {selection.order.begin(), selection.order.begin() + selection.count};
}

} // namespace velkora::fixtures
