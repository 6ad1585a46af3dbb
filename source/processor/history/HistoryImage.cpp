/*
 * Builds shared undo images, compares two state documents regardless of their revisions, and
 * totals the sample bytes that images keep alive. The caller carries a set of sample keys from
 * image to image, which is how a repeated sample is recognised.
 */
#include "processor/history/HistoryImage.h"

#include "processor/history/HistoryDocument.h"

#include <cstdint>
#include <cstring>

namespace velkora
{

HistoryImagePtr makeSharedHistoryImage(const HistoryImage& written)
{
    return std::make_shared<const HistoryImage>(written);
}

HistoryImagePtr makeSharedHistoryImage(HistoryImage&& written)
{
    return std::make_shared<const HistoryImage>(std::move(written));
}

bool historyImagesEqual(const juce::MemoryBlock& state, const void* otherData, std::size_t otherLength)
{
    if (state.isEmpty() || otherData == nullptr || otherLength < 1)
        return false;
    if (state.getSize() == otherLength && std::memcmp(state.getData(), otherData, otherLength) == 0)
        return true;
    // Decoding gives separate trees, so blanking the revision in them leaves both blocks as they
    // are. The second block is not decoded when the first fails.
    const auto first = HistoryDocument::decode(state.getData(), state.getSize());
    const auto second = first != nullptr ? HistoryDocument::decode(otherData, otherLength) : nullptr;
    return second != nullptr &&
           HistoryDocument::revisionBlindText(*first) == HistoryDocument::revisionBlindText(*second);
}

juce::String historyImageSampleKey(const SampleAsset& asset)
{
    if (asset.id.isNotEmpty())
        return asset.id;
    return juce::String(static_cast<juce::uint64>(reinterpret_cast<std::uintptr_t>(&asset)));
}

void accumulateHistoryImageSamples(std::unordered_set<juce::String>& countedKeys, std::uint64_t& sourceBytes,
                                   std::uint64_t& decodedBytes, const HistoryImage& image)
{
    // insert tells whether the key is new: an image with samples A and B, then one with B and C,
    // add A, B and C once each.
    for (const auto& asset : image.assets)
        if (asset != nullptr && countedKeys.insert(historyImageSampleKey(*asset)).second)
        {
            sourceBytes += static_cast<std::uint64_t>(asset->encodedBytes.getSize());
            decodedBytes += asset->getDecodedBytes();
        }
}

} // namespace velkora
