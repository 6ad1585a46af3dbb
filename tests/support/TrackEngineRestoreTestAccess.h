#pragma once

#include "engine/track/SavedTrackState.h"
#include "engine/track/TrackEngine.h"

#include <cstdint>
#include <optional>

namespace velkora
{

// Reaches the flags other child operations hold, and the pattern the audio thread reads.
struct TrackEngineRestoreTestAccess
{
    explicit TrackEngineRestoreTestAccess(TrackEngine& e) : engine(e) {}
    TrackEngine& engine;

    void setBusy(bool value) { engine.busy = value ? 1 : 0; }
    bool busy() const { return engine.busy.load() != 0; }
    void setLockEditInProgress(bool value) { engine.lockEditInProgress = value ? 1 : 0; }
    bool restoring() const { return engine.restoring.load() != 0; }
    void setChildStateChangeCount(std::uint64_t count) { engine.childStateChangeCount = count; }
    // The count of child changes the engine has taken in, which a finished restore compares against.
    void setAbsorbedChangeCount(std::uint64_t count) { engine.restoredChangeCount = count; }
    bool holdsOperationLock() const { return engine.restoreLock.owns_lock(); }
    SavedChildState savedChild()
    {
        const juce::ScopedLock scope(engine.savedChildLock);
        return engine.savedChild;
    }
    // Gives the engine a saved child with the identity of its state, as a finished load or sync does.
    void setSavedChild(const SavedChildState& child, const juce::String& lineage, std::uint64_t revision)
    {
        const juce::ScopedLock scope(engine.savedChildLock);
        engine.savedChild.assignFrom(child);
        engine.childStateLineage = engine.savedChildStateLineage = lineage;
        engine.childStateRevision = engine.savedChildStateRevision = revision;
    }
    juce::String lineage()
    {
        const juce::ScopedLock scope(engine.savedChildLock);
        return engine.childStateLineage;
    }
    std::uint64_t revision()
    {
        const juce::ScopedLock scope(engine.savedChildLock);
        return engine.childStateRevision;
    }
    bool restorePending()
    {
        const juce::ScopedLock scope(engine.savedChildLock);
        return engine.childRestorePending;
    }
    bool retryAllowed()
    {
        const juce::ScopedLock scope(engine.savedChildLock);
        return engine.retryAllowed;
    }
    void setRetryAllowed(bool value)
    {
        const juce::ScopedLock scope(engine.savedChildLock);
        engine.retryAllowed = value;
    }
    bool childMissedBlock() const { return engine.childMissedBlock.load() != 0; }
    std::uint64_t syncedChangeCount() const { return engine.syncedChangeCount.load(); }
    std::uint64_t seqlockWord() const { return engine.childStateSeqlock.load(); }
    OrderSetting appliedOrder() const { return engine.order.applied; }
    // What the audio thread does for a block: holds the current sample slot while it reads it.
    auto pinSample() { return engine.sampleAssetSlots.pin(); }
    StepPatternSnapshot currentPattern()
    {
        const auto pin = engine.patternSlots.pin();
        return *pin;
    }
    StepPatternSnapshot expectedPattern(const SavedTrackState& state)
    {
        auto expected = engine.makePatternSnapshot(state.stepModel);
        expected.enabledSteps = state.enabledSteps;
        return expected;
    }
    std::unique_ptr<juce::XmlElement> locksXml()
    {
        const juce::ScopedLock scope(engine.childStateLock);
        return engine.parameterLocks.createXml();
    }
};

} // namespace velkora
