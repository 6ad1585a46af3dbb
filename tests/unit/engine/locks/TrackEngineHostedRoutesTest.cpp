/*
 * Checks how hosted parameter routes and render bindings behave while no plug-in child is loaded.
 * One part drives a TrackEngine through its catalog and route list, the other a bare
 * HostedPluginRuntime through its parameter binding. In both, a refused call is reported by a
 * false result.
 */
#include <engine/track/TrackEngine.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <limits>
#include <vector>

namespace velkora
{
namespace
{

HostedParameterRoute routeTo(const juce::String& parameterId, int source, float amount)
{
    HostedParameterRoute route;
    route.source = static_cast<std::uint8_t>(source);
    route.amount = amount;
    route.target.pluginFormat = "VST3";
    route.target.pluginIdentifier = "/plugins/Synth.vst3";
    route.target.pluginUniqueId = 100;
    route.target.pluginIsInstrument = true;
    route.target.parameterStableId = parameterId;
    route.target.parameterName = parameterId;
    return route;
}

class TrackEngineHostedRoutesTest : public testing::Test
{
protected:
    // Declared before the engine so that JUCE is initialised before the engine is built and shut
    // down only after the engine is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    TrackEngine engine{[] {}, 0x1234, [](bool, std::uint64_t) {}, [](bool, bool) {}};
};

TEST_F(TrackEngineHostedRoutesTest, WithoutAChildTheCatalogIsEmptyAndRoutesWaitForOne)
{
    const auto catalog = engine.getHostedModulationCatalog();
    EXPECT_FALSE(catalog.description.has_value());
    EXPECT_TRUE(catalog.parameters.empty());
    EXPECT_EQ(catalog.childInstallCount, 0u);
    EXPECT_EQ(catalog.parameterMapGeneration, engine.getRuntime().getParameterMapGeneration());

    // Routes for a child that is not loaded are kept; bad lists are refused as a whole.
    EXPECT_TRUE(engine.setHostedParameterRoutes({routeTo("cutoff", 0, 0.5f), routeTo("cutoff", 1, -0.5f)}));
    // Setting an identical list again also succeeds. Its two entries share a parameter but differ
    // in source, which keeps them apart; the next list repeats source 0 on the same parameter and
    // is refused.
    EXPECT_TRUE(engine.setHostedParameterRoutes({routeTo("cutoff", 0, 0.5f), routeTo("cutoff", 1, -0.5f)}));
    EXPECT_FALSE(engine.setHostedParameterRoutes({routeTo("cutoff", 0, 0.5f), routeTo("cutoff", 0, 0.25f)}));
    EXPECT_FALSE(
        engine.setHostedParameterRoutes({routeTo("cutoff", 2, std::numeric_limits<float>::quiet_NaN())}));
    EXPECT_TRUE(engine.setHostedParameterRoutes({}));
}

TEST(HostedPluginRuntimeParameters, WithoutAMappedChildOnlyTheEmptyListBinds)
{
    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
    EXPECT_TRUE(runtime.getAuthoringParameters().empty());

    std::atomic<std::uint64_t> word{0};
    HostedPluginRuntime::RenderParameterBinding binding;
    // One entry is filled in beforehand so that the checks below can tell a binding left alone
    // from one that was cleared.
    binding.entries.push_back({nullptr, &word});

    // A refused binding leaves what the caller holds.
    EXPECT_FALSE(runtime.bindRenderParameters({0}, binding));
    EXPECT_EQ(binding.entries.size(), 1u);

    // An empty list needs no child: the call succeeds and drops the old entry.
    EXPECT_TRUE(runtime.bindRenderParameters({}, binding));
    EXPECT_TRUE(binding.entries.empty());
    EXPECT_EQ(binding.renderNode, nullptr);
    EXPECT_EQ(binding.renderChild, nullptr);
}

} // namespace
} // namespace velkora
