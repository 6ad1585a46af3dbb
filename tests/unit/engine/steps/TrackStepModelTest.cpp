/*
 * Checks a model of 256 steps in which a step plays its own override where a bit is set and the
 * track value otherwise. Edits return a bool, and a refused edit must leave the model as it was.
 * busyModel supplies overrides on steps 1 to 10, and many tests change fresh instances or copies
 * of it. A length is basis points plus two sub digits with an optional sync index on top, so
 * several tests follow how these parts are set, cleared and moved together. Shifts are judged by
 * the visible override state, and a snapshot by comparing it with its model.
 */
#include "engine/steps/TrackStepModel.h"
#include "support/StepMaskBuilders.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

using namespace velkora;

namespace
{
using Edit = std::function<bool(TrackStepModel&)>;

using velkora::fixtures::maskOf;

// A model with overrides of every kind on a few steps, so that refused edits have something to damage.
TrackStepModel busyModel()
{
    TrackStepModel model;
    model.setTrackNote(48);
    // Stored as 1234 basis points and 56 sub digits, which differs from the default and from step
    // 2 in both parts.
    model.setTrackLengthFine(123456);
    model.setTrackStartSync(3);
    model.setStepNote(1, 70);
    model.setStepLengthFine(2, 500099);
    // Step 3 has no length override yet, so this also gives it the track length, 123456, as its
    // own free length. The track length has to be set before this line for that.
    model.setStepLengthSync(3, 7);
    model.setStepVelocity(4, 30);
    model.setStepProbability(5, 50);
    // Differs from the track's sync of 3, so a test can tell the override from the fallback.
    model.setStepStartSync(6, 2);
    // Both fades sit on step 7 as separate overrides, and their different values would show a
    // mix-up of the two kinds.
    model.setStepFade(7, StepParameterKind::fadeIn, 2500);
    model.setStepFade(7, StepParameterKind::fadeOut, 7500);
    model.setStepSamplePlaybackMode(8, SamplePlaybackMode::loopPingPong);
    model.setStepCutHz(StepToneKind::lowCut, 9, 440);
    model.setStepCutHz(StepToneKind::highCut, 10, 8000);
    return model;
}
} // namespace

// The step arrays are filled with the track defaults too, although no override bit is set. A
// stored step value is therefore in range before it is first written: velocity starts at 100,
// where 0 would be refused.
TEST(TrackStepModel, NewModelHoldsTheDefaults)
{
    const TrackStepModel model;
    EXPECT_EQ(model.trackNote(), 60u);
    EXPECT_EQ(model.trackLengthBasisPoints(), 10000u);
    EXPECT_EQ(model.trackLengthSub(), 0);
    // -1 means no sync, because 0 is already a usable index.
    EXPECT_EQ(model.trackLengthSync(), -1);
    EXPECT_EQ(model.trackVelocity(), 100u);
    EXPECT_EQ(model.trackProbability(), 100u);
    EXPECT_EQ(model.trackStartMillionths(), 0u);
    EXPECT_EQ(model.trackStartSync(), -1);
    EXPECT_EQ(model.trackFade(StepParameterKind::fadeIn), 0u);
    EXPECT_EQ(model.trackFade(StepParameterKind::fadeOut), 0u);
    EXPECT_EQ(model.trackCutHz(StepToneKind::lowCut), 20u);
    EXPECT_EQ(model.trackCutHz(StepToneKind::highCut), 20000u);
    EXPECT_EQ(model.trackSamplePlaybackMode(), SamplePlaybackMode::oneShot);
    EXPECT_TRUE(model.overriddenStepMask().isEmpty());

    const auto& steps = model.stepValues();
    // First, middle and last index, so a fill that stops early is noticed.
    for (const std::size_t step : {std::size_t{0}, std::size_t{128}, std::size_t{255}})
    {
        EXPECT_EQ(steps.note[step], 60);
        EXPECT_EQ(steps.length[step], 10000u);
        EXPECT_EQ(steps.lengthSub[step], 0);
        EXPECT_EQ(steps.lengthSync[step], -1);
        EXPECT_EQ(steps.velocity[step], 100);
        EXPECT_EQ(steps.probability[step], 100);
        EXPECT_EQ(steps.start[step], 0u);
        EXPECT_EQ(steps.startSync[step], -1);
        EXPECT_EQ(steps.fadeIn[step], 0);
        EXPECT_EQ(steps.fadeOut[step], 0);
        EXPECT_EQ(steps.lowCut[step], 20);
        EXPECT_EQ(steps.highCut[step], 20000);
        EXPECT_EQ(steps.mode[step], 0);
    }
}

