#pragma once

#include <engine/track/TrackEngine.h>
#include <support/HostedPluginRuntimeTestAccess.h>

#include <cstdint>
#include <memory>

namespace velkora
{

// Reaches the child-state sync's bookkeeping and the flags of the operations that hold it off.
struct TrackEngineSyncTestAccess
{
    explicit TrackEngineSyncTestAccess(TrackEngine& e) : engine(e) {}
    TrackEngine& engine;

    struct Identity
    {
        juce::String lineage;
        std::uint64_t revision = 0;
        juce::String savedLineage;
        std::uint64_t savedRevision = 0;
    };

    // As a file load leaves it: a new lineage at revision 1.
    void startLineage()
    {
        const juce::ScopedLock scope(engine.savedChildLock);
        startNewChildLineage(engine.childStateLineage, engine.childStateRevision);
    }
    void setRevision(std::uint64_t revision)
    {
        const juce::ScopedLock scope(engine.savedChildLock);
        engine.childStateRevision = revision;
    }
    Identity identity()
    {
        const juce::ScopedLock scope(engine.savedChildLock);
        return {engine.childStateLineage, engine.childStateRevision, engine.savedChildStateLineage,
                engine.savedChildStateRevision};
    }
    SavedChildState savedChild()
    {
        const juce::ScopedLock scope(engine.savedChildLock);
        return engine.savedChild;
    }
    // As a completed copy leaves it: the saved child becomes the snapshot.
    void saveChild(const HostedPluginRuntime::PluginSnapshot& snapshot)
    {
        const juce::ScopedLock scope(engine.savedChildLock);
        engine.savedChild.assign(snapshot);
    }
    void setRestorePending(bool pending)
    {
        const juce::ScopedLock scope(engine.savedChildLock);
        engine.childRestorePending = pending;
    }

    void setBusy(bool on) { engine.busy = on ? 1 : 0; }
    void setLockEditInProgress(bool on) { engine.lockEditInProgress = on ? 1 : 0; }
    std::mutex& operationMutex() { return engine.pluginOperationMutex; }
    void setPlayingSeen(bool on) { engine.playingSeen = on ? 1 : 0; }
    void bumpChildInstallCount() { ++engine.childInstallCount; }
    std::uint64_t changeCount() const { return engine.childStateChangeCount.load(); }
    std::uint64_t syncedCount() const { return engine.syncedChangeCount.load(); }
    bool syncScheduled() const { return engine.syncScheduled.load() != 0; }
    // What a load or restore set off has run its course: the window for the child's echoes of it has
    // closed, no sync of the child's state is scheduled and every change is synced.
    bool childSettled()
    {
        return HostedPluginRuntimeTestAccess::window(engine.getRuntime()).expectedProgram == -1 &&
               !syncScheduled() && syncedCount() >= changeCount();
    }
    // The gate every callback and delayed call of the engine holds, watched without holding it.
    std::weak_ptr<const void> callbackGate() const { return engine.callbackGate; }
    std::uint64_t seqlockWord() const { return engine.childStateSeqlock.load(); }
    // Holds the child-state word odd, as a writer on another thread would, until the section ends.
    SeqlockWriteSection enterWriter() { return SeqlockWriteSection(engine.childStateSeqlock); }
    ParameterLockStore& locks() { return engine.parameterLocks; }
    void syncNow(bool force) { engine.syncOpaqueChildState(force); }
    // The engine's view of the child, that a press in its window is judged against, is current.
    bool childViewReferenceHolds()
    {
        auto& runtime = engine.getRuntime();
        return engine.childViewReference.holdsAt(runtime.getAuthoringChangeCount(),
                                                 runtime.getPointerGestureConfirmationCount(),
                                                 engine.currentCaptureStep());
    }
    std::uint64_t renderStateEpoch() const { return engine.renderStateEpoch.load(); }
    // As the runtime's render-preparation callback delivers it.
    void prepareRender(HostedPluginRuntime::RenderPreparationToken token,
                       HostedPluginRuntime::PluginSnapshot snapshot)
    {
        engine.handleRenderPreparation(token, std::move(snapshot));
    }
};

} // namespace velkora
