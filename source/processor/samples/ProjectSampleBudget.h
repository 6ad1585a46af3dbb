#pragma once

#include "engine/voice/SampleAsset.h"
#include "processor/samples/SampleImportBudget.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velkora
{

// What the whole project may hold over all its tracks.
inline constexpr std::uint64_t projectSourceBudgetBytes = 268435456;  // 256 MiB encoded
inline constexpr std::uint64_t projectDecodedBudgetBytes = 536870912; // 512 MiB decoded

struct ProjectSampleTotals
{
    std::uint64_t sourceBytes = 0;
    std::uint64_t decodedBytes = 0;
};

// Encoded and decoded bytes of the assets, each distinct asset (by id) counted once; empty entries count
// nothing.
ProjectSampleTotals sumDistinctSampleAssets(const std::vector<std::shared_ptr<const SampleAsset>>& assets);

// Neither total exceeds the project's budget.
bool fitsProjectSampleBudget(const ProjectSampleTotals& totals) noexcept;

// The budget of an import onto the track at targetTrack, given every track's current asset (empty for a
// track without one) and the assets still retained elsewhere. The other tracks' assets use up the
// budgets (each 0 once exceeded); every track's asset and every retained one may be reused instead of
// decoding equal bytes again, at no cost.
SampleImportBudget makeProjectImportBudget(const std::vector<std::shared_ptr<const SampleAsset>>& trackAssets,
                                           std::size_t targetTrack,
                                           const std::vector<std::shared_ptr<const SampleAsset>>& retained);

} // namespace velkora
