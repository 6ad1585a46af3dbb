#pragma once

#include "engine/voice/SampleAsset.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velkora
{

// What one import may still take in, and the assets the project already holds, which an import of
// the same bytes takes instead of decoding them again. The defaults suit decoding one asset alone.
struct SampleImportBudget
{
    static constexpr std::uint64_t defaultEncodedBudget = 134217728; // 128 MiB
    static constexpr std::uint64_t defaultDecodedBudget = 268435456; // 256 MiB

    std::uint64_t encodedBudget = defaultEncodedBudget;
    std::uint64_t decodedBudget = defaultDecodedBudget;
    std::vector<std::weak_ptr<const SampleAsset>> reusableAssets;
};

} // namespace velkora
