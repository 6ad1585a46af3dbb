#pragma once

#include "engine/steps/StepMask.h"
#include "engine/track/SavedChildState.h"
#include "engine/steps/StepTypes.h"
#include "engine/steps/TrackStepModel.h"
#include "engine/timing/TimingTables.h"
#include "engine/voice/SampleAsset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace velkora
{

// The validated content of one saved track: what the state reader produces for the engine restore, and
// what the track writer saves.
struct SavedTrackState
{
    static constexpr std::uint64_t defaultRandomSeed = 0x41A6E9D57C238BF1ull;

    SavedTrackState() = default;
    SavedTrackState(const SavedTrackState& other);
    SavedTrackState(SavedTrackState&&) noexcept = default;
    SavedTrackState& operator=(const SavedTrackState& other);
    SavedTrackState& operator=(SavedTrackState&&) noexcept = default;
    ~SavedTrackState() = default;

    StepMask enabledSteps;
    PlaybackMode playbackMode = PlaybackMode::forward;
    NotePlaybackMode notePlaybackMode = NotePlaybackMode::retrig;
    StepSpeed stepSpeed = defaultStepSpeed;
    std::uint16_t patternLength = 32;
    std::uint64_t randomSeed = defaultRandomSeed;
    TrackStepModel stepModel;
    bool isSampleTrack = false;
    juce::String sampleAssetId;
    juce::String sampleName;
    juce::String sampleSourcePath;
    std::shared_ptr<const SampleAsset> sampleAsset; // resolved by the document reader
    SavedChildState childState;
    juce::String childStateLineage;
    std::uint64_t childStateRevision = 0;
    std::unique_ptr<juce::XmlElement> parameterLocks; // an owned PARAMETER_LOCKS element
};

} // namespace velkora
