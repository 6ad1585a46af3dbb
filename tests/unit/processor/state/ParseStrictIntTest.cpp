/*
 * Runs parseStrictInt() over a table of texts, each with its own bounds, and compares the result
 * with the expected number or with no value.
 */
#include "processor/state/ParseStrictInt.h"

#include <gtest/gtest.h>

namespace velkora
{
namespace
{

TEST(ParseStrictInt, AcceptsOnlyPlainDecimalsInRange)
{
    struct Case
    {
        const char* text;
        // Both bounds are inclusive: "0" is accepted between 0 and 0.
        std::int32_t minimum, maximum;
        std::optional<std::int32_t> expected;
    };
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    // The 32-bit limits are tried exactly and one step beyond, so overflow has to be refused, not
    // wrapped. "--1" gets a minimum of -5 so that the range alone could not refuse a result of -1.
    const Case cases[] = {
        {"42", 0, 100, 42},
        {"0", 0, 0, 0},
        {"-0", 0, 100, 0},
        {"007", 0, 100, 7},
        {"-2147483648", lo, hi, lo},
        {"2147483647", lo, hi, hi},
        {"2147483648", lo, hi, std::nullopt},
        {"-2147483649", lo, hi, std::nullopt},
        {"99999999999999999999", lo, hi, std::nullopt},
        {"101", 0, 100, std::nullopt},
        {"-1", 0, 100, std::nullopt},
        {"+5", 0, 100, std::nullopt},
        {" 5", 0, 100, std::nullopt},
        {"5 ", 0, 100, std::nullopt},
        {"1 2", 0, 100, std::nullopt},
        {"0x10", 0, 100, std::nullopt},
        {"", 0, 100, std::nullopt},
        {"-", 0, 100, std::nullopt},
        {"--1", -5, 100, std::nullopt},
        {"1.0", 0, 100, std::nullopt},
        {"\xd9\xa3", 0, 100, std::nullopt}, // an Arabic-Indic digit
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseStrictInt(c.text, c.minimum, c.maximum), c.expected) << '"' << c.text << '"';
}

} // namespace
} // namespace velkora