TEST(TrackStepModel, ValueRulesAcceptExactlyTheirRanges)
{
    struct Case
    {
        const char* rule;
        // The argument is unsigned, so a negative number handed to a rule arrives as a huge one:
        // -1 becomes 0xFFFFFFFF.
        std::function<bool(std::uint32_t)> check;
        std::vector<std::uint32_t> accepted;
        std::vector<std::uint32_t> refused;
    };
    // The length row is the irregular one. 9999 and 10000 both pass, but above that 10625 passes
    // while its neighbours 10624 and 10626 fail. 1280000 passes and 1280625, a further 625, does
    // not; 1290000 passes again with both neighbours refused.
    const Case cases[] = {
        {"step index", isValidStepIndex, {0, 255}, {256, 0xFFFFFFFFu}},
        {"note", isValidStepNote, {0, 127}, {128, 0xFFFFFFFFu}},
        {"length",
         isValidLengthBasisPoints,
         {0, 1, 9999, 10000, 10625, 20000, 640000, 1280000, 1290000},
         {10001, 10624, 10626, 1280625, 1289999, 1290001, 1290625, 0xFFFFFFFFu}},
        {"fine length", isValidLengthFine, {0, 1000000}, {1000001, 0xFFFFFFFFu}},
        {"velocity", isValidStepVelocity, {1, 127}, {0, 128}},
        {"probability", isValidStepProbability, {0, 100}, {101}},
        {"start", isValidStartMillionths, {0, 1000000}, {1000001}},
        {"fade", isValidFadeBasisPoints, {0, 10000}, {10001, 0xFFFFFFFFu}},
        {"cut", isValidCutHz, {20, 20000}, {0, 19, 20001}},
    };
    for (const auto& c : cases)
    {
        for (const auto value : c.accepted)
            EXPECT_TRUE(c.check(value)) << c.rule << " " << value;
        for (const auto value : c.refused)
            EXPECT_FALSE(c.check(value)) << c.rule << " " << value;
    }

    // The parts combine as basis points * 100 + sub, so 5000 and 99 make 500099. Sub digits end at
    // 99, and a length that has them may not exceed 1000000; with sub 0 a longer one such as 20000
    // is accepted.
    EXPECT_TRUE(isValidLengthParts(10000, 0));
    EXPECT_TRUE(isValidLengthParts(5000, 99));
    EXPECT_TRUE(isValidLengthParts(20000, 0));
    EXPECT_FALSE(isValidLengthParts(10000, 1)); // above 1000000 millionths
    EXPECT_FALSE(isValidLengthParts(20000, 5));
    EXPECT_FALSE(isValidLengthParts(5000, 100));
    EXPECT_FALSE(isValidLengthParts(10001, 0));
    EXPECT_FALSE(isValidLengthParts(0xFFFFFFFFu, 0)); // no overflow into an accepted value

    EXPECT_TRUE(isValidLengthSyncIndex(-1));
    // The upper limits differ by one: a length sync ends at 2147483645 and a start sync at
    // 2147483646, so the two checks are not interchangeable.
    EXPECT_TRUE(isValidLengthSyncIndex(2147483645));
    EXPECT_FALSE(isValidLengthSyncIndex(2147483646));
    EXPECT_FALSE(isValidLengthSyncIndex(-2));
    EXPECT_TRUE(isValidStartSyncIndex(2147483646));
    EXPECT_FALSE(isValidStartSyncIndex(2147483647));
    EXPECT_FALSE(isValidStartSyncIndex(-2));
}

TEST(TrackStepModel, RefusedSettersLeaveTheModelUnchanged)
{
    // The reasons for refusal are values out of range, step indices outside 0 to 255, kinds the
    // setter does not serve, empty masks and an unknown direction. Two of them are handled
    // differently elsewhere: setStepsValues accepts an empty mask, and shiftStepMask answers an
    // unknown direction with an unchanged copy.
    const std::pair<const char*, Edit> refused[] = {
        {"track note 128", [](auto& m) { return m.setTrackNote(128); }},
        {"track length 10001", [](auto& m) { return m.setTrackLengthBasisPoints(10001); }},
        {"track length 1289999", [](auto& m) { return m.setTrackLengthBasisPoints(1289999); }},
        {"track fine 1000001", [](auto& m) { return m.setTrackLengthFine(1000001); }},
        {"track parts 20000.5", [](auto& m) { return m.setTrackLengthParts(20000, 5); }},
        {"track sync -2", [](auto& m) { return m.setTrackLengthSync(-2); }},
        {"track velocity 0", [](auto& m) { return m.setTrackVelocity(0); }},
        {"track probability 101", [](auto& m) { return m.setTrackProbability(101); }},
        {"track start -1", [](auto& m) { return m.setTrackStartMillionths(static_cast<std::uint32_t>(-1)); }},
        {"track start sync max", [](auto& m) { return m.setTrackStartSync(2147483647); }},
        {"track fade kind note", [](auto& m) { return m.setTrackFade(StepParameterKind::note, 10); }},
        {"track fade 10001", [](auto& m) { return m.setTrackFade(StepParameterKind::fadeOut, 10001); }},
        {"track mode 4",
         [](auto& m) { return m.setTrackSamplePlaybackMode(static_cast<SamplePlaybackMode>(4)); }},
        {"track cut kind 2", [](auto& m) { return m.setTrackCutHz(static_cast<StepToneKind>(2), 100); }},
        {"track cut 19", [](auto& m) { return m.setTrackCutHz(StepToneKind::highCut, 19); }},
        {"step -1", [](auto& m) { return m.setStepNote(-1, 10); }},
        {"step 256", [](auto& m) { return m.setStepVelocity(256, 10); }},
        {"step note 200", [](auto& m) { return m.setStepNote(0, 200); }},
        {"step length 10624", [](auto& m) { return m.setStepLengthBasisPoints(0, 10624); }},
        {"step length 1280625", [](auto& m) { return m.setStepLengthBasisPoints(0, 1280625); }},
        {"step fine 1000001", [](auto& m) { return m.setStepLengthFine(0, 1000001); }},
        {"step parts 5000.100", [](auto& m) { return m.setStepLengthParts(0, 5000, 100); }},
        {"step sync max", [](auto& m) { return m.setStepLengthSync(0, 2147483646); }},
        {"step sync on 300", [](auto& m) { return m.setStepLengthSync(300, 1); }},
        {"step probability 101", [](auto& m) { return m.setStepProbability(0, 101); }},
        {"step start 1000001", [](auto& m) { return m.setStepStartMillionths(0, 1000001); }},
        {"step start sync -3", [](auto& m) { return m.setStepStartSync(0, -3); }},
        {"step fade kind start", [](auto& m) { return m.setStepFade(0, StepParameterKind::start, 1); }},
        {"step mode 9",
         [](auto& m) { return m.setStepSamplePlaybackMode(0, static_cast<SamplePlaybackMode>(9)); }},
        {"step cut 20001", [](auto& m) { return m.setStepCutHz(StepToneKind::lowCut, 0, 20001); }},
        {"steps values bad kind",
         [](auto& m) { return m.setStepsValues(static_cast<StepParameterKind>(7), maskOf({0}), {}); }},
        {"steps cut empty mask", [](auto& m) { return m.setStepsCutHz(StepToneKind::lowCut, {}, 100); }},
        {"steps cut 10 Hz", [](auto& m) { return m.setStepsCutHz(StepToneKind::lowCut, maskOf({0}), 10); }},
        {"steps fine empty mask", [](auto& m) { return m.setStepsLengthFine({}, 100); }},
        {"steps fine 1000001", [](auto& m) { return m.setStepsLengthFine(maskOf({0}), 1000001); }},
        {"shift direction 2", [](auto& m) { return m.shiftSteps(2, 16); }},
    };
    for (const auto& [name, edit] : refused)
    {
        // A fresh model per edit keeps damage done by one edit out of the next check. The
        // reference is built by the same calls, so the two differ just by what the edit did.
        auto model = busyModel();
        EXPECT_FALSE(edit(model)) << name;
        EXPECT_EQ(model, busyModel()) << name;
    }
}

