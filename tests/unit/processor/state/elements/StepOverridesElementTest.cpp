/*
 * Drives the reader and writer of per-step overrides. Table rows are turned into STEP elements and
 * read into a fresh step model, with the state version and the kind of track deciding which
 * attributes are allowed, required or clamped. The reader answers with a failure text, or with
 * nothing when it succeeded, and the texts are compared word for word. Two further tests cover
 * malformed children and the exact attributes and order that the writer produces.
 */
#include "processor/state/elements/StepOverridesElement.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace velkora
{
namespace
{

// One table row: the inner vectors keep their order, so attributes are set on each STEP as listed.
// The check is optional and looks into the model after a successful read.
struct StepCase
{
    const char* name;
    int version;
    bool sample;
    std::vector<std::vector<std::pair<const char*, const char*>>> steps; // attributes of each STEP
    const char* failure;                                                 // nullptr: the element reads
    std::function<void(const TrackStepModel&)> check = {};
};

// These texts are expected by several rows and must match the reader's wording exactly.
const char* const incomplete = "Saved step override is incomplete.";
const char* const lengthSyncFailure = "Saved step LENGTH sync is incompatible with the schema or track.";
const char* const startSyncFailure = "Saved step START sync is incompatible with the schema or track.";

TEST(StepOverridesElement, ReadsStepsByVersionAndKind)
{
    // Neighbouring rows pin version boundaries from both sides: index 32 is refused in 23 while
    // 255 reads in 24, and start sync "5/1" is refused in 33 but reads in 34. In version 39 a
    // sample length needs both its sub digits and its sync. The fine length joins the two numbers,
    // so 5000 and 7 become 5000 * 100 + 7 = 500007.
    const std::vector<StepCase> cases = {
        {"note only",
         39,
         false,
         {{{"index", "3"}, {"note", "70"}}},
         nullptr,
         [](const TrackStepModel& m) { EXPECT_EQ(m.stepNoteOverride(3), 70u); }},
        {"index only", 39, false, {{{"index", "3"}}}, incomplete},
        {"length sync only", 39, true, {{{"index", "3"}, {"lengthSync", "free"}}}, lengthSyncFailure},
        {"index 32 in 23", 23, false, {{{"index", "32"}, {"note", "1"}}}, incomplete},
        {"index 255 in 24", 24, false, {{{"index", "255"}, {"note", "1"}}}, nullptr},
        {"index with sign", 39, false, {{{"index", "+3"}, {"note", "1"}}}, incomplete},
        {"duplicated",
         39,
         false,
         {{{"index", "3"}, {"note", "1"}}, {{"index", "3"}, {"velocity", "2"}}},
         "Saved step override is duplicated."},
        {"sample length without sync",
         39,
         true,
         {{{"index", "0"}, {"lengthBasisPoints", "5000"}, {"lengthSubBasisPoints", "0"}}},
         lengthSyncFailure},
        {"sample length with free sync",
         39,
         true,
         {{{"index", "0"},
           {"lengthBasisPoints", "5000"},
           {"lengthSubBasisPoints", "7"},
           {"lengthSync", "free"}}},
         nullptr,
         [](const TrackStepModel& m) { EXPECT_EQ(m.stepLengthFineOverride(0), 500007u); }},
        {"sample length without sub digits",
         39,
         true,
         {{{"index", "0"}, {"lengthBasisPoints", "5000"}, {"lengthSync", "free"}}},
         "Saved step LENGTH precision is incompatible with the schema or track."},
        {"sub digits above one step",
         39,
         false,
         {{{"index", "0"},
           {"lengthBasisPoints", "20000"},
           {"lengthSubBasisPoints", "5"},
           {"lengthSync", "free"}}},
         "Saved step LENGTH precision is incompatible with the schema or track."},
        {"long sample length",
         39,
         true,
         {{{"index", "0"},
           {"lengthBasisPoints", "20000"},
           {"lengthSubBasisPoints", "0"},
           {"lengthSync", "free"}}},
         "Saved step LENGTH is invalid."},
        {"instrument infinite length",
         39,
         false,
         {{{"index", "0"}, {"lengthBasisPoints", "1290000"}, {"lengthSync", "1/4"}}},
         nullptr,
         [](const TrackStepModel& m)
         {
             // An instrument step may carry this length without sub digits, although 20000 with
             // sub digits is refused for an instrument and 20000 is too long for a sample. The
             // sync "1/4" is entry 18 and stays 18 in version 39, while the version 36 row below
             // lowers it to 12.
             EXPECT_EQ(m.stepLengthOverride(0), 1290000u);
             EXPECT_EQ(m.stepLengthSyncOverride(0), 18);
         }},
        {"instrument sync in 35",
         35,
         false,
         {{{"index", "0"}, {"lengthBasisPoints", "100"}, {"lengthSync", "free"}}},
         lengthSyncFailure},
        {"instrument sync clamped to the step in 36",
         36,
         false,
         {{{"index", "0"}, {"lengthBasisPoints", "100"}, {"lengthSync", "1/4"}}},
         nullptr,
         [](const TrackStepModel& m) { EXPECT_EQ(m.stepLengthSyncOverride(0), 12); }},
        {"start sync 0 in 33",
         33,
         true,
         {{{"index", "1"}, {"startMillionths", "10"}, {"startSync", "0"}}},
         nullptr,
         [](const TrackStepModel& m)
         {
             // The start sync "0" is a value of its own with number 0. Real note lengths come
             // after it, which is why "4/1" gives 25 and "5/1" gives 26 in the rows below.
             EXPECT_EQ(m.stepStartOverride(1), 10u);
             EXPECT_EQ(m.stepStartSyncOverride(1), 0);
         }},
        {"start sync 4/1 in 33",
         33,
         true,
         {{{"index", "1"}, {"startMillionths", "10"}, {"startSync", "4/1"}}},
         nullptr,
         [](const TrackStepModel& m) { EXPECT_EQ(m.stepStartSyncOverride(1), 25); }},
        {"start sync 5/1 in 33",
         33,
         true,
         {{{"index", "1"}, {"startMillionths", "10"}, {"startSync", "5/1"}}},
         startSyncFailure},
        {"start sync 5/1 in 34",
         34,
         true,
         {{{"index", "1"}, {"startMillionths", "10"}, {"startSync", "5/1"}}},
         nullptr,
         [](const TrackStepModel& m) { EXPECT_EQ(m.stepStartSyncOverride(1), 26); }},
        {"start without sync", 39, true, {{{"index", "1"}, {"startMillionths", "10"}}}, startSyncFailure},
        {"start on an instrument",
         31,
         false,
         {{{"index", "1"}, {"startMillionths", "10"}}},
         "Saved step START is invalid."},
        {"fade in 32",
         32,
         true,
         {{{"index", "1"}, {"fadeInBasisPoints", "10"}}},
         "Saved step fades are incompatible with the schema or track."},
        {"fade on an instrument",
         39,
         false,
         {{{"index", "1"}, {"fadeOutBasisPoints", "10"}}},
         "Saved step fades are incompatible with the schema or track."},
        {"mode in 29",
         29,
         true,
         {{{"index", "1"}, {"samplePlaybackMode", "gate"}}},
         "Saved step sample playback mode requires schema v30."},
        {"mode on an instrument",
         39,
         false,
         {{{"index", "1"}, {"samplePlaybackMode", "gate"}}},
         "Saved step sample playback mode is invalid."},
        {"probability in 34",
         34,
         false,
         {{{"index", "1"}, {"probability", "5"}}},
         "Saved step PROBABILITY requires schema v35."},
        {"velocity 0", 39, false, {{{"index", "1"}, {"velocity", "0"}}}, "Saved step VELOCITY is invalid."},
        {"note 128", 39, false, {{{"index", "1"}, {"note", "128"}}}, "Saved step NOTE is invalid."},
        {"high cut 20001",
         39,
         false,
         {{{"index", "1"}, {"highCutHz", "20001"}}},
         "Saved step HIGH CUT is invalid."},
        {"unknown attribute",
         39,
         false,
         {{{"index", "1"}, {"note", "1"}, {"colour", "red"}}},
         "Saved step override contains unknown data."},
    };
    for (const auto& c : cases)
    {
        juce::XmlElement element("STEP_OVERRIDES");
        for (const auto& attributes : c.steps)
        {
            // The parent element owns the new child, so the raw pointer is good for as long as the
            // element lives.
            auto* step = element.createNewChildElement("STEP");
            for (const auto& [name, value] : attributes)
                step->setAttribute(name, value);
        }
        // Every row gets a new model, so overrides from one row can't satisfy the check of
        // another.
        TrackStepModel model;
        // The 0.25 is the length of a step in beats. It matters to the row for version 36, where
        // "1/4" is one beat, longer than the step, and is cut to the quarter-beat entry 12.
        const auto failure = StepOverridesElement::read(element, c.version, c.sample, 0.25, model);
        if (c.failure == nullptr)
        {
            EXPECT_FALSE(failure.has_value()) << c.name << ": " << failure.value_or("");
            // A failed expectation doesn't end the loop body, so the check is skipped when the
            // read failed; the model would not hold what it looks for.
            if (c.check && !failure)
                c.check(model);
        }
        else
        {
            // The placeholder equals none of the expected texts, so a row that reads although it
            // should fail is reported as a mismatch.
            EXPECT_EQ(failure.value_or("(read)"), juce::String(c.failure)) << c.name;
        }
    }
}

TEST(StepOverridesElement, RefusesChildrenAndOtherElements)
{
    // Three malformed shapes share one expected answer: loose text beside the step, a child inside
    // the step, and a child of the list with another tag.
    for (const auto* shape : {"text", "child", "other"})
    {
        juce::XmlElement element("STEP_OVERRIDES");
        const juce::String which(shape);
        if (which == "text")
            element.addTextElement("x");
        auto* step = element.createNewChildElement(which == "other" ? "NOTE" : "step");
        // Index and note together are enough for a complete step, so the attributes give no ground
        // for the refusal.
        step->setAttribute("index", 1);
        step->setAttribute("note", 1);
        if (which == "child")
            step->createNewChildElement("X");
        TrackStepModel model;
        // The fallback is an empty string, so an unexpected success shows up as a mismatch instead
        // of an access to an empty optional.
        EXPECT_EQ(StepOverridesElement::read(element, 39, false, 0.25, model).value_or(""),
                  "Saved step override contains unknown data.")
            << shape;
    }
}

TEST(StepOverridesElement, WritesOnlyOverriddenStepsInSavedOrder)
{
    TrackStepModel model;
    model.setStepNote(5, 72);
    // Step 9 gets its high cut first, yet the expected list has it last: the saved order is fixed
    // by the writer and doesn't follow the order of the setter calls.
    model.setStepCutHz(StepToneKind::highCut, 9, 5000);
    // Only the sync of the start is overridden here, but the writer also emits startMillionths=0
    // beside it, as a start and its sync are saved together.
    model.setStepStartSync(9, 3);
    // The fine length is split again on writing: 123456 becomes 1234 basis points and the sub
    // digits 56. The sync was never set and is written as "free".
    model.setStepLengthFine(9, 123456);
    model.setStepSamplePlaybackMode(9, SamplePlaybackMode::loopPingPong);

    const auto element = StepOverridesElement::create(model.makeSnapshot(), true);
    ASSERT_EQ(element->getNumChildElements(), 2);
    const auto* onlyNote = element->getChildElement(0);
    // The index and the note are all that is written; values that are not overridden leave no
    // attribute behind.
    EXPECT_EQ(onlyNote->getNumAttributes(), 2);
    EXPECT_EQ(onlyNote->getStringAttribute("note"), "72");

    const auto* full = element->getChildElement(1);
    // Joining each name with its value lets one comparison cover the set of attributes, their
    // order and their text.
    juce::StringArray names;
    for (int i = 0; i < full->getNumAttributes(); ++i)
        names.add(full->getAttributeName(i) + "=" + full->getAttributeValue(i));
    EXPECT_EQ(names, juce::StringArray({"index=9", "startMillionths=0", "startSync=1/64D",
                                        "samplePlaybackMode=loopPingPong", "lengthBasisPoints=1234",
                                        "lengthSubBasisPoints=56", "lengthSync=free", "highCutHz=5000"}));
}

} // namespace
} // namespace velkora
