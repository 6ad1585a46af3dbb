/*
 * Keeps recent note-ons in a fixed ring that one method fills and the other scans, so neither
 * allocates.
 */
#include "editor/recorder/PendingRecordedNotes.h"

#include <cmath>

namespace velkora
{

bool PendingRecordedNotes::wasRecorded(std::int32_t pass, std::uint64_t slot, double stepDuration) const noexcept
{
    // The valid flag keeps unused, zero-filled entries from matching pass 0, slot 0.
    for (const auto& entry : recent)
        if (entry.valid && entry.pass == pass && entry.slot == slot &&
            std::abs(entry.stepDuration - stepDuration) <= 1e-12)
            return true;
    return false;
}

void PendingRecordedNotes::rememberRecorded(std::int32_t pass, std::uint64_t slot, double stepDuration) noexcept
{
    recent[static_cast<std::size_t>(recentWritePosition)] = {true, pass, slot, stepDuration};
    // Index 63 wraps to 0, staying inside the array.
    recentWritePosition = (recentWritePosition + 1) % recentCapacity;
}

} // namespace velkora
