/*
 * Drives the undo history through resets, appends, adoptions, cursor moves and revision lookups,
 * and reads the outcome back through its census and getters. Two collections are in play: numbered
 * entries with a cursor, and images kept per host revision, with bindings that lead from a
 * revision to an entry. Both share images and count against one sample budget, so a change to
 * either can push something out of the other. Entry ids start at 1 and count up in a new store,
 * which is why the tests can name them as plain numbers.
 */
#include "processor/history/HistoryStore.h"
#include "support/HistoryDocumentFixtures.h"
#include "support/HistoryStoreTestAccess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <set>

namespace velkora
{
namespace
{

using fixtures::historyDocument;

using AssetList = std::vector<std::shared_ptr<const SampleAsset>>;

// A run of one character is no XML document, which is enough where sizes, ids and sharing are
// tested. Searches by revision need historyDocument instead, since they read the revision out of
// the state.
juce::MemoryBlock stateOf(std::size_t bytes, char fill = 'x')
{
    juce::MemoryBlock block(bytes);
    std::memset(block.getData(), fill, bytes);
    return block;
}

// With the default single frame the decoded size is 4 bytes, so in the budget tests it is the
// source limit of 100 that is reached and not the decoded one of 1000.
std::shared_ptr<const SampleAsset> assetOf(const juce::String& id, std::size_t encodedBytes, int frames = 1)
{
    auto asset = std::make_shared<SampleAsset>();
    asset->id = id;
    asset->encodedBytes.setSize(encodedBytes, true);
    asset->audio.setSize(1, frames);
    return asset;
}

// A size of 0 gives an image with an empty state, the kind the store refuses.
HistoryImagePtr imageOf(std::size_t bytes, AssetList assets = {})
{
    return std::make_shared<const HistoryImage>(HistoryImage{stateOf(bytes), std::move(assets)});
}

HistoryImagePtr imageWithKeys(std::size_t bytes, std::vector<std::uint64_t> keys)
{
    return std::make_shared<const HistoryImage>(HistoryImage{stateOf(bytes), {}, std::move(keys)});
}

// New track keys counting up from the first.
std::function<std::uint64_t()> keysFrom(std::uint64_t first)
{
    // The counter lives inside the returned function, so every call of keysFrom(100) starts again
    // at 100, whatever an earlier adoption used up.
    return [next = first]() mutable { return next++; };
}

// Small enough to cross with a few images: two different samples of 60 source bytes already exceed
// the 100 allowed, while one sample held many times stays below it.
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

// Follows the ids: the first reset makes entry 1, the append entry 2 and the second reset entry 3.
// The image of revision 0 outlives entry 1 because the revision images hold it on their own.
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

// A refusal must leave no trace: no entry, no revision image and no new generation. The generation
// staying at 0 matters because a change in it tells readers that the history moved. 65535 is the
// highest revision taken, 65536 the first one refused.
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

