/*
 * Builds saved-state documents for tests without running a processor. writtenDocuments seeds
 * random tracks, documentRoot hangs them under a root in the current form by way of writtenTrack,
 * and the two strip functions then take out of that XML what older versions lacked, before it is
 * turned into binary. Stripping has to come after writing, since an attribute written later would
 * stay in an old document. One random generator is passed by reference through the whole chain, so
 * the order of the draws is part of the result.
 */
#pragma once

#include "engine/locks/ParameterLockStore.h"
#include "engine/track/SavedTrackState.h"
#include "processor/state/StateRoot.h"
#include "processor/state/elements/SavedTrackRouting.h"
#include "processor/state/elements/TrackStateElement.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <random>
#include <vector>

namespace velkora::fixtures
{

// Two ids of 64 characters, each a two-character pattern repeated 32 times, that differ from each
// other so that two assets can be told apart.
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
    // 11 is the length of the text without its closing zero.
    state.append("child state", 11);
    content.childState = SavedChildState(description, state);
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
    // The conditions stand alone rather than in an else chain, so removals add up: at 28 an
    // instrument track loses the names under every bound from 29 to 36, while those under 27, 26
    // and 24 are left alone.
    if (version < 29)
        strip({"muted", "soloed", "audioOutput", "midiInputChannel"});
    // The bound depends on the kind of track: at 34 a sample track keeps trackLengthSync, as 34 is
    // not below 31, but an instrument track loses it, as 34 is below 36.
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
    // The state must be written before the strip below can remove any of it. The default version
    // 39 lies above every bound there, so nothing is removed then.
    writeTrackState(content, *track);
    stripForVersion(*track, version, content.isSampleTrack);
    return track;
}

inline std::unique_ptr<juce::XmlElement> parameterLocksWith(int lockedSteps, std::mt19937& random)
{
    ParameterLockStore store;
    // The ids and indices here must match those passed to setLock below, which locks cutoff on
    // even turns and res on odd ones.
    store.replaceKnownParameters({{"cutoff", 0, 0.25f}, {"res", 3, 0.5f}}, false, false);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    // Steps are drawn with repeats, so lockedSteps is an upper limit: two turns for the same
    // parameter can land on the same step.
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
    // Taken from the same vector as the TRACK children added below, so that the count and the
    // elements agree.
    root->setAttribute("trackCount", static_cast<int>(tracks.size()));
    auto* matrix = root->createNewChildElement("MODULATION_MATRIX");
    for (int i = 1; i <= 8; ++i)
        matrix->setAttribute("source0" + juce::String(i) + "BasisPoints", 0);
    root->createNewChildElement("OUTPUTS");
    // addChildElement takes ownership of a raw pointer, hence the release.
    for (std::size_t i = 0; i < tracks.size(); ++i)
        root->addChildElement(writtenTrack(tracks[i], 39, static_cast<int>(i)).release());
    return root;
}

inline SavedTrackState seedTrack(std::mt19937& random, bool sample)
{
    auto track = sample ? fixtures::sampleTrack() : fixtures::instrumentTrack();
    auto& model = track.stepModel;
    // At most six steps get overrides, all within 0 to 63; a step drawn twice keeps the later
    // values.
    for (int n = 0; n < 6; ++n)
    {
        const int step = static_cast<int>(random() % 64);
        model.setStepNote(step, random() % 128);
        model.setStepLengthFine(step, random() % 1000000);
        model.setStepVelocity(step, 1 + random() % 127);
        model.setStepProbability(step, random() % 101);
        // The remainder runs from 0 to 19980, so the cut lies between 20 and 20000 Hz, both
        // included.
        model.setStepCutHz(StepToneKind::highCut, step, 20 + random() % 19981);
        if (sample)
        {
            // The cast comes before the subtraction so that it is done on signed numbers: a draw
            // of 0 gives -1 and a draw of 29 gives 28.
            model.setStepStartSync(step, static_cast<std::int32_t>(random() % 30) - 1);
            model.setStepFade(step, StepParameterKind::fadeOut, random() % 10001);
            model.setStepSamplePlaybackMode(step, static_cast<SamplePlaybackMode>(random() % 4));
        }
        else
        {
            model.setStepLengthSync(step, static_cast<std::int32_t>(random() % 32) - 1);
        }
    }
    track.enabledSteps.words[0] = static_cast<std::uint32_t>(random());
    track.enabledSteps.words[1] = static_cast<std::uint32_t>(random());
    if (!sample)
        track.parameterLocks = fixtures::parameterLocksWith(5, random);
    return track;
}

