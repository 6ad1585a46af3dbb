#include "processor/state/HostStateChunk.h"

#include "support/SampleAssetFixtures.h"

#include <gtest/gtest.h>

namespace velkora
{
namespace
{

TEST(HostStateChunk, StandsForTheContainerAndTheSamplesBytesWithoutCopyingThem)
{
    auto kick = fixtures::decodedAsset(1, 300, 48000.0, 1);
    const auto snare = fixtures::decodedAsset(2, 200, 44100.0, 2);
    ASSERT_NE(kick, nullptr);
    ASSERT_NE(snare, nullptr);
    const juce::MemoryBlock container("VC2!container", 13);
    const HostStateChunk chunk(container, {HostStateChunk::bytesOf(snare), HostStateChunk::bytesOf(kick)});

    juce::MemoryBlock flat(container);
    flat.append(snare->encodedBytes.getData(), snare->encodedBytes.getSize());
    flat.append(kick->encodedBytes.getData(), kick->encodedBytes.getSize());
    EXPECT_EQ(chunk.getSize(), flat.getSize());
    EXPECT_TRUE(chunk == flat);

    // Laid out into a block that held something longer: exactly the chunk's bytes.
    juce::MemoryBlock destination(flat.getSize() * 2, true);
    chunk.copyTo(destination);
    EXPECT_EQ(destination, flat);

    // One byte off anywhere, or one byte more or less, is another chunk.
    for (const std::size_t at : {std::size_t{0}, container.getSize(), flat.getSize() - 1})
    {
        auto other = flat;
        other[at] = static_cast<char>(other[at] ^ 1);
        EXPECT_FALSE(chunk == other) << at;
    }
    auto longer = flat;
    longer.append("x", 1);
    EXPECT_FALSE(chunk == longer);
    EXPECT_FALSE(chunk.matches(flat.getData(), flat.getSize() - 1));

    // The samples are the assets' own bytes, kept alive with their assets.
    EXPECT_EQ(chunk.getSamples()[1]->getData(), kick->encodedBytes.getData());
    const std::weak_ptr<const SampleAsset> watched = kick;
    kick.reset();
    EXPECT_FALSE(watched.expired());
    EXPECT_TRUE(chunk == flat);
}

TEST(HostStateChunk, AnEmptyChunkEmptiesItsDestination)
{
    const HostStateChunk empty;
    juce::MemoryBlock destination("old", 3);
    empty.copyTo(destination);
    EXPECT_EQ(destination.getSize(), 0u);
    EXPECT_TRUE(empty == juce::MemoryBlock());
    EXPECT_EQ(HostStateChunk::bytesOf(nullptr), nullptr);

    const HostStateChunk whole("chunk", 5);
    EXPECT_TRUE(whole == juce::MemoryBlock("chunk", 5));
    EXPECT_TRUE(whole.getSamples().empty());
}

} // namespace
} // namespace velkora