    // Adoption moves the cursor back to entry 2 and binds revision 9 to it, leaving entries 3 and
    // 4 as the redo tail. The entry keeps its own 2-byte state rather than the 50-byte one given,
    // as the sum 1 + 2 + 5 below shows.
    store.adoptHistoryEntry(2, 9, imageOf(50), keysFrom(100));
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
    // Entry 3 went with the redo tail, so there is nothing to move to. The history starts over
    // with the given image as entry 6, bound to revision 4.
    store.adoptHistoryEntry(3, 4, anchor, keysFrom(100));
    EXPECT_EQ(store.census().entryIds, std::vector<std::uint64_t>{6});
    EXPECT_EQ(store.currentImage(), anchor);
    EXPECT_EQ(store.boundEntry(4), std::optional<std::uint64_t>{6});
}

TEST(HistoryStore, AnAdoptedEntryTakesTheKeysOfTheTracksNowAndTheWholeHistoryFollows)
{
    // The adopted entry holds tracks 1 and 2; the others are later entries. Keys from 100 are new.
    using Keys = std::vector<std::uint64_t>;
    struct Case
    {
        const char* name;
        Keys adopted;
        Keys now;
        std::vector<Keys> others;
        std::vector<Keys> expected;
    };
    // Keys are paired by position between the adopted entry and the tracks now. In the first case
    // 1 becomes 2 and 2 becomes 3, so {2} turns into {3}. In {2, 3} the old 3 would then collide
    // with the key track 2 has just taken, so it gets the new key 100. An adopted entry without
    // keys gives no pairs, and nothing is renamed.
    const Case cases[] = {
        {"tracks kept in each other's places", {1, 2}, {2, 3}, {{2}, {2, 3}}, {{3}, {3, 100}}},
        {"a track built anew", {1, 2}, {1, 7}, {{2}, {1, 2, 4}}, {{7}, {1, 7, 4}}},
        {"the same keys", {1, 2}, {1, 2}, {{2}, {2, 3}}, {{2}, {2, 3}}},
        {"an entry without keys", {}, {1, 2}, {{2}, {2, 3}}, {{2}, {2, 3}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        HistoryStore store;
        store.resetHistory(0, imageWithKeys(10, c.adopted));
        std::vector<HistoryImagePtr> others;
        for (std::size_t i = 0; i < c.others.size(); ++i)
        {
            others.push_back(imageWithKeys(20 + i, c.others[i]));
            store.appendHistoryImage(others.back());
        }
        // The revision image of the state the host last saw holds the newest entry's keys.
        ASSERT_NE(store.makeHistoryImage(5, stateOf(30), {}, c.others.back()), nullptr);
        // The loaded image already carries the current keys, so renaming has to skip it: in the
        // first case {2, 3} would otherwise turn into {3, 100}.
        const auto loaded = store.makeHistoryImage(9, stateOf(10), {}, c.now);
        // Ids and byte totals are taken before the adoption, because renaming replaces images but
        // may change neither the entries nor the sizes counted for them.
        const auto before = store.census();

        store.adoptHistoryEntry(before.entryIds.front(), 9, loaded, keysFrom(100));
        const auto after = store.census();
        EXPECT_EQ(after.entryIds, before.entryIds);
        EXPECT_EQ(after.cursor, 0);
        EXPECT_EQ(after.entryStateBytes, before.entryStateBytes);
        EXPECT_EQ(after.revisionImageBytes, before.revisionImageBytes);
        EXPECT_EQ(store.findHistoryImageForRevision(9), loaded) << "the loaded image is the one given";
        if (!c.adopted.empty())
            EXPECT_EQ(store.currentImage()->trackKeys, c.now);
        else
            EXPECT_TRUE(store.currentImage()->trackKeys.empty());
        for (std::size_t i = 0; i < others.size(); ++i)
        {
            // Entries can be read through the cursor, so each one is made current in turn. The
            // adopted entry stands first, which puts others[i] at index i + 1 and gives it id i +
            // 2.
            ASSERT_TRUE(store.moveCursorToEntry(after.entryIds[i + 1]));
            const auto image = store.currentImage();
            EXPECT_EQ(image->trackKeys, c.expected[i]) << "entry " << i + 2;
            EXPECT_EQ(image->state, others[i]->state) << "entry " << i + 2;
            if (c.expected[i] == c.others[i])
                EXPECT_EQ(image, others[i]) << "an image whose keys stay is kept";
        }
        // Revision 5 has an image of its own that no entry holds. Its keys must follow as well, or
        // a later load of that revision would bring back the old names.
        EXPECT_EQ(store.findHistoryImageForRevision(5)->trackKeys, c.expected.back());
    }
}

// Compares what each entry and revision holds before and after an adoption that renames key 1 to
// 9. Equal contents would not be enough here: the pointers show whether a document was duplicated
// or an entry and its revision image drifted apart into two objects.
TEST(HistoryStore, RenamingKeysCopiesNoDocumentAndKeepsSharedImagesShared)
{
    // Three entries, each the image of its revision as a capture leaves it, and a fourth appended plainly.
    HistoryStore store;
    store.resetHistory(1, store.makeHistoryImage(1, stateOf(100, 'a'), {}, {1, 2}));
    store.appendHistoryEntryForRevision(2, store.makeHistoryImage(2, stateOf(110, 'b'), {}, {1, 2, 3}));
    store.appendHistoryEntryForRevision(3, store.makeHistoryImage(3, stateOf(120, 'c'), {}, {2, 3}));
    store.appendHistoryImage(imageWithKeys(130, {3}));

    // Entries 1 to 4, then the images of revisions 1 to 3.
    const auto holders = [&store]
    {
        auto held = HistoryStoreTestAccess::heldImages(store);
        for (const std::uint32_t revision : {1, 2, 3})
            held.entries.push_back(held.revisions.at(revision));
        return held.entries;
    };
    // Documents are told apart by the address of their bytes, so one held by several images counts
    // once. Seven holders thus give 100 + 110 + 120 + 130 = 460 bytes rather than 790.
    const auto distinctDocumentBytes = [](const std::vector<HistoryImagePtr>& images)
    {
        std::set<const void*> seen;
        std::uint64_t bytes = 0;
        for (const auto& image : images)
            if (seen.insert(image->state.getData()).second)
                bytes += image->stateBytes();
        return bytes;
    };
    const auto before = holders();
    const auto bytesBefore = distinctDocumentBytes(before);
    ASSERT_EQ(bytesBefore, 100u + 110 + 120 + 130);

    // The host loads the first entry's state, rebuilding track 1 under key 9.
    const auto loaded = store.makeHistoryImage(4, stateOf(100, 'a'), {}, {9, 2});
    store.adoptHistoryEntry(store.census().entryIds.front(), 4, loaded, keysFrom(100));

    const auto after = holders();
    using Keys = std::vector<std::uint64_t>;
    // Of the seven holders, those with key 1 change: entries 1 and 2 and the images of revisions 1
    // and 2. The others have no key to rename and must remain the very same objects.
    const std::vector<Keys> keys = {{9, 2}, {9, 2, 3}, {2, 3}, {3}, {9, 2}, {9, 2, 3}, {2, 3}};
    ASSERT_EQ(after.size(), keys.size());
    for (std::size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_EQ(after[i]->trackKeys, keys[i]) << "holder " << i;
        EXPECT_EQ(after[i] == before[i], keys[i] == before[i]->trackKeys) << "holder " << i;
        EXPECT_EQ(after[i]->state.getData(), before[i]->state.getData())
            << "holder " << i << " copied its document";
        // Every pair that was one object before must be one object after, and no pair may become
        // one. Entry 1 and revision 1, for example, have to receive the same renamed image, not
        // one each.
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_EQ(after[i] == after[j], before[i] == before[j]) << "holders " << j << " and " << i;
    }
    EXPECT_EQ(distinctDocumentBytes(after), bytesBefore);
}

TEST(HistoryStore, TrimsEntriesByCountAndBytesButKeepsTwo)
{
    struct Case
    {
        const char* name;
        std::vector<std::size_t> sizes;
        std::vector<std::uint64_t> expectedIds;
    };
    // The limits are 4 entries and 1000 state bytes. Three states of 400 make 1200, so entry 1
    // goes and 800 remain. With states of 900 the last two still make 1800, yet both stay, since
    // trimming stops at two entries. A single state of 5000 is kept for the same reason.
    const Case cases[] = {
        {"count", {10, 10, 10, 10, 10, 10}, {3, 4, 5, 6}},
        {"bytes", {400, 400, 400}, {2, 3}},
        {"two entries over the limit stay", {900, 900, 900}, {2, 3}},
        {"one large entry alone", {5000}, {1}},
    };
    for (const auto& c : cases)
    {
        HistoryStore store(smallLimits());
        // Revisions start at 1 as the ids do, so revision r is bound to entry r. The check of the
        // bindings below relies on this when it looks a revision up among the expected ids.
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
    // Both revision images are in place before the entry arrives. Sample "aa" is then held by the
    // entry too, so dropping revision 1 would free nothing, whereas dropping revision 2 frees the
    // 60 bytes of "bb".
    store.resetHistory(1, imageOf(5, {shared}));
    // 120 source bytes counted once each: the revision image holding "bb" alone goes.
    EXPECT_EQ(store.census().revisionOrder, std::vector<std::uint32_t>{1});
    EXPECT_EQ(store.census().entryIds, std::vector<std::uint64_t>{1});

    // The same sample referenced twice (by id, even through another object) counts once.
    store.appendHistoryImage(imageOf(5, {assetOf("aa", 60)}));
    EXPECT_EQ(store.census().entryIds, (std::vector<std::uint64_t>{1, 2}));

    // No revision image qualifies now: entries go, oldest first, down to two.
    store.appendHistoryImage(imageOf(5, {assetOf("cc", 60)}));
    // Entries 1 and 2 and revision 1 all hold "aa", so removing that revision image would not
    // help. Entry 1 goes instead, and although "aa" and "cc" still make 120 bytes, the minimum of
    // two entries ends the trimming.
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

    // A second object without an id is a new sample even at the same size, so the total rises from
    // 60 to 120. Removing entry 1 and then entry 2 does not bring it down, and trimming stops at
    // two. Four entries alone would still have been within the count limit.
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
    // Making an image for a revision that has one replaces it and moves it to the newest place.
    // The old 100 bytes leave the total: 100 + 100 + 200 = 400.
    const auto replaced = store.makeHistoryImage(1, stateOf(200, 'y'), {});
    auto census = store.census();
    EXPECT_EQ(census.revisionOrder, (std::vector<std::uint32_t>{2, 3, 1}));
    EXPECT_EQ(census.revisionImageBytes, 400u);
    EXPECT_EQ(store.findHistoryImageForRevision(1), replaced);

    // A fourth image pushes the oldest out, with its binding.
    store.bindRevisionToHistoryEntry(2, 1);
    EXPECT_EQ(store.boundEntry(2), std::optional<std::uint64_t>{1});
    // With revision 1 renewed, revision 2 is the oldest and makes room. Its binding goes although
    // entry 1 still exists, while the binding of revision 1 to that same entry stays.
    store.makeHistoryImage(4, stateOf(100), {});
    census = store.census();
    EXPECT_EQ(census.revisionOrder, (std::vector<std::uint32_t>{3, 1, 4}));
    EXPECT_EQ(store.findHistoryImageForRevision(2), nullptr);
    EXPECT_FALSE(store.boundEntry(2).has_value());
    EXPECT_EQ(store.boundEntry(1), std::optional<std::uint64_t>{1});

    // Over the byte limit the newest image stays even alone.
    store.makeHistoryImage(5, stateOf(2000), {});
    // 2000 bytes exceed the limit of 1000 by themselves, so all older images are dropped without
    // getting below it, and the newest is exempt.
    EXPECT_EQ(store.census().revisionOrder, std::vector<std::uint32_t>{5});

    // A binding needs an existing entry.
    store.bindRevisionToHistoryEntry(6, 99);
    EXPECT_FALSE(store.boundEntry(6).has_value());
}

TEST(HistoryStore, HandsOutRevisionsOneTo65535SkippingTakenAndExcludedOnes)
{
    HistoryStore store;
    store.makeHistoryImage(2, stateOf(1), {});
    // 1 is excluded by the argument and 2 has an image, so 3 is the first free revision. The -1 in
    // the later calls matches no revision and excludes nothing.
    EXPECT_EQ(store.allocateHostUndoRevision(1), 3u);
    EXPECT_EQ(store.allocateHostUndoRevision(-1), 4u);

    std::uint32_t last = 4;
    // The loop ends when 65535 itself is handed out, so it also proves that the top of the range
    // is used.
    while (last != 65535)
        last = store.allocateHostUndoRevision(-1);
    // After 65535 comes 1, never 0; 2 still has its image.
    EXPECT_EQ(store.allocateHostUndoRevision(-1), 1u);
    // Revision 3 was handed out before but no image was made for it, so it is free again on the
    // second pass. An image is what keeps a revision taken, not having been handed out.
    EXPECT_EQ(store.allocateHostUndoRevision(-1), 3u);
}

HistoryImagePtr documentImage(std::optional<int> revision, int gain)
{
    return std::make_shared<const HistoryImage>(HistoryImage{historyDocument(revision, gain), {}});
}

// Entries 1..3 under revisions 0, 5 and 6 (bound, with revision images), and entry 4 appended plainly, as
// a knob's single change does, carrying revision 6 still.
struct RevisionSearch : ::testing::Test
{
    HistoryStore store;

    // The gains 0, -1000, -2000 and -3000 make the four states differ in more than their revision.
    // Entry 4 carries revision 6 while the binding of 6 leads to entry 3, so it can be found by
    // the scan but not through the binding.
    RevisionSearch()
    {
        store.resetHistory(0, store.makeHistoryImage(0, historyDocument(0, 0), {}));
        store.appendHistoryEntryForRevision(5, store.makeHistoryImage(5, historyDocument(5, -1000), {}));
        store.appendHistoryEntryForRevision(6, store.makeHistoryImage(6, historyDocument(6, -2000), {}));
        store.appendHistoryImage(documentImage(6, -3000));
    }

    HistoryStore::EntryMatch find(std::uint32_t revision, const juce::MemoryBlock& data) const
    {
        return store.findHistoryEntryForRevision(revision, data.getData(), data.getSize());
    }
};

TEST_F(RevisionSearch, FindsTheBoundEntryOrTheOneEntryThatCarriesTheRevision)
{
    struct Case
    {
        std::string name;
        std::uint32_t revision;
        juce::MemoryBlock data;
        HistoryStore::EntryMatch expected;
    };
    // The bound entry is compared first, without regard to the revision in the state. If it does
    // not match, a scan looks for an entry with the same state, and there both the given state and
    // the entry must carry the revision asked for. So 5 with gain -2000 finds nothing: entry 3 has
    // that state, but under revision 6.
    const std::vector<Case> cases = {
        {"bound entry, the same bytes", 5, historyDocument(5, -1000), {2, true}},
        // The fast path compares without the revision: the state is what counts.
        {"bound entry, the state under another revision", 5, historyDocument(9, -1000), {2, true}},
        {"bound entry, no revision in the state", 5, historyDocument(std::nullopt, -1000), {2, true}},
        {"an unbound entry carrying the revision", 6, historyDocument(6, -3000), {4, true}},
        {"the state does not carry the revision", 6, historyDocument(7, -3000), {}},
        {"the state carries no revision", 6, historyDocument(std::nullopt, -3000), {}},
        {"no entry holds the state", 5, historyDocument(5, -4000), {}},
        {"an entry holds the state under another revision", 5, historyDocument(5, -2000), {}},
        {"a revision without an image or binding", 9, historyDocument(9, -1000), {}},
    };
    for (const auto& c : cases)
    {
        const auto match = find(c.revision, c.data);
        EXPECT_EQ(match.found, c.expected.found) << c.name;
        EXPECT_EQ(match.entryId, c.expected.entryId) << c.name;
    }
    EXPECT_FALSE(store.findHistoryEntryForRevision(5, nullptr, 10).found);
    EXPECT_FALSE(store.findHistoryEntryForRevision(5, historyDocument(5, -1000).getData(), 0).found);
}

TEST_F(RevisionSearch, TwoEqualMatchesAreNoAnswer)
{
    // A second entry with the same state under the same revision: the scan cannot tell them apart.
    store.appendHistoryImage(documentImage(6, -3000));
    EXPECT_FALSE(find(6, historyDocument(6, -3000)).found);

    // The bound entry still answers when another entry holds the same state under the same revision.
    store.appendHistoryImage(documentImage(5, -1000));
    // Entries 2 and 6 now both hold this state under revision 5, which would leave a scan
    // undecided. The binding answers before any scan, so the lookup still names entry 2.
    const auto bound = find(5, historyDocument(5, -1000));
    EXPECT_TRUE(bound.found);
    EXPECT_EQ(bound.entryId, 2u);
}

// The helper runs the given change after the states were compared and before the answer is
// confirmed. An entry named from the comparison alone could by then be unbound or gone, so both
// the binding and the entry have to be looked at again.
TEST_F(RevisionSearch, AnAnswerIsCheckedAgainAfterTheComparisons)
{
    const auto data = historyDocument(5, -1000);
    // The binding moved to another entry meanwhile: the fast path gives up, the scan still finds entry 2.
    auto match = HistoryStoreTestAccess::findWithChangeBetween(
        store, 5, data, [this] { store.bindRevisionToHistoryEntry(5, 3); });
    EXPECT_TRUE(match.found);
    EXPECT_EQ(match.entryId, 2u);

    // The entry went away meanwhile: neither path may name it.
    store.bindRevisionToHistoryEntry(5, 2);
    match = HistoryStoreTestAccess::findWithChangeBetween(
        store, 5, data, [this] { store.resetHistory(0, documentImage(0, 0)); });
    EXPECT_FALSE(match.found);

    // The same for an entry only the scan finds.
    store.appendHistoryImage(documentImage(7, -7000));
    // Revision 7 has no binding, which leaves the scan as the one way to this entry. Appending in
    // between keeps the entry and so the answer, whereas a reset removes it.
    const auto scanned = historyDocument(7, -7000);
    EXPECT_TRUE(find(7, scanned).found);
    match = HistoryStoreTestAccess::findWithChangeBetween(
        store, 7, scanned, [this] { store.appendHistoryImage(documentImage(0, 1)); });
    EXPECT_TRUE(match.found) << "still there after an append";
    match = HistoryStoreTestAccess::findWithChangeBetween(
        store, 7, scanned, [this] { store.resetHistory(0, documentImage(0, 0)); });
    EXPECT_FALSE(match.found);
}

TEST(HistoryStore, CursorMovesByEntryIdAndAvailabilityFollowsIt)
{
    HistoryStore empty;
    const auto none = empty.historyAvailability();
    EXPECT_FALSE(none.canUndo);
    EXPECT_FALSE(none.canRedo);

    HistoryStore store;
    store.resetHistory(0, imageOf(1));
    auto availability = store.historyAvailability();
    EXPECT_FALSE(availability.canUndo);
    EXPECT_FALSE(availability.canRedo);

    store.appendHistoryImage(imageOf(2));
    store.appendHistoryImage(imageOf(3));
    availability = store.historyAvailability();
    EXPECT_TRUE(availability.canUndo);
    EXPECT_FALSE(availability.canRedo);
    EXPECT_EQ(availability.generation, store.generation());

    EXPECT_TRUE(store.moveCursorToEntry(2));
    EXPECT_EQ(store.currentEntryId(), 2u);
    // A move raises the generation by exactly one, so a reader holding an older availability can
    // tell that it is out of date. A refused move, as at the end of this test, leaves the
    // generation alone.
    EXPECT_EQ(store.generation(), availability.generation + 1);
    availability = store.historyAvailability();
    EXPECT_TRUE(availability.canUndo);
    EXPECT_TRUE(availability.canRedo);

    EXPECT_TRUE(store.moveCursorToEntry(1));
    availability = store.historyAvailability();
    EXPECT_FALSE(availability.canUndo);
    EXPECT_TRUE(availability.canRedo);

    // A gone entry moves nothing.
    EXPECT_FALSE(store.moveCursorToEntry(9));
    EXPECT_EQ(store.currentEntryId(), 1u);
    EXPECT_EQ(store.generation(), availability.generation);
}

TEST(HistoryStore, AStepTargetIsTheNeighbourInItsDirectionReadWithTheCurrentEntry)
{
    HistoryStore empty;
    EXPECT_FALSE(empty.findStepTarget(-1));
    EXPECT_FALSE(empty.findStepTarget(1));

    HistoryStore store;
    store.resetHistory(0, imageOf(1));
    const auto second = imageOf(2);
    store.appendHistoryImage(second);
    store.appendHistoryImage(imageOf(3));
    ASSERT_TRUE(store.moveCursorToEntry(2));

    struct Case
    {
        int direction;
        std::uint64_t cursorOn;
        std::optional<std::uint64_t> target;
    };
    // Steps of -1 and 1 are the ones accepted, and at either end there is no neighbour. From entry
    // 1 a step of 2 would land on entry 3, which exists, and is still refused.
    const Case cases[] = {
        {-1, 2, 1},
        {1, 2, 3},
        {-1, 1, std::nullopt},
        {1, 3, std::nullopt},
        {0, 2, std::nullopt},
        {2, 1, std::nullopt},
        {-2, 3, std::nullopt},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(store.moveCursorToEntry(c.cursorOn));
        const auto found = store.findStepTarget(c.direction);
        ASSERT_EQ(found.has_value(), c.target.has_value()) << c.direction << " from " << c.cursorOn;
        if (!found)
            continue;
        EXPECT_EQ(found->currentEntryId, c.cursorOn);
        EXPECT_EQ(found->targetEntryId, *c.target);
    }
    ASSERT_TRUE(store.moveCursorToEntry(3));
    // The pointer is compared to show that the target hands out the stored image itself, so
    // looking for a step copies no state.
    EXPECT_EQ(store.findStepTarget(-1)->targetImage, second) << "the entry's own image, shared";
}

TEST(HistoryStore, RaisingTheLastRevisionOnlyEverRaisesIt)
{
    HistoryStore store;
    store.raiseLastHostUndoRevision(100);
    EXPECT_EQ(store.getLastHostUndoRevision(), 100u);
    store.raiseLastHostUndoRevision(50);
    EXPECT_EQ(store.getLastHostUndoRevision(), 100u);
    EXPECT_EQ(store.allocateHostUndoRevision(-1), 101u);
    // The last revision now stands at the top of the range, so the next one handed out wraps round
    // to 1, which is free because this store holds no images.
    store.raiseLastHostUndoRevision(65535);
    EXPECT_EQ(store.allocateHostUndoRevision(-1), 1u);
}

} // namespace
} // namespace velkora
