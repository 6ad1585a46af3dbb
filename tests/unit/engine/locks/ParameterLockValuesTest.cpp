/*
 * Pins down how lock values travel between text and numbers. Floats are printed by formatLockFloat
 * and read back by parseLockFloat, and the tests demand that this pair loses nothing, while step
 * numbers go through the stricter parseLockStep. Both parsers answer bad text with an empty
 * optional, written {} in the tables.
 */
#include "engine/locks/ParameterLockValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace velkora;

TEST(ParameterLockValues, FormatsNineSignificantDigitsInTheShorterNotation)
{
    // Nine significant digits are enough to tell neighbouring floats apart, which is why 0.1f
    // prints as 0.100000001 while the exact 0.5f stays short. Negative zero prints without its
    // sign.
    const struct
    {
        float value;
        const char* text;
    } cases[] = {
        {0.5f, "0.5"},   {1.0f, "1"},           {0.0f, "0"},
        {-0.0f, "0"},    {0.1f, "0.100000001"}, {0.00001f, "9.99999975e-06"},
        {0.25f, "0.25"}, {0.3f, "0.300000012"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatLockFloat(c.value), juce::String(c.text)) << c.text;
}

TEST(ParameterLockValues, EveryFloatSurvivesTheTextRoundTrip)
{
    // The fixed seed keeps the 2000 draws the same from run to run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> values{std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                              std::nextafter(1.0f, 0.0f), 1.0e-30f};
    for (int i = 0; i < 2000; ++i)
        values.push_back(unit(random));

    for (float value : values)
    {
        const auto parsed = parseLockFloat(formatLockFloat(value));
        ASSERT_TRUE(parsed.has_value()) << formatLockFloat(value);
        EXPECT_EQ(*parsed, value) << formatLockFloat(value);
    }
}

TEST(ParameterLockValues, ParsesOnlyOneBareNumberWithinTheUnitRange)
{
    // "1.0000001" is refused because the float nearest to it is already the next one above 1.
    const struct
    {
        const char* text;
        std::optional<float> expected;
    } cases[] = {
        {"0.5", 0.5f}, {"1", 1.0f},  {"0", 0.0f},     {"-0", 0.0f}, {"5e-1", 0.5f},    {"0.5 ", {}},
        {" 0.5", {}},  {"+0.5", {}}, {"1.1", {}},     {"-0.1", {}}, {"", {}},          {"nan", {}},
        {"inf", {}},   {"0,5", {}},  {"0x0.8p0", {}}, {"0.5x", {}}, {"1.0000001", {}}, {"1e400", {}},
    };
    for (const auto& c : cases)
    {
        const auto parsed = parseLockFloat(c.text);
        EXPECT_EQ(parsed, c.expected) << '"' << c.text << '"';
        // Negative zero compares equal to zero above, so the sign needs its own check: "-0" must
        // come back as plain zero.
        if (parsed)
            EXPECT_FALSE(std::signbit(*parsed)) << c.text;
    }
}

TEST(ParameterLockValues, ParsesStrictStepsBelowTheClampedBound)
{
    // The bound is exclusive and itself held to 1..256: with bound 0 the text "0" still parses,
    // and with bound 1000 "255" passes but "256" does not.
    const struct
    {
        const char* text;
        int bound;
        std::optional<int> expected;
    } cases[] = {
        {"5", 256, 5},   {"-0", 256, 0},   {"255", 256, 255},  {"007", 256, 7},
        {"31", 32, 31},  {"256", 256, {}}, {"32", 32, {}},     {"5.0", 256, {}},
        {"+5", 256, {}}, {" 5", 256, {}},  {"5 ", 256, {}},    {"-1", 256, {}},
        {"", 256, {}},   {"-", 256, {}},   {"0x5", 256, {}},   {"99999999999", 256, {}},
        {"0", 0, 0},     {"1", 0, {}},     {"255", 1000, 255}, {"256", 1000, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseLockStep(c.text, c.bound), c.expected) << '"' << c.text << "\" bound " << c.bound;
}

TEST(ParameterLockValues, ValidityRules)
{
    EXPECT_TRUE(isValidLockValue(0.0f));
    EXPECT_TRUE(isValidLockValue(1.0f));
    EXPECT_FALSE(isValidLockValue(std::nextafter(1.0f, 2.0f)));
    EXPECT_FALSE(isValidLockValue(-1.0e-9f));
    EXPECT_FALSE(isValidLockValue(std::numeric_limits<float>::quiet_NaN()));
    // -1 is a valid step value, although parseLockStep refuses the text "-1".
    EXPECT_TRUE(isValidLockStep(-1));
    EXPECT_TRUE(isValidLockStep(255));
    EXPECT_FALSE(isValidLockStep(-2));
    EXPECT_FALSE(isValidLockStep(256));
    // Equality has a tolerance: a gap of 0.0000009 passes, one of 0.000002 does not.
    EXPECT_TRUE(lockValuesEqual(0.5f, 0.5000009f));
    EXPECT_FALSE(lockValuesEqual(0.5f, 0.500002f));
}