TEST(TrackStepModel, LengthSettersSplitFineLengthsAndClearSync)
{
    TrackStepModel model;
    // The sync is set first so that the fine length has something to clear. 12345 then splits into
    // 12345 / 100 = 123 and a remainder of 45.
    ASSERT_TRUE(model.setTrackLengthSync(9));
    ASSERT_TRUE(model.setTrackLengthFine(12345));
    EXPECT_EQ(model.trackLengthBasisPoints(), 123u);
    EXPECT_EQ(model.trackLengthSub(), 45);
    EXPECT_EQ(model.trackLengthSync(), -1);

    // The largest fine length gives 10000 and 0, with no sub digits left over.
    ASSERT_TRUE(model.setTrackLengthFine(1000000));
    EXPECT_EQ(model.trackLengthBasisPoints(), 10000u);
    EXPECT_EQ(model.trackLengthSub(), 0);

    ASSERT_TRUE(model.setTrackLengthParts(5000, 99));
    EXPECT_EQ(model.trackLengthFine(), 500099u);
    ASSERT_TRUE(model.setTrackLengthSync(4));
    // 20000 basis points equal 2000000 as a fine length, more than setTrackLengthFine takes, so
    // such a length has to come in as parts with sub 0 or as basis points.
    ASSERT_TRUE(model.setTrackLengthParts(20000, 0));
    EXPECT_EQ(model.trackLengthBasisPoints(), 20000u);
    EXPECT_EQ(model.trackLengthSub(), 0);
    EXPECT_EQ(model.trackLengthSync(), -1);

    // Setting a sync keeps the free length underneath it.
    ASSERT_TRUE(model.setTrackLengthFine(4321));
    ASSERT_TRUE(model.setTrackLengthSync(12));
    EXPECT_EQ(model.trackLengthFine(), 4321u);

    for (const std::uint32_t accepted : {10000u, 10625u, 1280000u, 1290000u})
    {
        ASSERT_TRUE(model.setStepLengthSync(5, 3));
        ASSERT_TRUE(model.setStepLengthFine(5, 77)); // leaves sub digits behind
        EXPECT_TRUE(model.setStepLengthBasisPoints(5, accepted)) << accepted;
        EXPECT_EQ(model.stepLengthOverride(5), accepted);
        // Exactly 100 times the basis points, which holds when the earlier 77 is gone: left in
        // place, 10000 would read back as 1000077. The value read may exceed 1000000, the limit
        // for setting a fine length.
        EXPECT_EQ(model.stepLengthFineOverride(5), accepted * 100);
        EXPECT_EQ(model.stepLengthSyncOverride(5), -1);
    }

    ASSERT_TRUE(model.setStepLengthParts(6, 5000, 99));
    EXPECT_EQ(model.effectiveLengthFine(6), 500099u);
    // Replaces both parts; a leftover 99 would make the fine length 4000099.
    ASSERT_TRUE(model.setStepLengthParts(6, 40000, 0));
    EXPECT_EQ(model.effectiveLengthBasisPoints(6), 40000u);
    EXPECT_EQ(model.effectiveLengthFine(6), 4000000u);
}

