// Typed knob values: each parser and formatter against a table of texts users type and values knobs show.
#include "editor/values/ValueText.h"

#include "hosting/seams/RealtimeModifiers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace velkora;

namespace
{
template <typename T> struct ParseCase
{
    const char* text;
    std::optional<T> expected;
};

// T cannot be deduced from a braced list, so callers name it. Texts go through UTF-8 because a
// juce::String built from a plain char pointer expects ASCII. Values are compared exactly, and a
// failed row does not stop the ones after it.
template <typename T, typename Parse> void expectParses(const std::vector<ParseCase<T>>& cases, Parse parse)
{
    for (const auto& c : cases)
    {
        const auto actual = parse(juce::String(juce::CharPointer_UTF8(c.text)));
        EXPECT_EQ(actual, c.expected) << "text '" << c.text << "'";
    }
}

constexpr auto none = std::nullopt;
} // namespace

TEST(ValueTextRounding, HalvesGoToTheEvenNeighbourNotAwayFromZero)
{
    EXPECT_EQ(roundHalfEven(12.5), 12.0);
    EXPECT_EQ(roundHalfEven(13.5), 14.0);
    EXPECT_EQ(roundHalfEven(-12.5), -12.0);
    EXPECT_EQ(roundHalfEven(12.51), 13.0);
    // Negative zero compares equal to zero, so this checks the value and not the sign.
    EXPECT_EQ(roundHalfEven(-0.4), -0.0);
    // The half-away rounding of the length formats is the C library's: 12.5 steps of 1% give 13.
    EXPECT_EQ(std::round(12.5), 13.0);
}

TEST(ValueTextNumbers, PlainDecimalNumbersOnly)
{
    // One leading plus is dropped before the number is read, which is why "+-2" passes and "++2"
    // does not. A comma works as the decimal point, so "1,2.3" has two of them and fails. Spaces
    // inside the digits are ignored, while exponents, hex and the words inf and nan are refused.
    expectParses<double>({{"  +1,5 ", 1.5}, {"+-2", -2.0}, {"007", 7.0}, {"1 000", 1000.0}, {"5.", 5.0},
                          {".5", 0.5}, {"-.5", -0.5}, {"-0", 0.0}, {"\t12\r\n", 12.0},
                          {"++2", none}, {"1e3", none}, {"0x10", none}, {"-", none}, {".", none},
                          {"1.2.3", none}, {"", none}, {"   ", none}, {"inf", none}, {"nan", none},
                          {"2-", none}, {"--2", none}, {"1,2.3", none}},
                         [](const juce::String& t) { return parseNumberText(t); });
}

TEST(ValueTextNumbers, PercentIsTheNumberOfPercent)
{
    // The result stays in percent: "50%" gives 50.0, not 0.5. A caller that needs a fraction has
    // to divide by 100.
    expectParses<double>({{"12.5 %", 12.5}, {"50%", 50.0}, {"50 %", 50.0}, {"-3", -3.0},
                          {"%50", none}, {"50%%", none}, {"%", none}},
                         [](const juce::String& t) { return parsePercentText(t); });
}

TEST(ValueTextNumbers, DecibelsTakeMinusInfinityOnlyWhenItIsSupplied)
{
    // The optional second argument is the value to return for minus infinity; without it, "-inf"
    // is just invalid text.
    const auto withoutInfinity = [](const juce::String& t) { return parseDecibelText(t); };
    const auto withInfinity = [](const juce::String& t) { return parseDecibelText(t, -60.0); };
    expectParses<double>({{"-6dB", -6.0}, {"-6 DB", -6.0}, {"+3", 3.0}, {"-inf", none}, {"INF", none}},
                         withoutInfinity);
    // One DB suffix is allowed, so "-6dbdb" fails. "-INF" may carry the suffix, but the long word
    // may not.
    expectParses<double>({{"-inf", -60.0}, {"-INF DB", -60.0}, {"-infinity", -60.0}, {"-INFINITYDB", none},
                          {"INF", none}, {"-6db", -6.0}, {"-6dbdb", none}},
                         withInfinity);
}

