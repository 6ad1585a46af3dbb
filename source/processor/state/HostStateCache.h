#pragma once

#include "processor/state/HostStateChunk.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

namespace velkora
{

// The last host-form chunk the processor wrote or accepted, kept so that a host asking for the state on
// the message thread while an authoring operation holds the model can be answered at once. The chunk is
// immutable once stored; readers share it. Its samples are the bytes their assets hold, not a copy.
class HostStateCache
{
public:
    using ChunkPtr = std::shared_ptr<const HostStateChunk>;

    // Stores the chunk (a copy of the bytes given) and hands back the previous one, so that the caller
    // decides where the old chunk is freed.
    ChunkPtr replace(const void* data, std::size_t size);
    ChunkPtr replace(ChunkPtr chunk);

    // Replaces the destination with the cached chunk's bytes; false (destination untouched) while nothing
    // is cached.
    bool copyTo(juce::MemoryBlock& destination) const;
    bool isEmpty() const;

    ChunkPtr current() const;

private:
    mutable std::mutex mutex;
    ChunkPtr chunk;
};

} // namespace velkora
