#include "processor/frame/PluginProcessor.h"

#include <limits>

namespace velkora
{
namespace
{

// Sets the flag for the life of the object, also when what runs under it throws.
struct ScopedFlag
{
    explicit ScopedFlag(std::atomic<bool>& f) : flag(f) { flag = true; }
    ~ScopedFlag() { flag = false; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

    std::atomic<bool>& flag;
};

} // namespace

bool PluginProcessor::applyHostRevisionRequest()
{
    const bool mustWait = editScopes.withLock([this](EditScopeTracker::State& state)
                                              { return shuttingDown || restoringState || state.depth > 0; });
    if (mustWait)
        return false;

    const int requested = requestedHostRevision.exchange(-1);
    if (requested < 0 || requested == currentHostUndoRevision || hostParameters.stateRevision == nullptr)
        return false;

    const auto image = history.findHistoryImageForRevision(static_cast<std::uint32_t>(requested));
    if (image != nullptr && !image->state.isEmpty() &&
        image->state.getSize() <= static_cast<std::size_t>(std::numeric_limits<int>::max()))
    {
        // A busy model drops the request: the host's undo is not retried behind an authoring operation.
        std::unique_lock<std::recursive_mutex> authoring(authoringMutex, std::try_to_lock);
        if (authoring.owns_lock())
        {
            // The state being left becomes the image of its revision, as an editor step keeps it: an edit
            // still waiting for its capture (a continuous one in its calm spell) stays reachable through
            // the host's redo.
            HistoryImage left;
            writeStateForHistory(left);
            if (!left.state.isEmpty())
                history.makeHistoryImage(static_cast<std::uint32_t>(currentHostUndoRevision.load()),
                                         left.state, left.assets, left.trackKeys);
            {
                const ScopedFlag applying(hostRevisionApplying);
                readState(image->state.getData(), image->state.getSize(), image.get());
            }
            if (currentHostUndoRevision == requested)
                return true;
        }
    }

    // Nothing moved: the parameter shows the revision that is still in force. The host is not told, so
    // its own copy keeps the requested value until it next loads the state.
    setRevisionParameter(currentHostUndoRevision, false);
    return false;
}

void PluginProcessor::adoptLoadedRevision(std::uint32_t revision, const juce::MemoryBlock& normalisedState,
                                          const std::vector<std::shared_ptr<const SampleAsset>>& assets)
{
    if (revision > HistoryStore::maximumRevision || normalisedState.isEmpty() ||
        hostParameters.stateRevision == nullptr)
        return;
    const bool stepApplying = historyStepApplying;
    HistoryStore::EntryMatch match;
    if (!stepApplying)
        match = history.findHistoryEntryForRevision(revision, normalisedState.getData(),
                                                    normalisedState.getSize());

    currentHostUndoRevision = static_cast<int>(revision);
    history.raiseLastHostUndoRevision(revision);
    setRevisionParameter(static_cast<int>(revision), false);
    if (stepApplying)
        return;

    // Read and taken: the tracks now are the document's.
    std::vector<std::uint64_t> trackKeys;
    for (const auto& runtime : snapshotTrackRuntimes())
        trackKeys.push_back(runtime->trackKey.load());
    const auto image = history.makeHistoryImage(revision, normalisedState, assets, trackKeys);
    if (image == nullptr)
        return;
    // The load kept some of the entry's tracks in place under their own keys and built others anew under
    // new ones: the history takes the keys the tracks have, which choices made for them follow.
    if (match.found)
        history.adoptHistoryEntry(match.entryId, revision, image,
                                  [this] { return nextRuntimeId.fetch_add(1); });
    else
        history.resetHistory(revision, image);
}

} // namespace velkora