// A length override covers the free length and its sync, and a start override works the same way.
// Setting a sync on a step without the override therefore has to supply a free value too, and it
// comes from the track.
TEST(TrackStepModel, StepSyncSettersTakeTheTrackValueOnlyWithoutAnOverride)
{
    TrackStepModel model;
    ASSERT_TRUE(model.setTrackLengthFine(250042));
    ASSERT_TRUE(model.setTrackStartMillionths(333));

    ASSERT_TRUE(model.setStepLengthSync(5, 3));
    // The step array held the default of 10000 basis points until now, so 250042 can have come
    // just from the track.
    EXPECT_EQ(model.stepLengthFineOverride(5), 250042u);
    EXPECT_EQ(model.stepLengthSyncOverride(5), 3);

    ASSERT_TRUE(model.setStepLengthFine(7, 1234));
    // Step 7 already has a length of its own, so the sync goes on top and 1234 stays.
    ASSERT_TRUE(model.setStepLengthSync(7, 9));
    EXPECT_EQ(model.stepLengthFineOverride(7), 1234u);
    EXPECT_EQ(model.effectiveLengthSync(7), 9);

    ASSERT_TRUE(model.setStepStartSync(2, 4));
    EXPECT_EQ(model.stepStartOverride(2), 333u);
    EXPECT_EQ(model.stepStartSyncOverride(2), 4);
    // A free start ends the sync, as a free length does.
    ASSERT_TRUE(model.setStepStartMillionths(2, 900000));
    EXPECT_EQ(model.effectiveStartSync(2), -1);
    EXPECT_EQ(model.effectiveStartMillionths(2), 900000u);

    ASSERT_TRUE(model.setStepStartMillionths(3, 10));
    // Index 0 counts as a sync, unlike -1, and leaves the start of 10 in place underneath.
    ASSERT_TRUE(model.setStepStartSync(3, 0));
    EXPECT_EQ(model.stepStartOverride(3), 10u);
    EXPECT_EQ(model.effectiveStartSync(3), 0);
}

TEST(TrackStepModel, EffectiveValuesFollowTheOverrideBits)
{
    auto model = busyModel();
    struct Case
    {
        const char* name;
        int overriddenStep;
        // A signed 64-bit result holds unsigned 32-bit values as well as the -1 of a missing sync,
        // so one table can serve getters of different types.
        std::function<std::int64_t(const TrackStepModel&, int)> effective;
        std::int64_t overrideValue;
        std::int64_t trackValue;
    };
    // The two length rows read the same stored values in two ways: 500099 in full, and 5000 with
    // the 99 sub digits left out. Modes are compared as numbers, 3 for loopPingPong and 0 for
    // oneShot.
    const Case cases[] = {
        {"note", 1, [](auto& m, int s) { return m.effectiveNote(s); }, 70, 48},
        {"fine length", 2, [](auto& m, int s) { return m.effectiveLengthFine(s); }, 500099, 123456},
        {"length", 2, [](auto& m, int s) { return m.effectiveLengthBasisPoints(s); }, 5000, 1234},
        {"length sync", 3, [](auto& m, int s) { return m.effectiveLengthSync(s); }, 7, -1},
        {"velocity", 4, [](auto& m, int s) { return m.effectiveVelocity(s); }, 30, 100},
        {"probability", 5, [](auto& m, int s) { return m.effectiveProbability(s); }, 50, 100},
        {"start sync", 6, [](auto& m, int s) { return m.effectiveStartSync(s); }, 2, 3},
        {"fade in", 7, [](auto& m, int s) { return m.effectiveFade(s, StepParameterKind::fadeIn); }, 2500, 0},
        {"fade out", 7, [](auto& m, int s) { return m.effectiveFade(s, StepParameterKind::fadeOut); }, 7500,
         0},
        {"mode", 8, [](auto& m, int s) { return static_cast<int>(m.effectiveSamplePlaybackMode(s)); }, 3, 0},
        {"low cut", 9, [](auto& m, int s) { return m.effectiveCutHz(StepToneKind::lowCut, s); }, 440, 20},
        {"high cut", 10, [](auto& m, int s) { return m.effectiveCutHz(StepToneKind::highCut, s); }, 8000,
         20000},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.effective(model, c.overriddenStep), c.overrideValue) << c.name;
        // Indices -1 and 256 fall back to the track value instead of failing. In the two length
        // rows the next step is 3, which does hold an override, but busyModel gave it the track
        // length together with its sync, so the expected value is the same.
        for (const int other : {0, c.overriddenStep + 1, 255, -1, 256})
            EXPECT_EQ(c.effective(model, other), c.trackValue) << c.name << " at " << other;
    }
    // A kind that is not a fade yields 0, no override and an empty mask.
    EXPECT_EQ(model.effectiveFade(7, StepParameterKind::note), 0u);
    EXPECT_FALSE(model.stepFadeOverride(7, StepParameterKind::velocity).has_value());
    EXPECT_EQ(model.fadeOverrideMask(StepParameterKind::fadeOut), maskOf({7}));
    EXPECT_TRUE(model.fadeOverrideMask(StepParameterKind::length).isEmpty());
    // A step belongs to this mask once it has an override of some kind; step 7 with its two fades
    // appears once.
    EXPECT_EQ(model.overriddenStepMask(), maskOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    // A cleared bit hides the stored value without erasing it.
    ASSERT_TRUE(model.clearStepNoteOverride(1));
    EXPECT_EQ(model.effectiveNote(1), 48u);
    EXPECT_EQ(model.stepValues().note[1], 70);
}

