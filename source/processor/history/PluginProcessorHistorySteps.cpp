#include "engine/track/TrackEngine.h"
#include "hosting/seams/HostingClock.h"
#include "processor/frame/PluginProcessor.h"
#include "processor/history/HistoryDocument.h"

#include <limits>

namespace velkora
{
namespace
{

bool onMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

// Raises a counter for the life of the object, also when what runs under it throws.
struct ScopedCount
{
    explicit ScopedCount(std::atomic<int>& c) : count(c) { ++count; }
    ~ScopedCount() { --count; }
    ScopedCount(const ScopedCount&) = delete;
    ScopedCount& operator=(const ScopedCount&) = delete;

    std::atomic<int>& count;
};

// The target's document under a fresh revision, encoded again, and that revision; an empty block when the
// target does not decode, is not our document or names no revision (an entry always names one).
struct RestampedDocument
{
    juce::MemoryBlock state;
    int revision = -1;
};

RestampedDocument restampDocument(const HistoryImage& target, HistoryStore& history, int excludedRevision)
{
    auto root = HistoryDocument::decode(target.state.getData(), target.state.getSize());
    if (root == nullptr || !root->hasAttribute("hostUndoRevision"))
        return {};
    RestampedDocument result;
    result.revision = static_cast<int>(history.allocateHostUndoRevision(excludedRevision));
    root->setAttribute("hostUndoRevision", result.revision);
    juce::AudioProcessor::copyXmlToBinary(*root, result.state);
    return result;
}

} // namespace

bool PluginProcessor::stepHistory(int direction)
{
    if ((direction != -1 && direction != 1) || !onMessageThread() || shuttingDown)
        return false;

    // The authoring mutex is tried, never waited for: the host's save or load may hold it on its own thread,
    // and the message thread must not stall behind it; a refused step is the user's to make again.
    // Every way out below unlocks: a history step that kept the recursive mutex would leave the message
    // thread holding it, and the host's next save would wait for it for ever.
    std::unique_lock<std::recursive_mutex> authoring(authoringMutex, std::try_to_lock);
    if (!authoring.owns_lock())
        return false;

    if (!areChildrenIdle())
        return deferHistoryStep(direction);

    if (revisionGestureEndPending.exchange(false))
        endRevisionGesture();
    // An edit made just before the step becomes its own entry first, so the step undoes that edit.
    flushPendingHistoryCapture();
    if (!areChildrenIdle())
        return deferHistoryStep(direction);

    if (requestedHostRevision != -1)
    {
        applyHostRevisionRequest();
        if (requestedHostRevision != -1)
            return false;
        if (!areChildrenIdle())
            return deferHistoryStep(direction);
    }

    const bool busy = editScopes.withLock([this](EditScopeTracker::State& state)
                                          { return restoringState.load() || state.depth > 0; });
    if (busy)
        return false;

    const auto target = history.findStepTarget(direction);
    if (!target || target->targetImage == nullptr)
        return false;
    const auto& targetImage = *target->targetImage;
    const auto targetBytes = targetImage.state.getSize();
    if (targetBytes == 0 || targetBytes > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;

    bool idle = false;
    if (!historyStepApplying.compare_exchange_strong(idle, true))
        return false;
    const juce::ScopeGuard clearApplying{[this] { historyStepApplying = false; }};

    const int leftRevision = currentHostUndoRevision;
    auto document = restampDocument(targetImage, history, leftRevision);
    if (document.state.isEmpty())
        return false;
    const int targetRevision = document.revision;
    HistoryImage restamped{std::move(document.state), targetImage.assets, targetImage.trackKeys};

    // The state being left becomes the image of its revision, for the host's undo back to it, and the
    // copy to go back to should the reader refuse the target.
    HistoryImage rollback;
    writeStateForHistory(rollback);
    if (rollback.state.isEmpty())
        return false;
    history.makeHistoryImage(static_cast<std::uint32_t>(leftRevision), rollback.state, rollback.assets,
                             rollback.trackKeys);
    history.bindRevisionToHistoryEntry(static_cast<std::uint32_t>(leftRevision), target->currentEntryId);

    beginRevisionGesture();
    if (!revisionGestureOpen)
        return false;
    const juce::ScopeGuard closeGesture{[this] { endRevisionGesture(); }};

    // While the step applies, the reader's adoption only takes the target revision; the cursor is moved here.
    readState(restamped.state.getData(), restamped.state.getSize(), &restamped);
    if (currentHostUndoRevision == targetRevision)
    {
        revisionGestureEndPending = false;
        if (!history.moveCursorToEntry(target->targetEntryId))
            return false;
        restampHistoryEntry(target->targetEntryId, leftRevision);
        return true;
    }

    readState(rollback.state.getData(), rollback.state.getSize(), &rollback);
    revisionGestureEndPending = false;
    return false;
}

bool PluginProcessor::restampHistoryEntry(std::uint64_t entryId, int excludedRevision)
{
    if (!onMessageThread() || hostParameters.stateRevision == nullptr || entryId == 0 || shuttingDown ||
        restoringState)
        return false;
    beginRevisionGesture();
    if (!revisionGestureOpen)
        return false;

    const auto revision = history.allocateHostUndoRevision(excludedRevision);
    currentHostUndoRevision = static_cast<int>(revision);
    HistoryImagePtr image;
    {
        const ScopedCount suppressed(revisionCallbackSuppression);
        setRevisionParameter(static_cast<int>(revision), true);
        HistoryImage written;
        writeStateForHistory(written);
        image = history.makeHistoryImage(revision, written.state, written.assets, written.trackKeys);
        if (image != nullptr)
            history.bindRevisionToHistoryEntry(revision, entryId);
        tellHostStateChanged();
        endRevisionGesture();
    }
    return image != nullptr;
}

bool PluginProcessor::deferHistoryStep(int direction)
{
    const auto entryId = history.currentEntryId();
    {
        const std::lock_guard<std::mutex> lock(pendingHistoryStepMutex);
        if (pendingHistoryStep.isPending())
            return false;
        pendingHistoryStep.direction = direction;
        pendingHistoryStep.generation = history.generation();
        pendingHistoryStep.entryId = entryId;
        pendingHistoryStep.topologyStamp = topologyStamp.load();
        pendingHistoryStep.deadline = HostingClock::millisecondCounter() + PendingHistoryStep::waitLimitMs;
    }
    historyStepTimer.start();
    return true;
}

void PluginProcessor::servicePendingHistoryStep()
{
    const auto recorded = [this]
    {
        const std::lock_guard<std::mutex> lock(pendingHistoryStepMutex);
        return pendingHistoryStep;
    };
    const auto circumstances = [this]
    {
        PendingHistoryStep::Circumstances now;
        now.now = HostingClock::millisecondCounter();
        now.hostRequestWaiting = requestedHostRevision != -1;
        now.generation = history.generation();
        now.entryId = history.currentEntryId();
        now.topologyStamp = topologyStamp.load();
        return now;
    };
    const auto drop = [this]
    {
        clearPendingHistoryStep();
        historyStepTimer.stop();
    };

    if (shuttingDown)
    {
        drop();
        return;
    }
    const auto step = recorded();
    if (!step.isPending())
    {
        historyStepTimer.stop();
        return;
    }
    if (!step.standsIn(circumstances()))
    {
        drop();
        return;
    }

    if (!areChildrenIdle())
        return;
    std::unique_lock<std::recursive_mutex> authoring(authoringMutex, std::try_to_lock);
    if (!authoring.owns_lock())
        return;
    if (!step.standsIn(circumstances()))
    {
        drop();
        return;
    }
    if (recorded() != step)
        return;
    if (stepHistory(step.direction))
        drop();
}

void PluginProcessor::clearPendingHistoryStep()
{
    const std::lock_guard<std::mutex> lock(pendingHistoryStepMutex);
    pendingHistoryStep = {};
}

bool PluginProcessor::hasPendingHistoryStep() const
{
    const std::lock_guard<std::mutex> lock(pendingHistoryStepMutex);
    return pendingHistoryStep.isPending();
}

bool PluginProcessor::areChildrenIdle()
{
    const auto runtimes = snapshotTrackRuntimes();
    // Work a child still owes (a capture step to follow, a retired node, a latency) is serviced before
    // any of them is asked.
    for (const auto& runtime : runtimes)
        if (runtime->engine->getRuntime().hasLoadedChild())
            runtime->engine->refreshChildState();

    bool idle = true;
    for (const auto& runtime : runtimes)
    {
        const auto& child = runtime->engine->getRuntime();
        if (child.hasLoadedChild() && !child.isAuthoringIdle())
            idle = false;
    }
    return idle && (!childrenIdleProbe || childrenIdleProbe());
}

} // namespace velkora
