/*
 * Guards one shared pointer with a mutex held just long enough to swap or copy it; a reader's own
 * reference keeps its chunk alive through a later replace.
 */
#include "processor/state/HostStateCache.h"

namespace velkora
{

HostStateCache::ChunkPtr HostStateCache::replace(const void* data, std::size_t size)
{
    return replace(std::make_shared<const HostStateChunk>(data, size));
}

HostStateCache::ChunkPtr HostStateCache::replace(ChunkPtr newChunk)
{
    const std::lock_guard<std::mutex> lock(mutex);
    // newChunk now holds the previous chunk, null if there was none. Passing null empties the
    // cache.
    std::swap(chunk, newChunk);
    return newChunk;
}

bool HostStateCache::copyTo(juce::MemoryBlock& destination) const
{
    // Laid out outside the lock: the chunk is immutable and shared.
    const auto cached = current();
    if (cached == nullptr)
        return false;
    cached->copyTo(destination);
    return true;
}

bool HostStateCache::isEmpty() const
{
    return current() == nullptr;
}

HostStateCache::ChunkPtr HostStateCache::current() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return chunk;
}

} // namespace velkora
