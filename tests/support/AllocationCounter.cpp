/*
 * Replaces the C allocator and the global operator new and delete so that tests can count
 * allocations, make one fail, or overwrite freed memory. Each replacement does its bookkeeping and
 * then calls the C library's __libc_ functions directly, so an operator new never passes through
 * the malloc replaced here. The scope classes hold almost nothing themselves: they switch
 * thread-local flags that the replacements read, so each must be made and destroyed on the thread
 * it is meant for.
 */
#include "support/AllocationCounter.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

// The C library's own allocator, which does the work behind every replacement below.
extern "C" void* __libc_malloc(std::size_t size) noexcept;
extern "C" void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
extern "C" void* __libc_realloc(void* pointer, std::size_t size) noexcept;
extern "C" void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
extern "C" void __libc_free(void* pointer) noexcept;

namespace
{

// A flag and not a depth: when one of two overlapping counts on a thread ends, counting stops for
// both.
thread_local bool counting = false;
// Shared by all threads and never reset, so a count is the difference of two readings. It covers
// one thread alone only while no other thread is armed.
std::atomic<std::size_t> counted{0};
// Allocations through operator new left before the one that fails (0: none fails); whether it failed.
thread_local std::size_t failCountdown = 0;
thread_local bool failureInjected = false;
// While a failure is armed: the allocations through operator new made since, the failed one included.
thread_local bool failureArmed = false;
thread_local std::size_t armedAllocations = 0;

thread_local bool poisonFreed = false;

void release(void* pointer) noexcept
{
    // The fill covers the usable size, which can exceed the size asked for, and has to come before
    // the block goes back to the allocator.
    if (poisonFreed && pointer != nullptr)
        std::memset(pointer, 0xDB, malloc_usable_size(pointer));
    __libc_free(pointer);
}

void failIfDue()
{
    if (!failureArmed)
        return;
    ++armedAllocations;
    // With failAt 3 the countdown goes 3, 2, 1, 0 and the third allocation throws. It then stays
    // at 0, where the first test keeps it from wrapping round, so later allocations succeed.
    if (failCountdown != 0 && --failCountdown == 0)
    {
        failureInjected = true;
        throw std::bad_alloc();
    }
}

void noteAllocation() noexcept
{
    // Relaxed order is enough, because the total publishes no other data between threads.
    if (counting)
        counted.fetch_add(1, std::memory_order_relaxed);
}

void* allocate(std::size_t size)
{
    // The injected failure comes before the count, so a failed allocation shows in
    // armedAllocations but not in counted.
    failIfDue();
    noteAllocation();
    // A request for 0 bytes becomes 1, since malloc may answer 0 with null, which would be taken
    // here for exhausted memory.
    if (void* pointer = __libc_malloc(size == 0 ? 1 : size))
        return pointer;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    failIfDue();
    noteAllocation();
    // Small alignments are raised to the size of a pointer: 4 becomes 8 on a 64-bit build.
    const auto align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    if (void* pointer = __libc_memalign(align, size == 0 ? 1 : size))
        return pointer;
    throw std::bad_alloc();
}

// The nothrow forms skip failIfDue, whose exception would end the process on leaving a noexcept
// function. They are thus neither failed nor included in armedAllocations.
void* allocateOrNull(std::size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc(size == 0 ? 1 : size);
}

void* allocateAlignedOrNull(std::size_t size, std::align_val_t alignment) noexcept
{
    noteAllocation();
    const auto align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    return __libc_memalign(align, size == 0 ? 1 : size);
}

} // namespace

namespace velkora
{

std::size_t countedAllocations() noexcept
{
    return counted.load();
}

AllocationCount::AllocationCount() noexcept : start(counted.load())
{
    counting = true;
}

AllocationCount::~AllocationCount()
{
    counting = false;
}

// Results live in the thread's variables, not in the object, so a second failure armed on the same
// thread starts them afresh for both.
AllocationFailure::AllocationFailure(std::size_t failAt) noexcept
{
    failCountdown = failAt;
    failureInjected = false;
    armedAllocations = 0;
    failureArmed = true;
}

AllocationFailure::~AllocationFailure()
{
    failureArmed = false;
    failCountdown = 0;
}

std::size_t AllocationFailure::attempted() const noexcept
{
    return armedAllocations;
}

FreedMemoryPoison::FreedMemoryPoison() noexcept
{
    poisonFreed = true;
}

FreedMemoryPoison::~FreedMemoryPoison()
{
    poisonFreed = false;
}

bool AllocationFailure::failed() const noexcept
{
    return failureInjected;
}

} // namespace velkora

//==============================================================================
extern "C" void* malloc(std::size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* pointer, std::size_t size) noexcept
{
    // Counted on each call, even if the block shrinks or stays where it is. A block that moves is
    // freed inside the C library, so its old bytes are not poisoned.
    noteAllocation();
    return __libc_realloc(pointer, size);
}

extern "C" void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

extern "C" int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    // A power of two shares no bit with the number below it: 16 & 15 is 0 and passes, 24 & 23 is
    // 16 and is refused. A refused call has already been counted.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr)
        return ENOMEM;
    *result = pointer;
    return 0;
}

extern "C" void free(void* pointer) noexcept
{
    release(pointer);
}

//==============================================================================
void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAlignedOrNull(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAlignedOrNull(size, alignment);
}

// The delete forms ignore size and alignment, because __libc_free needs only the pointer, for
// aligned blocks too.
void operator delete(void* pointer) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(pointer);
}
