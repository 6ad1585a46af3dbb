/*
 * Measures how much of the project's two sample budgets is in use and what an import may still
 * take. Totals and import budgets both rest on the same reduction to one entry per id, so an asset
 * shared by several tracks is charged once. The functions keep no state and work only on the lists
 * passed in.
 */
#include "processor/samples/ProjectSampleBudget.h"

#include <algorithm>

namespace velkora
{
namespace
{
// Reads the id of each entry unchecked, so the list must hold no empty pointers; both callers test
// for null before adding.
bool containsId(const std::vector<std::shared_ptr<const SampleAsset>>& assets, const juce::String& id)
{
    return std::any_of(assets.begin(), assets.end(),
                       [&id](const std::shared_ptr<const SampleAsset>& asset) { return asset->id == id; });
}

// The non-empty assets, each id once, in their first order.
std::vector<std::shared_ptr<const SampleAsset>>
distinctAssets(const std::vector<std::shared_ptr<const SampleAsset>>& assets)
{
    std::vector<std::shared_ptr<const SampleAsset>> distinct;
    for (const auto& asset : assets)
        if (asset != nullptr && !containsId(distinct, asset->id))
            distinct.push_back(asset);
    return distinct;
}

// Without the comparison the unsigned subtraction would wrap: 300 MiB used of 256 must give 0, not
// a huge allowance.
std::uint64_t remaining(std::uint64_t budget, std::uint64_t used) noexcept
{
    return used >= budget ? 0 : budget - used;
}
} // namespace

ProjectSampleTotals sumDistinctSampleAssets(const std::vector<std::shared_ptr<const SampleAsset>>& assets)
{
    ProjectSampleTotals totals;
    for (const auto& asset : distinctAssets(assets))
    {
        totals.sourceBytes += asset->encodedBytes.getSize();
        totals.decodedBytes += asset->getDecodedBytes();
    }
    return totals;
}

bool fitsProjectSampleBudget(const ProjectSampleTotals& totals) noexcept
{
    return totals.sourceBytes <= projectSourceBudgetBytes && totals.decodedBytes <= projectDecodedBudgetBytes;
}

SampleImportBudget makeProjectImportBudget(const std::vector<std::shared_ptr<const SampleAsset>>& trackAssets,
                                           std::size_t targetTrack,
                                           const std::vector<std::shared_ptr<const SampleAsset>>& retained)
{
    std::vector<std::shared_ptr<const SampleAsset>> others;
    // The target's asset is about to be replaced, so it takes up no budget unless another track
    // holds it too. An index past the end leaves every track counted.
    for (std::size_t index = 0; index < trackAssets.size(); ++index)
        if (index != targetTrack)
            others.push_back(trackAssets[index]);
    const auto used = sumDistinctSampleAssets(others);

    auto candidates = distinctAssets(trackAssets);
    for (const auto& asset : retained)
        if (asset != nullptr && !containsId(candidates, asset->id))
            candidates.push_back(asset);

    SampleImportBudget budget;
    budget.encodedBudget = remaining(projectSourceBudgetBytes, used.sourceBytes);
    budget.decodedBudget = remaining(projectDecodedBudgetBytes, used.decodedBytes);
    budget.reusableAssets.assign(candidates.begin(), candidates.end());
    return budget;
}

} // namespace velkora
