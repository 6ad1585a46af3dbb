// Scanning real bundles through a runtime's own formats.
#include "hosting/runtime/HostedPluginRuntime.h"

#include <gtest/gtest.h>

TEST(PluginScan, AFixtureBundleGivesOneInstrumentAndAnEmptyBundleNothing)
{
    velkora::HostedPluginRuntime runtime;

    const auto found = runtime.scanPluginFile(VELKORA_FIXTURE_SINE_BUNDLE);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "Velkora Fixture Sine");
    EXPECT_TRUE(found[0].isInstrument);
    EXPECT_EQ(found[0].pluginFormatName, "VST3");
    // A second request answers from the cache with the same description.
    const auto again = runtime.scanPluginFile(VELKORA_FIXTURE_SINE_BUNDLE);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].isDuplicateOf(found[0]));

    const auto empty = juce::File::getSpecialLocation(juce::File::tempDirectory)
                           .getChildFile("velkora-scan-" + juce::Uuid().toString())
                           .getChildFile("Nothing Here.vst3");
    ASSERT_TRUE(empty.getChildFile("Contents/x86_64-linux").createDirectory());
    EXPECT_TRUE(runtime.scanPluginFile(empty.getFullPathName()).empty());
    EXPECT_TRUE(runtime.scanPluginFile(empty.getFullPathName()).empty());
    empty.getParentDirectory().deleteRecursively();
}
