#pragma once

#include <atomic>

namespace velkora
{

// The short lock around the processor's edit-scope flags. It is held only for a few loads and stores and
// may be taken on any thread, including by a host calling from its own threads, so it spins instead of
// sleeping: 21 compare-and-swap attempts back to back, then a yield before each further attempt so that
// a holder that was preempted gets the core back.
class EditScopeSpinLock
{
public:
    static constexpr int attemptsBeforeYielding = 21;

    EditScopeSpinLock() = default;
    EditScopeSpinLock(const EditScopeSpinLock&) = delete;
    EditScopeSpinLock& operator=(const EditScopeSpinLock&) = delete;

    void lock() noexcept;
    bool try_lock() noexcept;
    void unlock() noexcept;

private:
    std::atomic<int> state{0}; // 0 free, 1 held
};

} // namespace velkora
