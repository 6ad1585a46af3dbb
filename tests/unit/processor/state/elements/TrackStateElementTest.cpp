/*
 * Sends saved tracks through their XML form and back, pinning down what the reader accepts, what
 * it refuses with which message, and what the writer drops or changes. The table tests write a
 * fixture track at a chosen schema version, alter the XML, and read it at that same version. Two
 * randomised tests build whole models: those within the engine's rules must come back equal, and
 * wilder ones must still read and give the same text when written again. The other tests inspect
 * the writer's output directly, and the identity a child receives before it is written.
 */
#include "support/SavedStateFixtures.h"

#include "engine/steps/StepValueRules.h"
#include "processor/state/elements/TrackStateElement.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace velkora
{
namespace
{

using fixtures::instrumentTrack;
using fixtures::sampleTrack;
using fixtures::writtenTrack;

// One row of a table test. The failure field decides which half of runReadCases applies: with
// nullptr the track has to read and check may inspect it, otherwise the message must match and
// check is never called.
struct ReadCase
{
    const char* name;
    int version;
    bool sample;
    std::function<void(juce::XmlElement&)> change;
    const char* failure; // nullptr: the track reads
    // Left empty when reading successfully is all the row demands, as in the drive source path
    // row. An empty std::function converts to false, which runReadCases tests before calling it.
    std::function<void(const SavedTrackState&)> check = {};
};

// Writes, alters and reads each row in turn. The fixture is written at the row's own version, so
// the alteration is the only difference from a track the writer produced, and a refusal can be put
// down to it.
void runReadCases(const std::vector<ReadCase>& cases)
{
    for (const auto& c : cases)
    {
        auto track = writtenTrack(c.sample ? sampleTrack() : instrumentTrack(), c.version);
        c.change(*track);
        juce::String message;
        const auto state = readTrackState(*track, c.version, &message);
        if (c.failure == nullptr)
        {
            // A failed ASSERT returns from this function, so the rows after it do not run. That
            // protects the dereference of state below. The checks in the failure branch are
            // EXPECTs, and there the table carries on.
            ASSERT_TRUE(state.has_value()) << c.name << ": " << message;
            if (c.check)
                c.check(*state);
        }
        else
        {
            EXPECT_FALSE(state.has_value()) << c.name;
            // Comparing the whole message shows that the intended check refused the track, not
            // some other one that happened to fail first. Rewording a message in the reader
            // therefore means changing these tables too.
            EXPECT_EQ(message, juce::String(c.failure)) << c.name;
        }
    }
}

// The lambda captures by copy, so it owns the juce::String even though value came in as a
// reference to a temporary. Only the pointer is copied for name, which must outlive the table; the
// string literals passed here do.
auto set(const char* name, const juce::String& value)
{
    return [=](juce::XmlElement& track) { track.setAttribute(name, value); };
}

auto remove(const char* name)
{
    return [=](juce::XmlElement& track) { track.removeAttribute(name); };
}

void nothing(juce::XmlElement&) {}

// The tag has to be present, because the result is dereferenced without a test. Rows may ask for
// CHILD_STATE or PLUGIN only on an instrument track, since a sample track is written without them.
juce::XmlElement& child(juce::XmlElement& track, const char* tag)
{
    return *track.getChildByName(tag);
}

const char* const trackLengthSyncFailure = "Saved sample LENGTH sync is incompatible with the schema or track.";
// Covers both directions of one rule: a child with revision 0 is refused, and so is a lineage on a
// sample track, which has no child to identify.
const char* const identityMismatch = "Saved child state identity does not match the child plug-in.";

// Many rows stand in pairs on both sides of a limit. A sample length sync of 6/1 reads in version
// 34 but not in 33, and a missing step speed becomes 1/16 in version 20 but is refused in 21. If a
// limit moves, move both rows of its pair, or the boundary is no longer tested.
TEST(TrackStateElement, ReadsTrackAttributesByVersionAndKind)
{
    // The sync checks compare ladder indexes, not texts. As a sample length, 4/1, 5/1 and 6/1 give
    // 24, 25 and 26, while 4/1 as a sample start gives 25, so an index cannot be carried over from
    // one to the other. Spelling counts as well: 05/1 is refused although it has the same numeric
    // value as 5/1.
    runReadCases({
        {"sample track as written", 39, true, nothing, nullptr,
         [](const SavedTrackState& s)
         {
             // This row changes nothing and so is the baseline for the later ones: refusing an
             // altered asset id or source path says something only if the unaltered values read.
             EXPECT_TRUE(s.isSampleTrack);
             EXPECT_EQ(s.sampleAssetId, fixtures::assetIdA);
             EXPECT_EQ(s.sampleSourcePath, "/samples/kick.wav");
         }},
        {"length sync 4/1", 39, true, set("trackLengthSync", "4/1"), nullptr,
         [](const SavedTrackState& s) { EXPECT_EQ(s.stepModel.trackLengthSync(), 24); }},
        {"length sync 5/1", 39, true, set("trackLengthSync", "5/1"), nullptr,
         [](const SavedTrackState& s) { EXPECT_EQ(s.stepModel.trackLengthSync(), 25); }},
        {"length sync 3/1", 39, true, set("trackLengthSync", "3/1"), trackLengthSyncFailure},
        {"length sync 05/1", 39, true, set("trackLengthSync", "05/1"), trackLengthSyncFailure},
        {"length sync 6/1 in 34", 34, true, set("trackLengthSync", "6/1"), nullptr,
         [](const SavedTrackState& s) { EXPECT_EQ(s.stepModel.trackLengthSync(), 26); }},
        {"length sync 6/1 in 33", 33, true, set("trackLengthSync", "6/1"), trackLengthSyncFailure},
        {"instrument sync in 35", 35, false, set("trackLengthSync", "free"), trackLengthSyncFailure},
        {"instrument without sync in 36", 36, false, remove("trackLengthSync"), trackLengthSyncFailure},
        {"instrument ladder label", 39, false, set("trackLengthSync", "1/128T"), nullptr,
         [](const SavedTrackState& s) { EXPECT_EQ(s.stepModel.trackLengthSync(), 1); }},
        {"instrument bars", 39, false, set("trackLengthSync", "5/1"), trackLengthSyncFailure},
        {"start sync 4/1 in 33", 33, true, set("trackStartSync", "4/1"), nullptr,
         [](const SavedTrackState& s) { EXPECT_EQ(s.stepModel.trackStartSync(), 25); }},
        {"start sync 5/1 in 33", 33, true, set("trackStartSync", "5/1"),
         "Saved sample START sync is incompatible with the schema or track."},
        {"all 32 first-page steps", 39, true, set("enabledSteps", "4294967295"), nullptr,
         [](const SavedTrackState& s)
         {
             // 4294967295 is 2^32 - 1, which sets all 32 bits of the first page: step 31 is on,
             // and step 32, the first bit of page 2, stays off. One more, 4294967296, has to be
             // refused instead of wrapping to 0. Page 8 counts the same way: its bit 31 is step 7
             // * 32 + 31 = 255.
             EXPECT_TRUE(s.enabledSteps.contains(31));
             EXPECT_FALSE(s.enabledSteps.contains(32));
         }},
        {"step mask overflow", 39, true, set("enabledSteps", "4294967296"), "Saved step mask is invalid."},
        {"negative step mask", 39, true, set("enabledSteps", "-1"), "Saved step mask is invalid."},
        {"page 8", 39, false, set("enabledStepsPage8", "2147483648"), nullptr,
         [](const SavedTrackState& s) { EXPECT_TRUE(s.enabledSteps.contains(255)); }},
        {"page 2 in 23", 23, false, set("enabledStepsPage2", "1"),
         "Saved track pages beyond the first need schema v24."},
        {"page with sign", 39, false, set("enabledStepsPage2", "+1"), "Saved track page mask is invalid."},
        {"step speed 1/256", 39, false, set("stepSpeed", "1/256"), nullptr,
         [](const SavedTrackState& s) { EXPECT_EQ(s.stepSpeed, StepSpeed::n1_64); }},
        {"step speed absent in 20", 20, false, remove("stepSpeed"), nullptr,
         [](const SavedTrackState& s) { EXPECT_EQ(s.stepSpeed, StepSpeed::n1_16); }},
        {"step speed absent in 21", 21, false, remove("stepSpeed"), "Saved step speed is invalid."},
        {"pattern length 33 in 23", 23, false, set("patternLength", "33"),
         "Saved track pattern length is invalid."},
        {"pattern length absent in 22", 22, false, remove("patternLength"), nullptr,
         [](const SavedTrackState& s) { EXPECT_EQ(s.patternLength, 32); }},
        {"length 170000 in 37", 37, false, set("trackLengthBasisPoints", "170000"), nullptr,
         [](const SavedTrackState& s)
         { EXPECT_EQ(s.stepModel.trackLengthBasisPoints(), infiniteLengthBasisPoints); }},
        {"length 150000 in 37", 37, false, set("trackLengthBasisPoints", "150000"), nullptr,
         [](const SavedTrackState& s) { EXPECT_EQ(s.stepModel.trackLengthBasisPoints(), 150000u); }},
        {"length 155000 in 37", 37, false, set("trackLengthBasisPoints", "155000"),
         "Saved track NOTE, LENGTH, VELOCITY, or PROBABILITY is invalid."},
        {"long sample length", 39, true, set("trackLengthBasisPoints", "20000"),
         "Saved track NOTE, LENGTH, VELOCITY, or PROBABILITY is invalid."},
        {"probability in 34", 34, false, set("trackProbability", "50"),
         "Saved track NOTE, LENGTH, VELOCITY, or PROBABILITY is invalid."},
        {"low cut 19", 39, false, set("trackLowCutHz", "19"), "Saved track LOW CUT or HIGH CUT is invalid."},
        {"cuts absent in 21", 21, false,
         [](juce::XmlElement& t)
         {
             // Version 21 allows both cuts to be missing. The high cut then reads as 20000, the
             // top of the range randomTrack draws cuts from.
             t.removeAttribute("trackLowCutHz");
             t.removeAttribute("trackHighCutHz");
         },
         nullptr,
         [](const SavedTrackState& s) { EXPECT_EQ(s.stepModel.trackCutHz(StepToneKind::highCut), 20000u); }},
        {"unknown attribute", 39, false, set("colour", "red"), "Saved track metadata is invalid."},
        {"routing in 28", 28, false, set("muted", "0"), "Track routing metadata requires schema v29."},
        {"note mode oneShot in 29", 29, true, set("notePlaybackMode", "oneShot"), nullptr,
         [](const SavedTrackState& s)
         {
             // In version 29 this single attribute may also carry a sample playback mode. The word
             // oneShot is split in two: the notes get retrig and the sample mode gets oneShot.
             EXPECT_EQ(s.notePlaybackMode, NotePlaybackMode::retrig);
             EXPECT_EQ(s.stepModel.trackSamplePlaybackMode(), SamplePlaybackMode::oneShot);
         }},
        {"note mode tie in 29", 29, true, set("notePlaybackMode", "tie"), nullptr,
         [](const SavedTrackState& s)
         {
             // Here tie is itself a note mode, so it is kept as one, and the sample mode comes out
             // as gate.
             EXPECT_EQ(s.notePlaybackMode, NotePlaybackMode::tie);
             EXPECT_EQ(s.stepModel.trackSamplePlaybackMode(), SamplePlaybackMode::gate);
         }},
        {"sample note mode before 28", 27, true, set("notePlaybackMode", "tie"),
         "Saved note mode is incompatible with the track, or sample track contains hosted parameter locks."},
        {"slide on a sample track", 39, true, set("notePlaybackMode", "slide"),
         "Saved note mode is incompatible with the track, or sample track contains hosted parameter locks."},
        {"playback mode word", 39, false, set("playbackMode", "Forward"), "Saved playback order is invalid."},
        {"sample mode on an instrument", 39, false, set("samplePlaybackMode", "gate"),
         "Saved sample playback mode is incompatible with the schema or track."},
        {"sample key on an instrument", 39, false, set("sampleName", ""),
         "Saved sample track metadata is invalid."},
        {"name without an id", 39, true, set("sampleAsset", ""), "Saved sample track metadata is invalid."},
        {"upper-case id", 39, true, set("sampleAsset", fixtures::assetIdA.toUpperCase()),
         "Saved sample track metadata is invalid."},
        {"relative source path", 39, true, set("sampleSourcePath", "samples/kick.wav"),
         "Saved sample track metadata is invalid."},
        {"drive source path", 39, true, set("sampleSourcePath", "C:\\samples\\kick.wav"), nullptr},
        {"fades in 32", 32, true, set("trackFadeInBasisPoints", "0"),
         "Saved sample fades are incompatible with the schema or track."},
        {"lineage with space", 39, false, set("childStateLineage", " x"),
         "Saved child state identity is invalid."},
        {"revision 0 with a child", 39, false, set("childStateRevision", "0"), identityMismatch},
        {"lineage without a child", 39, true, set("childStateLineage", "x"), identityMismatch},
    });
}

TEST(TrackStateElement, ReadsChildrenAndTheSavedChild)
{
    // These rows damage the elements below the track. The added step_overrides differs from the
    // writer's STEP_OVERRIDES only in case, yet the expected message is the one for duplicates,
    // not the one for unknown elements. Plain text counts as an unknown element, because JUCE
    // stores text as a child element.
    runReadCases({
        {"child as written", 39, false, nothing, nullptr,
         [](const SavedTrackState& s)
         {
             // An ASSERT inside a lambda leaves only the lambda, which is enough here: it keeps
             // the two dereferences below from running on an empty childState.
             ASSERT_TRUE(s.childState.hasValue());
             EXPECT_EQ(s.childState->description.name, "Child");
             EXPECT_EQ(s.childState->state.toString(), "child state");
             EXPECT_EQ(s.childStateRevision, 3u);
         }},
        {"trailing space in the state", 39, false,
         [](juce::XmlElement& t)
         {
             // The text has to be fetched before the children are deleted, since JUCE keeps it in
             // a child element that goes with them. Putting it back with one extra space shows
             // that the reader demands the exact encoded form and does not trim it.
             auto& state = child(t, "CHILD_STATE");
             const auto text = state.getAllSubText();
             state.deleteAllChildElements();
             state.addTextElement(text + " ");
         },
         "Saved child state is invalid."},
        {"two billion declared bytes", 39, false,
         [](juce::XmlElement& t)
         {
             // JUCE encodes a MemoryBlock as a decimal byte count, a dot and then the data. This
             // count promises 2000000000 bytes with nothing behind it, and the reader has to
             // answer with its message.
             auto& state = child(t, "CHILD_STATE");
             state.deleteAllChildElements();
             state.addTextElement("2000000000.");
         },
         "Saved child state is invalid."},
        {"negative declared bytes", 39, false,
         [](juce::XmlElement& t)
         {
             // The same place with a sign in front: -5 must be refused as a count, even though
             // some data follows the dot.
             auto& state = child(t, "CHILD_STATE");
             state.deleteAllChildElements();
             state.addTextElement("-5.AAAA");
         },
         "Saved child state is invalid."},
        {"child without a description", 39, false,
         [](juce::XmlElement& t) { t.removeChildElement(&child(t, "PLUGIN"), true); },
         "Saved child plug-in data is incomplete or duplicated."},
        {"second overrides element", 39, false,
         [](juce::XmlElement& t) { t.createNewChildElement("step_overrides"); },
         "Saved sequencer data is missing or duplicated."},
        {"unknown element", 39, false, [](juce::XmlElement& t) { t.createNewChildElement("EXTRA"); },
         "Saved track contains an unknown state element."},
        {"text in the track", 39, false, [](juce::XmlElement& t) { t.addTextElement("x"); },
         "Saved track contains an unknown state element."},
        {"locks on a sample track", 39, true,
         [](juce::XmlElement& t) { child(t, "PARAMETER_LOCKS").createNewChildElement("PARAMETER"); },
         "Saved note mode is incompatible with the track, or sample track contains hosted parameter locks."},
        {"lock step 32 in 23", 23, false,
         [](juce::XmlElement& t)
         {
             // Step 32 is the first step of page 2, and pages beyond the first need version 24. In
             // version 23 a lock may therefore go no further than step 31.
             auto* parameter = child(t, "PARAMETER_LOCKS").createNewChildElement("PARAMETER");
             parameter->setAttribute("id", "cutoff");
             parameter->setAttribute("baseline", "0.5");
             auto* lock = parameter->createNewChildElement("LOCK");
             lock->setAttribute("step", "32");
             lock->setAttribute("value", "1");
         },
         "Saved parameter-lock data is invalid."},
        {"attribute on the overrides", 39, false,
         [](juce::XmlElement& t) { child(t, "STEP_OVERRIDES").setAttribute("a", 1); },
         "Saved step settings are invalid."},
    });
}

// A random model: fully random values exercise the writer's guards, values within the engine's own rules
// must come back unchanged.
SavedTrackState randomTrack(std::mt19937& random, bool engineRules)
{
    // Both bounds are inclusive. Every call advances the shared generator, so adding, removing or
    // reordering a draw changes all the tracks that follow in the same test.
    auto pick = [&random](int low, int high)
    { return std::uniform_int_distribution<int>(low, high)(random); };
    const bool sample = pick(0, 1) == 1;
    SavedTrackState s = sample ? sampleTrack() : instrumentTrack();
    // About half of the words are left at zero, so tracks with empty pages turn up between full
    // ones. The writer leaves out an empty later page, as the attribute order test shows.
    for (auto& word : s.enabledSteps.words)
        word = pick(0, 1) == 1 ? static_cast<std::uint32_t>(random()) : 0u;
    // With engineRules off, the upper bounds here and in the next lines go past those used for
    // valid tracks, so the casts can give enum values the engine does not use.
    s.playbackMode = static_cast<PlaybackMode>(pick(0, engineRules ? 3 : 5));
    // A sample track gets the narrower range, 0 to 1 where an instrument has 0 to 2. The reader
    // refuses slide on a sample track, so one range for both kinds would not do.
    s.notePlaybackMode = static_cast<NotePlaybackMode>(pick(0, engineRules ? (sample ? 1 : 2) : 4));
    s.stepSpeed = static_cast<StepSpeed>(pick(0, engineRules ? 24 : 40));
    s.patternLength = static_cast<std::uint16_t>(pick(engineRules ? 1 : 0, engineRules ? 256 : 400));
    // The generator gives 32 bits at a time, so two draws are joined to cover the whole 64-bit
    // seed.
    s.randomSeed = (static_cast<std::uint64_t>(random()) << 32) | random();
    // Locks belong to instrument tracks. A sample track gets some only when the rules are off, so
    // that the writer has something it must leave out.
    if (!sample)
        s.parameterLocks = fixtures::parameterLocksWith(pick(0, 20), random);
    else if (!engineRules)
        s.parameterLocks = fixtures::parameterLocksWith(3, random);
    // A revision of 0 takes away the identity of an instrument's child. The reader refuses a child
    // without one, so the writer has to leave the child out.
    if (!engineRules && pick(0, 3) == 0)
        s.childStateRevision = 0;
    // 300 characters is beyond the 255 that the writer keeps of a sample name.
    if (!engineRules && pick(0, 3) == 0)
        s.sampleName = juce::String::repeatedString("n", 300);

    auto& m = s.stepModel;
    // The highest valid ladder index depends on the kind of track: 40 for a sample and 30 for an
    // instrument. Up to 60, the draw also gives indexes without a text, which the writer has to
    // save as free.
    const int maxLadder = engineRules ? (sample ? 40 : 30) : 60;
    // Gives either a length from 0 to 10000 or a longer one on a grid of 625. The grid starts at
    // 17 * 625 = 10625, the first multiple above 10000, and ends at 2048 * 625 = 1280000.
    auto randomLength = [&]() -> std::uint32_t
    {
        if (pick(0, 1) == 0 || (engineRules && sample))
            return static_cast<std::uint32_t>(pick(0, 10000));
        return static_cast<std::uint32_t>(pick(17, 2048) * 625);
    };
    m.setTrackNote(static_cast<std::uint32_t>(pick(0, 127)));
    // Takes the two setters as parameters so that the track and each step share one rule for
    // choosing between them. A fine value runs to 1000000 over the same single step that basis
    // points cover with 10000, so it holds two more decimal digits.
    auto setLength = [&](auto setFine, auto setBasisPoints)
    {
        // The engine keeps sample lengths within one step and instrument lengths without sub digits.
        if (engineRules ? sample : pick(0, 1) == 0)
            setFine(static_cast<std::uint32_t>(pick(0, 1000000)));
        else
            setBasisPoints(randomLength());
    };
    setLength([&](std::uint32_t v) { m.setTrackLengthFine(v); },
              [&](std::uint32_t v) { m.setTrackLengthBasisPoints(v); });
    m.setTrackLengthSync(pick(-1, maxLadder));
    m.setTrackVelocity(static_cast<std::uint32_t>(pick(1, 127)));
    m.setTrackProbability(static_cast<std::uint32_t>(pick(0, 100)));
    m.setTrackCutHz(StepToneKind::lowCut, static_cast<std::uint32_t>(pick(20, 20000)));
    m.setTrackCutHz(StepToneKind::highCut, static_cast<std::uint32_t>(pick(20, 20000)));
    // Start, fades and playback mode are for sample tracks. An instrument receives them only with
    // the rules off, to show that the writer copes with values that do not belong there.
    if (sample || !engineRules)
    {
        m.setTrackStartMillionths(static_cast<std::uint32_t>(pick(0, 1000000)));
        m.setTrackStartSync(pick(-1, 40));
        m.setTrackFade(StepParameterKind::fadeIn, static_cast<std::uint32_t>(pick(0, 10000)));
        m.setTrackFade(StepParameterKind::fadeOut, static_cast<std::uint32_t>(pick(0, 10000)));
        m.setTrackSamplePlaybackMode(static_cast<SamplePlaybackMode>(pick(0, 3)));
    }

    // Makes up to 40 overrides. The step is drawn anew each time, so one step can collect several
    // kinds of value, or have the same kind set again by a later pass.
    for (int n = pick(0, 40); n > 0; --n)
    {
        const int step = pick(0, 255);
        // Cases 0 to 6 suit both kinds of track, and 7 to 10 are for samples only. An instrument
        // under engine rules therefore draws no higher than 6. A new kind of override has to go on
        // the correct side of that split, and both bounds must be adjusted.
        switch (pick(0, engineRules && !sample ? 6 : 10))
        {
        case 0:
            m.setStepNote(step, static_cast<std::uint32_t>(pick(0, 127)));
            break;
        case 1:
            setLength([&](std::uint32_t v) { m.setStepLengthFine(step, v); },
                      [&](std::uint32_t v) { m.setStepLengthBasisPoints(step, v); });
            break;
        case 2:
            m.setStepLengthSync(step, pick(-1, maxLadder));
            break;
        case 3:
            m.setStepVelocity(step, static_cast<std::uint32_t>(pick(1, 127)));
            break;
        case 4:
            m.setStepProbability(step, static_cast<std::uint32_t>(pick(0, 100)));
            break;
        case 5:
            m.setStepCutHz(StepToneKind::lowCut, step, static_cast<std::uint32_t>(pick(20, 20000)));
            break;
        case 6:
            m.setStepCutHz(StepToneKind::highCut, step, static_cast<std::uint32_t>(pick(20, 20000)));
            break;
        case 7:
            m.setStepStartMillionths(step, static_cast<std::uint32_t>(pick(0, 1000000)));
            break;
        case 8:
            m.setStepStartSync(step, pick(-1, 40));
            break;
        case 9:
            m.setStepFade(step, pick(0, 1) == 0 ? StepParameterKind::fadeIn : StepParameterKind::fadeOut,
                          static_cast<std::uint32_t>(pick(0, 10000)));
            break;
        // Stands for 10, the only drawn value without a label of its own.
        default:
            m.setStepSamplePlaybackMode(step, static_cast<SamplePlaybackMode>(pick(0, 3)));
            break;
        }
    }
    // Runs after the loop so that no later override can replace the infinite length. It is tried
    // only on instruments with the rules off.
    if (!engineRules && !sample && pick(0, 1) == 0)
        m.setStepLengthBasisPoints(pick(0, 255), infiniteLengthBasisPoints);
    return s;
}

// The parts of a model that a step plays: track values, and each step value where its bit is set.
void expectSameEffectiveModel(const TrackStepModel& expected, const TrackStepModel& actual)
{
    // Comparing the masks as well as the values shows on its own when an override was lost or
    // gained, whatever value it holds.
    EXPECT_TRUE(expected.trackValues() == actual.trackValues());
    EXPECT_TRUE(expected.overrideMasks() == actual.overrideMasks());
    for (int step = 0; step < stepsPerPattern; ++step)
    {
        EXPECT_EQ(expected.stepNoteOverride(step), actual.stepNoteOverride(step));
        EXPECT_EQ(expected.stepLengthFineOverride(step), actual.stepLengthFineOverride(step));
        EXPECT_EQ(expected.stepLengthSyncOverride(step), actual.stepLengthSyncOverride(step));
        EXPECT_EQ(expected.stepVelocityOverride(step), actual.stepVelocityOverride(step));
        EXPECT_EQ(expected.stepProbabilityOverride(step), actual.stepProbabilityOverride(step));
        EXPECT_EQ(expected.stepStartOverride(step), actual.stepStartOverride(step));
        EXPECT_EQ(expected.stepStartSyncOverride(step), actual.stepStartSyncOverride(step));
        EXPECT_EQ(expected.stepFadeOverride(step, StepParameterKind::fadeIn),
                  actual.stepFadeOverride(step, StepParameterKind::fadeIn));
        EXPECT_EQ(expected.stepFadeOverride(step, StepParameterKind::fadeOut),
                  actual.stepFadeOverride(step, StepParameterKind::fadeOut));
        EXPECT_EQ(expected.stepSamplePlaybackModeOverride(step), actual.stepSamplePlaybackModeOverride(step));
        EXPECT_EQ(expected.stepCutOverride(StepToneKind::lowCut, step),
                  actual.stepCutOverride(StepToneKind::lowCut, step));
        EXPECT_EQ(expected.stepCutOverride(StepToneKind::highCut, step),
                  actual.stepCutOverride(StepToneKind::highCut, step));
    }
}

TEST(TrackStateElement, ReadsBackEveryTrackTheEngineCanHold)
{
    // The standard fixes the output of mt19937 for a given seed but not how
    // uniform_int_distribution uses it. A failing round therefore repeats with the same standard
    // library, while another one may produce different tracks.
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round)
    {
        const auto written = randomTrack(random, true);
        const auto track = writtenTrack(written);
        juce::String message;
        const auto read = readTrackState(*track, 39, &message);
        // Stops at the first track that does not read, as the comparisons below need a value. The
        // XML is printed because the model was made at random and appears nowhere else.
        ASSERT_TRUE(read.has_value()) << message << "\n" << track->toString();

        EXPECT_EQ(read->isSampleTrack, written.isSampleTrack);
        EXPECT_EQ(read->enabledSteps, written.enabledSteps);
        EXPECT_EQ(read->playbackMode, written.playbackMode);
        EXPECT_EQ(read->notePlaybackMode, written.notePlaybackMode);
        EXPECT_EQ(read->stepSpeed, written.stepSpeed);
        EXPECT_EQ(read->patternLength, written.patternLength);
        EXPECT_EQ(read->randomSeed, written.randomSeed);
        EXPECT_EQ(read->sampleAssetId, written.sampleAssetId);
        EXPECT_EQ(read->sampleName, written.sampleName);
        EXPECT_EQ(read->sampleSourcePath, written.sampleSourcePath);
        EXPECT_EQ(read->childStateLineage, written.childStateLineage);
        EXPECT_EQ(read->childStateRevision, written.childStateRevision);
        EXPECT_EQ(read->childState.hasValue(), written.childState.hasValue());
        // The line above has already reported a child present on only one side, so this one
        // compares the contents when there was a child to write.
        if (written.childState)
            EXPECT_EQ(read->childState->state, written.childState->state);
        if (written.parameterLocks != nullptr)
            EXPECT_TRUE(read->parameterLocks->isEquivalentTo(written.parameterLocks.get(), false));
        expectSameEffectiveModel(written.stepModel, read->stepModel);
    }
}

// Whatever a model holds, the writer never writes a track its reader refuses (which would make the whole
// project unreadable), and what it wrote is stable: writing the read track again gives the same text.
TEST(TrackStateElement, NeverWritesWhatItCannotReadBack)
{
    std::mt19937 random(23);
    for (int round = 0; round < 500; ++round)
    {
        const auto track = writtenTrack(randomTrack(random, false));
        juce::String message;
        const auto read = readTrackState(*track, 39, &message);
        ASSERT_TRUE(read.has_value()) << message << "\n" << track->toString();
        // Compares texts instead of models, because the writer may rightly change what it was
        // given. A name of 300 characters is saved with 255, so the model read back differs from
        // the random one, but writing it again must change nothing more.
        EXPECT_EQ(writtenTrack(*read)->toString(), track->toString());
    }
}

TEST(TrackStateElement, WriterGuardsValuesItsReaderWouldRefuse)
{
    {
        // An instrument track whose only step override is sample-only would save an incomplete STEP.
        auto content = instrumentTrack();
        // Steps 4 and 5 hold only values an instrument does not save, so no STEP may be left for
        // them. Step 6 has a note and must be the single one written.
        content.stepModel.setStepStartMillionths(4, 500);
        content.stepModel.setStepFade(5, StepParameterKind::fadeIn, 100);
        content.stepModel.setStepNote(6, 70);
        const auto track = writtenTrack(content);
        const auto* overrides = track->getChildByName("STEP_OVERRIDES");
        ASSERT_EQ(overrides->getNumChildElements(), 1);
        EXPECT_EQ(overrides->getChildElement(0)->getIntAttribute("index"), 6);
    }
    {
        // A ladder index outside the ladder has no text; it is saved free.
        auto content = instrumentTrack();
        // 31 is one past the instrument's last ladder index of 30, and 45 lies well beyond it.
        content.stepModel.setTrackLengthSync(31);
        content.stepModel.setStepLengthSync(2, 45);
        const auto track = writtenTrack(content);
        EXPECT_EQ(track->getStringAttribute("trackLengthSync"), "free");
        EXPECT_EQ(
            track->getChildByName("STEP_OVERRIDES")->getChildElement(0)->getStringAttribute("lengthSync"),
            "free");
    }
    {
        // A sample track holds neither a child nor locks, and saves a name of at most 255 characters.
        auto content = sampleTrack();
        // Gives the sample track a complete child with lineage and revision, so that it is the
        // kind of track, not a gap in the identity, that makes the writer leave the child out.
        content.childState = instrumentTrack().childState;
        content.childStateLineage = "lineage";
        content.childStateRevision = 4;
        std::mt19937 random(3);
        content.parameterLocks = fixtures::parameterLocksWith(4, random);
        content.sampleName = juce::String::repeatedString("x", 400);
        const auto track = writtenTrack(content);
        EXPECT_EQ(track->getChildByName("PLUGIN"), nullptr);
        EXPECT_EQ(track->getChildByName("PARAMETER_LOCKS")->getNumChildElements(), 0);
        EXPECT_EQ(track->getStringAttribute("childStateRevision"), "0");
        EXPECT_EQ(track->getStringAttribute("sampleName").length(), 255);
    }
    {
        // A child without its identity cannot be saved with it.
        auto content = instrumentTrack();
        // Only the revision is cleared. The lineage has to disappear together with the child,
        // since the reader also refuses a lineage that has no child.
        content.childStateRevision = 0;
        const auto track = writtenTrack(content);
        EXPECT_EQ(track->getChildByName("CHILD_STATE"), nullptr);
        EXPECT_EQ(track->getStringAttribute("childStateLineage"), "");
    }
}

TEST(TrackStateElement, WritesAttributesInSavedOrder)
{
    auto content = sampleTrack();
    // Step 40 is bit 8 of page 2, so enabledStepsPage2 is expected and the empty pages 3 to 8 are
    // not.
    content.enabledSteps.add(40);
    const auto track = writtenTrack(content);
    const juce::StringArray expected{"index",
                                     "muted",
                                     "soloed",
                                     "audioOutput",
                                     "midiInputChannel",
                                     "volumeMilliDecibels",
                                     "pan",
                                     "enabledSteps",
                                     "enabledStepsPage2",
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
                                     "childStateRevision"};
    // JUCE returns attributes in the order they were set, so this list shows the writer's order,
    // and a new attribute needs its exact place in the expected list.
    juce::StringArray names;
    for (int i = 0; i < track->getNumAttributes(); ++i)
        names.add(track->getAttributeName(i));
    EXPECT_EQ(names, expected);
    // A sample track has no PLUGIN or CHILD_STATE, so its locks come first. On the instrument
    // below, those two lead.
    EXPECT_EQ(track->getChildElement(0)->getTagName(), "PARAMETER_LOCKS");
    EXPECT_EQ(track->getChildElement(1)->getTagName(), "STEP_OVERRIDES");

    const auto instrument = writtenTrack(instrumentTrack());
    EXPECT_EQ(instrument->getChildElement(0)->getTagName(), "PLUGIN");
    EXPECT_EQ(instrument->getChildElement(1)->getTagName(), "CHILD_STATE");
}

TEST(TrackStateElement, StampsASavedChildWithAnIdentityBeforeWriting)
{
    struct Case
    {
        juce::String engineLineage;
        std::uint64_t engineRevision;
        juce::String savedLineage;
        std::uint64_t savedRevision;
        bool expectNewLineage;
        std::uint64_t expectedRevision;
    };
    // The first three rows lack the engine's lineage, its revision or both, and all of them get a
    // new lineage with revision 1. With a full engine identity, a saved revision of 0 takes over
    // the engine's 7, even when a saved lineage exists, while a saved revision of 2 is kept.
    const std::vector<Case> cases = {
        {"", 0, "", 0, true, 1},
        {"engine", 0, "", 0, true, 1},
        {"", 7, "", 0, true, 1},
        {"engine", 7, "", 0, false, 7},
        {"engine", 7, "saved", 0, false, 7},
        {"engine", 7, "saved", 2, false, 2},
    };
    for (const auto& c : cases)
    {
        // The function changes its arguments in place, so it works on copies and the row keeps the
        // original values for the comparisons below.
        auto engineLineage = c.engineLineage;
        auto engineRevision = c.engineRevision;
        auto savedLineage = c.savedLineage;
        auto savedRevision = c.savedRevision;
        stampSavedChildIdentity(engineLineage, engineRevision, savedLineage, savedRevision);
        EXPECT_EQ(savedRevision, c.expectedRevision);
        EXPECT_TRUE(savedLineage.isNotEmpty());
        if (c.expectNewLineage)
        {
            // A lineage without a revision is not reused: in the second row, "engine" has to be
            // replaced. The new identity goes to both sides, so that engine and saved state agree
            // afterwards.
            EXPECT_NE(engineLineage, c.engineLineage);
            EXPECT_EQ(engineRevision, 1u);
            EXPECT_EQ(savedLineage, engineLineage);
        }
        else if (c.savedRevision == 0)
        {
            // Holds for the row that starts with the lineage "saved" and revision 0 as well: it
            // must end up with "engine".
            EXPECT_EQ(savedLineage, c.engineLineage);
        }

        // Closes the loop with the writer, which drops a child whose revision is 0. If the child
        // is still there after reading, the stamped identity was complete enough to be saved.
        auto content = instrumentTrack();
        content.childStateLineage = savedLineage;
        content.childStateRevision = savedRevision;
        const auto read = readTrackState(*writtenTrack(content), 39);
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(read->childState.hasValue());
    }
}

} // namespace
} // namespace velkora
