#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace velkora
{

// The bytes of a history document. They never change once written, so every copy shares them: an image
// made from the writer's output, and an image that differs from another only in its track keys, hold the
// same bytes instead of copies of them.
class HistoryStateBlock
{
public:
    HistoryStateBlock() = default;
    // Takes the written bytes; a copy of a block is made only when a caller keeps its own.
    HistoryStateBlock(juce::MemoryBlock written);

    const void* getData() const noexcept { return bytes != nullptr ? bytes->getData() : nullptr; }
    std::size_t getSize() const noexcept { return bytes != nullptr ? bytes->getSize() : 0; }
    bool isEmpty() const noexcept { return getSize() == 0; }

    // The bytes as a block, for the calls that read one; an empty block when there are none.
    const juce::MemoryBlock& getBlock() const noexcept;
    operator const juce::MemoryBlock&() const noexcept { return getBlock(); }

    friend bool operator==(const HistoryStateBlock& a, const HistoryStateBlock& b) noexcept
    {
        return a.getBlock() == b.getBlock();
    }

private:
    std::shared_ptr<const juce::MemoryBlock> bytes;
};

} // namespace velkora