TEST(ValueTextPan, LettersSignsAndCentreWordsRoundedToEven)
{
    // L negates the number and R keeps it, and after either letter a sign is refused. Halves round
    // to even, so 12.5 gives 12 and 13.5 gives 14. The result is not clamped to 100, but a number
    // too large for an int is refused.
    expectParses<int>({{"L30", -30}, {"R12.5", 12}, {"r 100", 100}, {"l 20", -20}, {"-20", -20},
                       {"L150", -150}, {"L0", 0}, {"centre", 0}, {"Center", 0}, {"c", 0}, {"mid", 0},
                       {"R13.5", 14}, {"L12.5", -12},
                       {"L-10", none}, {"LEFT", none}, {"R+5", none}, {"L", none}, {"", none},
                       {"99999999999999", none}},
                      [](const juce::String& t) { return parsePanText(t); });
}

TEST(ValueTextCutoff, OffIsTheCutsOwnEndAndKMeansThousands)
{
    // The kind of cut matters for OFF, which stands for the end of the range where that cut does
    // nothing: 20 for the low cut and 20000 for the high cut. Numbers are not clamped, so 5 stays
    // 5.
    const auto low = [](const juce::String& t) { return parseCutoffText(StepToneKind::lowCut, t); };
    const auto high = [](const juce::String& t) { return parseCutoffText(StepToneKind::highCut, t); };
    expectParses<double>({{"off", 20.0}, {"1.5K", 1500.0}, {"1.5 kHz", 1500.0}, {"1500", 1500.0},
                          {"800HZ", 800.0}, {"2k", 2000.0}, {"5", 5.0},
                          {"2kk", none}, {"K", none}, {"OFFHZ", none}, {"hz", none}},
                         low);
    expectParses<double>({{"OFF", 20000.0}, {"20000", 20000.0}}, high);
}

TEST(ValueTextNotes, NamesWithSharpsOrFlatsAndNumbersUnclamped)
{
    // A note is (octave + 1) * 12 plus its place in the octave, so C4 is 60 and C-1 is 0. A flat
    // may cross the octave line: Cb4 is 59. Results are not limited to 0 to 127, so callers must
    // clamp. A name needs its octave, which is why "BB" is refused, and plain numbers round halves
    // to even.
    expectParses<int>({{"C4", 60}, {"A4", 69}, {"C#4", 61}, {"Db4", 61}, {"Cb4", 59}, {"Bb3", 58},
                       {"c#-1", 1}, {"C-1", 0}, {"G9", 127}, {"C10", 132}, {"C4 60", 60}, {" c4 ", 60}, {"c 4", none},
                       {"60", 60}, {"60.5", 60}, {"61.5", 62}, {"127", 127}, {"200", 200}, {"-3", -3},
                       {"X4", none}, {"BB", none}, {"C", none}, {"C-", none}, {"C+4", none}, {"C4X", none},
                       {"", none}, {"H4", none}, {"C99999999999", none}},
                      [](const juce::String& t) { return parseNoteText(t); });
}

TEST(ValueTextLengths, StepsInBasisPointsThenWholeSixteenths)
{
    // Up to one step the value is rounded to a ten-thousandth of a step. Above that it is rounded
    // to sixteenths of 625 each: 1.3 * 16 = 20.8 becomes 21, and 21 * 625 = 13125. A slight
    // overshoot such as 128.02 rounds back to the limit, but 129 is refused.
    const std::vector<std::pair<double, std::optional<int>>> cases{
        {0.0, 0},          {0.3333, 3333},    {0.5, 5000},        {1.0, 10000}, {1.3, 13125},
        {2.0, 20000},      {128.0, 1280000},  {128.02, 1280000},  {129.0, none}, {-0.001, none},
        {INFINITY, none},  {NAN, none}};
    for (const auto& [steps, expected] : cases)
        EXPECT_EQ(stepsToBasisPoints(steps), expected) << steps;
}

