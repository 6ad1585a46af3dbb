/*
 * Writes the per-step values that override a track's own as STEP elements, and applies such
 * elements to a step model. The masks decide what is written, and the track kind decides whether
 * the sample-only values take part. The read handles one element at a time: it first tests which
 * attributes may appear together for the schema version and track kind, then passes each value to
 * the model, which can still refuse it. The first broken rule ends the read with its message, so
 * the order of the checks decides which message is reported.
 */
#include "processor/state/elements/StepOverridesElement.h"

#include "engine/steps/StepValueRules.h"
#include "engine/timing/TimingLabels.h"
#include "processor/state/elements/TrackStateCodecs.h"

#include <algorithm>
#include <array>

namespace velkora
{
namespace
{

const juce::String stepTag{"STEP"};

bool has(const StepMask& mask, int step) noexcept
{
    return mask.contains(step);
}

// Presence is recorded apart from the parsed values, because an empty parse result alone cannot
// tell a missing attribute from an unreadable one. A missing value is often fine, an unreadable
// one is not.
struct StepAttributes
{
    bool index, startMillionths, startSync, fadeIn, fadeOut, mode, note, length, lengthSub, lengthSync,
        velocity, probability, lowCut, highCut;
};

StepAttributes presentAttributes(const juce::XmlElement& step)
{
    // The values are matched to the fields by position, so this order must follow the declaration
    // exactly; a swap would still compile because all of them are bool.
    return {step.hasAttribute("index"),
            step.hasAttribute("startMillionths"),
            step.hasAttribute("startSync"),
            step.hasAttribute("fadeInBasisPoints"),
            step.hasAttribute("fadeOutBasisPoints"),
            step.hasAttribute("samplePlaybackMode"),
            step.hasAttribute("note"),
            step.hasAttribute("lengthBasisPoints"),
            step.hasAttribute("lengthSubBasisPoints"),
            step.hasAttribute("lengthSync"),
            step.hasAttribute("velocity"),
            step.hasAttribute("probability"),
            step.hasAttribute("lowCutHz"),
            step.hasAttribute("highCutHz")};
}

} // namespace

std::unique_ptr<juce::XmlElement> StepOverridesElement::create(const StepPatternSnapshot& snapshot,
                                                               bool isSampleTrack)
{
    auto element = std::make_unique<juce::XmlElement>("STEP_OVERRIDES");
    const auto& masks = snapshot.overrides;
    const auto& values = snapshot.steps;

    // The union of the masks selects the steps that get an element. An instrument track whose step
    // overrides nothing but its start is left out here; otherwise it would get a STEP with just an
    // index, which the read rejects as incomplete.
    auto written =
        masks.note | masks.length | masks.velocity | masks.probability | masks.lowCut | masks.highCut;
    if (isSampleTrack)
        written |= masks.start | masks.fadeIn | masks.fadeOut | masks.mode;

    for (int step = 0; step < stepsPerPattern; ++step)
    {
        if (!written.contains(step))
            continue;
        const auto i = static_cast<std::size_t>(step);
        auto* xml = element->createNewChildElement(stepTag);
        xml->setAttribute("index", step);
        if (isSampleTrack)
        {
            if (has(masks.start, step))
            {
                // Start and its sync are written as a pair, since the read demands both on sample
                // tracks from version 32.
                xml->setAttribute("startMillionths", static_cast<int>(values.start[i]));
                xml->setAttribute("startSync", startSyncLabel(values.startSync[i]));
            }
            if (has(masks.fadeIn, step))
                xml->setAttribute("fadeInBasisPoints", static_cast<int>(values.fadeIn[i]));
            if (has(masks.fadeOut, step))
                xml->setAttribute("fadeOutBasisPoints", static_cast<int>(values.fadeOut[i]));
            if (has(masks.mode, step))
                xml->setAttribute("samplePlaybackMode",
                                  samplePlaybackModeWord(static_cast<SamplePlaybackMode>(values.mode[i])));
        }
        if (has(masks.note, step))
            xml->setAttribute("note", static_cast<int>(values.note[i]));
        if (has(masks.length, step))
        {
            // On sample tracks the length is saved in two parts, and the read requires the second
            // part with every length from version 34. On instrument tracks it refuses that part,
            // so it is not written there.
            const auto length = savedLengthParts(isSampleTrack, values.length[i], values.lengthSub[i]);
            xml->setAttribute("lengthBasisPoints", static_cast<int>(length.basisPoints));
            if (isSampleTrack)
                xml->setAttribute("lengthSubBasisPoints", static_cast<int>(length.sub));
            // Written for both track kinds: sample tracks need it from version 31, instrument
            // tracks from version 36.
            xml->setAttribute("lengthSync", savedLengthSyncText(isSampleTrack, values.lengthSync[i]));
        }
        if (has(masks.velocity, step))
            xml->setAttribute("velocity", static_cast<int>(values.velocity[i]));
        if (has(masks.probability, step))
            xml->setAttribute("probability", static_cast<int>(values.probability[i]));
        if (has(masks.lowCut, step))
            xml->setAttribute("lowCutHz", static_cast<int>(values.lowCut[i]));
        if (has(masks.highCut, step))
            xml->setAttribute("highCutHz", static_cast<int>(values.highCut[i]));
    }
    return element;
}

// An empty result means success, and a text is the reason for the failure. The model is changed
// while the elements are read, so after a failure it may hold earlier steps and part of the
// current one; the caller must not treat it as a complete pattern.
std::optional<juce::String> StepOverridesElement::read(const juce::XmlElement& element, int schemaVersion,
                                                       bool isSampleTrack, double beatsPerStep,
                                                       TrackStepModel& model)
{
    const int version = schemaVersion;
    const bool sample = isSampleTrack;
    std::array<bool, stepsPerPattern> seen{};

    for (auto* step = element.getFirstChildElement(); step != nullptr; step = step->getNextElement())
    {
        // 1. Shape.
        if (step->isTextElement() || !step->hasTagName(stepTag) || countChildNodes(*step) != 0 ||
            !hasOnlyKnownAttributes(*step, {"index", "startMillionths", "startSync", "fadeInBasisPoints",
                                            "fadeOutBasisPoints", "samplePlaybackMode", "note",
                                            "lengthBasisPoints", "lengthSubBasisPoints", "lengthSync",
                                            "velocity", "probability", "lowCutHz", "highCutHz"}))
            return juce::String("Saved step override contains unknown data.");

        // 2. What is present, and the texts read.
        const auto present = presentAttributes(*step);
        // Documents before version 24 reach step 31, later ones step 255. The upper bound must
        // stay below stepsPerPattern, because the index is used directly in seen.
        const auto index = readIntAttribute(*step, "index", 0, version < 24 ? 31 : 255);
        const auto lengthSub = readIntAttribute(*step, "lengthSubBasisPoints", 0, 99);
        const auto lengthSyncText = step->getStringAttribute("lengthSync");
        // The two track kinds have separate parsers for the same attribute, so a text is judged by
        // the parser of its own track.
        const auto lengthSync =
            sample ? parseLengthPreset(lengthSyncText) : parseInstrumentLengthSync(lengthSyncText);
        const auto fadeIn = readIntAttribute(*step, "fadeInBasisPoints", 0, 10000);
        const auto fadeOut = readIntAttribute(*step, "fadeOutBasisPoints", 0, 10000);
        const auto startSync = parseStartSync(step->getStringAttribute("startSync"));
        const auto mode = parseSamplePlaybackModeAttribute(*step, "samplePlaybackMode");

        // 3 and 4. Values newer than the document.
        if (present.mode && version < 30)
            return juce::String("Saved step sample playback mode requires schema v30.");
        if (present.probability && version < 35)
            return juce::String("Saved step PROBABILITY requires schema v35.");

        // 5. Fades.
        const bool anyFade = present.fadeIn || present.fadeOut;
        // Before version 33 the mere presence of a fade fails. From then on it needs a sample
        // track and a readable value, so a fadeInBasisPoints of 12000 fails here, above the limit
        // of 10000.
        if ((version < 33 && anyFade) ||
            (version >= 33 && anyFade &&
             (!sample || (present.fadeIn && !fadeIn) || (present.fadeOut && !fadeOut))))
            return juce::String("Saved step fades are incompatible with the schema or track.");

        // 6. Length sync.
        {
            bool bad = false;
            if (version < 31)
                bad = present.lengthSync;
            else
            {
                // A sync never stands without a length, and its text must be readable.
                bad = present.lengthSync && (!present.length || !lengthSync);
                if (sample)
                    bad = bad || (present.length && !lengthSync);
                else if (version < 36)
                    bad = bad || present.lengthSync;
                else
                    bad = bad || (present.length && !lengthSync);
            }
            // Presets from index 25 up came with version 34: in a version 33 document 24 passes
            // and 25 fails.
            if (version < 34 && lengthSync && *lengthSync >= 25)
                bad = true;
            if (bad)
                return juce::String("Saved step LENGTH sync is incompatible with the schema or track.");
        }

        // 7. Length sub digits.
        {
            bool bad = false;
            if (version < 34)
                bad = present.lengthSub;
            else
            {
                // The extra digits need a sample track, a length and a value from 0 to 99. The
                // next line adds the reverse, that a sample length needs its digits, so a whole
                // value still has to say 0.
                bad = present.lengthSub && (!sample || !present.length || !lengthSub);
                bad = bad || (sample && present.length && !lengthSub);
            }
            if (bad)
                return juce::String("Saved step LENGTH precision is incompatible with the schema or track.");
        }

        // 8. Start sync.
        {
            bool bad = false;
            if (version < 32)
                bad = present.startSync;
            else
            {
                // Start and sync follow the same two-way pairing as length and its sync, and exist
                // on sample tracks alone.
                bad = present.startSync && (!sample || !present.startMillionths || !startSync);
                bad = bad || (sample && present.startMillionths && !startSync);
            }
            // The first index refused here is 26, one higher than in the length check.
            if (version < 34 && startSync && *startSync >= 26)
                bad = true;
            if (bad)
                return juce::String("Saved step START sync is incompatible with the schema or track.");
        }

        // 9. Index and at least one value.
        const bool anyValue = present.note || present.length || present.lengthSub || present.velocity ||
                              present.probability || present.lowCut || present.highCut ||
                              present.startMillionths || present.fadeIn || present.fadeOut || present.mode;
        // Everything below dereferences the index, so this test has to come before the first call
        // into the model.
        if (!index || !anyValue)
            return juce::String("Saved step override is incomplete.");

        // 10. Start.
        if (present.startMillionths)
        {
            const auto start = readIntAttribute(*step, "startMillionths", 0, 1000000);
            // A missing sync counts as -1, which leaves the model's start sync untouched.
            // Otherwise the start is set first and its sync after it.
            const std::int32_t sync = startSync.value_or(-1);
            if (!sample || !start || sync < -1 ||
                !model.setStepStartMillionths(*index, static_cast<std::uint32_t>(*start)) ||
                (sync != -1 && !model.setStepStartSync(*index, sync)))
                return juce::String("Saved step START is invalid.");
        }

        // 11. Fades.
        if ((fadeIn &&
             !model.setStepFade(*index, StepParameterKind::fadeIn, static_cast<std::uint32_t>(*fadeIn))) ||
            (fadeOut &&
             !model.setStepFade(*index, StepParameterKind::fadeOut, static_cast<std::uint32_t>(*fadeOut))))
            return juce::String("Saved step fade is invalid.");

        // 12. Sample playback mode.
        if (present.mode && (!sample || !mode || !model.setStepSamplePlaybackMode(*index, *mode)))
            return juce::String("Saved step sample playback mode is invalid.");

        // 13. One element per step.
        if (seen[static_cast<std::size_t>(*index)])
            return juce::String("Saved step override is duplicated.");

        // 14. Note.
        if (present.note)
        {
            const auto note = readIntAttribute(*step, "note", 0, 127);
            if (!note || !model.setStepNote(*index, static_cast<std::uint32_t>(*note)))
                return juce::String("Saved step NOTE is invalid.");
        }

        // 15. Length.
        if (present.length)
        {
            const auto length = readSavedLength(*step, "lengthBasisPoints", sample, version);
            const auto sub = static_cast<std::uint32_t>(lengthSub.value_or(0));
            // Extra digits are accepted up to a length of one step; a longer length must have 0
            // there.
            bool ok = length.has_value() && (sub == 0 || *length <= oneStepBasisPoints);
            // Up to one step, the model takes hundredths of a basis point: 2550 with sub digits 37
            // becomes 255037. Longer lengths go in as plain basis points.
            if (ok)
                ok = *length <= oneStepBasisPoints ? model.setStepLengthFine(*index, *length * 100 + sub)
                                                   : model.setStepLengthBasisPoints(*index, *length);
            // The sync is applied after the length and only if that succeeded. The raw index first
            // passes through the clamp, which is where the step's duration in beats comes into
            // play.
            if (ok && lengthSync)
                ok = model.setStepLengthSync(
                    *index, clampInstrumentLengthIndex(sample, version, beatsPerStep, *lengthSync));
            if (!ok)
                return juce::String("Saved step LENGTH is invalid.");
        }

        // 16 and 17. Velocity and probability.
        if (present.velocity)
        {
            const auto velocity = readIntAttribute(*step, "velocity", 1, 127);
            if (!velocity || !model.setStepVelocity(*index, static_cast<std::uint32_t>(*velocity)))
                return juce::String("Saved step VELOCITY is invalid.");
        }
        if (present.probability)
        {
            // Zero is a valid probability, whereas the lowest velocity is 1.
            const auto probability = readIntAttribute(*step, "probability", 0, 100);
            if (!probability || !model.setStepProbability(*index, static_cast<std::uint32_t>(*probability)))
                return juce::String("Saved step PROBABILITY is invalid.");
        }

        // 18. Cuts.
        if (present.lowCut)
        {
            // An absent cut skips the block and leaves the model's value for this step as it was.
            const auto hz = readIntAttribute(*step, "lowCutHz", 20, 20000);
            if (!hz || !model.setStepCutHz(StepToneKind::lowCut, *index, static_cast<std::uint32_t>(*hz)))
                return juce::String("Saved step LOW CUT is invalid.");
        }
        if (present.highCut)
        {
            const auto hz = readIntAttribute(*step, "highCutHz", 20, 20000);
            if (!hz || !model.setStepCutHz(StepToneKind::highCut, *index, static_cast<std::uint32_t>(*hz)))
                return juce::String("Saved step HIGH CUT is invalid.");
        }

        // Recorded once the whole element has been accepted, so the next element with this index
        // fails as a duplicate.
        seen[static_cast<std::size_t>(*index)] = true;
    }
    // Also reached when the element has no STEP children, which means a pattern without overrides.
    return std::nullopt;
}

} // namespace velkora
