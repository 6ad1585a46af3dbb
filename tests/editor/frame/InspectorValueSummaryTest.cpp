// What the inspector shows of a track or its selected steps, computed from hand-built models: overrides
// shown as stored while the track value moves with modulation, the selection's disagreements, the musical
// LENGTH and START, and the small rules for TR LENGTH, tempo and scale.
#include <editor/frame/InspectorValueSummary.h>
#include <editor/tracklist/TrackStripReading.h>

#include <gtest/gtest.h>

#include <initializer_list>

using namespace velkora;

namespace
{
// Each test sets up a TrackStepModel by hand and passes it, with a modulation and a Selection,
// through summarise, which runs the summary function under test, then compares single fields of
// the result. The expected numbers are written out where they are simple; elsewhere they come from
// the shared modulation functions, so those tests check which rule, range and input the summary
// uses rather than the arithmetic. An empty Selection, with focus -1, asks for the values of the
// track itself. The last test calls the free functions for pattern length, tempo and scale
// directly.
struct Selection
{
    StepMask mask;
    int focus = -1;
};

// Steps selected in this order; the last one is focused.
Selection select(std::initializer_list<int> steps)
{
    Selection selection;
    for (const int step : steps)
    {
        selection.mask.add(step);
        selection.focus = step;
    }
    return selection;
}

// Sums are in each destination's own unit, such as basis points for LENGTH or octaves for LOWCUT.
// A sum is assigned, not added, so a destination listed twice keeps its last sum.
ModulationAccumulator modulated(std::initializer_list<std::pair<ModulationDestination, float>> sums)
{
    ModulationAccumulator accumulator;
    for (const auto& [destination, sum] : sums)
        accumulator.amounts[static_cast<std::size_t>(modulationDestinationSlot(destination))] = sum;
    return accumulator;
}

// The speed matters only to a test about musical lengths, so the others leave it at the default.
InspectorSummaries summarise(const TrackStepModel& model, const ModulationAccumulator& modulation,
                             const Selection& selection, bool sampleTrack, StepSpeed speed = defaultStepSpeed)
{
    return summariseInspectorValues({model, modulation, selection.mask, selection.focus, sampleTrack, speed});
}

// The expected note comes from the general modulation function with the limits 0 to 127 and a
// swing of 48, so a summary that used another range for NOTE would differ from it.
std::int32_t modulatedNote(std::int32_t note, float sum)
{
    return applyBipolarModulationInt(note, sum, 0, 127, 48.0f);
}
} // namespace

