#pragma once

#include "processor/history/HistoryStore.h"

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace velkora
{

// What tests read of the history store beyond its interface.
struct HistoryStoreTestAccess
{
    // The search for a revision's entry in its two halves, with a change of the store between the lookup
    // under the mutex and the checks after it.
    static HistoryStore::EntryMatch findWithChangeBetween(HistoryStore& store, std::uint32_t revision,
                                                          const juce::MemoryBlock& data,
                                                          const std::function<void()>& change)
    {
        const auto lookup = store.lookUpRevision(revision);
        change();
        return store.matchRevisionLookup(revision, lookup, data.getData(), data.getSize());
    }

    struct HeldImages
    {
        std::vector<HistoryImagePtr> entries; // oldest first
        std::map<std::uint32_t, HistoryImagePtr> revisions;
    };
    static HeldImages heldImages(const HistoryStore& store)
    {
        const std::lock_guard<std::mutex> lock(store.historyMutex);
        HeldImages held;
        for (const auto& entry : store.historyEntries)
            held.entries.push_back(entry.image);
        held.revisions.insert(store.revisionImages.begin(), store.revisionImages.end());
        return held;
    }
};

} // namespace velkora
