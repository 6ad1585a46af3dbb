/*
 * Pins down the lookup tables behind step speeds, synced lengths, their texts and the musical
 * scales. The speed table is the base: length presets read it backwards and continue in whole
 * bars, the instrument ladder puts six shorter entries below the presets, and start indices are
 * the presets moved up by one to make room for 0. Durations are in quarter-note beats and -1
 * stands for a free length. Many cases probe indices outside the tables, because those must fall
 * back to a defined entry or be refused rather than read past the end.
 */
#include "engine/timing/TimingTables.h"
#include "engine/steps/Scales.h"
#include "engine/steps/StepValueRules.h"
#include "engine/timing/TimingLabels.h"

#include <gtest/gtest.h>

#include <string>

using namespace velkora;

TEST(TimingTables, SpeedTableRunsFromLongestToShortest)
{
    // The row order is the order of the StepSpeed values, so a new speed needs its label at the
    // same place here; the loop below runs to stepSpeedCount and would otherwise read past this
    // array.
    const char* labels[] = {"4/1",  "2/1D",  "4/1T",  "2/1",  "1/1D",  "2/1T",  "1/1", "1/2D",  "1/1T",
                            "1/2",  "1/4D",  "1/2T",  "1/4",  "1/8D",  "1/4T",  "1/8", "1/16D", "1/8T",
                            "1/16", "1/32D", "1/16T", "1/32", "1/64D", "1/32T", "1/64"};
    for (int row = 0; row < stepSpeedCount; ++row)
    {
        const auto& info = stepSpeedInfo(static_cast<StepSpeed>(row));
        EXPECT_EQ(static_cast<int>(info.speed), row);
        EXPECT_STREQ(info.label, labels[row]);

        // The label spells the duration: n/d of a whole note, dotted 1.5 times, triplet 2/3.
        const std::string label = info.label;
        const auto slash = label.find('/');
        const double numerator = std::stod(label.substr(0, slash));
        // std::stod stops at the first character that is not part of the number, so "16D" gives 16
        // and the suffix needs no stripping.
        const double denominator = std::stod(label.substr(slash + 1));
        // A whole note is four beats. "1/16D" gives 4 x 1 / 16 = 0.25, then 0.375 once dotted;
        // "1/4T" gives 1 and then two thirds.
        double beats = 4.0 * numerator / denominator;
        if (label.back() == 'D')
        {
            beats *= 1.5;
            EXPECT_EQ(info.kind, StepSpeedKind::dotted) << label;
        }
        else if (label.back() == 'T')
        {
            beats *= 2.0 / 3.0;
            EXPECT_EQ(info.kind, StepSpeedKind::triplet) << label;
        }
        else
            EXPECT_EQ(info.kind, StepSpeedKind::straight) << label;
        EXPECT_DOUBLE_EQ(info.beats, beats) << label;
        // Durations fall strictly from row to row even though dotted and triplet values are
        // interleaved, as in 6 beats for "1/1D" and then 5.33 for "2/1T".
        if (row > 0)
            EXPECT_LT(info.beats, stepSpeedInfo(static_cast<StepSpeed>(row - 1)).beats) << label;
    }

    EXPECT_EQ(defaultStepSpeed, StepSpeed::n1_16);
    // 25 is the first value past the table. A speed cast from an invalid number reads as the
    // default 1/16 in both the lookup and the sanitiser.
    for (const int invalid : {25, 200, 255})
    {
        const auto& info = stepSpeedInfo(static_cast<StepSpeed>(invalid));
        EXPECT_STREQ(info.label, "1/16") << invalid;
        EXPECT_EQ(info.beats, 0.25);
        EXPECT_EQ(sanitiseStepSpeed(static_cast<StepSpeed>(invalid)), StepSpeed::n1_16);
    }
}