// Step attributes an older version did not have.
inline void stripStepsForVersion(juce::XmlElement& track, int version, bool sample)
{
    // The track must have a STEP_OVERRIDES child at every version, and below 24 a PARAMETER_LOCKS
    // child too, because both are used as soon as they are looked up.
    for (auto* step : track.getChildByName("STEP_OVERRIDES")->getChildIterator())
    {
        auto strip = [step](bool when, std::initializer_list<const char*> names)
        {
            if (when)
                for (const char* name : names)
                    step->removeAttribute(name);
        };
        strip(version < 35, {"probability"});
        strip(version < 31 || (!sample && version < 36), {"lengthSync"});
        strip(version < 34, {"lengthSubBasisPoints"});
        strip(version < 33, {"fadeInBasisPoints", "fadeOutBasisPoints"});
        strip(version < 32, {"startSync"});
        strip(version < 30, {"samplePlaybackMode"});
    }
    // Below 24 the elements themselves stay and only their content goes: STEP_OVERRIDES ends up
    // empty, and each parameter remains listed without its children.
    if (version < 24)
    {
        track.getChildByName("STEP_OVERRIDES")->deleteAllChildElements();
        for (auto* parameter : track.getChildByName("PARAMETER_LOCKS")->getChildIterator())
            parameter->deleteAllChildElements();
    }
}

struct WrittenDocument
{
    juce::String name;
    juce::MemoryBlock chunk; // the container alone: no track has a sample
};

// Documents the writer produced, for the current and several older versions (stripped of what an older
// writer left out), with one and with three tracks.
inline std::vector<WrittenDocument> writtenDocuments()
{
    std::vector<WrittenDocument> documents;
    // The fixed seed repeats the same draws on each call. The generator runs on through all
    // documents, so one draw more or less in seedTrack changes the later ones too.
    std::mt19937 random(2024);
    for (const int version : {39, 37, 34, 29, 28, 24, 20})
    {
        for (const int trackCount : {1, 3})
        {
            std::vector<SavedTrackState> tracks;
            for (int i = 0; i < trackCount; ++i)
            {
                // Only the second of three tracks can be a sample track, and only from version 34
                // on: v34-t3 holds instrument, sample, instrument, while v29-t3 holds three
                // instruments.
                tracks.push_back(seedTrack(random, version >= 34 && i % 2 == 1));
                // Without sample bytes in the chunk a named sample would make the document unreadable.
                tracks.back().sampleAssetId = {};
                tracks.back().sampleName = {};
                tracks.back().sampleSourcePath = {};
            }
            // The tracks are still in the form of version 39 here; their stripping happens once,
            // in the loop below.
            auto root = documentRoot(tracks);
            if (version < 39)
            {
                root->setAttribute("schemaVersion", version);
                root->removeAttribute("playMode");
                root->removeAttribute("play");
            }
            if (version < 29)
                root->deleteAllChildElementsWithTagName("OUTPUTS");
            for (auto* track : root->getChildWithTagNameIterator("TRACK"))
            {
                // Read before stripping, which removes trackKind below 26; both strip calls need
                // the kind.
                const bool sample = track->getStringAttribute("trackKind") == "SAMPLE";
                stripForVersion(*track, version, sample);
                stripStepsForVersion(*track, version, sample);
            }
            WrittenDocument document{"v" + juce::String(version) + "-t" + juce::String(trackCount), {}};
            // The XML is copied into the chunk here, so every change to the root has to be made
            // before this.
            juce::AudioProcessor::copyXmlToBinary(*root, document.chunk);
            documents.push_back(std::move(document));
        }
    }
    return documents;
}

} // namespace velkora::fixtures
