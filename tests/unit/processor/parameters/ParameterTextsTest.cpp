/*
 * Checks the text a host shows for modulation sources and the undo revision, and how typed text
 * becomes a source value.
 */
#include "processor/parameters/ParameterTexts.h"

#include <gtest/gtest.h>

namespace velkora
{
namespace
{

TEST(ParameterTexts, ModulationSourceRoundTrip)
{
    EXPECT_EQ(modulationSourceValueToText(0.5f, 3), "50.0%");
    EXPECT_EQ(modulationSourceValueToText(0.12345f, 100), "12.3%");
    EXPECT_EQ(modulationSourceValueToText(0.0f, 100), "0.0%");
    EXPECT_EQ(modulationSourceValueToText(1.0f, 100), "100.0%");

    struct Case
    {
        const char* text;
        float value;
    };
    // Text without digits gives 0 and letters around a number are skipped. Parsing does not clamp:
    // "-20" becomes -0.2, below the 0 to 1 range.
    const Case cases[] = {{"12.5%", 0.125f}, {"37.5 %", 0.375f}, {"MOD", 0.0f},     {"", 0.0f},
                          {"100", 1.0f},     {"-20", -0.2f},     {"abc50def", 0.5f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(modulationSourceTextToValue(c.text), c.value) << c.text;
}

TEST(ParameterTexts, HostUndoRevisionIsAlwaysInternal)
{
    for (const float value : {0.0f, 0.5f, 1.0f})
        EXPECT_EQ(hostUndoRevisionValueToText(value, 8), "Internal");
}

} // namespace
} // namespace velkora
