/*
 * Searches a list of history blocks for the one that holds a loaded state, in two passes. The
 * first keeps the blocks that have the same bytes or may carry the wanted revision. The second
 * decodes those candidates that are not byte for byte the same, compares their text with that of
 * the loaded state, and gives up at a second match.
 */
#include "processor/history/HistoryEntrySearch.h"

#include "processor/history/HistoryDocument.h"

#include <cstring>
#include <limits>

namespace velkora
{

std::optional<std::size_t> findOnlyBlockHoldingLoadedState(std::uint32_t revision, HistoryBlockView loaded,
                                                           const std::vector<HistoryBlockView>& blocks)
{
    const auto wanted = static_cast<int>(revision);
    if (!HistoryDocument::mayCarryRevision(loaded.data, loaded.size, wanted))
        return std::nullopt;

    struct Candidate
    {
        std::size_t index = 0;
        bool sameBytes = false;
    };
    std::vector<Candidate> candidates;
    for (auto index = blocks.size(); index-- > 0;)
    {
        const auto& block = blocks[index];
        if (block.size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            continue;
        // Identical bytes need no decoding of their own, because the check of the loaded state's
        // revision below holds for them too. The sizes are compared first, so memcmp reads past
        // neither block.
        const bool sameBytes =
            block.size == loaded.size && std::memcmp(block.data, loaded.data, loaded.size) == 0;
        if (sameBytes || HistoryDocument::mayCarryRevision(block.data, block.size, wanted))
            candidates.push_back({index, sameBytes});
    }
    if (candidates.empty())
        return std::nullopt;

    auto document = HistoryDocument::decode(loaded.data, loaded.size);
    if (document == nullptr || HistoryDocument::revisionOf(*document) != wanted)
        return std::nullopt;
    const auto loadedText = HistoryDocument::revisionBlindText(*document);

    std::optional<std::size_t> match;
    for (const auto& candidate : candidates)
    {
        bool equal = candidate.sameBytes;
        if (!equal)
        {
            const auto& block = blocks[candidate.index];
            auto other = HistoryDocument::decode(block.data, block.size);
            equal = other != nullptr && HistoryDocument::revisionOf(*other) == wanted &&
                    HistoryDocument::revisionBlindText(*other) == loadedText;
        }
        if (!equal)
            continue;
        // With matches at indexes 4 and 1 the result is nothing, not the newer 4.
        if (match.has_value())
            return std::nullopt;
        match = candidate.index;
    }
    return match;
}

} // namespace velkora
