#include "processor/state/elements/EngineTrackStateWriter.h"

#include "engine/track/SavedTrackState.h"
#include "processor/state/elements/TrackStateElement.h"

#include <mutex>

namespace velkora
{

void writeTrackState(TrackEngine& engine, juce::XmlElement& track)
{
    // Changes the child's editor captured reach the locks before they are saved.
    engine.refreshChildState();

    const std::lock_guard<std::mutex> operation(engine.pluginOperationMutex);
    const juce::ScopedLock settings(engine.settingsLock);

    SavedTrackState content;
    content.isSampleTrack = engine.isSampleTrack();
    {
        const juce::ScopedLock model(engine.modelLock);
        content.enabledSteps = engine.enabledSteps;
    }
    content.playbackMode = static_cast<PlaybackMode>(engine.getPlaybackMode());
    content.notePlaybackMode = static_cast<NotePlaybackMode>(engine.getNotePlaybackMode());
    content.stepSpeed = static_cast<StepSpeed>(engine.getStepSpeed());
    content.patternLength = static_cast<std::uint16_t>(engine.getPatternLength());
    content.randomSeed = engine.getRandomSeed();
    {
        const juce::ScopedLock model(engine.modelLock);
        content.stepModel = engine.model;
    }
    if (content.isSampleTrack)
    {
        const std::lock_guard<std::mutex> sample(engine.sampleMutex);
        if (engine.sampleAsset != nullptr)
            content.sampleAssetId = engine.sampleAsset->id;
        content.sampleName = engine.sampleName;
        content.sampleSourcePath = engine.sampleSourcePath;
    }
    {
        const juce::ScopedLock child(engine.childStateLock);
        content.parameterLocks = engine.parameterLocks.createXml();
    }
    // The engine keeps no saved child state yet, so the track is written without one.
    writeTrackState(content, track);
}

} // namespace velkora
