// The format seam: a format manager set up for a runtime holds JUCE's VST 3 format, and ahead of it the
// test double while a test has it installed, so the double sees the runtime's VST 3 descriptions first.
#include "support/ScopedFakeFormat.h"
#include <hosting/seams/PluginFormatSeam.h>

#include <gtest/gtest.h>

using namespace velkora;

TEST(PluginFormatSeam, TheRuntimesFormatsAreVst3AloneUntilATestInstallsADouble)
{
    juce::AudioPluginFormatManager plain;
    addHostedPluginFormats(plain);
    ASSERT_EQ(plain.getNumFormats(), 1);
    EXPECT_NE(dynamic_cast<juce::VST3PluginFormat*>(plain.getFormat(0)), nullptr);

    {
        ScopedFakeFormat fake;
        juce::AudioPluginFormatManager withDouble;
        addHostedPluginFormats(withDouble);
        ASSERT_EQ(withDouble.getNumFormats(), 2);
        EXPECT_NE(dynamic_cast<FakeFormat*>(withDouble.getFormat(0)), nullptr);
        EXPECT_EQ(withDouble.getFormat(0)->getName(), "VST3");
        EXPECT_NE(dynamic_cast<juce::VST3PluginFormat*>(withDouble.getFormat(1)), nullptr);
    }

    juce::AudioPluginFormatManager afterwards;
    addHostedPluginFormats(afterwards);
    EXPECT_EQ(afterwards.getNumFormats(), 1);
}
