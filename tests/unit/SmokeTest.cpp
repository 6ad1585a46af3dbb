/*
 * Checks that JUCE's cryptography module links and runs.
 */
#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

TEST(Smoke, JuceLinks)
{
    // The 32 digest bytes give two hex digits each.
    EXPECT_EQ(juce::SHA256(juce::String("abc").toUTF8()).toHexString().length(), 64);
}
