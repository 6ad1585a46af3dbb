/*
 * Runs a saved state through its checks and gathers what the apply needs in one result, returning
 * nothing at the first failure. The order follows the data: the root's version and track count
 * steer the later readers, the bus count is needed for the tracks, and the samples are matched
 * against tracks and routes already read. It ends by producing the history form and, for host
 * input, the chunk to keep.
 */
#include "processor/state/StateReader.h"

#include "processor/state/StateContainer.h"
#include "processor/state/elements/OutputsElement.h"
#include "processor/state/elements/SampleAssetsElement.h"

namespace velkora
{

std::optional<StateReader::Result> StateReader::read(const void* data, std::size_t size,
                                                     const AssetList* historyAssets,
                                                     const KnownSampleAssets& knownAssets)
{
    const auto document = StateDocument::parse(data, size);
    if (!document)
        return std::nullopt;
    const auto& root = document->root();
    const auto& children = document->children();

    Result result;
    result.root = root;
    const auto busCount = OutputsElement::read(children.outputs, root.schemaVersion);
    if (!busCount)
        return std::nullopt;
    result.busCount = *busCount;

    // The census refuses a document without a matrix, so the pointer can be followed here; outputs
    // may be null before version 29 and is passed as a pointer.
    auto matrix =
        ModulationMatrixElement::read(*children.modulationMatrix, root.schemaVersion, root.trackCount);
    if (!matrix)
        return std::nullopt;
    result.sourceBasisPoints = matrix->sourceBasisPoints;
    result.routes = std::move(matrix->routes);

    auto tracks = document->readTracks(result.busCount);
    if (!tracks)
        return std::nullopt;
    result.tracks = std::move(*tracks);

    SampleAssetsElement::Source source;
    source.chunk = data;
    source.chunkSize = size;
    source.regionOffset = document->sampleRegionOffset();
    source.historyAssets = historyAssets;
    source.knownAssets = &knownAssets;
    auto assets = SampleAssetsElement::read(children.sampleAssets, root.trackCount, source);
    if (!assets || !SampleAssetsElement::resolveTrackAssets(result.tracks, result.routes, *assets))
        return std::nullopt;
    result.assets = std::move(*assets);

    // Works on a copy, as the document is const. The copy keeps the schema version it was read
    // with.
    juce::XmlElement normalised(document->rootElement());
    normalised.removeAttribute("play");
    StateContainer::write(normalised, result.normalisedDocument);
    if (historyAssets == nullptr)
    {
        std::vector<HostStateChunk::SharedBytes> samples;
        samples.reserve(result.assets.size());
        for (const auto& asset : result.assets)
            samples.push_back(HostStateChunk::bytesOf(asset));
        // Copies the input up to the region offset, which is the header, the text and its zero
        // byte; the samples are added through their assets.
        result.hostChunk = std::make_shared<const HostStateChunk>(
            juce::MemoryBlock(data, source.regionOffset), std::move(samples));
    }
    return result;
}

} // namespace velkora
