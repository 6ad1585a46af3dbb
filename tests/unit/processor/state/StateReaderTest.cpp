/*
 * Builds saved states with StateDocumentWriter and checks what StateReader makes of them, in both
 * forms of the document. The host form carries the sample bytes and is read without an asset list;
 * the history form leaves them out and takes the assets from the list passed in. The fixture's
 * write() makes the chunks for the tests, so a change to its tracks, buses or routes also changes
 * the counts expected further down. A damaged host chunk must give no result at all rather than a
 * partial one.
 */
#include "processor/state/StateReader.h"

#include "processor/state/StateDocumentWriter.h"
#include "processor/state/elements/ModulationMatrixElement.h"
#include "processor/state/elements/OutputsElement.h"
#include "processor/state/elements/SampleAssetsElement.h"
#include "support/SampleAssetFixtures.h"
#include "support/SavedStateFixtures.h"

#include <gtest/gtest.h>

namespace velkora
{
namespace
{

using AssetList = StateReader::AssetList;

class StateReaderTest : public ::testing::Test
{
protected:
    std::shared_ptr<const SampleAsset> kick = fixtures::decodedAsset(1, 400, 48000.0, 3);
    std::shared_ptr<const SampleAsset> snare = fixtures::decodedAsset(2, 250, 44100.0, 4);

    SavedTrackState sampleTrackWith(const std::shared_ptr<const SampleAsset>& asset)
    {
        // The track refers to its sample by id alone; the asset itself goes into the document
        // through parts.assets in write().
        auto content = fixtures::sampleTrack();
        content.sampleAssetId = asset->id;
        return content;
    }

    // Sample tracks 0 and 2 share the kick, track 1 plays the snare; three buses; one route per kind.
    juce::MemoryBlock write(bool hostForm, AssetList* assets = nullptr, bool extraAsset = false)
    {
        StateDocumentWriter::Parts parts;
        parts.root.outputGainMilliDecibels = -6000;
        parts.root.selectedScale = 14;
        parts.root.playMode = 1;
        parts.root.play = false;
        ModulationRoute start;
        start.id = 7;
        start.source = 3;
        start.track = 1;
        start.destination = ModulationDestination::START;
        start.amount = 0.5f;
        // The first and the last of the eight sources are set, so a shifted index shows up: 0.25
        // is expected back as 2500 basis points at index 0 and 1.0 as 10000 at index 7.
        parts.modulationMatrix = ModulationMatrixElement::create({0.25f, 0, 0, 0, 0, 0, 0, 1.0f}, {start});
        parts.outputs = OutputsElement::create(3);
        const std::vector<std::shared_ptr<const SampleAsset>> trackAssets{kick, snare, kick};
        for (int i = 0; i < 3; ++i)
        {
            SavedTrackRouting routing;
            routing.index = i;
            routing.audioOutput = i;
            routing.muted = i == 2;
            auto track = routing.createTrackElement();
            writeTrackState(sampleTrackWith(trackAssets[static_cast<std::size_t>(i)]), *track);
            parts.tracks.push_back(std::move(track));
        }
        // Kick, snare, kick must come down to two assets, because the host test expects two in the
        // result and a chunk size that counts each one's bytes once.
        parts.assets = StateDocumentWriter::collectSampleAssets(trackAssets);
        if (extraAsset)
            parts.assets.push_back(fixtures::decodedAsset(1, 10, 8000.0, 9));
        // Built after the extra asset is appended, so that the element and parts.assets still
        // describe the same list.
        parts.sampleAssets = SampleAssetsElement::create(parts.assets);
        // Has to come before the write below, which takes parts by move.
        if (assets != nullptr)
            *assets = parts.assets;
        juce::MemoryBlock chunk;
        StateDocumentWriter::write(std::move(parts), hostForm, chunk);
        return chunk;
    }
};

TEST_F(StateReaderTest, HostFormChunkYieldsEverythingTheApplyNeeds)
{
    const auto chunk = write(true);
    KnownSampleAssets known;
    // Only the snare is entered, so one read covers both cases: the snare comes back as the same
    // object, while the kick is decoded anew and can only be compared by its id.
    known.enter(snare);
    const auto read = StateReader::read(chunk.getData(), chunk.getSize(), nullptr, known);
    ASSERT_TRUE(read.has_value());

    EXPECT_EQ(read->root.outputGainMilliDecibels, -6000);
    EXPECT_EQ(read->root.playMode, 1);
    // The value of play is false here, so playPresent has to show that it was in the chunk and not
    // merely left at false.
    EXPECT_TRUE(read->root.playPresent);
    EXPECT_FALSE(read->root.play);
    EXPECT_EQ(read->busCount, 3);
    EXPECT_EQ(read->sourceBasisPoints[0], 2500);
    EXPECT_EQ(read->sourceBasisPoints[7], 10000);
    ASSERT_EQ(read->routes.size(), 1u);
    EXPECT_EQ(read->routes[0].destination, ModulationDestination::START);

    ASSERT_EQ(read->tracks.size(), 3u);
    EXPECT_EQ(read->tracks[1].state.sampleAsset, snare); // alive, so reused
    EXPECT_EQ(read->tracks[0].state.sampleAsset->id, kick->id);
    EXPECT_EQ(read->tracks[0].state.sampleAsset, read->tracks[2].state.sampleAsset); // decoded once
    EXPECT_TRUE(read->tracks[2].routing.muted);
    EXPECT_EQ(read->tracks[2].routing.audioOutput, 2);
    EXPECT_EQ(read->assets.size(), 2u);

    ASSERT_NE(read->hostChunk, nullptr);
    EXPECT_EQ(*read->hostChunk, chunk);
    // The chunk is kept as its container and the assets' own bytes: the live snare's, and the kick's
    // copy that its new asset holds.
    const auto& kept = read->hostChunk->getSamples();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(read->hostChunk->getContainer().getSize() + kick->encodedBytes.getSize() +
                  snare->encodedBytes.getSize(),
              chunk.getSize());
    // These are pointers, so the check is that a kept sample and its asset share one block of
    // memory, in the same order, and not just that their contents match.
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i]->getData(), read->assets[i]->encodedBytes.getData()) << i;
    // The history keeps the document without "play": exactly what the history form writes.
    EXPECT_EQ(read->normalisedDocument, write(false));
}