TEST(TrackStepModel, BulkValuesAreCheckedBeforeAnythingIsWritten)
{
    TrackStepModel::StepValues values{};
    // 0 is a valid note but not a valid velocity, which the velocity call further down depends on.
    values.fill(0);
    values[3] = 60;
    values[4] = 200; // invalid note
    values[5] = 61;

    auto model = busyModel();
    // Step 3 comes before the bad value at step 4, so writing while checking would leave note 60
    // behind on step 3.
    EXPECT_FALSE(model.setStepsValues(StepParameterKind::note, maskOf({3, 4, 5}), values));
    EXPECT_EQ(model, busyModel());

    // With step 4 out of the mask, its 200 no longer matters.
    EXPECT_TRUE(model.setStepsValues(StepParameterKind::note, maskOf({3, 5}), values));
    EXPECT_EQ(model.stepNoteOverride(3), 60u);
    EXPECT_EQ(model.stepNoteOverride(5), 61u);
    EXPECT_FALSE(model.hasStepNoteOverride(4));

    EXPECT_TRUE(model.setStepsValues(StepParameterKind::velocity, {}, values)); // empty mask: nothing to do
    EXPECT_FALSE(model.setStepsValues(StepParameterKind::velocity, maskOf({0}), values)); // velocity 0

    values.fill(10625);
    // Step 2 held 99 sub digits and step 3 a sync of 7. Both must go, which gives 10625 * 100 =
    // 1062500 and a sync of -1.
    ASSERT_TRUE(model.setStepsValues(StepParameterKind::length, maskOf({2, 3}), values));
    EXPECT_EQ(model.stepLengthFineOverride(2), 1062500u); // sub digits reset
    EXPECT_EQ(model.stepLengthSyncOverride(3), -1);

    values.fill(5000);
    // Step 6 had a start sync of 2, and the bulk start drops it just as the single setter does.
    ASSERT_TRUE(model.setStepsValues(StepParameterKind::start, maskOf({6}), values));
    EXPECT_EQ(model.stepStartSyncOverride(6), -1);
    ASSERT_TRUE(model.setStepsValues(StepParameterKind::fadeOut, maskOf({0, 255}), values));
    // Step 7 keeps the fade it already had, because a bulk write leaves the override bits outside
    // its mask alone.
    EXPECT_EQ(model.fadeOverrideMask(StepParameterKind::fadeOut), maskOf({0, 7, 255}));
    // The empty braces give zeros, and 0 is a valid probability. Step 1 thus gets an override of
    // 0, which is not the same as having none.
    ASSERT_TRUE(
        model.setStepsValues(StepParameterKind::probability, maskOf({1}), TrackStepModel::StepValues{}));
    EXPECT_EQ(model.stepProbabilityOverride(1), 0u);

    // Step 10 already had 8000 and is overwritten, while step 0 receives a new override.
    ASSERT_TRUE(model.setStepsCutHz(StepToneKind::highCut, maskOf({0, 10}), 1000));
    EXPECT_EQ(model.stepCutOverride(StepToneKind::highCut, 10), 1000u);
    ASSERT_TRUE(model.setStepsLengthFine(maskOf({3, 9}), 1));
    EXPECT_EQ(model.effectiveLengthFine(9), 1u);
}

TEST(TrackStepModel, ClearOperationsReportWhetherAnOverrideWasRemoved)
{
    const auto model = busyModel();
    struct Case
    {
        const char* name;
        Edit clear;
        bool expected;
    };
    // A bulk clear answers true if at least one step in its mask had the override: velocity on {0,
    // 4} succeeds through step 4 alone. Low and high cut are cleared separately, so asking for the
    // high cut of step 9, which has just a low cut, gives false.
    const Case cases[] = {
        {"note set", [](auto& m) { return m.clearStepNoteOverride(1); }, true},
        {"note clear", [](auto& m) { return m.clearStepNoteOverride(2); }, false},
        {"note out of range", [](auto& m) { return m.clearStepNoteOverride(-1); }, false},
        {"length", [](auto& m) { return m.clearStepLengthOverride(2); }, true},
        {"length clear", [](auto& m) { return m.clearStepLengthOverride(1); }, false},
        {"velocity", [](auto& m) { return m.clearStepVelocityOverride(4); }, true},
        {"probability", [](auto& m) { return m.clearStepProbabilityOverride(5); }, true},
        {"start", [](auto& m) { return m.clearStepStartOverride(6); }, true},
        {"mode", [](auto& m) { return m.clearStepSamplePlaybackModeOverride(8); }, true},
        {"mode out of range", [](auto& m) { return m.clearStepSamplePlaybackModeOverride(256); }, false},
        {"fade in", [](auto& m) { return m.clearStepFadeOverride(7, StepParameterKind::fadeIn); }, true},
        {"fade bad kind", [](auto& m) { return m.clearStepFadeOverride(7, StepParameterKind::note); }, false},
        {"high cut", [](auto& m) { return m.clearStepCutOverride(StepToneKind::highCut, 10); }, true},
        {"cut bad kind", [](auto& m) { return m.clearStepCutOverride(static_cast<StepToneKind>(3), 10); },
         false},
        {"bulk velocity",
         [](auto& m) {
             return m.clearStepsOverrides(StepParameterKind::velocity, maskOf({0, 4}));
         },
         true},
        {"bulk none set",
         [](auto& m) {
             return m.clearStepsOverrides(StepParameterKind::note, maskOf({0, 4}));
         },
         false},
        {"bulk length none set",
         [](auto& m) {
             return m.clearStepsOverrides(StepParameterKind::length, maskOf({0, 1, 255}));
         },
         false},
        {"bulk empty", [](auto& m) { return m.clearStepsOverrides(StepParameterKind::note, {}); }, false},
        {"bulk bad kind",
         [](auto& m) { return m.clearStepsOverrides(static_cast<StepParameterKind>(9), maskOf({1})); },
         false},
        {"bulk low cut",
         [](auto& m) {
             return m.clearStepsCutOverride(StepToneKind::lowCut, maskOf({9, 10}));
         },
         true},
        {"bulk cut empty", [](auto& m) { return m.clearStepsCutOverride(StepToneKind::highCut, {}); }, false},
        {"bulk cut none", [](auto& m) { return m.clearStepsCutOverride(StepToneKind::highCut, maskOf({9})); },
         false},
        {"step all", [](auto& m) { return m.clearStepOverrides(7); }, true},
        {"step all none", [](auto& m) { return m.clearStepOverrides(0); }, false},
        {"step all out of range", [](auto& m) { return m.clearStepOverrides(256); }, false},
        {"everything", [](auto& m) { return m.clearAllOverrides(); }, true},
    };
    for (const auto& c : cases)
    {
        // Each row clears a copy, so the next one starts from the full set of overrides again.
        auto copy = model;
        EXPECT_EQ(c.clear(copy), c.expected) << c.name;
        // An answer of false is held to the whole model, an answer of true just to the masks,
        // because a clear may leave the stored value in its array.
        if (!c.expected)
            EXPECT_EQ(copy, model) << c.name;
        else
            EXPECT_NE(copy.overrideMasks(), model.overrideMasks()) << c.name;
    }
    // An empty model has nothing to remove, so both the full clear and the single-step clear must
    // answer false.
    EXPECT_FALSE(TrackStepModel{}.clearAllOverrides() || TrackStepModel{}.clearStepOverrides(0));
}

