#pragma once

#include <cstddef>

namespace velkora
{

// The test binary replaces the global operator new and delete and the C allocator (malloc, calloc,
// realloc and the aligned forms) with versions that count every allocation made by a thread while that
// thread has a count armed. operator new is counted once, not again by the malloc beneath it, and
// JUCE's heap blocks, which call malloc and realloc directly, are counted too. Other threads and
// unarmed code see the plain allocators.

// Every allocation counted so far, by any armed thread.
std::size_t countedAllocations() noexcept;

// Arms the count for the calling thread while it lives.
class AllocationCount
{
public:
    AllocationCount() noexcept;
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    // The calling thread's allocations since construction.
    std::size_t made() const noexcept { return countedAllocations() - start; }

private:
    std::size_t start = 0;
};

// Makes one operator new of the calling thread throw std::bad_alloc, as memory running out would: the
// one at the given index among those it makes while this lives (0 the first). A huge index fails none and
// only counts them.
class FailingAllocation
{
public:
    explicit FailingAllocation(std::size_t index) noexcept;
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;

    // The operator new calls made so far, the failed one included.
    std::size_t attempted() const noexcept;
};

} // namespace velkora
