/*
 * Builds the mask of steps a fill preset enables, either by cutting the caller's random mask to
 * the requested length or by testing each step index against the preset's rule.
 */
#include "engine/steps/PatternFill.h"

#include "engine/steps/StepIndex.h"

#include <algorithm>

namespace velkora
{

StepMask makeFillMask(std::uint8_t preset, const StepMask& randomMask, std::int32_t count) noexcept
{
    StepMask mask;
    // A negative count enables nothing, and one beyond the pattern is treated as the full pattern.
    const int limit = std::clamp(count, 0, stepsPerPattern);
    if (preset == static_cast<std::uint8_t>(PatternFillPreset::random))
    {
        for (int step = 0; step < limit; ++step)
            if (randomMask.contains(step))
                mask.add(step);
        return mask;
    }

    for (int step = 0; step < limit; ++step)
    {
        bool set = false;
        switch (static_cast<PatternFillPreset>(preset))
        {
        case PatternFillPreset::every4th:
            // Indices start at 0, so a count of 16 enables 0, 4, 8 and 12.
            set = step % 4 == 0;
            break;
        case PatternFillPreset::every8th:
            set = step % 8 == 0;
            break;
        case PatternFillPreset::odd:
            set = step % 2 == 0; // the menu's odd numbers are the even indices
            break;
        case PatternFillPreset::even:
            set = step % 2 == 1;
            break;
        case PatternFillPreset::all:
            set = true;
            break;
        default:
            // Reached on the first step, while the mask is still empty.
            return mask;
        }
        if (set)
            mask.add(step);
    }
    return mask;
}

} // namespace velkora