TEST(TrackStepModel, ClearingALengthOverrideDropsItsSubDigits)
{
    // Four different calls can clear the length override of step 2. A reset of the sub digits
    // missing from one of them would not show in the other three, so the same checks run after
    // each.
    const std::pair<const char*, Edit> clears[] = {
        {"single", [](auto& m) { return m.clearStepLengthOverride(2); }},
        {"bulk",
         [](auto& m) {
             return m.clearStepsOverrides(StepParameterKind::length, maskOf({0, 2}));
         }},
        {"whole step", [](auto& m) { return m.clearStepOverrides(2); }},
        {"all", [](auto& m) { return m.clearAllOverrides(); }},
    };
    for (const auto& [name, clear] : clears)
    {
        auto model = busyModel();
        // Without the 99 in place beforehand, finding 0 after the clear would prove nothing.
        ASSERT_EQ(model.stepValues().lengthSub[2], 99);
        ASSERT_TRUE(clear(model)) << name;
        EXPECT_FALSE(model.hasStepLengthOverride(2)) << name;
        EXPECT_EQ(model.stepValues().lengthSub[2], 0) << name;
        // The whole-step digits stay for a later override to find, as every other stored value does.
        EXPECT_EQ(model.stepValues().length[2], 5000u) << name;
    }
}

namespace
{
// Every override bit and, where the bit is set, the value it makes the step play, per step.
std::vector<std::string> activeOverrides(const TrackStepModel& model)
{
    std::vector<std::string> state;
    for (int step = 0; step < stepsPerPattern; ++step)
    {
        // An entry has twelve fields in fixed order, each ending in a comma. Step 2 of busyModel
        // starts with "-,500099,-1,": no note, its fine length, and a length override without a
        // sync. The bare dash keeps a missing override distinct from the value -1.
        std::string entry;
        // Widening to long long lets one lambda print signed sync indices and unsigned values
        // alike.
        const auto add = [&entry](const auto& value)
        { entry += value.has_value() ? std::to_string(static_cast<long long>(*value)) + "," : "-,"; };
        add(model.stepNoteOverride(step));
        add(model.stepLengthFineOverride(step));
        add(model.stepLengthSyncOverride(step));
        add(model.stepVelocityOverride(step));
        add(model.stepProbabilityOverride(step));
        add(model.stepStartOverride(step));
        add(model.stepStartSyncOverride(step));
        add(model.stepFadeOverride(step, StepParameterKind::fadeIn));
        add(model.stepFadeOverride(step, StepParameterKind::fadeOut));
        const auto mode = model.stepSamplePlaybackModeOverride(step);
        entry += mode ? std::to_string(static_cast<int>(*mode)) + "," : "-,";
        add(model.stepCutOverride(StepToneKind::lowCut, step));
        add(model.stepCutOverride(StepToneKind::highCut, step));
        state.push_back(entry);
    }
    return state;
}
} // namespace

