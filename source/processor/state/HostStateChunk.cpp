/*
 * Treats a container block and a list of shared sample blocks as one run of bytes without joining
 * them in memory. Copying and comparing both walk the container first and then the samples in
 * order, each helper moving a cursor past the block it handled. getSize gives the total that both
 * rely on to stay within the flat buffer.
 */
#include "processor/state/HostStateChunk.h"

#include "processor/samples/LargePageAdvice.h"

#include <cstring>

namespace velkora
{
namespace
{

// Empty blocks hold no pointer at all: the byte functions never see one.
char* copyOut(char* out, const juce::MemoryBlock& block)
{
    if (block.getSize() > 0)
        std::memcpy(out, block.getData(), block.getSize());
    return out + block.getSize();
}

bool sameBytes(const char*& in, const juce::MemoryBlock& block)
{
    // Reads block.getSize() bytes at in unchecked, so matches compares the total sizes first.
    const bool same = block.getSize() == 0 || std::memcmp(in, block.getData(), block.getSize()) == 0;
    in += block.getSize();
    return same;
}

} // namespace

HostStateChunk::HostStateChunk(const void* data, std::size_t size) : container(data, size) {}

HostStateChunk::HostStateChunk(juce::MemoryBlock containerBytes, std::vector<SharedBytes> sampleBytes)
    : container(std::move(containerBytes)), samples(std::move(sampleBytes))
{
}

HostStateChunk::SharedBytes HostStateChunk::bytesOf(const std::shared_ptr<const SampleAsset>& asset)
{
    if (asset == nullptr)
        return nullptr;
    // Aliasing constructor: the pointer addresses the encoded bytes but shares ownership of the
    // whole asset.
    return SharedBytes(asset, &asset->encodedBytes);
}

std::size_t HostStateChunk::getSize() const noexcept
{
    std::size_t size = container.getSize();
    // Entries are dereferenced unchecked, so the null that bytesOf gives for a null asset must not
    // enter the list.
    for (const auto& sample : samples)
        size += sample->getSize();
    return size;
}

void HostStateChunk::copyTo(juce::MemoryBlock& destination) const
{
    // Emptied first, so that the old content is never copied along by a growing reallocation.
    destination.reset();
    const auto size = getSize();
    if (size == 0)
        return;
    // False skips zeroing the new memory, since the copies below fill all of it.
    destination.setSize(size, false);
    adviseLargePages(destination.getData(), size);
    auto* out = copyOut(static_cast<char*>(destination.getData()), container);
    for (const auto& sample : samples)
        out = copyOut(out, *sample);
}

bool HostStateChunk::matches(const void* data, std::size_t size) const
{
    // Null data with size 0 is accepted, and matches an empty chunk.
    if (size != getSize() || (size > 0 && data == nullptr))
        return false;
    const auto* in = static_cast<const char*>(data);
    if (!sameBytes(in, container))
        return false;
    for (const auto& sample : samples)
        if (!sameBytes(in, *sample))
            return false;
    return true;
}

} // namespace velkora
