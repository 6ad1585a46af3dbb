#include "engine/steps/StepSelection.h"

#include <algorithm>

namespace velkora
{

void StepSelection::toggle(int step) noexcept
{
    if (step < 0 || step >= stepsPerPattern)
        return;

    const auto used = order.begin() + std::clamp(count, 0, stepsPerPattern);
    if (mask.contains(step))
    {
        const auto found = std::find(order.begin(), used, step);
        if (found != used)
        {
            std::copy(found + 1, used, found);
            *(used - 1) = 0;
            --count;
        }
        mask.remove(step);
        return;
    }

    if (count < 0 || count >= stepsPerPattern)
        return; // only a selection whose fields were set by hand gets here; never write outside the list
    order[static_cast<std::size_t>(count)] = step;
    ++count;
    mask.add(step);
}

} // namespace velkora