TEST(TimingTables, LengthPresetsReadTheSpeedsUpwardsThenWholeBars)
{
    // Up to 24 the preset is speed row 24 - index, so 0 is "1/64" and 17 is row 7, "1/2D", with 3
    // beats. From 25 on it is index - 20 bars of four beats, so 25 gives 20 beats. -1 means no
    // length, and lower values count as preset 0. The largest index shows that the bars must be
    // multiplied as a double, since four times that number overflows 32 bits.
    const std::pair<std::int32_t, double> cases[] = {{0, 0.0625},
                                                     {6, 0.25},
                                                     {8, 0.375},
                                                     {17, 3.0},
                                                     {24, 16.0},
                                                     {25, 20.0},
                                                     {26, 24.0},
                                                     {-1, 0.0},
                                                     {-7, 0.0625},
                                                     {-2147483647 - 1, 0.0625},
                                                     {2147483645, (2147483645.0 - 20) * 4}};
    static_assert(lastShortLengthPreset == 24);
    for (const auto& [index, beats] : cases)
        EXPECT_DOUBLE_EQ(lengthPresetBeats(index), beats) << index;

    // Preset 12 is one beat. A tempo that is zero, negative, NaN or infinite counts as 120 BPM,
    // which makes the beat half a second.
    EXPECT_DOUBLE_EQ(lengthPresetSeconds(12, 0.0), 0.5);
    EXPECT_DOUBLE_EQ(lengthPresetSeconds(12, -5.0), 0.5);
    EXPECT_DOUBLE_EQ(lengthPresetSeconds(12, std::numeric_limits<double>::quiet_NaN()), 0.5);
    EXPECT_DOUBLE_EQ(lengthPresetSeconds(12, std::numeric_limits<double>::infinity()), 0.5);
    EXPECT_DOUBLE_EQ(lengthPresetSeconds(24, 60.0), 16.0);
    EXPECT_DOUBLE_EQ(lengthPresetSeconds(-1, 90.0), 0.0);
}

