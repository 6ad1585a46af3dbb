/*
 * Keeps written bytes behind a shared pointer, which stays null for an empty block.
 */
#include "processor/history/HistoryStateBlock.h"

#include <utility>

namespace velkora
{

HistoryStateBlock::HistoryStateBlock(juce::MemoryBlock written)
{
    if (!written.isEmpty())
        bytes = std::make_shared<const juce::MemoryBlock>(std::move(written));
}

const juce::MemoryBlock& HistoryStateBlock::getBlock() const noexcept
{
    // Static, so the returned reference stays valid after the call.
    static const juce::MemoryBlock none;
    return bytes != nullptr ? *bytes : none;
}

} // namespace velkora
