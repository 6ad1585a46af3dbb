/*
 * Converts one track between its in-memory state and its XML element. Writing clamps, replaces or
 * leaves out values so that the reader accepts the result, whereas reading refuses the track at
 * the first value that breaks a rule of its schema version. The reader checks attributes and child
 * elements first, then fills the step model, lets StepOverridesElement add the single steps to it,
 * and returns the state only when it is complete. stampSavedChildIdentity supplies the lineage and
 * revision without which the writer leaves a child out.
 */
#include "processor/state/elements/TrackStateElement.h"

#include "engine/locks/ParameterLockStore.h"
#include "engine/steps/StepValueRules.h"
#include "engine/timing/TimingLabels.h"
#include "engine/track/TrackEngine.h"
#include "hosting/text/StoredText.h"
#include "processor/state/elements/StepOverridesElement.h"
#include "processor/state/elements/TrackStateCodecs.h"

namespace velkora
{
namespace
{

// Both ends are inclusive. The version tests in readTrackState decide, within this range, which
// attributes are required, optional or refused.
constexpr int oldestSchemaVersion = 20;
constexpr int newestSchemaVersion = 39;
// The writer cuts a longer name to this length, while the reader refuses it.
constexpr int maxSampleNameLength = 255;

// Entry page - 1 belongs to mask word page, since word 0 is saved as "enabledSteps". The mask may
// have at most eight words for these seven names, and each name must also stand in the reader's
// list of known attributes.
const char* const pageAttributes[] = {"enabledStepsPage2", "enabledStepsPage3", "enabledStepsPage4",
                                      "enabledStepsPage5", "enabledStepsPage6", "enabledStepsPage7",
                                      "enabledStepsPage8"};
// An instrument track may carry none of these. The sample playback mode and the fades are just as
// sample-only, but the reader checks them in steps of their own with their own messages.
const char* const sampleKeys[] = {"sampleAsset",          "sampleName",     "sampleSourcePath",
                                  "trackStartMillionths", "trackStartSync", "trackLengthSubBasisPoints"};

// Exactly 64 lower-case hex digits; the same id in upper case is refused. Writer and reader share
// this test, so an id that is written is also read back.
bool isAssetId(const juce::String& id)
{
    return id.length() == 64 && id.containsOnly("0123456789abcdef");
}

// A null pointer means the caller does not want the message. The empty result lets a failed check
// report and leave in one return statement.
std::optional<SavedTrackState> fail(juce::String* failureMessage, const char* message)
{
    if (failureMessage != nullptr)
        *failureMessage = message;
    return std::nullopt;
}

NotePlaybackMode noteModeFromWord(NoteModeWord word, bool isSampleTrack) noexcept
{
    switch (word)
    {
    case NoteModeWord::tie:
        return NotePlaybackMode::tie;
    case NoteModeWord::slide:
        // readTrackState has already refused this word on sample tracks, in every version, so the
        // fallback only keeps the function complete for other callers.
        return isSampleTrack ? NotePlaybackMode::retrig : NotePlaybackMode::slide;
    case NoteModeWord::retrig:
    case NoteModeWord::oneShot:
        break;
    }
    // "oneShot" names no note mode of its own; tracks play it as retrig.
    return NotePlaybackMode::retrig;
}

// Writes "slide" on instrument tracks only, because the reader refuses it on sample tracks.
// "oneShot" is never written; the sample playback mode has its own attribute.
const char* noteModeWord(NotePlaybackMode mode, bool isSampleTrack) noexcept
{
    if (mode == NotePlaybackMode::tie)
        return "tie";
    if (mode == NotePlaybackMode::slide && !isSampleTrack)
        return "slide";
    return "retrig";
}

} // namespace

// Fills an element that should have no children yet: setting an attribute replaces the old value,
// but children are appended, and a second PARAMETER_LOCKS or STEP_OVERRIDES makes the reader
// refuse the track. Index, mute, solo, routing, volume and pan are not touched here. The
// surrounding document must declare a version that accepts what is written: an instrument's length
// sync needs 36, and its unending length needs 38.
void writeTrackState(const SavedTrackState& content, juce::XmlElement& track)
{
    const bool sample = content.isSampleTrack;
    const auto& enabled = content.enabledSteps.words;
    // The first page is written even when it is 0, because the reader insists on it. The later
    // pages may be absent, so empty ones are left out.
    track.setAttribute("enabledSteps", juce::String(static_cast<juce::uint64>(enabled[0])));
    for (std::size_t page = 1; page < enabled.size(); ++page)
        if (enabled[page] != 0)
            track.setAttribute(pageAttributes[page - 1],
                               juce::String(static_cast<juce::uint64>(enabled[page])));
    track.setAttribute("playbackMode", playbackModeWord(content.playbackMode));
    track.setAttribute("notePlaybackMode", noteModeWord(content.notePlaybackMode, sample));
    track.setAttribute("stepSpeed", stepSpeedInfo(content.stepSpeed).label);
    // The reader refuses a length of 0 or above 256, so an odd value is brought into range here
    // instead of spoiling the saved track.
    track.setAttribute("patternLength",
                       std::clamp(static_cast<int>(content.patternLength), 1, stepsPerPattern));
    // The seed uses all 64 bits and is saved as text, since an int attribute would cut it.
    track.setAttribute("randomSeed", juce::String(static_cast<juce::uint64>(content.randomSeed)));

    // One snapshot serves both the track values here and the step overrides at the end, so the two
    // belong to the same state of the model.
    const auto snapshot = content.stepModel.makeSnapshot();
    const auto length = savedLengthParts(sample, snapshot.length, snapshot.lengthSub);
    track.setAttribute("trackNote", static_cast<int>(snapshot.note));
    track.setAttribute("trackKind", sample ? "SAMPLE" : "INSTRUMENT");
    track.setAttribute("trackLengthSync", savedLengthSyncText(sample, snapshot.lengthSync));
    if (sample)
    {
        // A sample is saved with its id, a name and, when usable, the file it came from; a malformed id
        // saves the track without a sample rather than a document that cannot be read back.
        const bool hasSample = isAssetId(content.sampleAssetId);
        // Cut first and tested afterwards, so the check applies to the text that is saved. The
        // replacement name is needed because the reader refuses an asset id with an empty name.
        auto name = content.sampleName.substring(0, maxSampleNameLength);
        if (name.isEmpty() || !isStorableText(name))
            name = "Sample";
        // The reader runs the same path check, and it also refuses a path without an asset. An
        // unusable path is therefore saved as empty, and the sample keeps its id and name.
        const bool pathUsable = isValidSampleSourcePath(content.sampleSourcePath);
        // The attributes in this block must stay off instrument tracks, where the reader refuses
        // each of them. On sample tracks the current versions require them even when there is no
        // sample, which is why the id, name and path are then written as empty texts.
        track.setAttribute("trackLengthSubBasisPoints", static_cast<int>(length.sub));
        track.setAttribute("trackStartSync", startSyncLabel(snapshot.startSync));
        track.setAttribute("samplePlaybackMode",
                           samplePlaybackModeWord(static_cast<SamplePlaybackMode>(snapshot.mode)));
        track.setAttribute("sampleAsset", hasSample ? content.sampleAssetId : juce::String());
        track.setAttribute("sampleName", hasSample ? name : juce::String());
        track.setAttribute("sampleSourcePath",
                           hasSample && pathUsable ? content.sampleSourcePath : juce::String());
        track.setAttribute("trackStartMillionths", static_cast<int>(snapshot.start));
        track.setAttribute("trackFadeInBasisPoints", static_cast<int>(snapshot.fadeIn));
        track.setAttribute("trackFadeOutBasisPoints", static_cast<int>(snapshot.fadeOut));
    }
    track.setAttribute("trackLengthBasisPoints", static_cast<int>(length.basisPoints));
    track.setAttribute("trackVelocity", static_cast<int>(snapshot.velocity));
    track.setAttribute("trackProbability", static_cast<int>(snapshot.probability));
    track.setAttribute("trackLowCutHz", static_cast<int>(snapshot.lowCut));
    track.setAttribute("trackHighCutHz", static_cast<int>(snapshot.highCut));

    // A child is saved only with the identity the reader requires of it, and with a description that reads
    // back whole; sample tracks hold none.
    const auto lineage = content.childStateLineage.trim();
    const bool writeChild = content.childState.hasValue() && !sample && lineage.isNotEmpty() &&
                            content.childStateRevision != 0 &&
                            isStorableDescription(content.childState->description);
    // Both attributes are written without a child too. The reader needs a revision number in every
    // version, and takes an empty lineage with revision 0 as the sign that no child follows.
    track.setAttribute("childStateLineage", writeChild ? lineage : juce::String());
    track.setAttribute("childStateRevision",
                       juce::String(static_cast<juce::uint64>(writeChild ? content.childStateRevision : 0)));
    if (writeChild)
    {
        // The track element takes ownership of the released child. The description's element is
        // named PLUGIN, the tag the reader looks for.
        track.addChildElement(content.childState->description.createXml().release());
        // The encoded state must be the only node inside CHILD_STATE, because the reader accepts
        // exactly one text node there.
        track.createNewChildElement("CHILD_STATE")
            ->addTextElement(content.childState->state.toBase64Encoding());
    }

    // Sample tracks have no child whose parameters could be locked.
    if (!sample && content.parameterLocks != nullptr)
        track.addChildElement(new juce::XmlElement(*content.parameterLocks));
    else
        track.createNewChildElement("PARAMETER_LOCKS");
    // Added whether or not any step has an override, as is PARAMETER_LOCKS above: the reader
    // demands exactly one of each.
    track.addChildElement(StepOverridesElement::create(snapshot, sample).release());
}

// Makes sure the saved state has a lineage and a revision. All four values are references, so an
// identity created here stays with the engine and the next call finds it again. With both sides
// empty, both receive the same new id and revision 1; with engine ("b", 3) and saved ("a", 0), the
// saved pair becomes ("b", 3).
void stampSavedChildIdentity(juce::String& engineLineage, std::uint64_t& engineRevision,
                             juce::String& savedLineage, std::uint64_t& savedRevision)
{
    // A complete saved pair is kept even if the engine's differs, and the engine's is then left as
    // it is.
    if (savedLineage.isNotEmpty() && savedRevision != 0)
        return;
    // Half an identity counts as none: a lineage with revision 0 is replaced together with its
    // revision, never completed.
    if (engineLineage.isEmpty() || engineRevision == 0)
    {
        engineLineage = juce::Uuid().toString();
        engineRevision = 1;
    }
    savedLineage = engineLineage;
    savedRevision = engineRevision;
}

// The order of the numbered steps matters in two ways. It decides which message a track with
// several faults gets, and later steps dereference optionals and pointers that earlier ones have
// proved to be set. A new check belongs before the first use of its value. The track element is
// only read, and everything kept from it is copied.
std::optional<SavedTrackState> readTrackState(const juce::XmlElement& track, int schemaVersion,
                                              juce::String* failureMessage)
{
    const int version = schemaVersion;
    // An absent attribute reads as the empty text, so the two helpers are used together where
    // absent and empty mean different things: sampleAsset="" is a sample track without a sample,
    // while a missing sampleAsset is refused.
    auto has = [&track](const char* name) { return track.hasAttribute(name); };
    auto text = [&track](const char* name) { return track.getStringAttribute(name); };

    // 1. Version and attribute list.
    if (version < oldestSchemaVersion || version > newestSchemaVersion ||
        !hasOnlyKnownAttributes(track, {"index",
                                        "muted",
                                        "soloed",
                                        "audioOutput",
                                        "midiInputChannel",
                                        "volumeMilliDecibels",
                                        "pan",
                                        "enabledSteps",
                                        "enabledStepsPage2",
                                        "enabledStepsPage3",
                                        "enabledStepsPage4",
                                        "enabledStepsPage5",
                                        "enabledStepsPage6",
                                        "enabledStepsPage7",
                                        "enabledStepsPage8",
                                        "playbackMode",
                                        "notePlaybackMode",
                                        "stepSpeed",
                                        "patternLength",
                                        "randomSeed",
                                        "trackNote",
                                        "trackKind",
                                        "trackLengthSync",
                                        "trackLengthSubBasisPoints",
                                        "trackStartSync",
                                        "samplePlaybackMode",
                                        "sampleAsset",
                                        "sampleName",
                                        "sampleSourcePath",
                                        "trackStartMillionths",
                                        "trackFadeInBasisPoints",
                                        "trackFadeOutBasisPoints",
                                        "trackLengthBasisPoints",
                                        "trackVelocity",
                                        "trackProbability",
                                        "trackLowCutHz",
                                        "trackHighCutHz",
                                        "childStateLineage",
                                        "childStateRevision"}))
        return fail(failureMessage, "Saved track metadata is invalid.");

    // 2. Routing arrived with version 29.
    if (version < 29 && (has("muted") || has("soloed") || has("audioOutput") || has("midiInputChannel")))
        return fail(failureMessage, "Track routing metadata requires schema v29.");

    // 3. Track kind, length sync and sub digits, start sync.
    const bool sample = text("trackKind") == "SAMPLE";
    std::optional<std::int32_t> trackLengthSync;
    {
        bool bad = false;
        if (has("trackLengthSync"))
        {
            const auto syncText = text("trackLengthSync");
            trackLengthSync = sample ? parseLengthPreset(syncText) : parseInstrumentLengthSync(syncText);
            // Length syncs begin with version 31 on sample tracks and 36 on instrument tracks.
            // Preset 25, the text "5/1", is the first of the bars, which need version 34. The test
            // for a failed parse must stay ahead of the dereference.
            bad = version < 31 || (!sample && version < 36) || !trackLengthSync ||
                  (version < 34 && *trackLengthSync >= 25);
        }
        else
        {
            // From the version that introduced the sync for a kind of track, leaving it out is
            // refused as well. Before that, absent is the only valid form.
            bad = (sample && version >= 31) || (!sample && version >= 36);
        }
        if (bad)
            return fail(failureMessage, "Saved sample LENGTH sync is incompatible with the schema or track.");
    }
    // Empty both when the attribute is absent and when its text is bad, so the condition below
    // asks has() first. From version 34 sample tracks must have it; otherwise it must be absent.
    const auto trackLengthSub = readIntAttribute(track, "trackLengthSubBasisPoints", 0, 99);
    if (has("trackLengthSubBasisPoints") ? (version < 34 || !sample || !trackLengthSub)
                                         : (sample && version >= 34))
        return fail(failureMessage,
                    "Saved sample LENGTH precision is incompatible with the schema or track.");
    const auto trackStartSync = parseStartSync(text("trackStartSync"));
    // Follows the pattern of the length sync, from version 32 and for samples only. The bound is
    // 26 instead of 25 because start syncs are presets plus one, so "5/1" is 26 here.
    if (has("trackStartSync")
            ? (version < 32 || !sample || !trackStartSync || (version < 34 && *trackStartSync >= 26))
            : (sample && version >= 32))
        return fail(failureMessage, "Saved sample START sync is incompatible with the schema or track.");

    // 4. Sample playback mode presence.
    if (has("samplePlaybackMode") && (version < 30 || !sample))
        return fail(failureMessage, "Saved sample playback mode is incompatible with the schema or track.");

    // 5. Sample metadata.
    {
        bool bad = false;
        bool anySampleKey = false;
        for (const char* key : sampleKeys)
            anySampleKey = anySampleKey || has(key);
        const auto assetId = text("sampleAsset");
        const auto name = text("sampleName");
        const auto path = text("sampleSourcePath");
        // Before version 26 there was no track kind, so such a track is an instrument and may
        // carry no sample attribute. From 26 on the kind is required: when it is missing, its
        // empty text matches neither word.
        if (version < 26)
            bad = has("trackKind") || anySampleKey;
        else if (text("trackKind") != "INSTRUMENT" && text("trackKind") != "SAMPLE")
            bad = true;
        if (sample)
        {
            // Id and name must be both empty or both filled. The start position is checked here so
            // that step 23 can read it again and dereference it without a test.
            bad = bad || !readIntAttribute(track, "trackStartMillionths", 0, 1000000) ||
                  !has("sampleAsset") || !has("sampleName") || name.length() > maxSampleNameLength ||
                  (assetId.isEmpty() != name.isEmpty()) || (assetId.isNotEmpty() && !isAssetId(assetId));
        }
        // The source path needs version 27 and is then required on sample tracks, though it may be
        // empty. The validity check also runs on the empty text of a track without the attribute,
        // so it has to accept that.
        bad = bad || (has("sampleSourcePath") && version < 27) ||
              (sample && version >= 27 && !has("sampleSourcePath")) || !isValidSampleSourcePath(path) ||
              (path.isNotEmpty() && assetId.isEmpty());
        bad = bad || (!sample && anySampleKey);
        if (bad)
            return fail(failureMessage, "Saved sample track metadata is invalid.");
    }

    // 6. Fades.
    const auto fadeIn = readIntAttribute(track, "trackFadeInBasisPoints", 0, 10000);
    const auto fadeOut = readIntAttribute(track, "trackFadeOutBasisPoints", 0, 10000);
    {
        const bool anyFade = has("trackFadeInBasisPoints") || has("trackFadeOutBasisPoints");
        // From version 33 a sample track needs both fades, each from 0 to 10000. Older sample
        // tracks and all instrument tracks must have neither.
        if ((anyFade && (version < 33 || !sample)) || (sample && version >= 33 && (!fadeIn || !fadeOut)))
            return fail(failureMessage, "Saved sample fades are incompatible with the schema or track.");
    }

    // 7. Enabled steps.
    StepMask enabledSteps;
    {
        // Each page is one 32-bit word of steps, so eight pages cover the 256 steps allowed from
        // version 24. Before that the single page matches the pattern limit of 32.
        const auto firstPage = readUInt32Attribute(track, "enabledSteps");
        if (!firstPage)
            return fail(failureMessage, "Saved step mask is invalid.");
        enabledSteps.words[0] = *firstPage;
        for (std::size_t page = 1; page < enabledSteps.words.size(); ++page)
        {
            const char* name = pageAttributes[page - 1];
            if (!has(name))
                continue;
            if (version < 24)
                return fail(failureMessage, "Saved track pages beyond the first need schema v24.");
            const auto word = readUInt32Attribute(track, name);
            if (!word)
                return fail(failureMessage, "Saved track page mask is invalid.");
            enabledSteps.words[page] = *word;
        }
    }

    // 8. Playback order.
    const auto playbackMode = parsePlaybackModeWord(text("playbackMode"));
    const auto randomSeed = readUInt64Attribute(track, "randomSeed");
    if (!playbackMode || !randomSeed)
        return fail(failureMessage, "Saved playback order is invalid.");

    // 9. Child state identity.
    const auto childRevision = readUInt64Attribute(track, "childStateRevision");
    // The lineage must come without surrounding spaces, the form in which the writer saves it.
    // Whether it fits the presence of a child is checked only after the children have been
    // counted.
    const auto lineage = text("childStateLineage");
    if (!childRevision || lineage.trim() != lineage)
        return fail(failureMessage, "Saved child state identity is invalid.");

    // 10. Note playback mode.
    const auto noteWord = parseNoteModeWord(text("notePlaybackMode"));
    if (!noteWord)
        return fail(failureMessage, "Saved note playback mode is invalid.");

    // 11. Sample playback mode.
    const auto sampleMode = parseSamplePlaybackModeAttribute(track, "samplePlaybackMode");
    // Sample tracks of versions 26 to 29 have no such attribute and pass with an empty mode, which
    // step 23 then fills from the note mode.
    if ((sample && version >= 30 && !sampleMode) || (!sample && has("samplePlaybackMode")))
        return fail(failureMessage, "Saved sample playback mode is invalid.");

    // 12. Step speed.
    const auto stepSpeed = parseStepSpeedAttribute(track);
    // Only version 20 may leave the speed out and gets the default in step 23. A speed that is
    // present but unreadable is refused in every version.
    if (!stepSpeed && (version >= 21 || has("stepSpeed")))
        return fail(failureMessage, "Saved step speed is invalid.");

    // 13. Pattern length.
    const auto patternLength = readIntAttribute(track, "patternLength", 1, version < 24 ? 32 : 256);
    // Versions 20 to 22 may leave the length out, and the result then takes 32 steps.
    if (!patternLength && (version >= 23 || has("patternLength")))
        return fail(failureMessage, "Saved track pattern length is invalid.");

    // 14. Note, length, velocity, probability.
    const auto trackNote = readIntAttribute(track, "trackNote", 0, 127);
    // The limit depends on track kind and version, and a length from version 37 may come back
    // converted, so later steps must use this value and not the attribute.
    const auto trackLength = readSavedLength(track, "trackLengthBasisPoints", sample, version);
    const auto trackVelocity = readIntAttribute(track, "trackVelocity", 1, 127);
    const auto trackProbability = readIntAttribute(track, "trackProbability", 0, 100);
    // Probability is required from version 35 and refused before it, in which case the model gets
    // 100. Velocity starts at 1, so 0 is refused.
    if (!trackNote || !trackLength || !trackVelocity ||
        (version >= 35 ? !trackProbability : has("trackProbability")))
        return fail(failureMessage, "Saved track NOTE, LENGTH, VELOCITY, or PROBABILITY is invalid.");

    // 15. Cuts.
    const auto lowCut = readIntAttribute(track, "trackLowCutHz", 20, 20000);
    const auto highCut = readIntAttribute(track, "trackHighCutHz", 20, 20000);
    // Required from version 22. Earlier the attribute may be absent, but if present it must be
    // valid; a missing cut becomes 20 Hz for the low one and 20000 Hz for the high one.
    if ((version >= 22 || has("trackLowCutHz")) && !lowCut)
        return fail(failureMessage, "Saved track LOW CUT or HIGH CUT is invalid.");
    if ((version >= 22 || has("trackHighCutHz")) && !highCut)
        return fail(failureMessage, "Saved track LOW CUT or HIGH CUT is invalid.");

    // 16 to 19. Children.
    const juce::XmlElement* locksElement = nullptr;
    const juce::XmlElement* overridesElement = nullptr;
    const juce::XmlElement* pluginElement = nullptr;
    const juce::XmlElement* childStateElement = nullptr;
    int locksCount = 0, overridesCount = 0, pluginCount = 0, childStateCount = 0;
    bool unknownChild = false;
    // Only gathers and counts. A repeated tag overwrites the pointer, and the counts judged below
    // are what refuses the duplicate. An unknown child is remembered and reported last, after the
    // more telling messages about missing data.
    for (auto* child = track.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (child->isTextElement())
            unknownChild = true;
        else if (child->hasTagName("PARAMETER_LOCKS"))
            locksElement = child, ++locksCount;
        else if (child->hasTagName("STEP_OVERRIDES"))
            overridesElement = child, ++overridesCount;
        else if (child->hasTagName("PLUGIN"))
            pluginElement = child, ++pluginCount;
        else if (child->hasTagName("CHILD_STATE"))
            childStateElement = child, ++childStateCount;
        else
            unknownChild = true;
    }
    // From here on both pointers are known to be set, and the steps below use them without a test.
    if (locksCount != 1 || overridesCount != 1)
        return fail(failureMessage, "Saved sequencer data is missing or duplicated.");
    // A description and its state come as a pair or not at all, so step 26 needs to test only the
    // PLUGIN pointer before using both.
    if ((sample && pluginCount > 0) || pluginCount > 1 || childStateCount > 1 ||
        pluginCount != childStateCount)
        return fail(failureMessage, "Saved child plug-in data is incomplete or duplicated.");
    // A child needs a lineage and a revision above 0; without one both must be blank. A
    // half-filled identity fails either way.
    if (pluginCount == 1 ? (lineage.isEmpty() || *childRevision == 0)
                         : (lineage.isNotEmpty() || *childRevision != 0))
        return fail(failureMessage, "Saved child state identity does not match the child plug-in.");
    if (unknownChild)
        return fail(failureMessage, "Saved track contains an unknown state element.");

    // 20. Note mode against the track kind, and no locks on sample tracks.
    {
        bool bad = false;
        if (sample)
        {
            // Before version 28 a sample track could only say "retrig". From 28 on "tie" and
            // "oneShot" are accepted too, and only "slide" is refused.
            bad = version < 28 ? *noteWord != NoteModeWord::retrig : *noteWord == NoteModeWord::slide;
            bad = bad || countChildNodes(*locksElement) != 0;
        }
        if (bad)
            return fail(failureMessage,
                        "Saved note mode is incompatible with the track, or sample track contains "
                        "hosted parameter locks.");
    }

    // 21. Parameter locks.
    {
        // A trial run: the store is thrown away, and the result carries a copy of the XML instead.
        // The step limit follows the pattern limit of the version, 32 before 24 and 256 from then
        // on.
        ParameterLockStore scratch;
        if (!scratch.restoreFromXml(locksElement, version < 24 ? 32 : 256))
            return fail(failureMessage, "Saved parameter-lock data is invalid.");
    }

    // 22. The overrides element carries no attribute.
    if (overridesElement->getNumAttributes() != 0)
        return fail(failureMessage, "Saved step settings are invalid.");

    // 23. Track values.
    SavedTrackState result;
    // Refers to the model inside the result, so a failure below drops the half-filled model
    // together with it.
    TrackStepModel& model = result.stepModel;
    const auto speed = stepSpeed.value_or(defaultStepSpeed);
    const double beatsPerStep = stepSpeedInfo(speed).beats;
    {
        // Each call is made only while the earlier ones succeeded, so the first refused value
        // stops the chain and one message covers them all.
        bool ok = true;
        if (sample)
            ok = model.setTrackStartMillionths(
                static_cast<std::uint32_t>(*readIntAttribute(track, "trackStartMillionths", 0, 1000000)));
        ok = ok && model.setTrackNote(static_cast<std::uint32_t>(*trackNote));
        // Up to one step the length is set in hundredths of a basis point: 5025 with sub digits 7
        // becomes 502507. Longer lengths have no sub digits and go in as basis points. Instrument
        // tracks reach this point without any, so 0 is added.
        if (ok)
            ok = *trackLength > oneStepBasisPoints
                     ? model.setTrackLengthBasisPoints(*trackLength)
                     : model.setTrackLengthFine(*trackLength * 100 +
                                                static_cast<std::uint32_t>(trackLengthSub.value_or(0)));
        // A document too old to carry a sync gets -1, which is "free". The clamp needs the step
        // duration, so the speed has to be settled before this point.
        ok = ok && model.setTrackLengthSync(clampInstrumentLengthIndex(sample, version, beatsPerStep,
                                                                       trackLengthSync.value_or(-1)));
        if (sample)
        {
            ok = ok && model.setTrackStartSync(trackStartSync.value_or(-1));
            ok = ok && model.setTrackFade(StepParameterKind::fadeIn,
                                          static_cast<std::uint32_t>(fadeIn.value_or(0)));
            ok = ok && model.setTrackFade(StepParameterKind::fadeOut,
                                          static_cast<std::uint32_t>(fadeOut.value_or(0)));
        }
        ok = ok && model.setTrackVelocity(static_cast<std::uint32_t>(*trackVelocity));
        ok = ok && model.setTrackProbability(static_cast<std::uint32_t>(trackProbability.value_or(100)));
        ok = ok && model.setTrackCutHz(StepToneKind::lowCut, static_cast<std::uint32_t>(lowCut.value_or(20)));
        ok = ok &&
             model.setTrackCutHz(StepToneKind::highCut, static_cast<std::uint32_t>(highCut.value_or(20000)));
        if (!ok)
            return fail(failureMessage, "Saved track settings are invalid.");
        if (sample)
        {
            // Before the mode had its own attribute, the note-mode word "oneShot" stood for it.
            auto mode = sampleMode;
            // Only versions 26 to 29 get here. Versions 26 and 27 give oneShot whatever the note
            // mode; 28 and 29 give oneShot for the word "oneShot" and gate for "retrig" and "tie".
            if (!mode)
                mode = version >= 28 && *noteWord != NoteModeWord::oneShot ? SamplePlaybackMode::gate
                                                                           : SamplePlaybackMode::oneShot;
            if (!model.setTrackSamplePlaybackMode(*mode))
                return fail(failureMessage, "Saved sample playback mode is invalid.");
        }
    }

    // 24. Step overrides.
    if (const auto message =
            StepOverridesElement::read(*overridesElement, version, sample, beatsPerStep, model))
    {
        // The overrides reader words its own message as a juce::String, so it is copied here
        // directly instead of going through fail.
        if (failureMessage != nullptr)
            *failureMessage = *message;
        return std::nullopt;
    }

    // 25. The result.
    result.isSampleTrack = sample;
    if (sample)
    {
        result.sampleAssetId = text("sampleAsset");
        result.sampleName = text("sampleName");
        result.sampleSourcePath = text("sampleSourcePath");
    }
    result.enabledSteps = enabledSteps;
    result.playbackMode = *playbackMode;
    result.notePlaybackMode = noteModeFromWord(*noteWord, sample);
    result.stepSpeed = speed;
    // At most 256 after step 13, so the narrowing loses nothing.
    result.patternLength = static_cast<std::uint16_t>(patternLength.value_or(32));
    result.randomSeed = *randomSeed;
    result.childStateLineage = lineage;
    result.childStateRevision = *childRevision;
    // A deep copy, children included, so the result does not depend on the lifetime of the
    // document.
    result.parameterLocks = std::make_unique<juce::XmlElement>(*locksElement);

    // 26. The child.
    if (pluginElement != nullptr)
    {
        juce::PluginDescription description;
        if (!description.loadFromXml(*pluginElement))
            return fail(failureMessage, "Saved child description is invalid.");
        const auto* textNode = childStateElement->getFirstChildElement();
        // The count is tested before the node is used, because an empty CHILD_STATE gives a null
        // pointer. A comment-like mix of text and elements fails on the count as well.
        const auto decoded = countChildNodes(*childStateElement) == 1 && textNode->isTextElement()
                                 ? decodeChildStateText(textNode->getText())
                                 : std::nullopt;
        if (!decoded)
            return fail(failureMessage, "Saved child state is invalid.");
        // The state is built only once both halves have been read, so a track never comes back
        // with a description but no state.
        result.childState = SavedChildState(std::move(description), *decoded);
    }
    return result;
}

} // namespace velkora
