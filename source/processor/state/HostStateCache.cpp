#include "processor/state/HostStateCache.h"

namespace velkora
{

std::shared_ptr<const juce::MemoryBlock> HostStateCache::replace(const void* data, std::size_t size)
{
    return replace(std::make_shared<const juce::MemoryBlock>(data, size));
}

std::shared_ptr<const juce::MemoryBlock>
HostStateCache::replace(std::shared_ptr<const juce::MemoryBlock> newChunk)
{
    const std::lock_guard<std::mutex> lock(mutex);
    std::swap(chunk, newChunk);
    return newChunk;
}

bool HostStateCache::copyTo(juce::MemoryBlock& destination) const
{
    const auto cached = current();
    if (cached == nullptr)
        return false;
    destination = *cached;
    return true;
}

std::shared_ptr<const juce::MemoryBlock> HostStateCache::current() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return chunk;
}

} // namespace velkora
