/*
 * Checks three things the undo history relies on: when two saved states count as the same, how
 * sample memory is added up, and how an image becomes shared. Equality is tested first on raw
 * bytes and then on documents with their revision left out. The sample totals are running sums,
 * carried from one image to the next together with the set of samples already counted. Sharing is
 * checked by comparing data pointers, since equal contents would not show that a copy was avoided.
 */
#include "processor/history/HistoryImage.h"
#include "support/HistoryDocumentFixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velkora
{
namespace
{

juce::MemoryBlock bytesOf(const std::string& text)
{
    return juce::MemoryBlock(text.data(), text.size());
}

using fixtures::historyDocument;

TEST(HistoryImage, EqualityIgnoresOnlyTheRevisionAndComparesBytesFirst)
{
    struct Case
    {
        std::string name;
        juce::MemoryBlock state;
        juce::MemoryBlock other;
        bool equal;
    };
    // Equal bytes settle the question before any decoding, so two identical texts that are no XML
    // are equal. Two OTHER_STATE documents that differ in their revision are not, because the
    // comparison without the revision accepts the plugin's own root alone.
    const std::vector<Case> cases = {
        {"same document, other revision", historyDocument(3), historyDocument(7), true},
        {"no revision against revision 0", historyDocument(std::nullopt), historyDocument(0), true},
        {"no revision against revision 5", historyDocument(std::nullopt), historyDocument(5), true},
        {"another value", historyDocument(3), historyDocument(3, -6000), false},
        {"another root on both", historyDocument(3, 0, "OTHER_STATE"), historyDocument(7, 0, "OTHER_STATE"),
         false},
        {"another root on one", historyDocument(3), historyDocument(7, 0, "OTHER_STATE"), false},
        {"empty block", juce::MemoryBlock(), historyDocument(3), false},
        {"identical bytes that are no XML", bytesOf("not a state"), bytesOf("not a state"), true},
        {"other bytes that are no XML", bytesOf("not a state"), bytesOf("not a stage"), false},
        {"a document against bytes that are no XML", historyDocument(3), bytesOf("not a state"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(historyImagesEqual(c.state, c.other.getData(), c.other.getSize()), c.equal) << c.name;

    const auto document = historyDocument(3);
    EXPECT_FALSE(historyImagesEqual(document, nullptr, document.getSize())) << "null data";
    EXPECT_FALSE(historyImagesEqual(document, document.getData(), 0)) << "zero length";
}

// The encoded size feeds the source total, and channels times frames times 4 bytes the decoded
// one: 2 channels of 10 frames make 80.
std::shared_ptr<const SampleAsset> sampleOf(const juce::String& id, std::size_t encodedBytes, int channels,
                                            int frames)
{
    auto asset = std::make_shared<SampleAsset>();
    asset->id = id;
    asset->encodedBytes.setSize(encodedBytes, true);
    asset->audio.setSize(channels, frames);
    return asset;
}

TEST(HistoryImage, SamplesCountOncePerIdOrPerObjectWithoutOne)
{
    const auto named = sampleOf("ab", 100, 2, 10);
    const auto sameId = sampleOf("ab", 100, 2, 10); // another object with the same bytes
    const auto unnamed = sampleOf("", 7, 1, 3);
    const auto otherUnnamed = sampleOf("", 7, 1, 3);

    const HistoryImage first{historyDocument(1), {named, unnamed, nullptr}};
    const HistoryImage second{historyDocument(2), {sameId, unnamed, otherUnnamed}};

    std::unordered_set<juce::String> counted;
    std::uint64_t source = 0;
    std::uint64_t decoded = 0;
    accumulateHistoryImageSamples(counted, source, decoded, first);
    EXPECT_EQ(source, 107u);
    EXPECT_EQ(decoded, 2u * 10u * 4u + 3u * 4u);
    // The set still holds "ab" and the first unnamed object, so this image adds 7 source bytes and
    // 1 * 3 * 4 = 12 decoded ones, for the other unnamed object.
    accumulateHistoryImageSamples(counted, source, decoded, second);
    EXPECT_EQ(source, 114u) << "only the second unnamed object is new";
    EXPECT_EQ(decoded, 2u * 10u * 4u + 2u * 3u * 4u);
    EXPECT_EQ(counted.size(), 3u);
}

TEST(HistoryImage, SharedImagesShareOrTakeTheWritersOutput)
{
    HistoryImage written{historyDocument(4), {sampleOf("cd", 1, 1, 1)}};
    const auto copied = makeSharedHistoryImage(written);
    EXPECT_EQ(copied->state, written.state);
    EXPECT_EQ(copied->assets, written.assets);
    EXPECT_EQ(copied->state.getData(), written.state.getData()) << "the document's bytes are shared";

    // The pointer is taken before the move, as the moved-from image can no longer be asked for it.
    const auto* bytes = written.state.getData();
    const auto moved = makeSharedHistoryImage(std::move(written));
    EXPECT_EQ(moved->state.getData(), bytes);
    EXPECT_EQ(moved->assets.size(), 1u);
}

} // namespace
} // namespace velkora
