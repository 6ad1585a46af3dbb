// The format seam: a format manager set up for a runtime holds JUCE's VST 3 format, and ahead of it the
// test double while a test has it installed, so the double sees the runtime's VST 3 descriptions first.
#include "support/ScopedFakeFormat.h"
#include <hosting/runtime/HostedPluginRuntime.h>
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

TEST(PluginFormatSeam, ARuntimeMadeWhileTheDoubleIsInstalledScansARegisteredFolderThroughIt)
{
    ScopedFakeFormat fake;
    const auto root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("velkora-seam-" + juce::Uuid().toString());
    const auto bundle = root.getChildFile("Fake Keys.vst3");
    ASSERT_TRUE(bundle.getChildFile("Contents/x86_64-linux").createDirectory());
    FakeHostedInstance::Options options;
    options.name = "Fake Keys";
    fake.registry().add(bundle.getFullPathName(), {options, false, {}});

    HostedPluginRuntime runtime;
    const auto found = runtime.scanPluginFile(bundle.getFullPathName());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "Fake Keys");
    EXPECT_EQ(found[0].pluginFormatName, "VST3");
    EXPECT_EQ(found[0].fileOrIdentifier, bundle.getFullPathName());
    // The scan cache answers the second request without asking the format again.
    EXPECT_EQ(runtime.scanPluginFile(bundle.getFullPathName()).size(), 1u);
    EXPECT_EQ(fake.registry().findAllTypesCalls.load(), 1);
    root.deleteRecursively();
}
