// Scanning real bundles through a runtime's own formats.
#include "hosting/runtime/HostedPluginRuntime.h"

#include <gtest/gtest.h>

TEST(PluginScan, FixtureBundlesGiveTheirOneDescriptionAndAnEmptyBundleNothing)
{
    velkora::HostedPluginRuntime runtime;

    struct Case
    {
        const char* bundle;
        const char* name;
        bool instrument;
    };
    for (const auto& c : {Case{VELKORA_FIXTURE_SYNTH_BUNDLE, "Fixture Synth", true},
                          Case{VELKORA_FIXTURE_EFFECT_BUNDLE, "Fixture Effect", false},
                          Case{VELKORA_FIXTURE_SINE_BUNDLE, "Velkora Fixture Sine", true}})
    {
        const auto found = runtime.scanPluginFile(c.bundle);
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0].name, c.name);
        EXPECT_EQ(found[0].isInstrument, c.instrument) << c.name;
        EXPECT_EQ(found[0].pluginFormatName, "VST3");
        // A second request answers from the cache with the same description.
        const auto again = runtime.scanPluginFile(c.bundle);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_TRUE(again[0].isDuplicateOf(found[0])) << c.name;
    }

    // A bundle folder with no module: nothing found, asked again each time.
    EXPECT_TRUE(runtime.scanPluginFile(VELKORA_FIXTURE_EMPTY_BUNDLE).empty());
    EXPECT_TRUE(runtime.scanPluginFile(VELKORA_FIXTURE_EMPTY_BUNDLE).empty());
}
