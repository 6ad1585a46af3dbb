/*
 * Holds the undo history as a row of entries with a cursor, beside a bounded set of images filed
 * by host revision and a table that binds revisions to entries. Appending, resetting or adopting
 * changes the row and then trims it to the limits, all under one mutex. A loaded state is looked
 * up in three steps: pointers are copied under the mutex, documents are compared without it, and
 * the find is confirmed under it again.
 */
#include "processor/history/HistoryStore.h"

#include "processor/history/HistoryEntrySearch.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace velkora
{
namespace
{

bool isUsable(const HistoryImagePtr& image) noexcept
{
    return image != nullptr && image->state.getSize() > 0;
}

// The keys of the history that change when the tracks in an entry's places keep the keys they have now:
// each key of the entry becomes the key its place has now, and a key of now that the entry does not hold
// (one the history may give another track) becomes a new one. Empty when nothing changes.
std::unordered_map<std::uint64_t, std::uint64_t>
renamedHistoryKeys(const std::vector<std::uint64_t>& entryKeys, const std::vector<std::uint64_t>& keysNow,
                   const std::function<std::uint64_t()>& newTrackKey)
{
    std::unordered_map<std::uint64_t, std::uint64_t> renamed;
    // Places can be paired only when both lists are equally long, so an entry without track keys
    // renames nothing.
    if (entryKeys.size() != keysNow.size() || entryKeys == keysNow)
        return renamed;
    for (std::size_t i = 0; i < entryKeys.size(); ++i)
        if (entryKeys[i] != keysNow[i])
            renamed[entryKeys[i]] = keysNow[i];
    // With entry keys 1, 2 and keys now 1, 5, the loop above maps 2 to 5. Key 5 may already stand
    // for another track elsewhere in the history, so it gets a new key here, say 9: an image with
    // 1, 2, 5 then becomes 1, 5, 9 and holds no key twice.
    for (const auto key : keysNow)
        if (std::find(entryKeys.begin(), entryKeys.end(), key) == entryKeys.end())
            renamed[key] = newTrackKey();
    return renamed;
}

// The keys with each renamed one replaced, or nothing when none of them is renamed.
std::optional<std::vector<std::uint64_t>>
withRenamedKeys(std::vector<std::uint64_t> keys,
                const std::unordered_map<std::uint64_t, std::uint64_t>& renamed)
{
    bool changed = false;
    // Each key is looked up once and its replacement is not looked up again, so a swap of 1 and 2
    // turns 1, 2 into 2, 1 instead of making both the same.
    for (auto& key : keys)
        if (const auto found = renamed.find(key); found != renamed.end())
        {
            key = found->second;
            changed = true;
        }
    if (!changed)
        return std::nullopt;
    return keys;
}

} // namespace

HistoryImagePtr HistoryStore::makeHistoryImage(std::uint32_t revision, const HistoryStateBlock& state,
                                               const std::vector<std::shared_ptr<const SampleAsset>>& assets,
                                               const std::vector<std::uint64_t>& trackKeys)
{
    if (revision > maximumRevision || state.getSize() == 0)
        return {};
    auto image = makeSharedHistoryImage(HistoryImage{state, assets, trackKeys});

    ReleaseList released;
    const std::lock_guard<std::mutex> lock(historyMutex);
    // Writing a revision again replaces its image and makes it the newest in the order. Without
    // this drop the old bytes would stay in the total; a binding of the revision to an entry is
    // left alone.
    if (revisionImages.count(revision) != 0)
        dropRevisionImage(revision, released);
    revisionImageBytes += image->stateBytes();
    revisionImages[revision] = image;
    revisionImageOrder.push_back(revision);

    // The oldest revisions go first, and the image just stored stays even when it alone exceeds
    // the byte limit. With a limit of 3 images and bytes to spare, storing revisions 4, 5, 6, 7
    // leaves 5, 6, 7.
    while (revisionImages.size() > 1 && (revisionImages.size() > limits.maxRevisionImages ||
                                         revisionImageBytes > limits.maxRevisionImageBytes))
    {
        const auto oldest = revisionImageOrder.front();
        dropRevisionImage(oldest, released);
        revisionBindings.erase(oldest);
    }
    return image;
}

void HistoryStore::dropRevisionImage(std::uint32_t revision, ReleaseList& released)
{
    const auto found = revisionImages.find(revision);
    if (found != revisionImages.end())
    {
        revisionImageBytes -= found->second->stateBytes();
        released.push_back(std::move(found->second));
        revisionImages.erase(found);
    }
    // The order is cleaned even when no image was found, so trimHistory can clear out a leftover
    // number through this call.
    std::erase(revisionImageOrder, revision);
}

std::uint64_t HistoryStore::appendHistoryImage(const HistoryImagePtr& image)
{
    if (!isUsable(image))
        return 0;
    // Declared before the lock and so destroyed after it: when this list holds the last reference
    // to a dropped image, the image is freed without historyMutex held.
    ReleaseList released;
    std::uint64_t id = 0;
    const std::lock_guard<std::mutex> lock(historyMutex);
    // The id returned names an entry that is still held, because trimHistory does not remove the
    // entry at the cursor.
    appendLocked(image, std::nullopt, released, id);
    return id;
}

void HistoryStore::appendHistoryEntryForRevision(std::uint32_t revision, const HistoryImagePtr& image)
{
    if (!isUsable(image))
        return;
    ReleaseList released;
    std::uint64_t id = 0;
    const std::lock_guard<std::mutex> lock(historyMutex);
    appendLocked(image, revision, released, id);
}

void HistoryStore::appendLocked(const HistoryImagePtr& image, std::optional<std::uint32_t> revision,
                                ReleaseList& released, std::uint64_t& newId)
{
    if (!historyEntries.empty() && cursorValid())
    {
        // A new entry cuts off the redo side. With 5 entries and the cursor at 2, indexes 4 and 3
        // are dropped and the new entry takes index 3.
        while (static_cast<std::int64_t>(historyEntries.size()) > historyCursor + 1)
        {
            auto& newest = historyEntries.back();
            historyStateBytes -= newest.image->stateBytes();
            unbindHistoryEntry(newest.id);
            released.push_back(std::move(newest.image));
            historyEntries.pop_back();
        }
    }
    else
    {
        for (auto& entry : historyEntries)
            released.push_back(std::move(entry.image));
        historyEntries.clear();
        revisionBindings.clear();
        historyCursor = 0;
        historyStateBytes = 0;
    }

    // An id of 0 stands for no entry in currentEntryId and in the result of a refused append, so
    // the counter steps over it, also after wrapping round.
    newId = nextHistoryEntryId == 0 ? 1 : nextHistoryEntryId;
    nextHistoryEntryId = newId + 1;
    historyEntries.push_back({newId, image});
    historyCursor = static_cast<std::int64_t>(historyEntries.size()) - 1;
    historyStateBytes += image->stateBytes();
    if (revision.has_value())
        revisionBindings[*revision] = newId;

    trimHistory(released);
    ++historyGeneration;
}

void HistoryStore::resetHistory(std::uint32_t revision, const HistoryImagePtr& image)
{
    if (!isUsable(image))
        return;
    ReleaseList released;
    const std::lock_guard<std::mutex> lock(historyMutex);
    resetLocked(revision, image, released);
}

// The caller holds historyMutex. Revision images are not cleared with the entries, but the trim
// may still drop some of them to meet the sample budget.
void HistoryStore::resetLocked(std::uint32_t revision, const HistoryImagePtr& image, ReleaseList& released)
{
    for (auto& entry : historyEntries)
        released.push_back(std::move(entry.image));
    historyEntries.clear();
    revisionBindings.clear();

    const auto id = nextHistoryEntryId == 0 ? 1 : nextHistoryEntryId;
    nextHistoryEntryId = id + 1;
    historyEntries.push_back({id, image});
    historyCursor = 0;
    historyStateBytes = image->stateBytes();
    revisionBindings[revision] = id;

    trimHistory(released);
    ++historyGeneration;
}

void HistoryStore::adoptHistoryEntry(std::uint64_t entryId, std::uint32_t revision,
                                     const HistoryImagePtr& image,
                                     const std::function<std::uint64_t()>& newTrackKey)
{
    ReleaseList released;
    const std::lock_guard<std::mutex> lock(historyMutex);
    const auto index = indexOfEntryLocked(entryId);
    // The entry may have been trimmed since the caller learned its id. A usable image then becomes
    // the only entry; without one the history stays as it was.
    if (index < 0)
    {
        if (isUsable(image))
            resetLocked(revision, image, released);
        return;
    }
    historyCursor = index;
    revisionBindings[revision] = entryId;
    if (image != nullptr)
    {
        const auto renamed = renamedHistoryKeys(
            historyEntries[static_cast<std::size_t>(index)].image->trackKeys, image->trackKeys, newTrackKey);
        if (!renamed.empty())
        {
            // Images never change once shared: a renamed one is new, but holds the old one's document and
            // samples, and is made once for all that held the old one, which then still share it. The old
            // ones go after the unlock.
            std::unordered_map<const HistoryImage*, HistoryImagePtr> renamedImages;
            const auto rename = [&](HistoryImagePtr& held)
            {
                // This image already carries the keys now in use, and renaming would replace them
                // with others.
                if (held == image)
                    return;
                // A slot left null records that the image has none of the renamed keys, so its
                // other holders skip the work as well.
                const auto [slot, first] = renamedImages.try_emplace(held.get());
                if (first)
                    if (auto keys = withRenamedKeys(held->trackKeys, renamed))
                        slot->second =
                            makeSharedHistoryImage(HistoryImage{held->state, held->assets, std::move(*keys)});
                // Moving the old image to released also keeps it alive, so no new image can take
                // its address while renamedImages uses that address as a key.
                if (slot->second != nullptr)
                    released.push_back(std::exchange(held, slot->second));
            };
            for (auto& entry : historyEntries)
                rename(entry.image);
            for (auto& revisionImage : revisionImages)
                rename(revisionImage.second);
        }
    }
    ++historyGeneration;
    trimHistory(released);
}

void HistoryStore::trimHistory(ReleaseList& released)
{
    // Each pass removes one thing and then counts again from nothing, because dropping an image
    // lowers the sample totals only by what no other image holds.
    for (;;)
    {
        std::unordered_set<juce::String> counted;
        std::uint64_t sourceBytes = 0;
        std::uint64_t decodedBytes = 0;
        for (const auto& [revision, image] : revisionImages)
            accumulateHistoryImageSamples(counted, sourceBytes, decodedBytes, *image);
        for (const auto& entry : historyEntries)
            accumulateHistoryImageSamples(counted, sourceBytes, decodedBytes, *entry.image);
        const bool overSampleBudget =
            sourceBytes > limits.maxSampleSourceBytes || decodedBytes > limits.maxSampleDecodedBytes;

        if (!overSampleBudget && historyEntries.size() <= limits.maxEntries &&
            historyStateBytes <= limits.maxEntryStateBytes)
            return;

        // Dropping a revision image helps only the sample budget, so an excess of entries or of
        // their state bytes goes straight to the removal of an entry below.
        if (overSampleBudget && !revisionImages.empty())
        {
            // A revision image goes first when it alone keeps some sample alive.
            std::unordered_set<juce::String> entryKeys;
            std::uint64_t entrySource = 0;
            std::uint64_t entryDecoded = 0;
            for (const auto& entry : historyEntries)
                accumulateHistoryImageSamples(entryKeys, entrySource, entryDecoded, *entry.image);

            bool dropped = false;
            // Oldest first. If the entries hold samples A and B, a revision image with A alone is
            // passed over, since dropping it would free no sample, while one with A and C is
            // dropped.
            for (const auto revision : revisionImageOrder)
            {
                const auto found = revisionImages.find(revision);
                const bool qualifies =
                    found == revisionImages.end() ||
                    std::any_of(found->second->assets.begin(), found->second->assets.end(),
                                [&entryKeys](const std::shared_ptr<const SampleAsset>& asset) {
                                    return asset != nullptr &&
                                           entryKeys.count(historyImageSampleKey(*asset)) == 0;
                                });
                if (!qualifies)
                    continue;
                if (found != revisionImages.end())
                    revisionBindings.erase(revision);
                // This erases from the list being walked, so revision is a copy and the loop must
                // end right after.
                dropRevisionImage(revision, released);
                dropped = true;
                break;
            }
            if (dropped)
                continue;
        }

        // Two entries stay even when a limit is still exceeded, enough for one step of undo.
        if (historyEntries.size() <= 2)
            return;

        // The longer side of the cursor loses its far end, and a tie costs the newest entry. With
        // 5 entries and the cursor at 3 there are 3 before and 1 after, so the oldest goes and the
        // cursor becomes 2; at 2 it is 2 against 2 and the newest goes. With three or more entries
        // the longer side is not empty, so the cursor's own entry is spared.
        const auto before = historyCursor;
        const auto after = static_cast<std::int64_t>(historyEntries.size()) - 1 - historyCursor;
        HistoryEntry victim;
        if (before > after)
        {
            victim = std::move(historyEntries.front());
            historyEntries.pop_front();
            --historyCursor;
        }
        else
        {
            victim = std::move(historyEntries.back());
            historyEntries.pop_back();
        }
        historyStateBytes -= victim.image->stateBytes();
        unbindHistoryEntry(victim.id);
        released.push_back(std::move(victim.image));
    }
}

void HistoryStore::unbindHistoryEntry(std::uint64_t entryId)
{
    // Several revisions may be bound to one entry, so the whole table is searched.
    std::erase_if(revisionBindings, [entryId](const auto& binding) { return binding.second == entryId; });
}

bool HistoryStore::cursorValid() const noexcept
{
    return historyCursor >= 0 && historyCursor < static_cast<std::int64_t>(historyEntries.size());
}

void HistoryStore::bindRevisionToHistoryEntry(std::uint32_t revision, std::uint64_t entryId)
{
    const std::lock_guard<std::mutex> lock(historyMutex);
    // An entry trimmed in the meantime is not bound, so that a binding names an entry still held.
    if (indexOfEntryLocked(entryId) >= 0)
        revisionBindings[revision] = entryId;
}

std::int64_t HistoryStore::indexOfEntryLocked(std::uint64_t entryId) const
{
    const auto found = std::find_if(historyEntries.begin(), historyEntries.end(),
                                    [entryId](const HistoryEntry& entry) { return entry.id == entryId; });
    return found != historyEntries.end() ? found - historyEntries.begin() : -1;
}

HistoryImagePtr HistoryStore::findHistoryImageForRevision(std::uint32_t revision) const
{
    const std::lock_guard<std::mutex> lock(historyMutex);
    const auto found = revisionImages.find(revision);
    return found != revisionImages.end() ? found->second : nullptr;
}

HistoryStore::EntryMatch HistoryStore::findHistoryEntryForRevision(std::uint32_t revision, const void* data,
                                                                   std::size_t length) const
{
    if (data == nullptr || length < 1)
        return {};
    return matchRevisionLookup(revision, lookUpRevision(revision), data, length);
}

HistoryStore::RevisionLookup HistoryStore::lookUpRevision(std::uint32_t revision) const
{
    RevisionLookup lookup;
    const std::lock_guard<std::mutex> lock(historyMutex);
    if (const auto image = revisionImages.find(revision); image != revisionImages.end())
        lookup.revisionImage = image->second;
    if (const auto binding = revisionBindings.find(revision); binding != revisionBindings.end())
    {
        const auto index = indexOfEntryLocked(binding->second);
        if (index >= 0)
        {
            lookup.boundEntryId = binding->second;
            lookup.boundImage = historyEntries[static_cast<std::size_t>(index)].image;
        }
    }
    // This copies shared pointers, not documents. The images stay alive through lookup even if
    // another thread trims the history while they are being compared.
    lookup.entries.assign(historyEntries.begin(), historyEntries.end());
    return lookup;
}

HistoryStore::EntryMatch HistoryStore::matchRevisionLookup(std::uint32_t revision,
                                                           const RevisionLookup& lookup, const void* data,
                                                           std::size_t length) const
{
    // Call with historyMutex held. The image pointer is compared as well as the id, since
    // adoptHistoryEntry can give an entry a new image after the lookup was taken.
    const auto stillHolds = [this](std::uint64_t entryId, const HistoryImagePtr& image)
    {
        const auto index = indexOfEntryLocked(entryId);
        return index >= 0 && historyEntries[static_cast<std::size_t>(index)].image == image;
    };

    // The fast path: the revision's own image and the entry it is bound to both hold the state.
    if (lookup.revisionImage != nullptr && lookup.boundImage != nullptr &&
        historyImagesEqual(lookup.revisionImage->state, data, length) &&
        historyImagesEqual(lookup.boundImage->state, data, length))
    {
        // The binding may have changed during the comparison, so it is read again. The lock ends
        // with this block, and a failed check goes on to the search below without holding it.
        const std::lock_guard<std::mutex> lock(historyMutex);
        const auto binding = revisionBindings.find(revision);
        if (binding != revisionBindings.end() && binding->second == lookup.boundEntryId &&
            stillHolds(lookup.boundEntryId, lookup.boundImage))
            return {lookup.boundEntryId, true};
    }

    // Otherwise only a state that itself carries the revision is searched for among the entries.
    std::vector<HistoryBlockView> blocks;
    // The views borrow bytes that lookup keeps alive, and follow the order of lookup.entries, so
    // the index found serves both lists.
    blocks.reserve(lookup.entries.size());
    for (const auto& entry : lookup.entries)
        blocks.push_back({entry.image->state.getData(), entry.image->state.getSize()});
    const auto index = findOnlyBlockHoldingLoadedState(revision, {data, length}, blocks);
    if (!index.has_value())
        return {};

    const auto& match = lookup.entries[*index];
    const std::lock_guard<std::mutex> lock(historyMutex);
    if (stillHolds(match.id, match.image))
        return {match.id, true};
    return {};
}

bool HistoryStore::moveCursorToEntry(std::uint64_t entryId)
{
    const std::lock_guard<std::mutex> lock(historyMutex);
    const auto index = indexOfEntryLocked(entryId);
    if (index < 0)
        return false;
    historyCursor = index;
    ++historyGeneration;
    return true;
}

std::optional<HistoryStore::StepTarget> HistoryStore::findStepTarget(int direction) const
{
    const std::lock_guard<std::mutex> lock(historyMutex);
    if ((direction != -1 && direction != 1) || historyEntries.empty() || !cursorValid())
        return std::nullopt;
    // The step is only looked up here, and the cursor stays where it is. With 3 entries and the
    // cursor at 2, a direction of 1 asks for index 3 and is refused, while -1 gives index 1.
    const auto target = historyCursor + direction;
    if (target < 0 || target >= static_cast<std::int64_t>(historyEntries.size()))
        return std::nullopt;
    const auto& entry = historyEntries[static_cast<std::size_t>(target)];
    return StepTarget{historyEntries[static_cast<std::size_t>(historyCursor)].id, entry.id, entry.image};
}

HistoryStore::Availability HistoryStore::historyAvailability() const
{
    const std::lock_guard<std::mutex> lock(historyMutex);
    Availability availability;
    // Read under the lock that guards the cursor, so the number and the two flags describe the
    // same moment.
    availability.generation = historyGeneration.load();
    if (!historyEntries.empty() && cursorValid())
    {
        availability.canUndo = historyCursor > 0;
        availability.canRedo = historyCursor + 1 < static_cast<std::int64_t>(historyEntries.size());
    }
    return availability;
}

void HistoryStore::raiseLastHostUndoRevision(std::uint32_t revision) noexcept
{
    auto last = lastHostUndoRevision.load();
    // A failed exchange reloads last, so the loop also ends once another thread has stored this
    // revision or a higher one. Raising to 7 when 9 is stored changes nothing.
    while (last < revision && !lastHostUndoRevision.compare_exchange_weak(last, revision))
    {
    }
}

std::uint32_t HistoryStore::allocateHostUndoRevision(int excludedRevision)
{
    const auto advance = [this]
    {
        auto last = lastHostUndoRevision.load();
        std::uint32_t next = 0;
        // A failed exchange reloads last and the next number is worked out again, so two racing
        // callers do not take the same step. After maximumRevision comes 1, which leaves 0 unused.
        do
            next = last < maximumRevision ? last + 1 : 1;
        while (!lastHostUndoRevision.compare_exchange_weak(last, next));
        return next;
    };

    // Enough attempts to pass each number from 1 to maximumRevision once. The lock is taken anew
    // for each, so other callers can get in between.
    for (std::uint32_t attempt = 0; attempt <= maximumRevision; ++attempt)
    {
        const auto candidate = advance();
        if (static_cast<int>(candidate) == excludedRevision)
            continue;
        const std::lock_guard<std::mutex> lock(historyMutex);
        if (revisionImages.count(candidate) == 0)
            return candidate;
    }
    // Every revision is taken: give up on the checks rather than spin for ever.
    return advance();
}

HistoryStore::Census HistoryStore::census() const
{
    const std::lock_guard<std::mutex> lock(historyMutex);
    Census result;
    for (const auto& entry : historyEntries)
        result.entryIds.push_back(entry.id);
    result.cursor = historyCursor;
    result.entryStateBytes = historyStateBytes;
    result.revisionOrder.assign(revisionImageOrder.begin(), revisionImageOrder.end());
    result.revisionImageBytes = revisionImageBytes;
    return result;
}

std::optional<std::uint64_t> HistoryStore::boundEntry(std::uint32_t revision) const
{
    const std::lock_guard<std::mutex> lock(historyMutex);
    const auto found = revisionBindings.find(revision);
    if (found == revisionBindings.end())
        return std::nullopt;
    return found->second;
}

std::uint64_t HistoryStore::currentEntryId() const
{
    const std::lock_guard<std::mutex> lock(historyMutex);
    // With no entries the cursor is not valid either, so an empty history gives 0 and the index is
    // not used.
    return cursorValid() ? historyEntries[static_cast<std::size_t>(historyCursor)].id : 0;
}

HistoryImagePtr HistoryStore::currentImage() const
{
    const std::lock_guard<std::mutex> lock(historyMutex);
    return cursorValid() ? historyEntries[static_cast<std::size_t>(historyCursor)].image : nullptr;
}

} // namespace velkora