TEST_F(StateReaderTest, HistoryFormTakesTheSamplesFromTheImage)
{
    AssetList assets;
    const auto chunk = write(false, &assets);
    // The known assets are empty, so the very same kick and snare objects can only have come from
    // the list.
    const auto read = StateReader::read(chunk.getData(), chunk.getSize(), &assets, KnownSampleAssets{});
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->hostChunk, nullptr);
    EXPECT_EQ(read->tracks[0].state.sampleAsset, kick);
    EXPECT_EQ(read->tracks[1].state.sampleAsset, snare);
    EXPECT_FALSE(read->root.playPresent);
    EXPECT_EQ(read->normalisedDocument, chunk);

    // Read as a host chunk it lacks the sample bytes; read as history it must not carry them.
    EXPECT_FALSE(
        StateReader::read(chunk.getData(), chunk.getSize(), nullptr, KnownSampleAssets{}).has_value());
    const auto host = write(true);
    EXPECT_FALSE(StateReader::read(host.getData(), host.getSize(), &assets, KnownSampleAssets{}).has_value());
}

TEST_F(StateReaderTest, ABrokenPartAnywhereRejectsTheWholeDocument)
{
    // Each chunk has one fault: a byte past the end, an asset added that was not collected from
    // the tracks, the last byte cut off, or one flipped bit near the end that leaves the size as
    // it was.
    auto extra = write(true);
    extra.append("\0", 1);
    const auto unnamed = write(true, nullptr, true);
    auto truncated = write(true);
    truncated.setSize(truncated.getSize() - 1);
    auto corrupt = write(true);
    static_cast<char*>(corrupt.getData())[corrupt.getSize() - 10] ^= 0x40;
    for (const auto* chunk :
         std::initializer_list<const juce::MemoryBlock*>{&extra, &unnamed, &truncated, &corrupt})
        EXPECT_FALSE(
            StateReader::read(chunk->getData(), chunk->getSize(), nullptr, KnownSampleAssets{}).has_value());
}

} // namespace
} // namespace velkora
