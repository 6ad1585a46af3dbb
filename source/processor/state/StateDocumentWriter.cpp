/*
 * Puts the prepared elements of a project together into one saved document. Both forms go through
 * writeContainer, which derives the root's track count and masks from the track elements and hands
 * the elements over to the root. The host form then adds the sample bytes behind that container,
 * in the order of the asset list, so this list must match the ASSET elements.
 */
#include "processor/state/StateDocumentWriter.h"

#include "processor/state/StateContainer.h"

#include <algorithm>

namespace velkora
{

std::vector<std::shared_ptr<const SampleAsset>>
StateDocumentWriter::collectSampleAssets(const std::vector<std::shared_ptr<const SampleAsset>>& trackAssets)
{
    std::vector<std::shared_ptr<const SampleAsset>> kept;
    for (const auto& asset : trackAssets)
    {
        if (asset == nullptr)
            continue;
        // Samples count as the same when their ids match, even if they are separate objects; the
        // first one met is kept.
        const bool known = std::any_of(kept.begin(), kept.end(),
                                       [&asset](const auto& other) { return other->id == asset->id; });
        if (!known)
            kept.push_back(asset);
    }
    // Sorting by id makes the order independent of which track uses which sample.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a->id < b->id; });
    return kept;
}

void StateDocumentWriter::write(Parts parts, bool hostForm, juce::MemoryBlock& destination)
{
    if (hostForm)
        writeHostChunk(std::move(parts)).copyTo(destination);
    else
        destination = writeContainer(parts, false);
}

HostStateChunk StateDocumentWriter::writeHostChunk(Parts parts)
{
    // This empties the element pointers in parts but leaves the asset list alone, so the list can
    // still be walked below.
    auto container = writeContainer(parts, true);
    std::vector<HostStateChunk::SharedBytes> samples;
    samples.reserve(parts.assets.size());
    for (const auto& asset : parts.assets)
        samples.push_back(HostStateChunk::bytesOf(asset));
    return HostStateChunk(std::move(container), std::move(samples));
}

juce::MemoryBlock StateDocumentWriter::writeContainer(Parts& parts, bool hostForm)
{
    // The masks are made from the tracks themselves, so that a track's own flags and the root never
    // disagree (the reader refuses a document where they do).
    auto& values = parts.root;
    values.trackCount = static_cast<int>(parts.tracks.size());
    values.mutedTracks = 0;
    values.soloedTracks = 0;
    // Only the first maskedTrackCount tracks have a bit; later ones carry their flags in their own
    // element alone. With tracks 0 and 2 muted the mask is 1 + 4 = 5.
    for (int i = 0; i < std::min(values.trackCount, StateRoot::maskedTrackCount); ++i)
    {
        const auto& track = *parts.tracks[static_cast<std::size_t>(i)];
        if (track.getIntAttribute("muted") != 0)
            values.mutedTracks |= 1 << i;
        if (track.getIntAttribute("soloed") != 0)
            values.soloedTracks |= 1 << i;
    }

    auto root = values.createElement(hostForm);
    // The root takes ownership of each released element, so parts cannot be written a second time.
    root->addChildElement(parts.modulationMatrix.release());
    root->addChildElement(parts.outputs.release());
    for (auto& track : parts.tracks)
        root->addChildElement(track.release());
    if (parts.sampleAssets != nullptr)
        root->addChildElement(parts.sampleAssets.release());

    juce::MemoryBlock container;
    StateContainer::write(*root, container);
    return container;
}

} // namespace velkora
