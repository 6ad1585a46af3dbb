/*
 * Checks the project's SHA-256 against published digests and against JUCE's own implementation.
 * The same bytes go through the one-shot function, the incremental digest and the copying variant,
 * and all must agree. The last test follows the digest through a file import, where it becomes the
 * id of the asset; a change in any digest would therefore change the ids of samples.
 */
#include "processor/samples/SampleHash.h"
#include "processor/samples/SampleImport.h"
#include "support/SampleAssetFixtures.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <random>
#include <string>

namespace velkora
{
namespace
{

// The framework's own SHA-256 made every id saved so far: ours must give the very same digests.
juce::String frameworkDigest(const void* data, std::size_t size)
{
    return juce::SHA256(data, size).toHexString();
}

// The standard fixes the output of mt19937 for a given seed, so a failure can be repeated. The
// block starts uninitialised and the loop writes each of its bytes.
juce::MemoryBlock randomBytes(std::size_t size, unsigned seed)
{
    juce::MemoryBlock block(size, false);
    std::mt19937 random(seed);
    auto* bytes = static_cast<unsigned char*>(block.getData());
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(random());
    return block;
}

TEST(SampleHash, GivesTheKnownDigestsInLowerCase)
{
    EXPECT_EQ(sha256Hex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex(nullptr, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: with the padding byte and the 8-byte length that makes 65, one more than a block,
    // so a second block is needed.
    const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(sha256Hex(twoBlocks.data(), twoBlocks.size()),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");

    // A million "a", given in pieces of uneven size: the digest of the whole.
    const std::string million(1000000, 'a');
    Sha256Digest pieces;
    // Pieces grow as 1, 4, 13, 40 and so on, so they end off the 64-byte blocks. After twelve of
    // them 398,574 bytes are done, and min cuts the thirteenth from 797,161 to the remaining
    // 601,426.
    for (std::size_t done = 0, piece = 1; done < million.size(); done += piece, piece = piece * 3 + 1)
        pieces.update(million.data() + done, std::min(piece, million.size() - done));
    EXPECT_EQ(pieces.finishHex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(SampleHash, MatchesTheFrameworkDigestWhetherWholeInPiecesOrWhileCopying)
{
    // Around the 64-byte block and the padding boundary, and across the copy's pieces.
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{55}, std::size_t{56}, std::size_t{63}, std::size_t{64}, std::size_t{65},
          std::size_t{1000}, std::size_t{131072}, std::size_t{131073}, std::size_t{1048583}})
    {
        SCOPED_TRACE(size);
        const auto bytes = randomBytes(size, static_cast<unsigned>(size));
        const auto expected = frameworkDigest(bytes.getData(), size);
        EXPECT_EQ(sha256Hex(bytes.getData(), size), expected);

        Sha256Digest pieces;
        const auto* data = static_cast<const char*>(bytes.getData());
        // 4093 is 61 more than a multiple of 64, so a partly filled block is carried from one
        // update to the next.
        for (std::size_t done = 0; done < size; done += 4093)
            pieces.update(data + done, std::min<std::size_t>(4093, size - done));
        EXPECT_EQ(pieces.finishHex(), expected);

        const auto copy = copyAndIdentify(bytes.getData(), size);
        EXPECT_EQ(copy.id, expected);
        EXPECT_EQ(copy.bytes, bytes);
    }
}

TEST(SampleHash, AFileReadInBlocksKeepsTheIdItAlwaysHad)
{
    // Larger than the reader's block, and not a multiple of it.
    const auto wav = fixtures::wavBytes(2, 100003, 44100.0, 3);
    ASSERT_GT(wav.getSize(), 65536u * 4);
    const juce::TemporaryFile file(".wav");
    ASSERT_TRUE(file.getFile().replaceWithData(wav.getData(), wav.getSize()));

    const auto result = readSampleFile(file.getFile(), {});
    ASSERT_NE(result.asset, nullptr) << result.message;
    // The id is the digest of the encoded file, not of the decoded audio.
    EXPECT_EQ(result.asset->id, frameworkDigest(wav.getData(), wav.getSize()));
    EXPECT_EQ(result.asset->id, sha256Hex(wav.getData(), wav.getSize()));
}

} // namespace
} // namespace velkora