TEST(ValueTextLengths, StepSpeedLabelsSplitIntoTheirParts)
{
    // A straight speed has an empty suffix; D and T mark the dotted and triplet ones.
    const auto sixteenth = splitStepSpeedLabel(StepSpeed::n1_16);
    EXPECT_TRUE(sixteenth.valid);
    EXPECT_EQ(sixteenth.numerator, 1);
    EXPECT_EQ(sixteenth.denominator, 16);
    EXPECT_EQ(sixteenth.suffix, "");
    const auto dotted = splitStepSpeedLabel(StepSpeed::n1_8D);
    EXPECT_EQ(dotted.denominator, 8);
    EXPECT_EQ(dotted.suffix, "D");
    const auto wide = splitStepSpeedLabel(StepSpeed::n4_1T);
    EXPECT_EQ(wide.numerator, 4);
    EXPECT_EQ(wide.suffix, "T");
    // Outside the table the default speed's label is read.
    EXPECT_EQ(splitStepSpeedLabel(static_cast<StepSpeed>(40)).denominator, 16);
}

TEST(ValueTextLengths, TypedLengthsOnAStraightSixteenthTrack)
{
    // A fraction is measured against the track's step: 1/8 on a 1/16 track is two steps, 20000.
    // The last argument says whether a bare number counts as steps, and here it does not.
    const auto strict = [](const juce::String& t) { return parseStepLengthText(t, StepSpeed::n1_16, false); };
    // Infinity is stored as 1290000, one step above the longest finite length. A typed "129 steps"
    // would land on that same value, so it has to be refused.
    expectParses<int>({{"1/16", 10000}, {"1/8", 20000}, {"1/4", 40000}, {"3/16", 30000}, {"1/32", 5000},
                       {"1/64", 2500}, {"0/16", 0}, {"1/12", none}, {"1/0", none}, {"1/16T", none},
                       {"1/4D", none}, {"1/", none}, {"/4", none}, {"1234567/4", none}, {"1/1234567", none},
                       {"1/8/2", none},
                       {"inf", 1290000}, {"INFINITY", 1290000}, {"3 steps", 30000}, {"0.5STEP", 5000},
                       {"1.25 STEPS", 12500}, {"2STEPSTEP", none}, {"128 steps", 1280000}, {"129 steps", none},
                       {"-1 steps", none}, {"2", none}, {"50%", none}},
                      strict);
    // Allowing bare numbers does not let percentages in; "50%" stays invalid.
    const auto bare = [](const juce::String& t) { return parseStepLengthText(t, StepSpeed::n1_16, true); };
    expectParses<int>({{"2", 20000}, {"0.25", 2500}, {"50%", none}, {"2%", none}}, bare);
}

TEST(ValueTextLengths, ADottedTrackNeedsTheDottedSuffix)
{
    const auto dotted = [](const juce::String& t) { return parseStepLengthText(t, StepSpeed::n1_8D, false); };
    // "1/4D" is twice a "1/8D" step; "1/16D" half of one.
    expectParses<int>({{"1/4D", 20000}, {"1/4d", 20000}, {"1/16D", 5000}, {"1/8D", 10000}, {"1/4", none},
                       {"1/4T", none}},
                      dotted);
}

TEST(ValueTextLengths, LengthsShowPercentUpToAStepThenSteps)
{
    // 10000 is the last value shown as a percentage. Above it, steps keep at most two decimals, so
    // 10001 reads "1" and 1289999 reads "129", while 1290000 and up read INF. A length of 1 shows
    // "0.0%", which tells it apart from a true zero's "0%".
    const std::vector<std::pair<int, const char*>> cases{
        {5000, "50%"},  {10000, "100%"}, {1250, "12.5%"}, {3333, "33.3%"}, {1, "0.0%"},     {0, "0%"},
        {-5, "0%"},     {15000, "1.5"},  {12500, "1.25"}, {10500, "1.05"}, {20000, "2"},    {10001, "1"},
        {1280000, "128"}, {1289999, "129"}, {1290000, "INF"}, {2000000, "INF"}};
    for (const auto& [basisPoints, expected] : cases)
        EXPECT_EQ(formatStepLengthText(basisPoints), expected) << basisPoints;
}