TEST(TrackStepModel, ShiftRotatesOverridesWithinThePatternLength)
{
    auto model = busyModel();
    // Step 0 gets a note and a fine length, so the wrap to step 15 has to carry more than one kind
    // of override.
    ASSERT_TRUE(model.setStepNote(0, 10));
    ASSERT_TRUE(model.setStepLengthFine(0, 777));
    ASSERT_TRUE(model.setStepNote(15, 15));
    // Step 16 is the first one beyond a pattern of 16 and must keep its note, while the note on
    // step 15 moves to 14.
    ASSERT_TRUE(model.setStepNote(16, 16));
    // Lies far outside the short pattern, so it stays put there and moves once the length covers
    // all 256 steps.
    ASSERT_TRUE(model.setStepCutHz(StepToneKind::highCut, 200, 300));
    const auto before = activeOverrides(model);
    const auto trackBefore = model.trackValues();

    ASSERT_TRUE(model.shiftSteps(0, 16));
    const auto after = activeOverrides(model);
    // Direction 0 takes step s to s - 1, and step 0 wraps to 15.
    EXPECT_EQ(after[15], before[0]);
    for (int step = 1; step < 16; ++step)
        EXPECT_EQ(after[static_cast<std::size_t>(step - 1)], before[static_cast<std::size_t>(step)]) << step;
    for (int step = 16; step < stepsPerPattern; ++step)
        EXPECT_EQ(after[static_cast<std::size_t>(step)], before[static_cast<std::size_t>(step)]) << step;
    EXPECT_EQ(model.stepNoteOverride(15), 10u);
    EXPECT_EQ(model.stepLengthFineOverride(15), 777u);
    // Sub digits travel with their length: the 500099 of step 2 arrives whole at step 1.
    EXPECT_EQ(model.stepLengthFineOverride(1), 500099u);
    EXPECT_EQ(model.trackValues(), trackBefore);

    // The opposite shift undoes the first one, so the shift after it starts from the state
    // recorded in before.
    ASSERT_TRUE(model.shiftSteps(1, 16));
    EXPECT_EQ(activeOverrides(model), before);

    // Length 300 is treated as 256: step 255 wraps to 0, and the high cut of step 200 moves to
    // 201.
    ASSERT_TRUE(model.shiftSteps(1, 300));
    const auto all = activeOverrides(model);
    EXPECT_EQ(all[0], before[255]);
    EXPECT_EQ(all[201], before[200]);

    auto single = busyModel();
    EXPECT_FALSE(single.wouldShiftChangeSteps(0, 1));
    EXPECT_FALSE(single.wouldShiftChangeSteps(1, -4));
    // With one step there is nowhere to move, yet the shift answers true, because its arguments
    // are valid. wouldShiftChangeSteps answers a different question, whether the overrides would
    // end up different, and says false here.
    ASSERT_TRUE(single.shiftSteps(0, 1));
    EXPECT_EQ(single, busyModel());
}

TEST(TrackStepModel, WouldShiftChangeStepsPredictsTheShift)
{
    EXPECT_FALSE(TrackStepModel{}.wouldShiftChangeSteps(0, 256));
    // A direction that shiftSteps refuses is predicted as no change.
    EXPECT_FALSE(busyModel().wouldShiftChangeSteps(2, 16));
    EXPECT_TRUE(busyModel().wouldShiftChangeSteps(1, 16));
    EXPECT_FALSE(busyModel().wouldShiftChangeSteps(0, 1)); // every override lies beyond step 0

    // The same override on every step of the pattern maps onto itself; stale values behind clear
    // bits do not count.
    TrackStepModel uniform;
    for (int step = 0; step < 8; ++step)
        ASSERT_TRUE(uniform.setStepVelocity(step, 90));
    ASSERT_TRUE(uniform.setStepNote(3, 40));
    ASSERT_TRUE(uniform.clearStepNoteOverride(3));
    EXPECT_FALSE(uniform.wouldShiftChangeSteps(0, 8));
    // Length 9 takes in step 8, which has no velocity override, so the gap itself would move.
    EXPECT_TRUE(uniform.wouldShiftChangeSteps(0, 9));

    // Only the sub digits differ: the fine length tells the steps apart.
    TrackStepModel fine;
    ASSERT_TRUE(fine.setStepLengthFine(0, 100001));
    ASSERT_TRUE(fine.setStepLengthFine(1, 100002));
    // Both steps hold 1000 basis points, with 1 and 2 as their sub digits.
    EXPECT_TRUE(fine.wouldShiftChangeSteps(1, 2));

    // The seed is fixed, and the C++ standard defines the sequence of mt19937. Taking a remainder
    // instead of using a library distribution, whose results may differ between implementations,
    // keeps the rounds repeatable.
    std::mt19937 random(1234);
    const auto pick = [&random](int count)
    { return static_cast<int>(random() % static_cast<unsigned>(count)); };
    int changing = 0;
    for (int round = 0; round < 400; ++round)
    {
        TrackStepModel model;
        // Patterns of 1 to 6 steps are short enough for a few edits to leave the steps alike, the
        // case in which a shift changes nothing.
        const int length = 1 + pick(6);
        for (int edit = 0; edit < pick(6); ++edit)
        {
            // Runs from 0 to length inclusive, so the step just beyond the pattern can be edited
            // too; it must not sway the prediction.
            const int step = pick(length + 1);
            // With just 1 and 2 to choose from, different steps often receive equal values.
            const auto value = static_cast<std::uint32_t>(1 + pick(2));
            switch (pick(9))
            {
            case 0:
                model.setStepNote(step, value);
                break;
            case 1:
                model.setStepLengthFine(step, value);
                break;
            case 2:
                // On a step without a length override this brings in the track length as well, so
                // one edit can change two fields of the entry.
                model.setStepLengthSync(step, static_cast<std::int32_t>(value));
                break;
            case 3:
                model.setStepVelocity(step, value);
                break;
            case 4:
                model.setStepStartSync(step, static_cast<std::int32_t>(value));
                break;
            case 5:
                model.setStepFade(step, StepParameterKind::fadeOut, value);
                break;
            case 6:
                model.setStepSamplePlaybackMode(step, static_cast<SamplePlaybackMode>(value));
                break;
            case 7:
                // 1 or 2 Hz would be refused, so the lowest accepted cutoff, 20, is added and the
                // result is 21 or 22.
                model.setStepCutHz(StepToneKind::lowCut, step, 20 + value);
                break;
            default:
                // Clears the bits but can leave stored values in the arrays, giving later shifts
                // hidden leftovers to deal with.
                model.clearStepOverrides(step);
                break;
            }
        }
        const int direction = pick(2);
        const bool predicted = model.wouldShiftChangeSteps(direction, length);
        // The shift runs on a copy because the unshifted model is needed for the comparison.
        auto shifted = model;
        ASSERT_TRUE(shifted.shiftSteps(direction, length));
        // Comparing visible overrides instead of whole models leaves out the values behind clear
        // bits, which the prediction ignores as well.
        EXPECT_EQ(predicted, activeOverrides(shifted) != activeOverrides(model)) << "round " << round;
        changing += predicted ? 1 : 0;
    }
    // More than 50 and fewer than 350 of the 400 rounds must change something. Otherwise one of
    // the two answers would be so rare that the comparison above tested little of it.
    EXPECT_GT(changing, 50);
    EXPECT_LT(changing, 350);
}

