// The search for the one history block that holds a loaded state under its revision, against the search
// that decodes every block (kept here as the reference): the same answers over equal bytes, equal documents
// under other revisions, two matches, blocks that do not decode and blocks over the reader's size bound.
#include "processor/history/HistoryEntrySearch.h"
#include "processor/history/HistoryDocument.h"
#include "support/HistoryDocumentFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace velkora
{
namespace
{

using fixtures::historyDocument;

// Decodes the loaded state, then every block newest first, each whole.
std::optional<std::size_t> referenceSearch(std::uint32_t revision, HistoryBlockView loaded,
                                           const std::vector<HistoryBlockView>& blocks)
{
    auto document = HistoryDocument::decode(loaded.data, loaded.size);
    if (document == nullptr || HistoryDocument::revisionOf(*document) != static_cast<int>(revision))
        return std::nullopt;
    const auto loadedText = HistoryDocument::revisionBlindText(*document);
    std::optional<std::size_t> match;
    for (auto index = blocks.size(); index-- > 0;)
    {
        const auto& block = blocks[index];
        if (block.size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            continue;
        bool equal = block.size == loaded.size && std::memcmp(block.data, loaded.data, loaded.size) == 0;
        if (!equal)
        {
            auto other = HistoryDocument::decode(block.data, block.size);
            equal = other != nullptr && HistoryDocument::revisionOf(*other) == static_cast<int>(revision) &&
                    HistoryDocument::revisionBlindText(*other) == loadedText;
        }
        if (!equal)
            continue;
        if (match.has_value())
            return std::nullopt;
        match = index;
    }
    return match;
}

HistoryBlockView viewOf(const juce::MemoryBlock& block)
{
    return {block.getData(), block.getSize()};
}

// The project historyDocument gives, written without the header and after a comment, so that only a
// decoded comparison finds the two equal.
juce::MemoryBlock otherwiseWrittenDocument(int revision, int gainMilliDecibels = 0)
{
    const auto written = historyDocument(revision, gainMilliDecibels);
    const auto root = HistoryDocument::decode(written.getData(), written.getSize());
    const juce::String text =
        "<!-- kept --> " + root->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(text.getNumBytesAsUTF8()));
    out.write(text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte(0);
    return out.getMemoryBlock();
}

TEST(HistoryEntrySearch, AnswersAsTheSearchThatDecodesEveryBlock)
{
    const auto loaded = historyDocument(6, -3000);
    const juce::MemoryBlock garbage("not a state at all", 18);
    const auto sameProjectOtherRevision = historyDocument(5, -3000);
    const auto sameProjectWrittenOtherwise = otherwiseWrittenDocument(6, -3000);
    const auto otherProject = historyDocument(6, -1000);
    const auto noRevision = historyDocument(std::nullopt, -3000);
    // Over the bound: its first bytes are the loaded state's, but no reader takes a block this long.
    const HistoryBlockView overTheBound{
        loaded.getData(), static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) + 1};

    struct Case
    {
        std::string name;
        std::uint32_t revision;
        HistoryBlockView loaded;
        std::vector<HistoryBlockView> blocks;
        std::optional<std::size_t> expected;
    };
    const std::vector<Case> cases = {
        {"the same bytes", 6, viewOf(loaded), {viewOf(otherProject), viewOf(loaded), viewOf(garbage)}, 1},
        {"the same project written otherwise", 6, viewOf(loaded), {viewOf(sameProjectWrittenOtherwise)}, 0},
        {"the same project under another revision",
         6,
         viewOf(loaded),
         {viewOf(sameProjectOtherRevision)},
         {}},
        {"the same project without a revision", 6, viewOf(loaded), {viewOf(noRevision)}, {}},
        {"two matches",
         6,
         viewOf(loaded),
         {viewOf(loaded), viewOf(otherProject), viewOf(sameProjectWrittenOtherwise)},
         {}},
        {"blocks that do not decode beside the match",
         6,
         viewOf(loaded),
         {viewOf(garbage), viewOf(sameProjectWrittenOtherwise), viewOf(garbage)},
         1},
        {"a block over the bound beside the match", 6, viewOf(loaded), {viewOf(loaded), overTheBound}, 0},
        {"only a block over the bound", 6, viewOf(loaded), {overTheBound}, {}},
        {"the loaded state carries another revision", 5, viewOf(loaded), {viewOf(loaded)}, {}},
        {"the loaded state does not decode", 6, viewOf(garbage), {viewOf(garbage)}, {}},
        {"no loaded state", 6, {}, {viewOf(loaded)}, {}},
        {"no blocks", 6, viewOf(loaded), {}, {}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(findOnlyBlockHoldingLoadedState(c.revision, c.loaded, c.blocks), c.expected) << c.name;
        EXPECT_EQ(referenceSearch(c.revision, c.loaded, c.blocks), c.expected) << c.name << " (reference)";
    }
}

// Histories drawn from a pool of blocks that agree or differ in project, revision, form, decodability and
// length; each search compared with the reference.
TEST(HistoryEntrySearch, ASeededWalkAgreesWithTheSearchThatDecodesEveryBlock)
{
    std::vector<juce::MemoryBlock> pool;
    for (const int gain : {0, -1000})
        for (const int revision : {0, 1, 2})
        {
            pool.push_back(historyDocument(revision, gain));
            pool.push_back(otherwiseWrittenDocument(revision, gain));
        }
    pool.push_back(historyDocument(std::nullopt, 0));
    pool.push_back(historyDocument(1, 0, "OTHER_STATE"));
    pool.push_back(juce::MemoryBlock("not a state", 11));
    auto cutShort = historyDocument(1, -1000);
    cutShort.setSize(cutShort.getSize() / 2);
    pool.push_back(cutShort);

    std::mt19937 random(94);
    int found = 0;
    int twoMatches = 0;
    for (int round = 0; round < 5000; ++round)
    {
        std::vector<HistoryBlockView> blocks;
        const auto count = random() % 9;
        for (std::size_t i = 0; i < count; ++i)
        {
            auto view = viewOf(pool[random() % pool.size()]);
            if (random() % 12 == 0)
                view.size =
                    static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) + 1 + random() % 3;
            blocks.push_back(view);
        }
        const auto loaded = viewOf(pool[random() % pool.size()]);
        const auto revision = static_cast<std::uint32_t>(random() % 4);
        const auto expected = referenceSearch(revision, loaded, blocks);
        ASSERT_EQ(findOnlyBlockHoldingLoadedState(revision, loaded, blocks), expected) << "round " << round;
        found += expected.has_value() ? 1 : 0;
        int matching = 0;
        for (const auto& block : blocks)
            matching += referenceSearch(revision, loaded, {block}).has_value() ? 1 : 0;
        twoMatches += matching > 1 ? 1 : 0;
    }
    // The walk reaches both kinds of answer, and histories where two blocks match.
    EXPECT_GT(found, 100);
    EXPECT_GT(twoMatches, 30);
}

} // namespace
} // namespace velkora