TEST(ValueTextFormats, CutoffsSignedValuesAndNotes)
{
    // The value is rounded first and then compared with the cut's own end: 20.4 becomes 20 and
    // reads OFF, 20.6 becomes 21. The same 20 on the high cut is an ordinary number.
    EXPECT_EQ(formatCutoffText(StepToneKind::lowCut, 20.4), "OFF");
    EXPECT_EQ(formatCutoffText(StepToneKind::lowCut, 20.6), "21");
    EXPECT_EQ(formatCutoffText(StepToneKind::lowCut, 20.5), "OFF") << "half to even, so still off";
    EXPECT_EQ(formatCutoffText(StepToneKind::highCut, 20.0), "20");
    EXPECT_EQ(formatCutoffText(StepToneKind::highCut, 20000.0), "OFF");
    EXPECT_EQ(formatCutoffText(StepToneKind::lowCut, 1500.0), "1500");

    // The sign follows the rounded value, so nothing that shows as 0.0 carries one. NaN also shows
    // as 0.0.
    const std::vector<std::pair<float, const char*>> signedCases{
        {3.0f, "+3.0"}, {-3.5f, "-3.5"}, {0.04f, "0.0"}, {-0.04f, "0.0"}, {0.05f, "+0.1"},
        {0.049f, "0.0"}, {-0.05f, "-0.1"}, {0.0f, "0.0"}, {NAN, "0.0"}};
    for (const auto& [value, expected] : signedCases)
        EXPECT_EQ(formatSignedValue(value), expected) << value;

    EXPECT_EQ(formatNoteText(60), "C4");
    EXPECT_EQ(formatNoteText(0), "C-1");
    EXPECT_EQ(formatNoteText(61), "C#4");
    EXPECT_EQ(formatNoteText(127), "G9");
    // Unlike the parser, the formatter clamps to 0 to 127 before naming the note.
    EXPECT_EQ(formatNoteText(-5), "C-1");
    EXPECT_EQ(formatNoteText(200), "G9");
    // What the formatter shows, the note parser reads back.
    for (int note = 0; note < 128; ++note)
        EXPECT_EQ(parseNoteText(formatNoteText(note)), note);
}

TEST(ValueTextHostedTargets, TheIdentityComesFromTheDescriptionAndTheParameter)
{
    juce::PluginDescription description;
    description.pluginFormatName = "VST3";
    description.manufacturerName = "Maker";
    description.name = "Synth";
    description.fileOrIdentifier = "/plugins/Synth.vst3";
    description.uniqueId = 1234;
    description.deprecatedUid = 5678;
    description.isInstrument = false;
    const HostedModulationParameterInfo parameter{"cutoff-id", "Cutoff", 0.25f};

    // Every description field has a different value from its neighbours, so two fields swapped in
    // the copy would show up below.
    const auto identity = makeHostedParameterTarget(description, parameter);
    EXPECT_EQ(identity.pluginFormat, "VST3");
    EXPECT_EQ(identity.pluginManufacturer, "Maker");
    EXPECT_EQ(identity.pluginName, "Synth");
    EXPECT_EQ(identity.pluginIdentifier, "/plugins/Synth.vst3");
    EXPECT_EQ(identity.pluginUniqueId, 1234);
    EXPECT_EQ(identity.pluginDeprecatedUid, 5678);
    EXPECT_FALSE(identity.pluginIsInstrument);
    EXPECT_EQ(identity.parameterStableId, "cutoff-id");
    EXPECT_EQ(identity.parameterName, "Cutoff");
    EXPECT_TRUE(identity.isComplete());

    EXPECT_EQ(hostedParameterDisplayName(identity), "Cutoff");
    auto unnamed = identity;
    // An empty name makes the display fall back to the stable id, so the target still has
    // something to show.
    unnamed.parameterName = {};
    EXPECT_EQ(hostedParameterDisplayName(unnamed), "cutoff-id");
}

namespace
{
// Shift is held as well, so the check has to test for the left button's bit and not compare the
// whole flag word.
juce::ModifierKeys leftHeld()
{
    return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
}
juce::ModifierKeys rightHeld()
{
    return juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);
}
} // namespace

TEST(ValueTextMouse, TheLeftButtonIsReadFromTheRealtimeQuery)
{
    // The query is shared by the whole process, so the previous one is kept and put back at the
    // end. The checks between are EXPECTs, which carry on after a failure, so the restoring line
    // is still reached.
    const auto previous = RealtimeModifiers::setQueryForTests(&leftHeld);
    EXPECT_TRUE(isLeftMouseButtonHeld());
    RealtimeModifiers::setQueryForTests(&rightHeld);
    EXPECT_FALSE(isLeftMouseButtonHeld());
    RealtimeModifiers::setQueryForTests(previous);
}
