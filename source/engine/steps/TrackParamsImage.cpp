/*
 * Checks lock entries and gathers their distinct parameter ids; both functions sort a copy of the
 * ids, leaving the lists untouched.
 */
#include "engine/steps/TrackParamsImage.h"

#include <algorithm>
#include <cmath>

namespace velkora
{

bool validateLockEntries(const std::vector<StepLockEntry>& entries)
{
    std::vector<juce::String> ids;
    ids.reserve(entries.size());
    for (const auto& entry : entries)
    {
        if (entry.id.isEmpty() || !std::isfinite(entry.value) || entry.value < 0.0f || entry.value > 1.0f)
            return false;
        ids.push_back(entry.id);
    }
    // Sorting puts equal ids side by side, where adjacent_find detects them. An empty list passes.
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
}

std::vector<juce::String> collectLockParameterIds(const StepLockLists& locks)
{
    std::vector<juce::String> ids;
    for (const auto& entries : locks)
        for (const auto& entry : entries)
            ids.push_back(entry.id);
    // std::unique drops only neighbouring duplicates, so the sort must come first.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

} // namespace velkora
