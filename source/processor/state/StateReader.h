#pragma once

#include "engine/modulation/ModulationRoute.h"
#include "engine/voice/SampleAsset.h"
#include "processor/samples/KnownSampleAssets.h"
#include "processor/state/HostStateChunk.h"
#include "processor/state/StateDocument.h"
#include "processor/state/StateRoot.h"
#include "processor/state/elements/ModulationMatrixElement.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace velkora
{

// Reads a saved state completely before anything of the project changes: every check of the document,
// the decoded samples and everything the apply needs. A document that breaks any rule gives nothing.
class StateReader
{
public:
    using AssetList = std::vector<std::shared_ptr<const SampleAsset>>;

    struct Result
    {
        StateRoot root;
        int busCount = 1;
        ModulationMatrixElement::SourceBasisPoints sourceBasisPoints{};
        std::vector<ModulationRoute> routes;
        // In track order, each with its routing and its content, the sample asset resolved.
        std::vector<StateDocument::Track> tracks;
        // One per ASSET, in document order.
        AssetList assets;
        // The document without "play", as the history keeps it.
        juce::MemoryBlock normalisedDocument;
        // Host form only: the chunk as read, byte for byte: its container and the bytes of the read's
        // assets, which hash to the very bytes the chunk carried.
        std::shared_ptr<const HostStateChunk> hostChunk;
    };

    // Without history assets the chunk is read in host form (sample bytes after the container); with
    // them in history form (no sample bytes; the samples are the image's). Live assets are reused
    // instead of decoding their bytes again.
    static std::optional<Result> read(const void* data, std::size_t size, const AssetList* historyAssets,
                                      const KnownSampleAssets& knownAssets);
};

} // namespace velkora
