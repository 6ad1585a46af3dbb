/*
 * Passes the whole huge pages inside a large block to madvise on Linux, and does nothing
 * elsewhere.
 */
#include "processor/samples/LargePageAdvice.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velkora
{

void adviseLargePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t hugePage = 2u * 1024u * 1024u;
    // Smaller blocks come from the allocator's own pools and gain nothing.
    if (data == nullptr || size < 4 * hugePage)
        return;
    // Start rounds up and end rounds down, so memory outside the block is never advised: 1 to 10
    // MiB gives 2 to 10 MiB.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + hugePage - 1) & ~(hugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(hugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

} // namespace velkora
