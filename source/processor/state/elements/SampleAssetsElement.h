#pragma once

#include "engine/modulation/ModulationRoute.h"
#include "engine/voice/SampleAsset.h"
#include "processor/samples/KnownSampleAssets.h"
#include "processor/state/StateDocument.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velkora
{

// The SAMPLE_ASSETS element of a saved state: one ASSET per distinct sample the tracks use. In the host
// form the samples' encoded bytes follow the container, one run per ASSET in document order; the history
// form carries the assets themselves beside the document.
class SampleAssetsElement
{
public:
    static constexpr std::uint64_t maxAssetEncodedBytes = 134217728; // 128 MiB
    static constexpr std::uint64_t maxAssetDecodedBytes = 268435456; // 256 MiB
    static constexpr std::uint64_t maxTotalEncodedBytes = 268435456; // 256 MiB
    static constexpr std::uint64_t maxTotalDecodedBytes = 536870912; // 512 MiB
    static constexpr double maxAssetSeconds = 600.0;

    using AssetList = std::vector<std::shared_ptr<const SampleAsset>>;

    // Where the read takes the samples from.
    struct Source
    {
        // Host form: the whole chunk; the sample region starts at regionOffset and must end with it.
        const void* chunk = nullptr;
        std::size_t chunkSize = 0;
        std::size_t regionOffset = 0;
        // History form (when set): the assets of the image being read; the chunk then has no region.
        const AssetList* historyAssets = nullptr;
        // Live assets reused instead of decoding their bytes again.
        const KnownSampleAssets* knownAssets = nullptr;
    };

    // One ASSET per asset, in the given order (the writer sorts them by id).
    static std::unique_ptr<juce::XmlElement> create(const AssetList& assets);

    // The document's assets, in the order of the ASSET elements: each within its own and the running
    // budgets, its bytes hashing to its id and decoding (or found alive) to exactly the saved
    // description. Nothing when any rule fails; what was decoded on the way is released.
    static std::optional<AssetList> read(const juce::XmlElement* sampleAssets, int trackCount,
                                         const Source& source);

    // The cross-checks between the tracks, the routes and the assets: every named sample exists and is
    // handed to its track, routes to sample-only destinations point at sample tracks, and every asset is
    // named by a track.
    static bool resolveTrackAssets(std::vector<StateDocument::Track>& tracks,
                                   const std::vector<ModulationRoute>& routes, const AssetList& assets);

    // The 16 lower-case hexadecimal digits of a sample rate's bit pattern.
    static juce::String sampleRateBitsText(double sampleRate);
};

} // namespace velkora
