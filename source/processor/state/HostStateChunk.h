#pragma once

#include "engine/voice/SampleAsset.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace velkora
{

// A host-form chunk as the processor keeps it: the container, then the encoded bytes of each sample as a
// shared reference to the bytes its asset already holds, so that keeping a chunk of a big project costs
// no second copy of its samples. The bytes it stands for are the container followed by the samples in
// order; copyTo lays them out flat whenever a caller needs them.
class HostStateChunk
{
public:
    using SharedBytes = std::shared_ptr<const juce::MemoryBlock>;

    HostStateChunk() = default;
    // A chunk held whole.
    HostStateChunk(const void* data, std::size_t size);
    HostStateChunk(juce::MemoryBlock container, std::vector<SharedBytes> samples);

    // The asset's encoded bytes, shared with the asset (which they keep alive).
    static SharedBytes bytesOf(const std::shared_ptr<const SampleAsset>& asset);

    std::size_t getSize() const noexcept;
    const juce::MemoryBlock& getContainer() const noexcept { return container; }
    const std::vector<SharedBytes>& getSamples() const noexcept { return samples; }
    // Replaces the destination with the chunk's bytes, made in one allocation.
    void copyTo(juce::MemoryBlock& destination) const;
    // Whether the chunk stands for exactly these bytes.
    bool matches(const void* data, std::size_t size) const;

    friend bool operator==(const HostStateChunk& chunk, const juce::MemoryBlock& bytes)
    {
        return chunk.matches(bytes.getData(), bytes.getSize());
    }

private:
    juce::MemoryBlock container;
    std::vector<SharedBytes> samples;
};

} // namespace velkora
