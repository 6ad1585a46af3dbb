/*
 * Describes samples in XML and rebuilds the sample list from that description, taking each sample
 * either from a history list or from the encoded bytes in a chunk. The read walks the elements in
 * order while an offset advances by each sample's byte count, so elements and byte runs must have
 * the same order. Whatever is obtained is compared with its saved description before it is
 * accepted. Tying the list to the tracks and routes is a separate later step, which needs the
 * tracks' sample ids to be filled in already.
 */
#include "processor/state/elements/SampleAssetsElement.h"

#include "processor/samples/SampleHash.h"
#include "processor/samples/SampleImport.h"
#include "processor/state/elements/ModulationStateNames.h"
#include "processor/state/elements/TrackStateCodecs.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace velkora
{
namespace
{

// Upper-case digits are refused, so an id has one accepted spelling and can be compared as plain
// text.
bool isLowerHex(const juce::String& text, int length)
{
    return text.length() == length && text.containsOnly("0123456789abcdef");
}

// The checked attributes of one ASSET. The rate is kept twice: as bits for an exact comparison and
// as a double for the duration limit.
struct SavedAsset
{
    juce::String id;
    std::uint64_t bytes = 0;
    int frames = 0;
    int channels = 0;
    std::uint64_t rateBits = 0;
    double sampleRate = 0.0;
};

std::optional<SavedAsset> readAssetElement(const juce::XmlElement& element)
{
    if (!element.hasTagName("ASSET") || element.getNumAttributes() != 5 ||
        !hasOnlyKnownAttributes(element, {"id", "bytes", "frames", "channels", "sampleRateBits"}) ||
        element.getFirstChildElement() != nullptr)
        return std::nullopt;

    SavedAsset saved;
    saved.id = element.getStringAttribute("id");
    const auto rateText = element.getStringAttribute("sampleRateBits");
    if (!isLowerHex(saved.id, 64) || !isLowerHex(rateText, 16))
        return std::nullopt;
    const auto bits = parseUnsignedInBase(rateText, 16);
    if (bits.error != 0)
        return std::nullopt;
    saved.rateBits = bits.value;
    saved.sampleRate = std::bit_cast<double>(bits.value);
    // Sixteen hex digits can also spell NaN, infinity, zero or a negative number. The rate later
    // divides the frame count, and a NaN result would slip through the duration limit because its
    // comparison is false.
    if (!std::isfinite(saved.sampleRate) || saved.sampleRate <= 0.0)
        return std::nullopt;

    const auto bytes = readIntAttribute(element, "bytes", 1,
                                        static_cast<std::int32_t>(SampleAssetsElement::maxAssetEncodedBytes));
    // Each read depends on the one before, so the single test of channels below covers all three
    // values before they are dereferenced.
    const auto frames = bytes
                            ? readIntAttribute(element, "frames", 1, std::numeric_limits<std::int32_t>::max())
                            : std::nullopt;
    const auto channels = frames ? readIntAttribute(element, "channels", 1, 2) : std::nullopt;
    if (!channels)
        return std::nullopt;
    saved.bytes = static_cast<std::uint64_t>(*bytes);
    saved.frames = *frames;
    saved.channels = *channels;
    return saved;
}

// The rate is compared bit for bit, so even the smallest rounding difference counts as a mismatch.
bool matchesSavedAsset(const SampleAsset& asset, const SavedAsset& saved)
{
    return asset.id == saved.id && asset.encodedBytes.getSize() == saved.bytes &&
           asset.getNumFrames() == saved.frames && asset.getNumChannels() == saved.channels &&
           std::bit_cast<std::uint64_t>(asset.sampleRate) == saved.rateBits;
}

// Host form: the asset's bytes from the sample region, checked against the id, then the live asset of
// that id or a new decode. A live asset is looked for first, so that its bytes are only hashed; a sample
// to decode gets its own copy of the bytes, hashed while it is made.
std::shared_ptr<const SampleAsset> takeFromRegion(const SampleAssetsElement::Source& source,
                                                  std::size_t& offset, const SavedAsset& saved)
{
    // The offset is tested first so that the subtraction cannot wrap, and the remainder is
    // compared so that no sum can overflow. With a chunk of 1000 bytes and an offset of 900, a
    // sample of 200 bytes is refused because 100 remain.
    if (source.chunk == nullptr || offset > source.chunkSize || source.chunkSize - offset < saved.bytes)
        return nullptr;
    const auto* bytes = static_cast<const char*>(source.chunk) + offset;
    const auto size = static_cast<std::size_t>(saved.bytes);

    if (auto live = source.knownAssets != nullptr ? source.knownAssets->find(saved.id) : nullptr)
    {
        // The live asset would do without these bytes, but they are still hashed so that a damaged
        // chunk fails whether or not its sample is already loaded.
        if (sha256Hex(bytes, size) != saved.id)
            return nullptr;
        offset += size;
        return live;
    }

    auto copy = copyAndIdentify(bytes, size);
    if (copy.id != saved.id)
        return nullptr;
    offset += size;
    // The default budget is the limit of one sample; the read's totals were checked before.
    return decodeIdentifiedSample(std::move(copy.bytes), copy.id, "Sample", SampleImportBudget{}).asset;
}

// Searches from the back, so the last of several assets with the same id wins. Null entries are
// skipped, and the result is null when nothing matches.
std::shared_ptr<const SampleAsset> lastWithId(const SampleAssetsElement::AssetList& assets,
                                              const juce::String& id)
{
    const auto found = std::find_if(assets.rbegin(), assets.rend(),
                                    [&id](const auto& asset) { return asset != nullptr && asset->id == id; });
    return found != assets.rend() ? *found : nullptr;
}

} // namespace

juce::String SampleAssetsElement::sampleRateBitsText(double sampleRate)
{
    // 48000.0 gives "40e7700000000000". The padding restores leading zeros, because the read
    // accepts exactly 16 digits.
    return juce::String::toHexString(static_cast<juce::int64>(std::bit_cast<std::uint64_t>(sampleRate)))
        .paddedLeft('0', 16);
}

std::unique_ptr<juce::XmlElement> SampleAssetsElement::create(const AssetList& assets)
{
    auto element = std::make_unique<juce::XmlElement>("SAMPLE_ASSETS");
    // Every pointer in the list is dereferenced, so it must hold no null entries.
    for (const auto& asset : assets)
    {
        auto* entry = element->createNewChildElement("ASSET");
        entry->setAttribute("id", asset->id);
        // The XML element has no 64-bit integer attribute, so the size is passed as text.
        entry->setAttribute("bytes", juce::String(static_cast<juce::int64>(asset->encodedBytes.getSize())));
        entry->setAttribute("frames", asset->getNumFrames());
        entry->setAttribute("channels", asset->getNumChannels());
        entry->setAttribute("sampleRateBits", sampleRateBitsText(asset->sampleRate));
    }
    return element;
}

std::optional<SampleAssetsElement::AssetList> SampleAssetsElement::read(const juce::XmlElement* sampleAssets,
                                                                        int trackCount, const Source& source)
{
    AssetList read;
    std::size_t offset = source.regionOffset;
    if (sampleAssets != nullptr)
    {
        const int count = countChildNodes(*sampleAssets);
        // An element without children is refused, so a state without samples has to leave the
        // element out. More assets than tracks could not all be in use.
        if (sampleAssets->getNumAttributes() != 0 || count < 1 || count > trackCount)
            return std::nullopt;

        std::uint64_t encodedTotal = 0;
        std::uint64_t decodedTotal = 0;
        for (auto* child = sampleAssets->getFirstChildElement(); child != nullptr;
             child = child->getNextElement())
        {
            const auto saved = readAssetElement(*child);
            if (!saved)
                return std::nullopt;
            // Widened before multiplying: 2 channels of 2147483647 frames need 17179869176 bytes,
            // far beyond 32 bits.
            const auto decoded = static_cast<std::uint64_t>(saved->channels) *
                                 static_cast<std::uint64_t>(saved->frames) * sizeof(float);
            encodedTotal += saved->bytes;
            decodedTotal += decoded;
            // The running totals already include this asset and are tested before its bytes are
            // hashed or decoded. Which limit bites first depends on the rate: stereo at 48000 Hz
            // reaches 600 seconds with 230400000 decoded bytes, while stereo at 96000 Hz runs into
            // the decoded limit after about 350 seconds.
            if (static_cast<double>(saved->frames) / saved->sampleRate > maxAssetSeconds ||
                decoded > maxAssetDecodedBytes || encodedTotal > maxTotalEncodedBytes ||
                decodedTotal > maxTotalDecodedBytes)
                return std::nullopt;

            // With history assets the chunk is not touched and the offset stays where it started.
            const auto asset = source.historyAssets != nullptr ? lastWithId(*source.historyAssets, saved->id)
                                                               : takeFromRegion(source, offset, *saved);
            if (asset == nullptr || !matchesSavedAsset(*asset, *saved))
                return std::nullopt;
            read.push_back(asset);
        }
    }

    // Nothing may follow the samples: in the history form nothing may follow the container at all.
    if (offset != source.chunkSize)
        return std::nullopt;
    // Without the element the list is empty, which is a valid result as long as the region is
    // empty too.
    return read;
}

bool SampleAssetsElement::resolveTrackAssets(std::vector<StateDocument::Track>& tracks,
                                             const std::vector<ModulationRoute>& routes,
                                             const AssetList& assets)
{
    // Tracks are filled in as the loop goes, so a false result can leave some of them already
    // holding their samples.
    for (auto& track : tracks)
    {
        auto& state = track.state;
        // A sample track without an id is allowed and simply gets no sample here.
        if (!state.isSampleTrack || state.sampleAssetId.isEmpty())
            continue;
        state.sampleAsset = lastWithId(assets, state.sampleAssetId);
        if (state.sampleAsset == nullptr)
            return false;
    }

    for (const auto& route : routes)
    {
        if (route.targetKind != ModulationTargetKind::trackDestination ||
            !isSampleOnlyDestination(route.destination))
            continue;
        // A negative track number would turn into a huge index and fail the range check with the
        // others.
        const auto index = static_cast<std::size_t>(route.track);
        if (index >= tracks.size() || !tracks[index].state.isSampleTrack)
            return false;
    }

    // An asset that no sample track names is refused; an id left on a track of another kind does
    // not count as a use. An empty list passes.
    return std::all_of(assets.begin(), assets.end(),
                       [&tracks](const auto& asset)
                       {
                           return std::any_of(tracks.begin(), tracks.end(),
                                              [&asset](const StateDocument::Track& track) {
                                                  return track.state.isSampleTrack &&
                                                         track.state.sampleAssetId == asset->id;
                                              });
                       });
}

} // namespace velkora
