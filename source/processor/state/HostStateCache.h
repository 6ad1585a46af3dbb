#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

namespace velkora
{

// The last host-form chunk the processor wrote or accepted, kept so that a host asking for the state on
// the message thread while an authoring operation holds the model can be answered at once. The chunk is
// immutable once stored; readers share it.
class HostStateCache
{
public:
    // Stores a copy of the chunk and hands back the previous one, so that the caller decides where the
    // old copy is freed.
    std::shared_ptr<const juce::MemoryBlock> replace(const void* data, std::size_t size);
    std::shared_ptr<const juce::MemoryBlock> replace(std::shared_ptr<const juce::MemoryBlock> chunk);

    // Replaces the destination with the cached chunk; false (destination untouched) while nothing is cached.
    bool copyTo(juce::MemoryBlock& destination) const;

    std::shared_ptr<const juce::MemoryBlock> current() const;

private:
    mutable std::mutex mutex;
    std::shared_ptr<const juce::MemoryBlock> chunk;
};

} // namespace velkora
