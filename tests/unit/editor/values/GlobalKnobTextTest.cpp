// The global knobs' texts and typed values: what the MOD and OUTPUT knobs show, and what they take.
#include "editor/values/GlobalKnobText.h"

#include <gtest/gtest.h>

#include <optional>

using namespace velkora;

TEST(GlobalKnobText, ModulationSourcesReadAsPercentWithoutTrailingZeros)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // The percentage keeps up to four decimals and then drops trailing zeros: 0.1234567 is
    // 12.34567 percent and shows as 12.3457%, while 0.5 shows no decimals at all.
    for (const auto& c : {Case{0.0, "0%"}, Case{0.125, "12.5%"}, Case{0.5, "50%"}, Case{1.0, "100%"},
                          Case{0.001, "0.1%"}, Case{0.1, "10%"}, Case{0.333, "33.3%"}, Case{0.999, "99.9%"},
                          Case{0.1234567, "12.3457%"}})
        EXPECT_EQ(modulationSourceValueText(c.value), c.text) << c.value;
}

TEST(GlobalKnobText, TypedPercentagesBecomeSourceValues)
{
    struct Case
    {
        const char* text;
        std::optional<double> value;
    };
    // The number is divided by 100 and not clamped, so 150 gives 1.5 and -10 gives -0.1; a caller
    // that needs 0 to 1 must limit the result itself. One percent sign is optional, a second makes
    // the text invalid.
    for (const auto& c : {Case{"50", 0.5}, Case{"50%", 0.5}, Case{" 12.5 % ", 0.125}, Case{"0", 0.0},
                          Case{"100%", 1.0}, Case{"150", 1.5}, Case{"-10", -0.1}, Case{"", std::nullopt},
                          Case{"%", std::nullopt}, Case{"half", std::nullopt}, Case{"50%%", std::nullopt}})
    {
        const auto parsed = parseModulationSourceText(c.text);
        // Once both sides agree on having a value, reading the expected one below is valid. A
        // mismatch ends the test at that row.
        ASSERT_EQ(parsed.has_value(), c.value.has_value()) << c.text;
        if (parsed)
            EXPECT_NEAR(*parsed, *c.value, 1.0e-12) << c.text;
    }
}

TEST(GlobalKnobText, TheOutputReadsInfBelowItsFloorAndOneDecimalAboveIt)
{
    struct Case
    {
        double decibels;
        const char* text;
    };
    // -59.95 still reads as the floor, while -59.9 is a number. The half in -6.25 rounds away from
    // zero to -6.3, and values that round to zero lose their minus sign.
    for (const auto& c : {Case{-60.0, "-INF"}, Case{-59.95, "-INF"}, Case{-59.9, "-59.9 dB"},
                          Case{-12.0, "-12.0 dB"}, Case{-6.25, "-6.3 dB"}, Case{0.0, "0.0 dB"},
                          Case{-1.0e-9, "0.0 dB"}, Case{-0.04, "0.0 dB"}})
        EXPECT_EQ(outputGainValueText(c.decibels), c.text) << c.decibels;
}

TEST(GlobalKnobText, TypedDecibelsAndMinusInfinity)
{
    struct Case
    {
        const char* text;
        std::optional<double> value;
    };
    // Minus infinity is stored as -60, the value the formatter shows as -INF, so the two agree.
    // Its minus sign is required: a bare INF is refused and does not become a maximum.
    for (const auto& c : {Case{"-INF", -60.0}, Case{"-INFDB", -60.0}, Case{"-INFINITY", -60.0}, Case{"-inf", -60.0},
                          Case{"-12", -12.0}, Case{"-12 dB", -12.0}, Case{"-3.5dB", -3.5}, Case{"6", 6.0},
                          Case{"", std::nullopt}, Case{"loud", std::nullopt}, Case{"INF", std::nullopt}})
    {
        const auto parsed = parseOutputGainText(c.text);
        ASSERT_EQ(parsed.has_value(), c.value.has_value()) << c.text;
        if (parsed)
            EXPECT_DOUBLE_EQ(*parsed, *c.value) << c.text;
    }
}
