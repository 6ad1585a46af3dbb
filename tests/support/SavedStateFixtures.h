#pragma once

#include "engine/locks/ParameterLockStore.h"
#include "engine/track/SavedTrackState.h"
#include "processor/state/StateRoot.h"
#include "processor/state/elements/SavedTrackRouting.h"
#include "processor/state/elements/TrackStateElement.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <random>
#include <vector>

namespace velkora::fixtures
{

inline const juce::String assetIdA = juce::String::repeatedString("a1", 32);
inline const juce::String assetIdB = juce::String::repeatedString("b2", 32);

inline SavedTrackState sampleTrack()
{
    SavedTrackState content;
    content.isSampleTrack = true;
    content.sampleAssetId = assetIdA;
    content.sampleName = "kick";
    content.sampleSourcePath = "/samples/kick.wav";
    return content;
}

inline SavedTrackState instrumentTrack()
{
    SavedTrackState content;
    juce::PluginDescription description;
    description.name = "Child";
    description.pluginFormatName = "VST3";
    description.fileOrIdentifier = "/plugins/Child.vst3";
    description.uniqueId = 0x1234;
    description.isInstrument = true;
    juce::MemoryBlock state;
    state.append("child state", 11);
    content.childState = SavedTrackState::ChildPlugin{description, state};
    content.childStateLineage = "{5f0c1d2e-0000-4000-8000-00000000abcd}";
    content.childStateRevision = 3;
    return content;
}

// Attributes a document of an older version did not have, in the form the writer of that version left
// out: a track written now and stripped of them reads as such a document.
inline void stripForVersion(juce::XmlElement& track, int version, bool sample)
{
    auto strip = [&track](std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            track.removeAttribute(name);
    };
    if (version < 29)
        strip({"muted", "soloed", "audioOutput", "midiInputChannel"});
    if (version < 31 || (!sample && version < 36))
        strip({"trackLengthSync"});
    if (version < 34)
        strip({"trackLengthSubBasisPoints"});
    if (version < 32)
        strip({"trackStartSync"});
    if (version < 33)
        strip({"trackFadeInBasisPoints", "trackFadeOutBasisPoints"});
    if (version < 35)
        strip({"trackProbability"});
    if (version < 30)
        strip({"samplePlaybackMode"});
    if (version < 27)
        strip({"sampleSourcePath"});
    if (version < 26)
        strip({"trackKind", "sampleAsset", "sampleName", "trackStartMillionths"});
    if (version < 24)
        strip({"enabledStepsPage2", "enabledStepsPage3", "enabledStepsPage4", "enabledStepsPage5",
               "enabledStepsPage6", "enabledStepsPage7", "enabledStepsPage8"});
}

// A TRACK element as a document of the given version holds it.
inline std::unique_ptr<juce::XmlElement> writtenTrack(const SavedTrackState& content, int version = 39,
                                                      int index = 0)
{
    SavedTrackRouting routing;
    routing.index = index;
    auto track = routing.createTrackElement();
    writeTrackState(content, *track);
    stripForVersion(*track, version, content.isSampleTrack);
    return track;
}

inline std::unique_ptr<juce::XmlElement> parameterLocksWith(int lockedSteps, std::mt19937& random)
{
    ParameterLockStore store;
    store.replaceKnownParameters({{"cutoff", 0, 0.25f}, {"res", 3, 0.5f}}, false, false);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (int n = 0; n < lockedSteps; ++n)
        store.setLock(n % 2 == 0 ? "cutoff" : "res", n % 2 == 0 ? 0 : 3,
                      static_cast<int>(random() % stepsPerPattern), value(random));
    return store.createXml();
}

// The default children and attributes of a root with the given tracks, as a host-form document.
inline std::unique_ptr<juce::XmlElement> documentRoot(const std::vector<SavedTrackState>& tracks,
                                                      const StateRoot& values = {})
{
    auto root = values.createElement(true);
    root->setAttribute("trackCount", static_cast<int>(tracks.size()));
    auto* matrix = root->createNewChildElement("MODULATION_MATRIX");
    for (int i = 1; i <= 8; ++i)
        matrix->setAttribute("source0" + juce::String(i) + "BasisPoints", 0);
    root->createNewChildElement("OUTPUTS");
    for (std::size_t i = 0; i < tracks.size(); ++i)
        root->addChildElement(writtenTrack(tracks[i], 39, static_cast<int>(i)).release());
    return root;
}

} // namespace velkora::fixtures
