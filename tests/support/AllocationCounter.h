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

// Makes an allocation of the calling thread through operator new fail with std::bad_alloc while it
// lives: the one numbered failAt from its construction on (1 is the next one). Only that one fails.
class AllocationFailure
{
public:
    explicit AllocationFailure(std::size_t failAt) noexcept;
    ~AllocationFailure();
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;

    // Whether the allocation came and failed.
    bool failed() const noexcept;
    // The allocations through operator new made since construction, the failed one included; with
    // failAt 0 none fails and they are only counted.
    std::size_t attempted() const noexcept;
};

// Fills every block the calling thread frees with 0xDB bytes while it lives, so that code reading an
// object after its deletion meets pointers that fault instead of the values that happened to stay.
class FreedMemoryPoison
{
public:
    FreedMemoryPoison() noexcept;
    ~FreedMemoryPoison();
    FreedMemoryPoison(const FreedMemoryPoison&) = delete;
    FreedMemoryPoison& operator=(const FreedMemoryPoison&) = delete;
};

} // namespace velkora
