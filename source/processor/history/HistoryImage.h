#pragma once

#include "engine/voice/SampleAsset.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace velkora
{

// One undo snapshot: the saved-state document without its sample bytes, and the samples it names, held by
// reference so that the snapshot keeps them alive without copying their audio. Made once, never changed.
struct HistoryImage
{
    juce::MemoryBlock state;
    std::vector<std::shared_ptr<const SampleAsset>> assets;

    std::uint64_t stateBytes() const noexcept { return static_cast<std::uint64_t>(state.getSize()); }
};

using HistoryImagePtr = std::shared_ptr<const HistoryImage>;

// An entry of the linear history; ids start at 1 and are never reused.
struct HistoryEntry
{
    std::uint64_t id = 0;
    HistoryImagePtr image;
};

} // namespace velkora
