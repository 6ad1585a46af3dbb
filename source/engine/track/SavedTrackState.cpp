/*
 * Copies a saved track member by member, because the unique_ptr to the lock element rules out a
 * default copy. That element is cloned, while copies share one sample asset. A member left out of
 * the initialiser list would silently take its default.
 */
#include "engine/track/SavedTrackState.h"

namespace velkora
{

SavedTrackState::SavedTrackState(const SavedTrackState& other)
    : enabledSteps(other.enabledSteps), playbackMode(other.playbackMode),
      notePlaybackMode(other.notePlaybackMode), stepSpeed(other.stepSpeed),
      patternLength(other.patternLength), randomSeed(other.randomSeed), stepModel(other.stepModel),
      isSampleTrack(other.isSampleTrack), sampleAssetId(other.sampleAssetId), sampleName(other.sampleName),
      sampleSourcePath(other.sampleSourcePath), sampleAsset(other.sampleAsset), childState(other.childState),
      childStateLineage(other.childStateLineage), childStateRevision(other.childStateRevision),
      parameterLocks(other.parameterLocks != nullptr
                         ? std::make_unique<juce::XmlElement>(*other.parameterLocks)
                         : nullptr)
{
}

SavedTrackState& SavedTrackState::operator=(const SavedTrackState& other)
{
    if (this != &other)
    {
        // Copying first means a throwing allocation leaves this object unchanged; the move cannot
        // throw.
        SavedTrackState copy(other);
        *this = std::move(copy);
    }
    return *this;
}

} // namespace velkora
