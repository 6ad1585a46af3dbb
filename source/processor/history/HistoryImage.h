#pragma once

#include "engine/voice/SampleAsset.h"
#include "processor/history/HistoryStateBlock.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace velkora
{

// One undo snapshot: the saved-state document without its sample bytes, and the samples it names, held by
// reference so that the snapshot keeps them alive without copying their audio; the document's bytes are
// shared too. Once shared it never changes; a non-const image is one under construction (what the state
// writer fills in history form).
struct HistoryImage
{
    HistoryStateBlock state;
    std::vector<std::shared_ptr<const SampleAsset>> assets;
    // The tracks' keys in track order, when the processor wrote the image (a document read from outside
    // has none): an undo or redo gives them back to the tracks it restores. Not part of the document.
    std::vector<std::uint64_t> trackKeys;

    std::uint64_t stateBytes() const noexcept { return static_cast<std::uint64_t>(state.getSize()); }
};

using HistoryImagePtr = std::shared_ptr<const HistoryImage>;

// An entry of the linear history; ids start at 1 and are never reused.
struct HistoryEntry
{
    std::uint64_t id = 0;
    HistoryImagePtr image;
};

// A shared, immutable image of the writer's output: the state bytes and the samples shared, or both moved in.
HistoryImagePtr makeSharedHistoryImage(const HistoryImage& written);
HistoryImagePtr makeSharedHistoryImage(HistoryImage&& written);

// Whether two state documents hold the same project, whatever revision each carries: never for an empty
// block, a missing or empty other; at once for identical bytes; otherwise both are decoded, must have our
// root, and compare equal as text once "hostUndoRevision" is 0 in both.
bool historyImagesEqual(const juce::MemoryBlock& state, const void* otherData, std::size_t otherLength);

// How a sample is told apart when the history budgets the samples its images keep alive: its id (the hash
// of its bytes), or its address in decimal when it has none.
juce::String historyImageSampleKey(const SampleAsset& asset);

// Adds the samples of the image that the key set has not counted yet to the two totals (encoded bytes;
// decoded bytes, channels x frames x 4), so that a sample held by many images counts once.
void accumulateHistoryImageSamples(std::unordered_set<juce::String>& countedKeys, std::uint64_t& sourceBytes,
                                   std::uint64_t& decodedBytes, const HistoryImage& image);

} // namespace velkora
