/*
 * Checks the inspector knobs from their ranges and click behaviour to the texts they show and the
 * entries they accept. A knob holds a plain number whose meaning depends on the track: for LENGTH,
 * 10000 is one step on an instrument track, while 1000000 is the whole sample on a sample track.
 * The formatting and parsing functions therefore take a context with the track kind, whether the
 * state is valid, the step speed and a musical index. The tests build that context with two small
 * helpers, or leave it at its defaults to stand for no valid state.
 */
#include <editor/inspector/InspectorKnobSettings.h>
#include <editor/inspector/InspectorValueRanges.h>
#include <editor/values/ValueText.h>
#include <engine/timing/TimingLabels.h>

#include <gtest/gtest.h>

#include <limits>

namespace velkora
{
namespace
{

// A context with a valid state and no sample track. The default index of -1 means no musical
// length is set, so the texts come from the knob's number; an index of 0 or more selects a label.
InspectorTextContext instrumentTrack(int musicalIndex = -1, StepSpeed speed = StepSpeed::n1_16)
{
    return {false, true, speed, musicalIndex};
}

InspectorTextContext sampleTrack(int musicalIndex = -1)
{
    return {true, true, StepSpeed::n1_16, musicalIndex};
}

TEST(InspectorKnobSettings, EachKnobHasItsRangeAndClickBehaviour)
{
    struct Case
    {
        InspectorKnob knob;
        double start, end;
        // Empty means the knob has no double-click value, which is not the same as a value of 0.
        std::optional<double> doubleClick;
        bool altReturns;
        int dragPixels;
        bool steps;
    };
    // Only PROBABILITY returns to its value on an Alt click, and only LENGTH has a step function.
    // NOTE and START take 500 pixels for the full range, twice the drag of the others.
    const Case cases[] = {{InspectorKnob::trackLength, 1, 256, 32.0, false, 250, false},
                          {InspectorKnob::note, 0, 127, {}, false, 500, false},
                          {InspectorKnob::length, 0, 1290000, {}, false, 250, true},
                          {InspectorKnob::velocity, 1, 127, {}, false, 250, false},
                          {InspectorKnob::probability, 0, 100, 100.0, true, 250, false},
                          {InspectorKnob::start, 0, 1000000, {}, false, 500, false},
                          {InspectorKnob::fadeIn, 0, 10000, {}, false, 250, false},
                          {InspectorKnob::fadeOut, 0, 10000, {}, false, 250, false},
                          {InspectorKnob::lowCut, 20, 20000, {}, false, 250, false},
                          {InspectorKnob::highCut, 20, 20000, {}, false, 250, false}};
    for (const auto& c : cases)
    {
        const auto settings = inspectorKnobSettings(c.knob);
        SCOPED_TRACE(static_cast<int>(c.knob));
        EXPECT_DOUBLE_EQ(settings.range.start, c.start);
        EXPECT_DOUBLE_EQ(settings.range.end, c.end);
        EXPECT_DOUBLE_EQ(settings.range.interval, 1.0);
        EXPECT_EQ(settings.doubleClickValue, c.doubleClick);
        EXPECT_EQ(settings.singleClickModifiers.isAltDown(), c.altReturns);
        EXPECT_EQ(settings.dragPixelsForFullRange, c.dragPixels);
        EXPECT_EQ(settings.stepFunction != nullptr, c.steps);
    }
    // The mapped ranges: LENGTH walks the ladder, the cuts are logarithmic.
    EXPECT_DOUBLE_EQ(inspectorKnobSettings(InspectorKnob::length).range.convertFrom0to1(0.2), 5000.0);
    // Halfway on a logarithmic range is the geometric mean of its ends: the square root of 20 x
    // 20000 is about 632.456. A linear range would give 10010.
    EXPECT_NEAR(inspectorKnobSettings(InspectorKnob::lowCut).range.convertFrom0to1(0.5), 632.456, 1e-3);
    // A sample track's LENGTH is a share of the sample, so it needs its own settings: linear,
    // ending at 1000000, and without the ladder's step function.
    const auto sampleLength = sampleLengthKnobSettings();
    EXPECT_DOUBLE_EQ(sampleLength.range.end, 1000000.0);
    EXPECT_DOUBLE_EQ(sampleLength.range.convertFrom0to1(0.5), 500000.0);
    EXPECT_EQ(sampleLength.stepFunction, nullptr);
}

TEST(InspectorKnobSettings, NoteTextsAndEntries)
{
    // With the flag set, the text is the distance from note 60, so 48 reads as -12 st. Without it
    // the value is limited to 127 before it is named, which is why 200 shows as G9 127.
    const std::tuple<double, bool, const char*> shown[] = {
        {60.0, false, "C4 60"}, {61.0, false, "C#4 61"}, {200.0, false, "G9 127"}, {67.0, true, "+7 st"},
        {72.0, true, "+12 st"}, {60.0, true, "0 st"},    {48.0, true, "-12 st"},   {60.5, true, "0 st"}};
    for (const auto& [value, sample, text] : shown)
        EXPECT_EQ(noteValueText(value, sample), juce::String(text)) << value;

    // Semitone entries are added to 60, so -7st gives 53. The sign, the unit, its case and the
    // spaces are optional, but a number is not: st alone is refused.
    const std::tuple<const char*, bool, std::optional<double>> typed[] = {
        {"A4", false, 69.0},        {"60", false, 60.0},        {"+7 st", true, 67.0},
        {"-7st", true, 53.0},       {"7 ST", true, 67.0},       {"-12", true, 48.0},
        {" 3 st ", true, 63.0},     {"st", true, std::nullopt}, {"abc", true, std::nullopt},
        {"H4", false, std::nullopt}};
    for (const auto& [text, sample, value] : typed)
        EXPECT_EQ(parseNoteValueText(text, sample), value) << text;
}

TEST(InspectorKnobSettings, LengthTextsFollowTrackKindAndState)
{
    const InspectorTextContext noState{};
    struct Case
    {
        double value;
        InspectorTextContext context;
        juce::String text;
    };
    // Up to and including one step (10000) an instrument length shows as a percentage, and above
    // it as a count of steps. The same 250000 reads as 25.0000% of a sample but as 25 steps
    // without a valid state, because the default context is not a sample track.
    const Case cases[] = {{15000.0, instrumentTrack(), "1.5"},
                          {1290000.0, instrumentTrack(), "INF"},
                          {5000.0, instrumentTrack(), "50.0%"},
                          {10000.0, instrumentTrack(), "100.0%"},
                          {250000.0, sampleTrack(), "25.0000%"},
                          {250000.0, noState, "25"},
                          {5000.0, noState, "50.0%"},
                          {15000.0, instrumentTrack(18), instrumentLengthDisplayLabel(18)},
                          {15000.0, sampleTrack(3), lengthPresetDisplayLabel(3)},
                          // The musical label needs a valid state.
                          {15000.0, {false, false, StepSpeed::n1_16, 18}, "1.5"}};
    for (const auto& c : cases)
        EXPECT_EQ(lengthValueText(c.value, c.context), c.text) << c.value;
}

TEST(InspectorKnobSettings, LengthEntryReadsStepsOrShares)
{
    const InspectorTextContext noState{};
    struct Case
    {
        const char* text;
        InspectorTextContext context;
        // The knob's present value decides how a bare number is read: 3 means three steps (30000)
        // at 15000, but 3 % of a step (300) at 5000. An entry with its own unit, such as 50%,
        // gives the same result at both.
        double knobValue;
        bool overrideShown;
        std::optional<double> value;
    };
    const Case cases[] = {// Above one step a bare number counts steps; below it a share of a step.
                          {"3", instrumentTrack(), 15000.0, false, 30000.0},
                          {"3", instrumentTrack(), 5000.0, false, 300.0},
                          {"50%", instrumentTrack(), 5000.0, false, 5000.0},
                          {"50", instrumentTrack(), 5000.0, false, 5000.0},
                          {"50%", instrumentTrack(), 15000.0, false, 5000.0},
                          {"1.5 steps", instrumentTrack(), 5000.0, false, 15000.0},
                          {"inf", instrumentTrack(), 5000.0, false, 1290000.0},
                          // A note value counts against the track's speed: 1/8 on a 1/16 track is two steps.
                          {"1/8", instrumentTrack(), 5000.0, false, 20000.0},
                          {"1/8", instrumentTrack(-1, StepSpeed::n1_8), 5000.0, false, 10000.0},
                          // Over MULTI, or with a musical length shown, a bare number is a share again.
                          {"3", instrumentTrack(), 15000.0, true, 300.0},
                          {"3", instrumentTrack(18), 15000.0, false, 300.0},
                          // A bare number the step reading cannot take is refused, not read as a share.
                          {"500", instrumentTrack(), 15000.0, false, std::nullopt},
                          {"nonsense", instrumentTrack(), 5000.0, false, std::nullopt},
                          // Sample tracks read shares of the sample.
                          {"12.5%", sampleTrack(), 5000.0, false, 125000.0},
                          {"12.5", sampleTrack(), 500000.0, false, 125000.0},
                          // Without a valid state: steps at 1/16, shares of a step.
                          {"3", noState, 15000.0, false, 30000.0},
                          {"3", noState, 5000.0, false, 300.0}};
    for (const auto& c : cases)
    {
        const auto value = parseLengthValueText(c.text, c.context, c.knobValue, c.overrideShown);
        // The assertion must come before the value is read: a row that expects a number but gets
        // none ends the test here. Rows where both are empty pass and skip the comparison.
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.text << " at " << c.knobValue;
        if (value)
            EXPECT_NEAR(*value, *c.value, 1e-6) << c.text << " at " << c.knobValue;
    }
}

TEST(InspectorKnobSettings, StartFadeCutAndPercentTexts)
{
    EXPECT_EQ(startValueText(125000.0, sampleTrack()), "12.5000%");
    // An index of 4 changes nothing on an instrument track; the start label replaces the
    // percentage only on a sample track.
    EXPECT_EQ(startValueText(125000.0, instrumentTrack(4)), "12.5000%");
    EXPECT_EQ(startValueText(125000.0, sampleTrack(4)), startSyncDisplayLabel(4));
    EXPECT_NEAR(*parseStartValueText("12.5%"), 125000.0, 1e-6);
    EXPECT_FALSE(parseStartValueText("half").has_value());

    // Fades use 100 units for each percent, so 1250 is 12.5% and the full 10000 is 100.0%.
    EXPECT_EQ(fadeValueText(1250.0), "12.5%");
    EXPECT_EQ(fadeValueText(10000.0), "100.0%");
    EXPECT_EQ(fadeValueText(0.0), "0.0%");
    // A typed value is snapped by the knob's range: 33.33 % is 3333.
    const auto fadeRange = inspectorKnobSettings(InspectorKnob::fadeIn).range;
    EXPECT_DOUBLE_EQ(fadeRange.snapToLegalValue(*parseFadeValueText("33.33")), 3333.0);
    EXPECT_DOUBLE_EQ(fadeRange.snapToLegalValue(*parseFadeValueText("12.5%")), 1250.0);

    // Halves go to the even neighbour: 64.5 becomes 64, but 65.5 becomes 66.
    EXPECT_EQ(integerValueText(64.5), "64");
    EXPECT_EQ(integerValueText(65.5), "66");
    EXPECT_EQ(probabilityValueText(40.0), "40%");

    // The cuts use the shared cut-off texts with their own kind.
    const auto lowCut = inspectorKnobSettings(InspectorKnob::lowCut).range;
    // The lowest value of the low cut doubles as its off position, so 20 is shown as OFF and
    // typing off gives 20 back.
    EXPECT_EQ(formatCutoffText(StepToneKind::lowCut, lowCut.start), "OFF");
    EXPECT_EQ(parseCutoffText(StepToneKind::lowCut, "off"), 20.0);
    EXPECT_EQ(parseCutoffText(StepToneKind::highCut, "2k"), 2000.0);
}

TEST(InspectorKnobSettings, FineDragStepIsOneMillisecondOfTheSample)
{
    SampleWaveform waveform;
    waveform.frames = 96000;
    waveform.sampleRate = 48000.0;
    // 96000 frames at 48000 per second last 2000 ms, so one millisecond is 1 / 2000 = 0.0005 of
    // the range.
    EXPECT_DOUBLE_EQ(sampleFineDragStep(&waveform), 0.0005);
    EXPECT_DOUBLE_EQ(sampleFineDragStep(nullptr), 0.0);
    // Lengths and rates that allow no division give 0 instead of a step. Infinity and NaN need
    // their own rows because a check for rates of zero or less catches neither.
    for (const auto& [frames, rate] :
         std::vector<std::pair<int, double>>{{0, 48000.0},
                                             {96000, 0.0},
                                             {96000, -1.0},
                                             {96000, std::numeric_limits<double>::infinity()},
                                             {96000, std::numeric_limits<double>::quiet_NaN()}})
    {
        waveform.frames = frames;
        waveform.sampleRate = rate;
        EXPECT_DOUBLE_EQ(sampleFineDragStep(&waveform), 0.0) << frames << " " << rate;
    }
}

} // namespace
} // namespace velkora
