/*
 * Checks the edit that stores a recorded note in a track's step data. applyRecordedStep() writes a
 * note and a velocity override and switches the step on, and its result tells whether that was an
 * edit. Values out of range, or a step that is on and already has the same overrides, return false
 * and leave the model as it was.
 */
#include "engine/recording/RecordedStepEdit.h"

#include <gtest/gtest.h>

using namespace velkora;

TEST(RecordedStepEditTest, RefusesValuesOutsideTheirRangesWithoutChangingAnything)
{
    struct Case
    {
        int step;
        int note;
        int velocity;
    };
    // One value per case lies outside its range: 0 to 255 for the step, 0 to 127 for the note, 1
    // to 127 for the velocity. In MIDI a note-on with velocity 0 is a note-off.
    const Case cases[] = {{-1, 60, 100}, {256, 60, 100}, {0, -1, 100}, {0, 128, 100},
                          {0, 60, 0},    {0, 60, 128},   {0, 60, -5}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.step << " " << c.note << " " << c.velocity);
        TrackStepModel model;
        StepMask enabled;
        EXPECT_FALSE(applyRecordedStep(model, enabled, c.step, c.note, c.velocity));
        EXPECT_EQ(model, TrackStepModel{});
        EXPECT_TRUE(enabled.isEmpty());
    }
}

TEST(RecordedStepEditTest, WritesNoteAndVelocityAndEnablesTheStepUnlessItAlreadyPlaysThem)
{
    TrackStepModel model;
    StepMask enabled;
    // Uses the last step with the lowest note and velocity. Note 0 is a real value and must not be
    // taken for a missing override.
    ASSERT_TRUE(applyRecordedStep(model, enabled, 255, 0, 1));
    EXPECT_TRUE(enabled.contains(255));
    EXPECT_EQ(enabled.count(), 1);
    EXPECT_EQ(model.stepNoteOverride(255), 0u);
    EXPECT_EQ(model.stepVelocityOverride(255), 1u);
    EXPECT_FALSE(model.hasStepLengthOverride(255));

    // The same note and velocity again: no edit.
    const auto before = model;
    EXPECT_FALSE(applyRecordedStep(model, enabled, 255, 0, 1));
    EXPECT_EQ(model, before);

    struct Case
    {
        const char* name;
        bool stepEnabled;
        int note;
        int velocity;
    };
    const Case changes[] = {
        {"other velocity", true, 64, 90},
        {"other note", true, 65, 100},
        {"same values on a switched-off step", false, 64, 100},
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE(c.name);
        // Step 7 starts with 64 and 100, and each case differs in one respect, which is enough for
        // an edit.
        TrackStepModel existing;
        ASSERT_TRUE(existing.setStepNote(7, 64));
        ASSERT_TRUE(existing.setStepVelocity(7, 100));
        StepMask steps;
        if (c.stepEnabled)
            steps.add(7);
        EXPECT_TRUE(applyRecordedStep(existing, steps, 7, c.note, c.velocity));
        EXPECT_TRUE(steps.contains(7));
        EXPECT_EQ(existing.stepNoteOverride(7), static_cast<std::uint32_t>(c.note));
        EXPECT_EQ(existing.stepVelocityOverride(7), static_cast<std::uint32_t>(c.velocity));
    }

    // A step that plays the values only through the track's own note and velocity still gets overrides.
    TrackStepModel plain;
    StepMask on;
    on.add(3);
    // The comparison looks at the step's own overrides, not at the values it would play with.
    EXPECT_TRUE(applyRecordedStep(plain, on, 3, static_cast<int>(plain.trackNote()),
                                  static_cast<int>(plain.trackVelocity())));
    EXPECT_TRUE(plain.hasStepNoteOverride(3));
    EXPECT_TRUE(plain.hasStepVelocityOverride(3));
}
