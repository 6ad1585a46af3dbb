#pragma once

#include "processor/history/HistoryImage.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace velkora
{

// The undo history: the linear list of whole-state snapshots with the cursor the editor's undo and redo
// walk, the revision images (the state as it stood under each "stateRevision" the host may ask for again)
// and the bindings from revisions to entries. Everything here is guarded by one inner mutex; images that
// fall out are released only after it is unlocked, so no sample is freed while it is held.
class HistoryStore
{
public:
    static constexpr std::uint32_t maximumRevision = 65535;

    struct Limits
    {
        std::size_t maxEntries = 256;
        std::uint64_t maxEntryStateBytes = 64ull << 20;
        std::uint64_t maxSampleSourceBytes = 512ull << 20;
        std::uint64_t maxSampleDecodedBytes = 1ull << 30;
        std::size_t maxRevisionImages = 256;
        std::uint64_t maxRevisionImageBytes = 64ull << 20;
    };

    HistoryStore() = default;
    explicit HistoryStore(Limits storeLimits) : limits(storeLimits) {}

    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // A snapshot of the written state, stored as the revision image of the revision; empty (nothing
    // stored) for a revision above 65535 or an empty state. The track keys go with it (HistoryImage).
    HistoryImagePtr makeHistoryImage(std::uint32_t revision, const HistoryStateBlock& state,
                                     const std::vector<std::shared_ptr<const SampleAsset>>& assets,
                                     const std::vector<std::uint64_t>& trackKeys = {});

    // Appends the image after the cursor, dropping the redo tail, and makes it current. Returns the new
    // entry's id, 0 when refused (no image or an empty state).
    std::uint64_t appendHistoryImage(const HistoryImagePtr& image);
    // The same, and binds the revision to the new entry.
    void appendHistoryEntryForRevision(std::uint32_t revision, const HistoryImagePtr& image);
    // Replaces every entry by one for the image, bound to the revision; the revision images stay.
    void resetHistory(std::uint32_t revision, const HistoryImagePtr& image);

    // Makes the entry with this id current and binds the revision to it; when that entry is gone, resets
    // the history to the image instead. The image holds the tracks now in the entry's places, kept or built
    // anew: their keys take the place of the entry's in every other entry and revision image, and a key of
    // theirs that the history gives another track is replaced there by a new one (newTrackKey), so that
    // a key names the same track in the track list and throughout the history. Only keys are written anew:
    // a renamed image shares its document and samples with the one it replaces.
    void adoptHistoryEntry(std::uint64_t entryId, std::uint32_t revision, const HistoryImagePtr& image,
                           const std::function<std::uint64_t()>& newTrackKey);

    void bindRevisionToHistoryEntry(std::uint32_t revision, std::uint64_t entryId);
    HistoryImagePtr findHistoryImageForRevision(std::uint32_t revision) const;

    struct EntryMatch
    {
        std::uint64_t entryId = 0;
        bool found = false;
    };
    // The one entry that holds a loaded state under this revision: the entry bound to the revision when
    // both it and the revision image hold the state; otherwise, when the state itself carries the
    // revision, the only entry (newest first) whose state equals it and carries the same revision. Two
    // such entries mean none: the answer must be unique. Every answer is checked again under the mutex.
    EntryMatch findHistoryEntryForRevision(std::uint32_t revision, const void* data,
                                           std::size_t length) const;

    // Makes the entry with this id current; false (nothing changed) when it is gone.
    bool moveCursorToEntry(std::uint64_t entryId);

    struct StepTarget
    {
        std::uint64_t currentEntryId = 0;
        std::uint64_t targetEntryId = 0;
        HistoryImagePtr targetImage;
    };
    // Read under one lock: the entry in force and the one an undo (-1) or redo (+1) would reach; nothing
    // when the cursor is not on an entry or no entry lies in that direction.
    std::optional<StepTarget> findStepTarget(int direction) const;

    struct Availability
    {
        bool canUndo = false;
        bool canRedo = false;
        std::uint64_t generation = 0;
    };
    // Whether an entry lies before and after the current one, with the generation they were read at.
    Availability historyAvailability() const;

    // A revision 1 to 65535 that has no revision image and is not the excluded one (-1 excludes none).
    std::uint32_t allocateHostUndoRevision(int excludedRevision);
    // After a load under a revision the allocation must not hand out: later ones start above it.
    void raiseLastHostUndoRevision(std::uint32_t revision) noexcept;
    std::uint32_t getLastHostUndoRevision() const noexcept { return lastHostUndoRevision.load(); }

    struct Census
    {
        std::vector<std::uint64_t> entryIds; // oldest first
        std::int64_t cursor = -1;
        std::uint64_t entryStateBytes = 0;
        std::vector<std::uint32_t> revisionOrder; // oldest first
        std::uint64_t revisionImageBytes = 0;
    };
    Census census() const;
    std::optional<std::uint64_t> boundEntry(std::uint32_t revision) const;
    // The id of the entry in force, 0 when the cursor is not on an entry.
    std::uint64_t currentEntryId() const;
    HistoryImagePtr currentImage() const;
    // Raised by every append, reset, adoption and cursor move; lets a viewer notice a changed history.
    std::uint64_t generation() const noexcept { return historyGeneration.load(); }

private:
    friend struct HistoryStoreTestAccess;
    using ReleaseList = std::vector<HistoryImagePtr>;

    // What the search for a revision's entry reads under the mutex before it compares anything.
    struct RevisionLookup
    {
        HistoryImagePtr revisionImage;
        std::uint64_t boundEntryId = 0;
        HistoryImagePtr boundImage;
        std::vector<HistoryEntry> entries; // oldest first
    };
    RevisionLookup lookUpRevision(std::uint32_t revision) const;
    // The comparisons, without the mutex, and the checks under it that the answer still holds.
    EntryMatch matchRevisionLookup(std::uint32_t revision, const RevisionLookup& lookup, const void* data,
                                   std::size_t length) const;
    // With the mutex held: the index of the entry with this id, -1 when it is gone.
    std::int64_t indexOfEntryLocked(std::uint64_t entryId) const;

    // With the mutex held.
    void appendLocked(const HistoryImagePtr& image, std::optional<std::uint32_t> revision,
                      ReleaseList& released, std::uint64_t& newId);
    void trimHistory(ReleaseList& released);
    void unbindHistoryEntry(std::uint64_t entryId);
    bool cursorValid() const noexcept;
    void dropRevisionImage(std::uint32_t revision, ReleaseList& released);
    void resetLocked(std::uint32_t revision, const HistoryImagePtr& image, ReleaseList& released);

    const Limits limits{};

    mutable std::mutex historyMutex;
    std::deque<HistoryEntry> historyEntries;
    std::int64_t historyCursor = 0;
    std::uint64_t historyStateBytes = 0;
    std::uint64_t nextHistoryEntryId = 0;
    std::unordered_map<std::uint32_t, HistoryImagePtr> revisionImages;
    std::deque<std::uint32_t> revisionImageOrder;
    std::uint64_t revisionImageBytes = 0;
    std::unordered_map<std::uint32_t, std::uint64_t> revisionBindings;

    std::atomic<std::uint64_t> historyGeneration{0};
    std::atomic<std::uint32_t> lastHostUndoRevision{0};
};

} // namespace velkora
