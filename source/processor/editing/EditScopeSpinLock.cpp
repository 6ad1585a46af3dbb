/*
 * Implements the edit-scope lock as one atomic flag, taken with acquire and freed with release so
 * that each holder sees the previous holder's writes.
 */
#include "processor/editing/EditScopeSpinLock.h"

#include <thread>

namespace velkora
{

bool EditScopeSpinLock::try_lock() noexcept
{
    // A failed exchange overwrites expected, so each attempt starts from a fresh 0.
    int expected = 0;
    return state.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
}

void EditScopeSpinLock::lock() noexcept
{
    for (int attempt = 0; attempt < attemptsBeforeYielding; ++attempt)
        if (try_lock())
            return;
    do
        std::this_thread::yield();
    while (!try_lock());
}

void EditScopeSpinLock::unlock() noexcept
{
    state.exchange(0, std::memory_order_release);
}

} // namespace velkora