TEST(TimingTables, NearestLengthPresetPrefersTheShorterOnTies)
{
    // At 120 BPM a beat lasts half a second, so 17 beats become 8.5 seconds.
    const auto secondsFor = [](double beats) { return beats * 60.0 / 120.0; };
    struct Case
    {
        double seconds;
        double bpm;
        std::int32_t expected;
    };
    // Ties are settled differently in the two ranges: between table entries the shorter one wins,
    // while half bars beyond "4/1" round up. 400 beats are 100 bars and therefore index 120. A
    // huge finite time is held at the largest index, but infinity, like NaN and negative times,
    // gives preset 0.
    const Case cases[] = {
        {secondsFor(0.375), 120.0, 8}, // exactly "1/16D"
        {1.75, 120.0, 17},             // 3.5 beats: halfway between "1/2D" and "1/1", the shorter wins
        {secondsFor(0.0625), 120.0, 0},
        {0.0, 120.0, 0},
        {-3.0, 120.0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 120.0, 0},
        {secondsFor(16.0), 120.0, 24},
        {secondsFor(17.0), 120.0, 24}, // 4.25 bars round to 4 bars, the "4/1" preset
        {secondsFor(18.0), 120.0, 25}, // 4.5 bars round up to 5
        {secondsFor(400.0), 120.0, 120},
        {1.0, 0.0, 15}, // no tempo counts as 120 BPM: 2 beats, "1/2"
        {std::numeric_limits<double>::max(), 120.0, 2147483645},
        {std::numeric_limits<double>::infinity(), 120.0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nearestLengthPreset(c.seconds, c.bpm), c.expected) << c.seconds << " s at " << c.bpm;
}

TEST(TimingTables, InstrumentLadderAddsSixShortLengthsBelowThePresets)
{
    // In note values these are 1/256, 1/128T, 1/256D, 1/128, 1/64T and 1/128D; 1/128D, for
    // example, is 4 / 128 x 1.5 = 3/64 beats.
    const double shortBeats[] = {1.0 / 64, 1.0 / 48, 3.0 / 128, 1.0 / 32, 1.0 / 24, 3.0 / 64};
    for (int entry = 0; entry < 6; ++entry)
        EXPECT_DOUBLE_EQ(instrumentLengthBeats(entry), shortBeats[entry]) << entry;
    // The ladder has 31 entries: the six above and then presets 0 to 24. It has no whole-bar
    // continuation, so 31 gives 0 beats where the presets would go on.
    for (int entry = 6; entry < 31; ++entry)
        EXPECT_DOUBLE_EQ(instrumentLengthBeats(entry), lengthPresetBeats(entry - 6)) << entry;
    for (int entry = 1; entry < 31; ++entry)
        EXPECT_GT(instrumentLengthBeats(entry), instrumentLengthBeats(entry - 1)) << entry;
    for (const int outside : {-1, -2, 31, 1000})
        EXPECT_EQ(instrumentLengthBeats(outside), 0.0) << outside;

    // The lookup takes the longest entry that is not above the given beats, not the nearest. 0.3
    // gives entry 12 (0.25 beats) although entry 13 (a third of a beat) is closer. A shortfall of
    // 1e-10 is tolerated, so a rounding error does not drop a length to the entry below, and
    // values outside the ladder stop at its ends.
    const std::pair<double, std::int32_t> indexCases[] = {{0.25, 12},
                                                          {0.001, 0},
                                                          {1.0 / 64, 0},
                                                          {1.0 / 48, 1},
                                                          {1.0 / 48 - 1e-10, 1},
                                                          {0.0625, 6},
                                                          {0.3, 12},
                                                          {16.0, 30},
                                                          {1000.0, 30},
                                                          {-1.0, 0},
                                                          {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& [beats, expected] : indexCases)
        EXPECT_EQ(instrumentLengthIndexForBeats(beats), expected) << beats;

    // A free length is not longer than anything, not even a negative number of beats, so -1 has to
    // be handled before the comparison.
    EXPECT_FALSE(isInstrumentLengthLongerThan(-1, -100.0));
    EXPECT_TRUE(isInstrumentLengthLongerThan(12, 0.2));
    EXPECT_FALSE(isInstrumentLengthLongerThan(12, 0.25));
    // The entry exceeds this limit by only 1e-10, which the tolerance treats as equal.
    EXPECT_FALSE(isInstrumentLengthLongerThan(12, 0.25 - 1e-10));
    EXPECT_FALSE(isInstrumentLengthLongerThan(31, 0.0)); // outside the ladder counts as 0 beats
    EXPECT_TRUE(isInstrumentLengthLongerThan(0, 0.0));
}

TEST(TimingTables, LongLengthLadderDoublesItsStepEveryBand)
{
    // Seven bands of 16 steps run from 10000 to 1280000, doubling the value in each band. The step
    // is 625 in the first band and 1250 in the second, hence 20000 + 1250 = 21250 at index 17. The
    // last entry, 1290000, lies beyond the bands.
    EXPECT_EQ(longLengthLadder.front(), 10000);
    EXPECT_EQ(longLengthLadder[16], 20000);
    EXPECT_EQ(longLengthLadder[17], 21250);
    EXPECT_EQ(longLengthLadder[112], 1280000);
    EXPECT_EQ(longLengthLadder.back(), 1290000);
    // Unlike the band check below, this loop also covers the entries past index 112, and it ties
    // the ladder to the validity rule: a stop the rule refused would be offered but not accepted.
    for (std::size_t i = 1; i < longLengthLadder.size(); ++i)
    {
        EXPECT_GT(longLengthLadder[i], longLengthLadder[i - 1]) << i;
        EXPECT_TRUE(isValidLengthBasisPoints(static_cast<std::uint32_t>(longLengthLadder[i]))) << i;
    }
    for (std::size_t band = 0; band < 7; ++band)
    {
        const std::int32_t stepSize = 625 << band;
        // Stop 16 of one band is the starting point of the next, so the bands share their border
        // entries and the steps join without a gap.
        for (std::size_t stop = 1; stop <= 16; ++stop)
            EXPECT_EQ(longLengthLadder[band * 16 + stop] - longLengthLadder[band * 16 + stop - 1], stepSize)
                << band << " " << stop;
    }
}

TEST(TimingLabels, SavedAndShownTextsOfTheSyncIndices)
{
    // All six label functions share one signature, so a function pointer lets a single table cover
    // them; the text beside it only names the function in a failure message.
    struct Case
    {
        const char* function;
        juce::String (*label)(std::int32_t);
        std::int32_t index;
        const char* expected;
    };
    // Saved and shown texts differ for a free length and for the three longest dotted values:
    // "1/2D", "1/1D" and "2/1D" are shown as 3/4, 3/2 and 3/1, while "1/4D" keeps its suffix.
    // Start index 18 is preset 17, hence also 3/4. The lowest 32-bit start index has no
    // predecessor, so the shift to a preset must not simply subtract one from it.
    const Case cases[] = {
        {"preset", lengthPresetLabel, -1, "free"},
        {"preset", lengthPresetLabel, 0, "1/64"},
        {"preset", lengthPresetLabel, 6, "1/16"},
        {"preset", lengthPresetLabel, 17, "1/2D"},
        {"preset", lengthPresetLabel, 24, "4/1"},
        {"preset", lengthPresetLabel, 25, "5/1"},
        {"preset", lengthPresetLabel, 26, "6/1"},
        {"preset", lengthPresetLabel, -7, "1/64"},
        {"preset", lengthPresetLabel, 2147483645, "2147483625/1"},
        {"preset shown", lengthPresetDisplayLabel, -1, "FREE"},
        {"preset shown", lengthPresetDisplayLabel, 17, "3/4"},
        {"preset shown", lengthPresetDisplayLabel, 20, "3/2"},
        {"preset shown", lengthPresetDisplayLabel, 23, "3/1"},
        {"preset shown", lengthPresetDisplayLabel, 14, "1/4D"},
        {"preset shown", lengthPresetDisplayLabel, 19, "2/1T"},
        {"preset shown", lengthPresetDisplayLabel, 25, "5/1"},
        {"start", startSyncLabel, -1, "free"},
        {"start", startSyncLabel, 0, "0"},
        {"start", startSyncLabel, 1, "1/64"},
        {"start", startSyncLabel, 25, "4/1"},
        {"start", startSyncLabel, 26, "5/1"},
        {"start", startSyncLabel, -2147483647 - 1, "1/64"},
        {"start shown", startSyncDisplayLabel, -1, "FREE"},
        {"start shown", startSyncDisplayLabel, 0, "0"},
        {"start shown", startSyncDisplayLabel, 18, "3/4"},
        {"instrument", instrumentLengthLabel, -1, "free"},
        {"instrument", instrumentLengthLabel, 0, "1/256"},
        {"instrument", instrumentLengthLabel, 5, "1/128D"},
        {"instrument", instrumentLengthLabel, 6, "1/64"},
        {"instrument", instrumentLengthLabel, 23, "1/2D"},
        {"instrument", instrumentLengthLabel, 30, "4/1"},
        {"instrument", instrumentLengthLabel, 31, ""},
        {"instrument", instrumentLengthLabel, -2, ""},
        {"instrument shown", instrumentLengthDisplayLabel, -1, "FREE"},
        {"instrument shown", instrumentLengthDisplayLabel, 2, "1/256D"},
        {"instrument shown", instrumentLengthDisplayLabel, 23, "3/4"},
        {"instrument shown", instrumentLengthDisplayLabel, 31, "5/1"},
        {"instrument shown", instrumentLengthDisplayLabel, -2, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.label(c.index), juce::String(c.expected)) << c.function << " " << c.index;
}

TEST(Scales, FamiliesHoldTheirIntervals)
{
    // Semitones above the root, listed in the order of the ScaleFamily values. This array and the
    // names below must both grow with scaleFamilyCount, because the loop indexes them with it.
    const std::vector<int> intervals[] = {{0, 2, 4, 5, 7, 9, 11},    {0, 2, 3, 5, 7, 8, 10},
                                          {0, 2, 3, 5, 7, 8, 11},    {0, 2, 3, 5, 7, 9, 11},
                                          {0, 2, 3, 5, 7, 9, 10},    {0, 1, 3, 5, 7, 8, 10},
                                          {0, 2, 4, 6, 7, 9, 11},    {0, 2, 4, 5, 7, 9, 10},
                                          {0, 1, 3, 5, 6, 8, 10},    {0, 2, 4, 7, 9},
                                          {0, 3, 5, 7, 10},          {0, 3, 5, 6, 7, 10},
                                          {0, 2, 4, 6, 8, 10},       {0, 1, 3, 4, 6, 7, 9, 10},
                                          {0, 2, 3, 5, 6, 8, 9, 11}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
    const char* names[] = {"MAJOR",      "NATURAL MINOR",    "HARMONIC MINOR",   "MELODIC MINOR ASC",
                           "DORIAN",     "PHRYGIAN",         "LYDIAN",           "MIXOLYDIAN",
                           "LOCRIAN",    "MAJOR PENTATONIC", "MINOR PENTATONIC", "BLUES",
                           "WHOLE TONE", "DIMINISHED H-W",   "DIMINISHED W-H",   "CHROMATIC"};
    for (int family = 0; family < scaleFamilyCount; ++family)
    {
        EXPECT_STREQ(scaleFamilyTable[static_cast<std::size_t>(family)].name, names[family]);
        // A root of E (4) shifts every interval up by four semitones, wrapping at the octave.
        const ScaleSelection selection{4, static_cast<ScaleFamily>(family)};
        // For interval 8 the pitch class is (4 + 8) % 12 = 0. Testing all twelve intervals also
        // shows that the notes outside a family are refused.
        for (int interval = 0; interval < 12; ++interval)
        {
            const bool expected = std::find(intervals[family].begin(), intervals[family].end(), interval) !=
                                  intervals[family].end();
            EXPECT_EQ(isPitchClassInScale(selection, static_cast<std::uint8_t>((4 + interval) % 12)),
                      expected)
                << names[family] << " interval " << interval;
        }
    }
}

TEST(Scales, MenuIndexAndMembershipRefuseInvalidSelections)
{
    const ScaleSelection dMajor{2, ScaleFamily::major};
    EXPECT_TRUE(isPitchClassInScale(dMajor, 1));  // C sharp
    EXPECT_FALSE(isPitchClassInScale(dMajor, 0)); // C natural
    // 14 is not folded back into the octave; as 14 % 12 = 2 it would otherwise pass as D, the root
    // itself.
    EXPECT_FALSE(isPitchClassInScale(dMajor, 14));
    // The chromatic family contains every pitch class, so only the check of the root can refuse
    // this one.
    EXPECT_FALSE(isPitchClassInScale({12, ScaleFamily::chromatic}, 0));
    EXPECT_FALSE(isPitchClassInScale({0, static_cast<ScaleFamily>(16)}, 0));

    // The index is family x 12 + root + 1, counted from 1, so the sixteen families with twelve
    // roots end at 15 x 12 + 11 + 1 = 192. An invalid root must give -1, because root 12 of one
    // family would otherwise land on root 0 of the next.
    const std::pair<ScaleSelection, int> cases[] = {
        {{0, ScaleFamily::major}, 1},
        {{11, ScaleFamily::chromatic}, 192},
        {{2, ScaleFamily::minorPentatonic}, 10 * 12 + 3},
        {{12, ScaleFamily::major}, -1},
        {{0, static_cast<ScaleFamily>(16)}, -1},
        {{255, static_cast<ScaleFamily>(255)}, -1},
    };
    for (const auto& [selection, expected] : cases)
        EXPECT_EQ(scaleMenuIndex(selection), expected)
            << int{selection.root} << " " << static_cast<int>(selection.family);
}
