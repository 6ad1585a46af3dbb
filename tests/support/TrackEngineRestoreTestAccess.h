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
