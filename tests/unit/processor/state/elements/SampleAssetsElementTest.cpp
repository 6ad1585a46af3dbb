/*
 * Exercises reading and resolving the samples stored with a saved state. The XML element describes
 * each asset, while its content comes either from encoded bytes behind a container in a host chunk
 * or from a list of assets already held by a history image. The tests take both routes, break one
 * property at a time, and probe the limits on duration and on encoded and decoded size. The last
 * test covers the later step, in which tracks get their asset pointers and modulation routes are
 * checked against the kind of track.
 */
#include "processor/state/elements/SampleAssetsElement.h"

#include "support/SampleAssetFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace velkora
{
namespace
{

using AssetList = SampleAssetsElement::AssetList;

// A host-form sample region: the bytes of the assets one after another, behind a stand-in for the
// container.
struct HostChunk
{
    static constexpr std::size_t containerSize = 16;
    juce::MemoryBlock bytes;

    explicit HostChunk(const AssetList& assets)
    {
        // The second argument zero-fills the container. The asset bytes must follow in list order,
        // the same order in which create() describes them.
        bytes.setSize(containerSize, true);
        for (const auto& asset : assets)
            bytes.append(asset->encodedBytes.getData(), asset->encodedBytes.getSize());
    }

    // The result points into this object's bytes and carries their present size, so the chunk must
    // outlive the read, and a source taken before the bytes are changed would be stale.
    SampleAssetsElement::Source source(const KnownSampleAssets* known = nullptr) const
    {
        SampleAssetsElement::Source s;
        s.chunk = bytes.getData();
        s.chunkSize = bytes.getSize();
        s.regionOffset = containerSize;
        s.knownAssets = known;
        return s;
    }
};

// Builds a source with no chunk pointer. The size equals the region offset, which says that
// nothing follows the container, and the asset list is held by address, so the caller must keep it
// alive during the read.
SampleAssetsElement::Source historySource(const AssetList& assets, std::size_t containerSize = 16)
{
    SampleAssetsElement::Source s;
    s.chunkSize = containerSize;
    s.regionOffset = containerSize;
    s.historyAssets = &assets;
    return s;
}

class SampleAssetsElementTest : public ::testing::Test
{
protected:
    // The two assets differ in seed, length, rate and channel count, so mixing them up shows in
    // the ids as well as in the described attributes.
    std::shared_ptr<const SampleAsset> mono = fixtures::decodedAsset(1, 300, 48000.0, 1);
    std::shared_ptr<const SampleAsset> stereo = fixtures::decodedAsset(2, 200, 44100.0, 2);
};

TEST_F(SampleAssetsElementTest, HostFormReadsTheBytesAfterTheContainerAndReusesLiveAssets)
{
    ASSERT_NE(mono, nullptr);
    ASSERT_NE(stereo, nullptr);
    AssetList assets{mono, stereo};
    const auto element = SampleAssetsElement::create(assets);
    ASSERT_EQ(element->getNumChildElements(), 2);
    const auto* first = element->getChildElement(0);
    EXPECT_EQ(first->getStringAttribute("id"), mono->id);
    EXPECT_EQ(first->getStringAttribute("bytes"),
              juce::String(static_cast<int>(mono->encodedBytes.getSize())));
    EXPECT_EQ(first->getIntAttribute("frames"), 300);
    EXPECT_EQ(first->getIntAttribute("channels"), 1);
    // The rate is saved as the bits of an IEEE 754 double in lower-case hex. Here the exponent 40e
    // means 2 to the 15th and the fraction 77 adds 119/256, so 32768 * 1.46484375 = 48000.
    EXPECT_EQ(first->getStringAttribute("sampleRateBits"), "40e7700000000000");

    const HostChunk chunk(assets);
    const auto decoded = SampleAssetsElement::read(element.get(), 2, chunk.source());
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->size(), 2u);
    EXPECT_NE((*decoded)[0], mono); // decoded again: nothing said it was alive
    EXPECT_EQ((*decoded)[0]->id, mono->id);
    EXPECT_EQ((*decoded)[1]->getNumChannels(), 2);

    KnownSampleAssets known;
    // Only the stereo asset is entered, so the read below must hand back that very object for the
    // second entry and still decode a new one for the first.
    known.enter(stereo);
    auto reused = SampleAssetsElement::read(element.get(), 2, chunk.source(&known));
    ASSERT_TRUE(reused.has_value());
    EXPECT_EQ((*reused)[1], stereo);
    EXPECT_NE((*reused)[0], mono);

    // A live asset is no excuse for bytes that do not hash to its id.
    auto tampered = chunk;
    // The last byte of the chunk belongs to the stereo asset, the one that is known to be alive.
    // Flipping its lowest bit is sure to change it.
    tampered.bytes[tampered.bytes.getSize() - 1] =
        static_cast<char>(tampered.bytes[tampered.bytes.getSize() - 1] ^ 1);
    EXPECT_FALSE(SampleAssetsElement::read(element.get(), 2, tampered.source(&known)).has_value());

    // The map never keeps an asset alive by itself.
    const juce::String id = stereo->id;
    // Both the fixture's pointer and the one in the list have to go, which leaves the result of
    // the second read as the owner. The id was copied beforehand because it can't be reached
    // through the pointer any more.
    stereo.reset();
    assets.clear();
    // This reference is taken before the result is dropped, so the asset lives on through it. The
    // lookup must succeed while it is held and return null once it is released.
    auto held = reused->at(1);
    reused.reset();
    EXPECT_EQ(known.find(id), held);
    held.reset();
    EXPECT_EQ(known.find(id), nullptr);
}

TEST_F(SampleAssetsElementTest, BrokenAssetsOrRegionsRejectTheRead)
{
    using Edit = std::function<void(juce::XmlElement & asset, juce::MemoryBlock & chunk)>;
    struct Case
    {
        const char* name;
        Edit edit;
    };
    // Each edit receives the asset's element and the chunk, and spoils one thing. Byte 40 is
    // offset 24 of the encoded sample, after the 16 container bytes. The rate 40e5888000000000 is
    // a well-formed 44100 that disagrees with the 48000 Hz sample, and c0e7700000000000 is 48000
    // with the sign bit set.
    const std::vector<Case> cases{
        {"bytes that do not hash to the id",
         [](auto&, auto& c) { static_cast<char*>(c.getData())[40] ^= 1; }},
        {"one byte more after the samples", [](auto&, auto& c) { c.append("x", 1); }},
        {"one byte missing", [](auto&, auto& c) { c.setSize(c.getSize() - 1); }},
        {"channels 3", [](auto& a, auto&) { a.setAttribute("channels", 3); }},
        {"channels 2 for a mono sample", [](auto& a, auto&) { a.setAttribute("channels", 2); }},
        {"frames one too many", [](auto& a, auto&) { a.setAttribute("frames", 301); }},
        {"upper-case rate bits",
         [](auto& a, auto&) { a.setAttribute("sampleRateBits", "40E7700000000000"); }},
        {"other rate", [](auto& a, auto&) { a.setAttribute("sampleRateBits", "40e5888000000000"); }},
        {"rate of zero", [](auto& a, auto&) { a.setAttribute("sampleRateBits", "0000000000000000"); }},
        {"infinite rate", [](auto& a, auto&) { a.setAttribute("sampleRateBits", "7ff0000000000000"); }},
        {"negative rate", [](auto& a, auto&) { a.setAttribute("sampleRateBits", "c0e7700000000000"); }},
        {"short rate text", [](auto& a, auto&) { a.setAttribute("sampleRateBits", "40e77"); }},
        {"upper-case id",
         [](auto& a, auto&) { a.setAttribute("id", a.getStringAttribute("id").toUpperCase()); }},
        {"sixth attribute", [](auto& a, auto&) { a.setAttribute("name", "kick"); }},
        {"missing bytes", [](auto& a, auto&) { a.removeAttribute("bytes"); }},
        {"bytes 0", [](auto& a, auto&) { a.setAttribute("bytes", 0); }},
        {"child element", [](auto& a, auto&) { a.createNewChildElement("X"); }},
    };
    for (const auto& c : cases)
    {
        auto element = SampleAssetsElement::create({mono});
        HostChunk chunk({mono});
        // The unedited pair must read first; otherwise a rejection after the edit would prove
        // nothing about the edit.
        ASSERT_TRUE(SampleAssetsElement::read(element.get(), 1, chunk.source()).has_value()) << c.name;
        c.edit(*element->getChildElement(0), chunk.bytes);
        // The source is built anew here, so it picks up the changed size after a byte was appended
        // or removed.
        EXPECT_FALSE(SampleAssetsElement::read(element.get(), 1, chunk.source()).has_value()) << c.name;
    }

    // Without SAMPLE_ASSETS the chunk must end with the container; the element needs 1..trackCount assets.
    const HostChunk bare({});
    EXPECT_TRUE(SampleAssetsElement::read(nullptr, 1, bare.source()).has_value());
    // The temporary chunk lives until the end of the full expression, which is long enough for the
    // source that points into it.
    EXPECT_FALSE(SampleAssetsElement::read(nullptr, 1, HostChunk({mono}).source()).has_value());
    // The bytes match both described assets, so what is left to object to is two assets for a
    // single track.
    const HostChunk two({mono, stereo});
    EXPECT_FALSE(
        SampleAssetsElement::read(SampleAssetsElement::create({mono, stereo}).get(), 1, two.source()));
    const auto empty = SampleAssetsElement::create({});
    EXPECT_FALSE(SampleAssetsElement::read(empty.get(), 1, bare.source()).has_value());
}

TEST_F(SampleAssetsElementTest, ASampleOfExactlySixHundredSecondsPassesAndALongerOneIsRejected)
{
    // At 100 frames per second, 60000 frames last exactly 600 seconds; the 60001 declared further
    // down come to 600.01.
    const auto atLimit = fixtures::decodedAsset(1, 60000, 100.0);
    ASSERT_NE(atLimit, nullptr);
    const auto element = SampleAssetsElement::create({atLimit});
    EXPECT_TRUE(SampleAssetsElement::read(element.get(), 1, HostChunk({atLimit}).source()).has_value());

    // The declared duration is refused before any byte is looked at.
    element->getChildElement(0)->setAttribute("frames", 60001);
    const AssetList history{atLimit};
    EXPECT_FALSE(SampleAssetsElement::read(element.get(), 1, historySource(history)).has_value());
}

TEST_F(SampleAssetsElementTest, HistoryFormTakesTheImageAssetsAndHoldsTheReadToItsBudgets)
{
    constexpr std::size_t mib = 1048576;
    // Makes a 64-character id from one repeated letter. The loop below starts at 'a' and counts
    // up, so the assets of a case get distinct ids.
    const auto id = [](char digit)
    { return juce::String::repeatedString(juce::String::charToString(digit), 64); };
    struct Case
    {
        const char* name;
        std::vector<std::size_t> encoded; // per asset, in bytes
        std::vector<int> frames;          // per asset, two channels each
        bool accepted;
    };
    // Encoded sizes add up to at most 256 MiB: 100 + 100 passes and 100 + 100 + 100 does not.
    // Decoded size is frames times two channels times four bytes, so 33554432 frames are exactly
    // 256 MiB, the limit for one asset. Two of those fill the 512 MiB total, and one further frame
    // breaks it.
    const std::vector<Case> cases{
        {"two of 100 MiB", {100 * mib, 100 * mib}, {1, 1}, true},
        {"three of 100 MiB", {100 * mib, 100 * mib, 100 * mib}, {1, 1, 1}, false},
        {"encoded total at 256 MiB", {128 * mib, 128 * mib}, {1, 1}, true},
        {"one decoded at 256 MiB", {1, 1}, {33554432, 1}, true},
        {"one decoded above 256 MiB", {1, 1}, {33554433, 1}, false},
        {"decoded total at 512 MiB", {1, 1}, {33554432, 33554432}, true},
        {"decoded total above 512 MiB", {1, 1, 1}, {33554432, 33554432, 1}, false},
    };
    for (const auto& c : cases)
    {
        // Keeps the fixtures alive until the read of this case is over; the list below receives
        // just their asset pointers.
        std::vector<std::unique_ptr<fixtures::HollowAsset>> hollow;
        AssetList assets;
        for (std::size_t i = 0; i < c.encoded.size(); ++i)
        {
            // The rate of a million keeps the long cases clear of the duration limit: 33554432
            // frames last about 34 seconds, whereas at 48000 Hz they would run to 699.
            hollow.push_back(std::make_unique<fixtures::HollowAsset>(id(static_cast<char>('a' + i)),
                                                                     c.encoded[i], 2, c.frames[i], 1.0e6));
            assets.push_back(hollow.back()->asset);
        }
        const auto element = SampleAssetsElement::create(assets);
        // A track count of 3 leaves room for the largest case, so the count limit can't be the
        // cause of a rejection.
        const auto read = SampleAssetsElement::read(element.get(), 3, historySource(assets));
        ASSERT_EQ(read.has_value(), c.accepted) << c.name;
        // Shared pointers compare by address, so this demands the image's own objects in the same
        // order, not equal copies.
        if (read)
            EXPECT_EQ(*read, assets) << c.name;
    }

    // An image without the named asset, or with bytes after the container, rejects the read.
    const auto element = SampleAssetsElement::create({mono});
    const AssetList none{stereo};
    EXPECT_FALSE(SampleAssetsElement::read(element.get(), 1, historySource(none)).has_value());
    const AssetList image{mono};
    auto trailing = historySource(image);
    // The chunk pointer is still unset, so the size alone must give the extra byte away.
    trailing.chunkSize += 1;
    EXPECT_FALSE(SampleAssetsElement::read(element.get(), 1, trailing).has_value());
}

TEST_F(SampleAssetsElementTest, TracksRoutesAndAssetsMustNameEachOther)
{
    // Sets the id but leaves the asset pointer empty; filling it is the job of
    // resolveTrackAssets().
    const auto sampleTrack = [](const juce::String& id)
    {
        StateDocument::Track track;
        track.state.isSampleTrack = true;
        track.state.sampleAssetId = id;
        return track;
    };
    const auto route = [](int track, ModulationDestination destination)
    {
        ModulationRoute r;
        r.id = 1;
        r.track = track;
        r.destination = destination;
        return r;
    };
    struct Case
    {
        const char* name;
        std::vector<StateDocument::Track> tracks;
        std::vector<ModulationRoute> routes;
        AssetList assets;
        bool accepted;
    };
    // Naming is checked both ways: an asset that no track uses is refused just like a track whose
    // asset is absent. Sharing is allowed, and a sample track may have an empty id. A default
    // Track serves as the instrument track.
    std::vector<Case> cases;
    cases.push_back({"each sample named once",
                     {sampleTrack(mono->id), sampleTrack(stereo->id)},
                     {},
                     {mono, stereo},
                     true});
    cases.push_back(
        {"one asset shared by two tracks", {sampleTrack(mono->id), sampleTrack(mono->id)}, {}, {mono}, true});
    cases.push_back({"asset no track names", {sampleTrack(mono->id)}, {}, {mono, stereo}, false});
    cases.push_back(
        {"track names a missing asset", {sampleTrack(mono->id), sampleTrack(stereo->id)}, {}, {mono}, false});
    cases.push_back({"sample track without sample", {sampleTrack({})}, {}, {}, true});
    cases.push_back(
        {"START on a sample track", {sampleTrack({})}, {route(0, ModulationDestination::START)}, {}, true});
    cases.push_back({"START on an instrument track",
                     {StateDocument::Track{}},
                     {route(0, ModulationDestination::START)},
                     {},
                     false});
    cases.push_back({"FADEOUT on an instrument track",
                     {StateDocument::Track{}},
                     {route(0, ModulationDestination::FADEOUT)},
                     {},
                     false});
    cases.push_back({"NOTE on an instrument track",
                     {StateDocument::Track{}},
                     {route(0, ModulationDestination::NOTE)},
                     {},
                     true});

    // The loop variable is not const because resolving writes the found assets into the case's own
    // tracks.
    for (auto& c : cases)
    {
        EXPECT_EQ(SampleAssetsElement::resolveTrackAssets(c.tracks, c.routes, c.assets), c.accepted)
            << c.name;
        // After success a track has an asset exactly when it has an id. Nothing is asked of the
        // tracks after a refusal.
        if (c.accepted)
            for (const auto& track : c.tracks)
                EXPECT_EQ(track.state.sampleAsset == nullptr, track.state.sampleAssetId.isEmpty()) << c.name;
    }
}

} // namespace
} // namespace velkora