TEST(InspectorValueSummary, AnOverriddenNoteShowsAsStoredWhileTheTrackNoteMovesWithModulation)
{
    TrackStepModel model;
    ASSERT_TRUE(model.setTrackNote(60));
    ASSERT_TRUE(model.setStepNote(3, 64));
    const auto modulation = modulated({{ModulationDestination::NOTE, 24.0f}});
    // If the modulated track note were also 64, a plain step and the overridden step 3 would have
    // the same effective note, and the cases below could not tell them apart.
    ASSERT_NE(modulatedNote(60, 24.0f), 64) << "the fixture needs a modulated track note other than 64";

    struct Case
    {
        const char* name;
        Selection selection;
        // Braced values are in the order base, effective, anyOverride, mixed.
        InspectorValueSummary expected;
    };
    // The two mixed cases select the same steps and differ in focus alone. With step 3 focused
    // both numbers are the stored 64; with step 5 focused they are the track's 60 and its
    // modulated note. The override counts in either case, though the focused step 5 has none.
    const Case cases[] = {
        {"nothing selected: the track note, modulated", {}, {60, modulatedNote(60, 24.0f), false, false}},
        {"the overridden step alone", select({3}), {64, 64, true, false}},
        {"a plain step, then the overridden one focused", select({5, 3}), {64, 64, true, true}},
        {"the overridden step, then a plain one focused", select({3, 5}), {60, modulatedNote(60, 24.0f), true, true}},
        {"two plain steps", select({5, 7}), {60, modulatedNote(60, 24.0f), false, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(summarise(model, modulation, c.selection, false).note, c.expected) << c.name;
}

TEST(InspectorValueSummary, TwoOverridesOfTheSameValueAgreeAndOneOfAnotherValueIsMixed)
{
    // The track velocity is left at its default, since the expected values come from the overrides
    // on steps 1, 2 and 4.
    TrackStepModel model;
    ASSERT_TRUE(model.setStepVelocity(1, 90));
    ASSERT_TRUE(model.setStepVelocity(2, 90));
    ASSERT_TRUE(model.setStepVelocity(4, 30));
    const auto none = ModulationAccumulator{};

    EXPECT_EQ(summarise(model, none, select({1, 2}), false).velocity, (InspectorValueSummary{90, 90, true, false}));
    EXPECT_EQ(summarise(model, none, select({1, 4}), false).velocity, (InspectorValueSummary{30, 30, true, true}));
    // A plain step holding the track's value agrees with another plain step also when nothing moves it.
    EXPECT_FALSE(summarise(model, none, select({5, 6}), false).velocity.mixed);
}

TEST(InspectorValueSummary, EverySelectedStepCountsUpToTheLastOfThePattern)
{
    // Overrides on the edges of the mask's words: a walk that skips one of them misses a disagreement.
    TrackStepModel model;
    for (const int step : {31, 32, 255})
        ASSERT_TRUE(model.setStepVelocity(step, 90));
    // Step 63 ends the word that begins at 32. Its 30 differs from the 90 of the other overrides,
    // so missing it would leave the selection of 31 and 63 without a disagreement.
    ASSERT_TRUE(model.setStepVelocity(63, 30));
    const auto none = ModulationAccumulator{};

    struct Case
    {
        Selection selection;
        InspectorValueSummary expected;
    };
    // The second case focuses step 0, which has no override, so it shows the track's default of
    // 100 while step 255 still makes it mixed. The last case picks plain steps, two of them right
    // beside the overridden 63 and 255, so an override read one step off would show up as
    // anyOverride.
    const Case cases[] = {
        {select({31, 32, 255}), {90, 90, true, false}},
        {select({255, 0}), {100, 100, true, true}},
        {select({31, 63}), {30, 30, true, true}},
        {select({0, 64, 254}), {100, 100, false, false}},
    };
    // The focus differs in every case (255, 0, 63, 254), so it is enough to name the one that
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(summarise(model, none, c.selection, false).velocity, c.expected) << c.selection.focus;
}

TEST(InspectorValueSummary, EachKnobMovesItsTrackValueWithinItsOwnRange)
{
    struct Case
    {
        const char* name;
        bool sampleTrack;
        ModulationDestination destination;
        float sum;
        // A pointer to member picks the knob's field, so one loop can read a different summary in
        // each case.
        InspectorValueSummary InspectorSummaries::* knob;
        std::int32_t base;
        std::int32_t effective;
    };
    // START and FADE IN are stored here as non-zero values, so the 0 expected on an instrument
    // track shows that they are left out, not that they were never set.
    TrackStepModel model;
    ASSERT_TRUE(model.setTrackLengthBasisPoints(5000));
    ASSERT_TRUE(model.setTrackVelocity(100));
    ASSERT_TRUE(model.setTrackProbability(50));
    ASSERT_TRUE(model.setTrackStartMillionths(250000));
    ASSERT_TRUE(model.setTrackFade(StepParameterKind::fadeIn, 2000));
    ASSERT_TRUE(model.setTrackCutHz(StepToneKind::lowCut, 200));

    // The sum is a share of the way to the limit, not a plain addition: PROB 50 moved by 50 goes
    // half of the remaining way to 100 and gives 75, where adding would give 100. VELOCITY ends at
    // 1, not 0.
    const Case cases[] = {
        {"instrument LENGTH of half a step", false, ModulationDestination::LENGTH, 10000.0f,
         &InspectorSummaries::length, 5000, 10000},
        {"VELOCITY all the way down", false, ModulationDestination::VELOCITY, -126.0f, &InspectorSummaries::velocity,
         100, 1},
        {"PROB half way up", false, ModulationDestination::PROBABILITY, 50.0f, &InspectorSummaries::probability, 50,
         75},
        {"START on a sample track", true, ModulationDestination::START, 1000000.0f, &InspectorSummaries::start,
         250000, 1000000},
        {"START on an instrument track is not shown", false, ModulationDestination::START, 1000000.0f,
         &InspectorSummaries::start, 0, 0},
        {"FADE IN on a sample track", true, ModulationDestination::FADEIN, -10000.0f, &InspectorSummaries::fadeIn,
         2000, 0},
        {"FADE IN on an instrument track is not shown", false, ModulationDestination::FADEIN, 10000.0f,
         &InspectorSummaries::fadeIn, 0, 0},
        {"LOW CUT one octave up", false, ModulationDestination::LOWCUT, 1.0f, &InspectorSummaries::lowCut, 200,
         applyLogBipolarModulationInt(200, 1.0f, 20, 20000, 10.0f)},
        {"LOW CUT all the way up", false, ModulationDestination::LOWCUT, 10.0f, &InspectorSummaries::lowCut, 200,
         20000},
    };
    for (const auto& c : cases)
    {
        // With nothing selected the track's value is read, and only the case's own destination is
        // given a sum.
        const auto summary = summarise(model, modulated({{c.destination, c.sum}}), {}, c.sampleTrack).*c.knob;
        EXPECT_EQ(summary.base, c.base) << c.name;
        EXPECT_EQ(summary.effective, c.effective) << c.name;
    }
}

TEST(InspectorValueSummary, AnInstrumentLengthOfMoreThanOneStepIsNotModulatedWhileASampleLengthIs)
{
    const auto modulation = modulated({{ModulationDestination::LENGTH, -5000.0f}});
    TrackStepModel model;

    // 10000 basis points are one step, so this is a length of two steps, and the sum of -5000 must
    // leave it alone.
    ASSERT_TRUE(model.setTrackLengthBasisPoints(20000));
    EXPECT_EQ(summarise(model, modulation, {}, false).length, (InspectorValueSummary{20000, 20000, false, false}));

    ASSERT_TRUE(model.setTrackLengthBasisPoints(5000));
    const auto moved = summarise(model, modulation, {}, false).length;
    EXPECT_EQ(moved.base, 5000);
    // Half of the swing down takes half of the length: 5000 becomes 2500, where a plain addition
    // would give 0.
    EXPECT_EQ(moved.effective, 2500);

    // A sample track's LENGTH is its fine length (basis points x 100 + sub digits), moved by its own rule.
    ASSERT_TRUE(model.setTrackLengthParts(5000, 42));
    // 5000 x 100 + 42 gives the base of 500042, so the sub digits must survive into the summary.
    const auto fine = summarise(model, modulation, {}, true).length;
    EXPECT_EQ(fine.base, 500042);
    EXPECT_EQ(fine.effective, applyLengthModulation(500042, -5000.0f));
    // The expected value above comes from the rule itself, so this makes sure that the rule moved
    // the length at all.
    EXPECT_NE(fine.effective, fine.base);
}

TEST(InspectorValueSummary, TheCutsOfTheFocusedStepShowAsStoredAndTheirOverridesAreCounted)
{
    TrackStepModel model;
    ASSERT_TRUE(model.setStepCutHz(StepToneKind::highCut, 9, 5000));
    const auto modulation = modulated({{ModulationDestination::HIGHCUT, -2.0f}});

    // Step 9 is focused, so its 5000 stays unmoved by the HIGHCUT sum. The plain step 8 makes the
    // pair mixed, and the low cut, which nothing overrides or moves, keeps clean flags.
    const auto focused = summarise(model, modulation, select({8, 9}), false);
    EXPECT_EQ(focused.highCut, (InspectorValueSummary{5000, 5000, true, true}));
    EXPECT_EQ(focused.lowCut, (InspectorValueSummary{20, 20, false, false}));

    // Without step 9 in the selection its override no longer counts, and step 8 shows the track's
    // 20000 lowered by the modulation.
    const auto track = summarise(model, modulation, select({8}), false).highCut;
    EXPECT_EQ(track.base, 20000);
    EXPECT_EQ(track.effective, applyLogBipolarModulationInt(20000, -2.0f, 20, 20000, 10.0f));
    EXPECT_LT(track.effective, 20000);
    EXPECT_FALSE(track.anyOverride);
}

TEST(InspectorValueSummary, AMusicalLengthDecidesTheLengthMixedFlagWhereEverySelectedStepIsSynced)
{
    // A sample track: length presets, moved by whole positions unless a step overrides them.
    TrackStepModel model;
    ASSERT_TRUE(model.setTrackLengthSync(5));
    ASSERT_TRUE(model.setStepLengthSync(3, 8));
    ASSERT_TRUE(model.setStepLengthSync(4, 8));
    ASSERT_TRUE(model.setStepLengthFine(6, 300000)); // a free override
    const auto modulation = modulated({{ModulationDestination::LENGTH, 10000.0f}});
    const auto movedPreset = modulateLengthPresetIndex(5, 10000.0f);
    // A preset that did not move would make the base and the effective index equal, and the cases
    // could not show which of them was read.
    ASSERT_NE(movedPreset, 5);

    struct Case
    {
        const char* name;
        Selection selection;
        InspectorSyncSummary sync;
        bool lengthMixed;
    };
    // An index of -1 means that no preset is in force, as for step 6 with its free length. The
    // overriding steps keep preset 8 under the same LENGTH sum that moves the track's preset 5.
    const Case cases[] = {
        {"the track's preset, moved", {}, {5, movedPreset, false}, false},
        {"two steps on the same preset", select({3, 4}), {8, 8, false}, false},
        {"a synced step and a plain one (synced by the track)", select({3, 7}), {5, movedPreset, true}, true},
        {"a synced step and a free one", select({3, 6}), {-1, -1, true}, true},
    };
    for (const auto& c : cases)
    {
        const auto values = summarise(model, modulation, c.selection, true);
        EXPECT_EQ(values.lengthSync, c.sync) << c.name;
        EXPECT_EQ(values.lengthMixed, c.lengthMixed) << c.name;
    }

    // Both steps synced to the same preset while their free lengths differ: the preset is in force, so
    // they agree.
    ASSERT_TRUE(model.setStepLengthFine(10, 100000));
    // The preset is set after the free length, so that step 10 holds both and the preset is the
    // one in force.
    ASSERT_TRUE(model.setStepLengthSync(10, 8));
    // The free lengths must really disagree here; otherwise the check below would pass without the
    // preset deciding anything.
    ASSERT_TRUE(summarise(model, {}, select({3, 10}), true).length.mixed);
    EXPECT_FALSE(summarise(model, {}, select({3, 10}), true).lengthMixed);
}

TEST(InspectorValueSummary, AnInstrumentsMusicalLengthIsCappedByTheStepAsTheEffectiveSpeedPlaysIt)
{
    // At 1/16 a step is a quarter beat; SPEED all the way up plays 1/64, a sixteenth of a beat.
    const auto faster = modulated({{ModulationDestination::SPEED, 24.0f}});
    ASSERT_EQ(modulateStepSpeed(StepSpeed::n1_16, 24.0f), StepSpeed::n1_64);
    // Looking the indices up by beats keeps the test free of the order of the preset table.
    const auto oneStep = instrumentLengthIndexForBeats(0.25);
    const auto oneBeat = instrumentLengthIndexForBeats(1.0);

    TrackStepModel model;
    ASSERT_TRUE(model.setTrackLengthSync(oneStep));
    auto values = summarise(model, faster, {}, false, StepSpeed::n1_16);
    EXPECT_EQ(values.effectiveStepSpeed, StepSpeed::n1_64);
    EXPECT_EQ(values.lengthSync.base, oneStep);
    // The stored base keeps its quarter beat, while the effective length shrinks to 0.0625 beats,
    // one step at 1/64.
    EXPECT_EQ(values.lengthSync.effective, instrumentLengthIndexForBeats(0.0625));

    // Longer than a step: kept, up to 128 steps of the effective speed.
    ASSERT_TRUE(model.setTrackLengthSync(oneBeat));
    values = summarise(model, faster, {}, false, StepSpeed::n1_16);
    // One beat is 16 steps at 1/64, well under the limit of 128 steps, which would be 8 beats.
    EXPECT_EQ(values.lengthSync.effective, oneBeat);

    // A track without a preset reports -1 for both, and the speed modulation must not turn that
    // into an index.
    ASSERT_TRUE(model.setTrackLengthSync(-1));
    EXPECT_EQ(summarise(model, faster, {}, false).lengthSync, (InspectorSyncSummary{-1, -1, false}));
}

TEST(InspectorValueSummary, StartSyncAndSampleModeBelongToSampleTracksAlone)
{
    TrackStepModel model;
    ASSERT_TRUE(model.setTrackStartSync(3));
    ASSERT_TRUE(model.setStepStartSync(2, 6));
    ASSERT_TRUE(model.setStepSamplePlaybackMode(2, SamplePlaybackMode::gate));
    const auto modulation = modulated({{ModulationDestination::START, 1000000.0f}});

    // Step 4 is focused and plain, so the track's START preset 3 is shown, moved by modulation,
    // while step 2 with its preset 6 causes the mixed flags.
    const auto sample = summarise(model, modulation, select({2, 4}), true);
    EXPECT_EQ(sample.startSync, (InspectorSyncSummary{3, modulateStartSyncIndex(3, 1000000.0f), true}));
    EXPECT_TRUE(sample.startMixed);
    EXPECT_EQ(sample.samplePlaybackMode, SamplePlaybackMode::oneShot) << "the focused step plays the track's mode";
    EXPECT_TRUE(sample.samplePlaybackModeOverridden);
    EXPECT_TRUE(sample.samplePlaybackModeMixed);

    // The same model and selection read as an instrument track: the stored presets and the gate
    // override are still there, but none of them may show.
    const auto instrument = summarise(model, modulation, select({2, 4}), false);
    EXPECT_EQ(instrument.startSync, (InspectorSyncSummary{-1, -1, false}));
    EXPECT_EQ(instrument.start, InspectorValueSummary{});
    EXPECT_FALSE(instrument.startMixed);
    EXPECT_FALSE(instrument.samplePlaybackModeOverridden);
    EXPECT_FALSE(instrument.samplePlaybackModeMixed);
}

TEST(InspectorValueSummary, TrLengthPlaysWithinItsPagesAndTheTempoAndScaleFallBack)
{
    struct Case
    {
        std::int32_t length;
        float sum;
        std::int32_t effective;
    };
    // The upper limit follows the stored length: 40 stops at 64, while 0 reaches only 32. A sum of
    // 31 is the full swing, so -31 takes even 256 down to 1, and lengths outside the range are
    // brought into it, as 300 becomes 256.
    const Case cases[] = {
        {40, 0.0f, 40},    {40, 31.0f, 64},  {40, -31.0f, 1},   {40, 1000.0f, 64},
        {256, 31.0f, 256}, {256, -31.0f, 1}, {0, 31.0f, 32},    {300, 0.0f, 256},
    };
    for (const auto& c : cases)
        EXPECT_EQ(effectivePatternLength(c.length, modulated({{ModulationDestination::TRLENGTH, c.sum}})), c.effective)
            << c.length << " moved by " << c.sum;

    // Tempo is stored in thousandths of a BPM, so 120500 reads as 120.5; zero and negative values
    // fall back to 120.
    EXPECT_EQ(inspectorTempo(0), 120.0);
    EXPECT_EQ(inspectorTempo(-1), 120.0);
    EXPECT_EQ(inspectorTempo(120500), 120.5);

    // Indices from 0 to 192 pass through, and those outside, such as 193 or -4, become 0. The
    // first pair names its type so that the list's element type can be deduced for the rest.
    for (const auto& [stored, shown] : {std::pair{0, 0}, {1, 1}, {192, 192}, {193, 0}, {-4, 0}})
        EXPECT_EQ(inspectorScaleIndex(stored), shown) << stored;
}
