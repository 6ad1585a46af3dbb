#include "processor/history/HistoryStore.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velkora
{
namespace
{

using AssetList = std::vector<std::shared_ptr<const SampleAsset>>;

juce::MemoryBlock stateOf(std::size_t bytes, char fill = 'x')
{
    juce::MemoryBlock block(bytes);
    std::memset(block.getData(), fill, bytes);
    return block;
}

std::shared_ptr<const SampleAsset> assetOf(const juce::String& id, std::size_t encodedBytes, int frames = 1)
{
    auto asset = std::make_shared<SampleAsset>();
    asset->id = id;
    asset->encodedBytes.setSize(encodedBytes, true);
    asset->audio.setSize(1, frames);
    return asset;
}

HistoryImagePtr imageOf(std::size_t bytes, AssetList assets = {})
{
    return std::make_shared<const HistoryImage>(HistoryImage{stateOf(bytes), std::move(assets)});
}

HistoryStore::Limits smallLimits()
{
    HistoryStore::Limits limits;
    limits.maxEntries = 4;
    limits.maxEntryStateBytes = 1000;
    limits.maxSampleSourceBytes = 100;
    limits.maxSampleDecodedBytes = 1000;
    limits.maxRevisionImages = 3;
    limits.maxRevisionImageBytes = 1000;
    return limits;
}

TEST(HistoryStore, ResetLeavesOneEntryBoundToTheRevisionAndKeepsRevisionImages)
{
    HistoryStore store;
    const auto first = store.makeHistoryImage(0, stateOf(10), {});
    ASSERT_NE(first, nullptr);
    store.resetHistory(0, first);

    auto census = store.census();
    EXPECT_EQ(census.entryIds, std::vector<std::uint64_t>{1});
    EXPECT_EQ(census.cursor, 0);
    EXPECT_EQ(census.entryStateBytes, 10u);
    EXPECT_EQ(store.boundEntry(0), std::optional<std::uint64_t>{1});
    EXPECT_EQ(store.currentImage(), first);
    EXPECT_EQ(store.findHistoryImageForRevision(0), first);

    store.appendHistoryEntryForRevision(5, imageOf(20));
    const auto generation = store.generation();
    store.resetHistory(7, imageOf(30));
    census = store.census();
    // Ids are never reused; the earlier bindings go with their entries, the revision images stay.
    EXPECT_EQ(census.entryIds, std::vector<std::uint64_t>{3});
    EXPECT_EQ(census.entryStateBytes, 30u);
    EXPECT_FALSE(store.boundEntry(0).has_value());
    EXPECT_FALSE(store.boundEntry(5).has_value());
    EXPECT_EQ(store.boundEntry(7), std::optional<std::uint64_t>{3});
    EXPECT_EQ(store.findHistoryImageForRevision(0), first);
    EXPECT_GT(store.generation(), generation);
}

TEST(HistoryStore, RefusesEmptyImagesAndRevisionsOutOfRange)
{
    HistoryStore store;
    EXPECT_EQ(store.makeHistoryImage(65536, stateOf(4), {}), nullptr);
    EXPECT_EQ(store.makeHistoryImage(3, juce::MemoryBlock(), {}), nullptr);
    EXPECT_TRUE(store.census().revisionOrder.empty());

    EXPECT_EQ(store.appendHistoryImage(nullptr), 0u);
    EXPECT_EQ(store.appendHistoryImage(imageOf(0)), 0u);
    store.resetHistory(0, imageOf(0));
    EXPECT_TRUE(store.census().entryIds.empty());
    EXPECT_EQ(store.currentEntryId(), 0u);
    EXPECT_EQ(store.generation(), 0u);

    EXPECT_NE(store.makeHistoryImage(65535, stateOf(4), {}), nullptr);
}

TEST(HistoryStore, AppendingBehindTheNewestEntryDropsTheRedoTailAndItsBindings)
{
    HistoryStore store;
    store.resetHistory(0, imageOf(1));
    store.appendHistoryEntryForRevision(1, imageOf(2));
    store.appendHistoryEntryForRevision(2, imageOf(3));
    store.appendHistoryEntryForRevision(3, imageOf(4));

    store.adoptHistoryEntry(2, 9, imageOf(50));
    EXPECT_EQ(store.currentEntryId(), 2u);
    EXPECT_EQ(store.boundEntry(9), std::optional<std::uint64_t>{2});

    EXPECT_EQ(store.appendHistoryImage(imageOf(5)), 5u);
    const auto census = store.census();
    EXPECT_EQ(census.entryIds, (std::vector<std::uint64_t>{1, 2, 5}));
    EXPECT_EQ(census.cursor, 2);
    EXPECT_EQ(census.entryStateBytes, 1u + 2u + 5u);
    EXPECT_FALSE(store.boundEntry(2).has_value());
    EXPECT_FALSE(store.boundEntry(3).has_value());
    EXPECT_EQ(store.boundEntry(1), std::optional<std::uint64_t>{2});

    // Adopting an entry that is gone re-anchors the history on the given image.
    const auto anchor = imageOf(7);
    store.adoptHistoryEntry(3, 4, anchor);
    EXPECT_EQ(store.census().entryIds, std::vector<std::uint64_t>{6});
    EXPECT_EQ(store.currentImage(), anchor);
    EXPECT_EQ(store.boundEntry(4), std::optional<std::uint64_t>{6});
}

TEST(HistoryStore, TrimsEntriesByCountAndBytesButKeepsTwo)
{
    struct Case
    {
        const char* name;
        std::vector<std::size_t> sizes;
        std::vector<std::uint64_t> expectedIds;
    };
    const Case cases[] = {
        {"count", {10, 10, 10, 10, 10, 10}, {3, 4, 5, 6}},
        {"bytes", {400, 400, 400}, {2, 3}},
        {"two entries over the limit stay", {900, 900, 900}, {2, 3}},
        {"one large entry alone", {5000}, {1}},
    };
    for (const auto& c : cases)
    {
        HistoryStore store(smallLimits());
        std::uint32_t revision = 1;
        for (const auto size : c.sizes)
            store.appendHistoryEntryForRevision(revision++, imageOf(size));
        const auto census = store.census();
        EXPECT_EQ(census.entryIds, c.expectedIds) << c.name;
        EXPECT_EQ(census.cursor, static_cast<std::int64_t>(c.expectedIds.size()) - 1) << c.name;
        std::uint64_t bytes = 0;
        for (const auto id : c.expectedIds)
            bytes += c.sizes[id - 1];
        EXPECT_EQ(census.entryStateBytes, bytes) << c.name;
        // Only the bindings of surviving entries remain.
        for (std::uint32_t r = 1; r < revision; ++r)
            EXPECT_EQ(store.boundEntry(r).has_value(),
                      std::find(c.expectedIds.begin(), c.expectedIds.end(), r) != c.expectedIds.end())
                << c.name << " revision " << r;
    }
}

TEST(HistoryStore, OverTheSampleBudgetARevisionImageThatAloneKeepsASampleGoesFirst)
{
    HistoryStore store(smallLimits());
    const auto shared = assetOf("aa", 60);
    const auto onlyInRevision = assetOf("bb", 60);

    store.makeHistoryImage(1, stateOf(5), {shared});
    store.makeHistoryImage(2, stateOf(5), {onlyInRevision});
    store.resetHistory(1, imageOf(5, {shared}));
    // 120 source bytes counted once each: the revision image holding "bb" alone goes.
    EXPECT_EQ(store.census().revisionOrder, std::vector<std::uint32_t>{1});
    EXPECT_EQ(store.census().entryIds, std::vector<std::uint64_t>{1});

    // The same sample referenced twice (by id, even through another object) counts once.
    store.appendHistoryImage(imageOf(5, {assetOf("aa", 60)}));
    EXPECT_EQ(store.census().entryIds, (std::vector<std::uint64_t>{1, 2}));

    // No revision image qualifies now: entries go, oldest first, down to two.
    store.appendHistoryImage(imageOf(5, {assetOf("cc", 60)}));
    EXPECT_EQ(store.census().entryIds, (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(store.census().revisionOrder, std::vector<std::uint32_t>{1});
}

TEST(HistoryStore, SamplesWithoutAnIdCountByIdentity)
{
    HistoryStore store(smallLimits());
    const auto unnamed = assetOf("", 60);
    store.resetHistory(0, imageOf(5, {unnamed}));
    store.appendHistoryImage(imageOf(5, {unnamed}));
    store.appendHistoryImage(imageOf(5, {unnamed}));
    EXPECT_EQ(store.census().entryIds.size(), 3u);

    store.appendHistoryImage(imageOf(5, {assetOf("", 60)}));
    EXPECT_EQ(store.census().entryIds.size(), 2u);
}

TEST(HistoryStore, RevisionImagesAreReplacedAndLimitedOldestFirst)
{
    HistoryStore store(smallLimits());
    store.resetHistory(1, imageOf(1));
    store.makeHistoryImage(1, stateOf(100), {});
    store.makeHistoryImage(2, stateOf(100), {});
    store.makeHistoryImage(3, stateOf(100), {});
    const auto replaced = store.makeHistoryImage(1, stateOf(200, 'y'), {});
    auto census = store.census();
    EXPECT_EQ(census.revisionOrder, (std::vector<std::uint32_t>{2, 3, 1}));
    EXPECT_EQ(census.revisionImageBytes, 400u);
    EXPECT_EQ(store.findHistoryImageForRevision(1), replaced);

    // A fourth image pushes the oldest out, with its binding.
    store.bindRevisionToHistoryEntry(2, 1);
    EXPECT_EQ(store.boundEntry(2), std::optional<std::uint64_t>{1});
    store.makeHistoryImage(4, stateOf(100), {});
    census = store.census();
    EXPECT_EQ(census.revisionOrder, (std::vector<std::uint32_t>{3, 1, 4}));
    EXPECT_EQ(store.findHistoryImageForRevision(2), nullptr);
    EXPECT_FALSE(store.boundEntry(2).has_value());
    EXPECT_EQ(store.boundEntry(1), std::optional<std::uint64_t>{1});

    // Over the byte limit the newest image stays even alone.
    store.makeHistoryImage(5, stateOf(2000), {});
    EXPECT_EQ(store.census().revisionOrder, std::vector<std::uint32_t>{5});

    // A binding needs an existing entry.
    store.bindRevisionToHistoryEntry(6, 99);
    EXPECT_FALSE(store.boundEntry(6).has_value());
}

TEST(HistoryStore, HandsOutRevisionsOneTo65535SkippingTakenAndExcludedOnes)
{
    HistoryStore store;
    store.makeHistoryImage(2, stateOf(1), {});
    EXPECT_EQ(store.allocateHostUndoRevision(1), 3u);
    EXPECT_EQ(store.allocateHostUndoRevision(-1), 4u);

    std::uint32_t last = 4;
    while (last != 65535)
        last = store.allocateHostUndoRevision(-1);
    // After 65535 comes 1, never 0; 2 still has its image.
    EXPECT_EQ(store.allocateHostUndoRevision(-1), 1u);
    EXPECT_EQ(store.allocateHostUndoRevision(-1), 3u);
}

} // namespace
} // namespace velkora
