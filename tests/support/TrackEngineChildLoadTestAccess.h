#pragma once

#include "engine/track/TrackEngine.h"

#include <cstdint>
#include <utility>

namespace velkora
{

// Reaches what a child load leaves in the engine: its markers, the saved child with its lineage, the
// lock store and the operation mutex.
struct TrackEngineChildLoadTestAccess
{
    explicit TrackEngineChildLoadTestAccess(TrackEngine& e) : engine(e) {}
    TrackEngine& engine;

    std::size_t pendingMarkerCount()
    {
        const juce::ScopedLock scope(engine.savedChildLock);
        return engine.quarantineMarkers.size();
    }
    std::mutex& operationMutex() { return engine.pluginOperationMutex; }
    void setBusy(bool value) { engine.busy = value ? 1 : 0; }

    struct Lineage
    {
        juce::String lineage;
        std::uint64_t revision = 0;
        juce::String savedLineage;
        std::uint64_t savedRevision = 0;
    };
    Lineage lineage()
    {
        const juce::ScopedLock scope(engine.savedChildLock);
        return {engine.childStateLineage, engine.childStateRevision, engine.savedChildStateLineage,
                engine.savedChildStateRevision};
    }
    void setLineage(const juce::String& lineage, std::uint64_t revision)
    {
        const juce::ScopedLock scope(engine.savedChildLock);
        engine.childStateLineage = engine.savedChildStateLineage = lineage;
        engine.childStateRevision = engine.savedChildStateRevision = revision;
    }
    void setRestorePending(bool pending)
    {
        const juce::ScopedLock scope(engine.savedChildLock);
        engine.childRestorePending = pending;
    }
    bool restorePending()
    {
        const juce::ScopedLock scope(engine.savedChildLock);
        return engine.childRestorePending;
    }
    // The end of a runtime load the test started itself, as a restore ends it.
    void completeLoad(const HostedPluginRuntime::LoadResult& result, bool restoring)
    {
        engine.completeChildLoad(result, restoring);
    }
    SavedChildState savedChild()
    {
        const juce::ScopedLock scope(engine.savedChildLock);
        return engine.savedChild;
    }

    // Locks a known parameter of the loaded child at a step and hands the locks to the audio thread.
    bool lock(const juce::String& id, int step, float value)
    {
        const juce::ScopedLock scope(engine.childStateLock);
        int index = -1;
        for (const auto& parameter : engine.runtime.getAuthoringParameters())
            if (parameter.parameterId == id)
                index = parameter.index;
        if (!engine.parameterLocks.setLock(id, index, step, value))
            return false;
        engine.refreshRenderBinding();
        return true;
    }
    std::unique_ptr<juce::XmlElement> locksXml()
    {
        const juce::ScopedLock scope(engine.childStateLock);
        return engine.parameterLocks.createXml();
    }
};

} // namespace velkora
