#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velkora
{

// A history block as the search for a loaded state reads it.
struct HistoryBlockView
{
    const void* data = nullptr;
    std::size_t size = 0;
};

// The index of the one block (blocks oldest first) that holds the loaded state under the revision: the same
// bytes, or a document that carries the revision and reads as the loaded one once revisions are set aside.
// Nothing when the loaded state does not carry the revision itself, when no block holds it, or when two do:
// the answer must be unique. Blocks longer than the framework's reader takes are passed over. A block whose
// opening tag names another revision is never decoded, and the loaded state is decoded only when some block
// is left to compare it with, since a host load waits for this search.
std::optional<std::size_t> findOnlyBlockHoldingLoadedState(std::uint32_t revision, HistoryBlockView loaded,
                                                           const std::vector<HistoryBlockView>& blocks);

} // namespace velkora
