#include "processor/state/elements/EngineTrackStateWriter.h"

#include "processor/state/elements/TrackStateElement.h"

#include <juce_events/juce_events.h>

#include <mutex>

namespace velkora
{

SavedTrackState captureTrackState(TrackEngine& engine)
{
    // Changes the child's editor captured reach the locks, and the child's own state the saved child,
    // before they are saved. The copy of the state runs only where the child's instances live.
    engine.refreshChildState();
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
        engine.syncOpaqueChildState(true);

    const std::lock_guard<std::mutex> operation(engine.pluginOperationMutex);
    const juce::ScopedLock settings(engine.settingsLock);
    // The child's current values become the lock baselines; refused while they are not settled.
    if (engine.getRuntime().hasLoadedChild())
        engine.refreshKnownParameterValues();

    SavedTrackState content;
    content.isSampleTrack = engine.isSampleTrack();
    content.playbackMode = static_cast<PlaybackMode>(engine.getPlaybackMode());
    content.notePlaybackMode = static_cast<NotePlaybackMode>(engine.getNotePlaybackMode());
    content.stepSpeed = static_cast<StepSpeed>(engine.getStepSpeed());
    content.patternLength = static_cast<std::uint16_t>(engine.getPatternLength());
    content.randomSeed = engine.getRandomSeed();
    {
        const juce::ScopedLock model(engine.modelLock);
        content.enabledSteps = engine.enabledSteps;
        content.stepModel = engine.model;
    }
    if (content.isSampleTrack)
    {
        const std::lock_guard<std::mutex> sample(engine.sampleMutex);
        content.sampleAsset = engine.sampleAsset;
        if (engine.sampleAsset != nullptr)
            content.sampleAssetId = engine.sampleAsset->id;
        content.sampleName = engine.sampleName;
        content.sampleSourcePath = engine.sampleSourcePath;
    }
    else
    {
        // A saved child the engine holds (one a read brought and no child was loaded from yet) is saved
        // as it came, so that a save in between loses neither the instrument nor its sound.
        const juce::ScopedLock saved(engine.savedChildLock);
        if (engine.savedChild.hasValue())
        {
            stampSavedChildIdentity(engine.childStateLineage, engine.childStateRevision,
                                    engine.savedChildStateLineage, engine.savedChildStateRevision);
            content.childState = engine.savedChild;
            content.childStateLineage = engine.savedChildStateLineage;
            content.childStateRevision = engine.savedChildStateRevision;
        }
    }
    {
        const juce::ScopedLock child(engine.childStateLock);
        content.parameterLocks = engine.parameterLocks.createXml();
    }
    return content;
}

void writeTrackState(TrackEngine& engine, juce::XmlElement& track)
{
    writeTrackState(captureTrackState(engine), track);
}

} // namespace velkora