TEST(TrackStepModel, SnapshotCopiesTheModelIntoNarrowerFields)
{
    const StepPatternSnapshot blank;
    EXPECT_TRUE(blank.enabledSteps.isEmpty());
    EXPECT_EQ(blank.note, 60);
    EXPECT_EQ(blank.length, 10000u);
    EXPECT_EQ(blank.lengthSync, -1);
    EXPECT_EQ(blank.velocity, 100);
    EXPECT_EQ(blank.probability, 100);
    EXPECT_EQ(blank.startSync, -1);
    EXPECT_EQ(blank.lowCut, 20);
    EXPECT_EQ(blank.highCut, 20000);
    EXPECT_EQ(blank.syncReferenceBeatsPerStep, 0.0);
    EXPECT_EQ(blank.trackSyncCappedToStep, 0);
    EXPECT_EQ(blank.overrides, StepOverrideMasks{});
    // Note and high cut start at 0 in the step arrays of a blank snapshot, not at 60 and 20000 as
    // in a new model. The sync arrays start at -1 in both.
    EXPECT_EQ(blank.steps.note[17], 0);
    EXPECT_EQ(blank.steps.highCut[17], 0);
    EXPECT_EQ(blank.steps.lengthSync[17], -1);
    EXPECT_EQ(blank.steps.startSync[255], -1);
    // A trivially copyable type may be copied byte by byte. Adding a member such as std::vector or
    // std::string would stop the build here.
    static_assert(std::is_trivially_copyable_v<StepPatternSnapshot>);

    TrackStepModel model = busyModel();
    // The track values go to or near the ends of their ranges, where a field that is too narrow
    // would cut them: 1290000 and 1000000 do not fit into 16 bits.
    ASSERT_TRUE(model.setTrackVelocity(127));
    ASSERT_TRUE(model.setTrackProbability(0));
    ASSERT_TRUE(model.setTrackFade(StepParameterKind::fadeIn, 10000));
    ASSERT_TRUE(model.setTrackFade(StepParameterKind::fadeOut, 1));
    ASSERT_TRUE(model.setTrackCutHz(StepToneKind::lowCut, 19999));
    ASSERT_TRUE(model.setTrackCutHz(StepToneKind::highCut, 20000));
    ASSERT_TRUE(model.setTrackSamplePlaybackMode(SamplePlaybackMode::gate));
    // Replaces the 1234 and 56 from busyModel, which is why the snapshot is expected to hold 0 sub
    // digits.
    ASSERT_TRUE(model.setTrackLengthBasisPoints(1290000));
    ASSERT_TRUE(model.setTrackStartMillionths(1000000));
    ASSERT_TRUE(model.setTrackStartSync(2147483646));

    const auto snapshot = model.makeSnapshot();
    // Overrides on ten steps do not make those steps enabled: makeSnapshot leaves this mask empty
    // and the sync reference at 0.0.
    EXPECT_TRUE(snapshot.enabledSteps.isEmpty());
    EXPECT_EQ(snapshot.note, 48);
    EXPECT_EQ(snapshot.length, 1290000u);
    EXPECT_EQ(snapshot.lengthSub, 0);
    EXPECT_EQ(snapshot.lengthSync, -1);
    EXPECT_EQ(snapshot.velocity, 127);
    EXPECT_EQ(snapshot.probability, 0);
    EXPECT_EQ(snapshot.start, 1000000u);
    EXPECT_EQ(snapshot.startSync, 2147483646);
    EXPECT_EQ(snapshot.fadeIn, 10000);
    EXPECT_EQ(snapshot.fadeOut, 1);
    EXPECT_EQ(snapshot.lowCut, 19999);
    EXPECT_EQ(snapshot.highCut, 20000);
    // The mode is held as a plain number here, 1 for gate.
    EXPECT_EQ(snapshot.mode, 1);
    EXPECT_EQ(snapshot.syncReferenceBeatsPerStep, 0.0);
    EXPECT_EQ(snapshot.overrides, model.overrideMasks());
    // The arrays are compared whole, including entries whose override bit is clear; the masks tell
    // a reader which entries count.
    EXPECT_EQ(snapshot.steps, model.stepValues());
}
