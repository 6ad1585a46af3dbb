/*
 * Builds projects from their parts, writes them and parses the bytes again, to pin down what the
 * writer adds by itself. It derives the track count and the mix masks from the tracks, and in the
 * host form it appends the raw sample bytes after the container. The last test covers the cache
 * that keeps the most recent chunk and gives back the one it replaces.
 */
#include "support/SavedStateFixtures.h"

#include "processor/state/HostStateCache.h"
#include "processor/state/StateDocument.h"
#include "processor/state/StateDocumentWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velkora
{
namespace
{

// Takes the bytes up to, but not including, the literal's terminating zero, so "BBBB" gives an
// asset of exactly four bytes.
std::shared_ptr<const SampleAsset> asset(const juce::String& id, const char* bytes)
{
    auto made = std::make_shared<SampleAsset>();
    made->id = id;
    made->encodedBytes.append(bytes, std::strlen(bytes));
    return made;
}

// Makes the smallest content that parses again: a matrix with its eight sources source01 to
// source08, an empty OUTPUTS and one track per routing. The root's values keep their defaults,
// since the writer fills in what depends on the tracks.
StateDocumentWriter::Parts parts(std::vector<SavedTrackRouting> routings)
{
    StateDocumentWriter::Parts made;
    made.modulationMatrix = std::make_unique<juce::XmlElement>("MODULATION_MATRIX");
    for (int i = 1; i <= 8; ++i)
        made.modulationMatrix->setAttribute("source0" + juce::String(i) + "BasisPoints", 0);
    made.outputs = std::make_unique<juce::XmlElement>("OUTPUTS");
    for (const auto& routing : routings)
    {
        // Routing and track state share one element: the routing creates it and the state is then
        // written onto it.
        auto track = routing.createTrackElement();
        writeTrackState(SavedTrackState{}, *track);
        made.tracks.push_back(std::move(track));
    }
    return made;
}

TEST(StateDocumentWriter, WritesAOneTrackProjectAsContainerAlone)
{
    juce::MemoryBlock chunk;
    StateDocumentWriter::write(parts({SavedTrackRouting{}}), true, chunk);

    const auto n = juce::ByteOrder::littleEndianInt(static_cast<const char*>(chunk.getData()) + 4);
    // Header, text and zero account for the whole chunk, so without samples nothing follows the
    // container, even in the host form.
    EXPECT_EQ(chunk.getSize(), 9 + static_cast<std::size_t>(n));
    const auto document = StateDocument::parse(chunk.getData(), chunk.getSize());
    ASSERT_TRUE(document.has_value());
    const auto& root = document->rootElement();
    EXPECT_EQ(root.getAttributeName(0), "schemaVersion");
    EXPECT_EQ(root.getIntAttribute("trackCount"), 1);
    EXPECT_EQ(root.getIntAttribute("clickGuardMicroseconds"), 10000);
    ASSERT_EQ(root.getNumChildElements(), 3);
    EXPECT_EQ(root.getChildElement(0)->getTagName(), "MODULATION_MATRIX");
    EXPECT_EQ(root.getChildElement(1)->getTagName(), "OUTPUTS");
    EXPECT_EQ(root.getChildElement(2)->getTagName(), "TRACK");
    EXPECT_TRUE(document->readTracks(1).has_value());
}

TEST(StateDocumentWriter, OrdersSamplesByIdAndAppendsTheirBytesInTheHostFormOnly)
{
    const auto b = asset(fixtures::assetIdB, "BBBB");
    const auto a = asset(fixtures::assetIdA, "AA");
    // The input is out of order and holds a null and a second object with the id of b. The null is
    // dropped, and comparing pointers below shows that the first object with a repeated id is the
    // one kept.
    const auto assets =
        StateDocumentWriter::collectSampleAssets({b, nullptr, a, asset(fixtures::assetIdB, "BBBB")});
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(assets[0], a);
    EXPECT_EQ(assets[1], b);

    for (const bool hostForm : {true, false})
    {
        // Rebuilt for each form because write consumes its content; the shared list of assets is
        // copied in.
        auto content = parts({SavedTrackRouting{}});
        content.sampleAssets = std::make_unique<juce::XmlElement>("SAMPLE_ASSETS");
        content.assets = assets;
        juce::MemoryBlock chunk;
        StateDocumentWriter::write(std::move(content), hostForm, chunk);
        const auto n = juce::ByteOrder::littleEndianInt(static_cast<const char*>(chunk.getData()) + 4);
        const auto end = 9 + static_cast<std::size_t>(n);
        if (hostForm)
        {
            // Two bytes of a and four of b follow the container, in the order of the ids and with
            // nothing between them.
            ASSERT_EQ(chunk.getSize(), end + 6);
            EXPECT_EQ(juce::String(static_cast<const char*>(chunk.getData()) + end, 6), "AABBBB");
        }
        else
        {
            EXPECT_EQ(chunk.getSize(), end);
        }
        const auto document = StateDocument::parse(chunk.getData(), chunk.getSize());
        ASSERT_TRUE(document.has_value());
        EXPECT_EQ(document->rootElement().hasAttribute("play"), hostForm);
        EXPECT_NE(document->children().sampleAssets, nullptr);
    }
}

TEST(StateDocumentWriter, TakesTheMixMasksFromTheTracks)
{
    // Eighteen tracks reach two beyond the sixteen bits of the masks.
    std::vector<SavedTrackRouting> routings(18);
    for (int i = 0; i < 18; ++i)
        routings[static_cast<std::size_t>(i)].index = i;
    routings[1].muted = true;
    routings[15].soloed = true;
    routings[17].muted = true;
    auto content = parts(routings);
    content.root.mutedTracks = 0xFFFF; // stale values are not written
    juce::MemoryBlock chunk;
    StateDocumentWriter::write(std::move(content), false, chunk);

    const auto document = StateDocument::parse(chunk.getData(), chunk.getSize());
    ASSERT_TRUE(document.has_value());
    // Track 1 gives 1 << 1 = 2 and track 15 gives 1 << 15 = 32768. Track 17 has no bit, so its
    // mute travels only in its own attribute, which is read back below.
    EXPECT_EQ(document->root().mutedTracks, 2);
    EXPECT_EQ(document->root().soloedTracks, 32768);
    EXPECT_EQ(document->root().trackCount, 18);
    const auto tracks = document->readTracks(1);
    ASSERT_TRUE(tracks.has_value());
    EXPECT_TRUE((*tracks)[17].routing.muted);
}

TEST(HostStateCache, HandsOutTheLastChunkAndThePreviousOnReplace)
{
    HostStateCache cache;
    juce::MemoryBlock destination("keep", 4);
    // An empty cache reports failure and leaves the destination as it was, so the caller's bytes
    // survive.
    EXPECT_FALSE(cache.copyTo(destination));
    EXPECT_EQ(destination, juce::MemoryBlock("keep", 4));

    // The first replace has no earlier chunk to return and gives null. The next one returns
    // "first", while copyTo already delivers "second" and resizes the destination from four bytes
    // to six.
    EXPECT_EQ(cache.replace("first", 5), nullptr);
    const auto previous = cache.replace("second", 6);
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(*previous, juce::MemoryBlock("first", 5));
    EXPECT_TRUE(cache.copyTo(destination));
    EXPECT_EQ(destination, juce::MemoryBlock("second", 6));
}

} // namespace
} // namespace velkora
