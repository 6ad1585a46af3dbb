/*
 * Moves the four trail entries along as the playhead jumps from step to step, and turns an entry's
 * remaining frames into a drawing alpha.
 */
#include "editor/trackrow/PlayheadTrail.h"

#include <cmath>

namespace velkora
{

int PlayheadTrail::move(int oldPlayhead, int newPlayhead) noexcept
{
    if (oldPlayhead == newPlayhead)
        return -1;
    for (auto& entry : entries)
        if (entry.step == newPlayhead)
            entry.frames = 0;

    Entry* chosen = nullptr;
    for (auto& entry : entries)
        if (entry.step == oldPlayhead)
            chosen = &entry;
    if (chosen == nullptr)
    {
        // The strict comparison keeps the earliest of equals: frames 5, 2, 4, 2 pick the second
        // entry.
        chosen = &entries[0];
        for (auto& entry : entries)
            if (entry.frames < chosen->frames)
                chosen = &entry;
    }
    if (oldPlayhead == -1)
        return -1;

    // Read before the entry is overwritten below; afterwards the step that lost its outline would
    // be gone.
    const int givenUp = chosen->frames > 0 && chosen->step != oldPlayhead ? chosen->step : -1;
    *chosen = {oldPlayhead, framesOnLeave};
    return givenUp;
}

std::uint8_t trailAlpha(int frames) noexcept
{
    const double opacity = frames * 0.6 / PlayheadTrail::framesOnLeave;
    if (opacity <= 0.0)
        return 0;
    if (opacity >= 1.0)
        return 255;
    return static_cast<std::uint8_t>(std::lround(opacity * 255.0));
}

} // namespace velkora
