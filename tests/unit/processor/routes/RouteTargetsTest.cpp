/*
 * Checks how a hosted parameter's identity is built from a plugin description, and how two routes
 * are compared. routeTargetsEqual looks at the target alone, while routesCollide also needs the
 * same source and an assigned target. The table runs both on the same pairs, so the cases where
 * they disagree stand out.
 */
#include <processor/routes/RouteTargets.h>

#include <gtest/gtest.h>

namespace velkora
{
namespace
{

// Only the file identifier varies; the unique ids, names and parameter stay equal, so two results
// can differ in nothing else.
HostedParameterIdentity cutoffOf(const juce::String& identifier)
{
    juce::PluginDescription description;
    description.pluginFormatName = "VST3";
    description.manufacturerName = "Maker";
    description.name = "Synth";
    description.fileOrIdentifier = identifier;
    description.uniqueId = 11;
    description.deprecatedUid = 12;
    description.isInstrument = true;
    return makeHostedParameterIdentity(description, "cutoff", "Cutoff");
}

// All routes share id 1, so no comparison below can owe its result to differing ids.
ModulationRoute route(int source, int track, ModulationTargetKind kind,
                      ModulationDestination destination = ModulationDestination::NOTE,
                      HostedParameterIdentity identity = {})
{
    ModulationRoute r;
    r.id = 1;
    r.source = static_cast<std::uint8_t>(source);
    r.track = track;
    r.targetKind = kind;
    r.destination = destination;
    r.identity = std::move(identity);
    return r;
}

TEST(RouteTargets, TheIdentityTakesEveryFieldOfTheDescriptionAndTheParameter)
{
    // The two numeric ids have different values, 11 and 12, so swapping them would be noticed.
    const auto identity = cutoffOf("/plugins/Synth.vst3");
    EXPECT_EQ(identity.pluginFormat, "VST3");
    EXPECT_EQ(identity.pluginManufacturer, "Maker");
    EXPECT_EQ(identity.pluginName, "Synth");
    EXPECT_EQ(identity.pluginIdentifier, "/plugins/Synth.vst3");
    EXPECT_EQ(identity.pluginUniqueId, 11);
    EXPECT_EQ(identity.pluginDeprecatedUid, 12);
    EXPECT_TRUE(identity.pluginIsInstrument);
    EXPECT_EQ(identity.parameterStableId, "cutoff");
    EXPECT_EQ(identity.parameterName, "Cutoff");
}

TEST(RouteTargets, SameTargetsAndCollisions)
{
    using Kind = ModulationTargetKind;
    // Both plugins report the same unique ids, yet the differing file identifier is enough to make
    // them separate targets.
    const auto synthA = cutoffOf("/a.vst3");
    const auto synthB = cutoffOf("/b.vst3");
    struct Case
    {
        const char* name;
        ModulationRoute a;
        ModulationRoute b;
        bool sameTarget;
        bool collide;
    };
    // The answers part in two cases. Another source on the same target is no collision, because
    // several sources may drive one target. Two unassigned routes count as equal targets but never
    // collide, so any number of them can coexist.
    const Case cases[] = {
        {"same track destination and source", route(0, 1, Kind::trackDestination, ModulationDestination::PAN),
         route(0, 1, Kind::trackDestination, ModulationDestination::PAN), true, true},
        {"other source", route(0, 1, Kind::trackDestination, ModulationDestination::PAN),
         route(1, 1, Kind::trackDestination, ModulationDestination::PAN), true, false},
        {"other destination", route(0, 1, Kind::trackDestination, ModulationDestination::PAN),
         route(0, 1, Kind::trackDestination, ModulationDestination::VOLUME), false, false},
        {"other track", route(0, 1, Kind::trackDestination, ModulationDestination::PAN),
         route(0, 2, Kind::trackDestination, ModulationDestination::PAN), false, false},
        {"same child parameter", route(3, 0, Kind::hostedParameter, {}, synthA),
         route(3, 0, Kind::hostedParameter, {}, synthA), true, true},
        {"another child", route(3, 0, Kind::hostedParameter, {}, synthA),
         route(3, 0, Kind::hostedParameter, {}, synthB), false, false},
        {"track and hosted kinds", route(3, 0, Kind::trackDestination),
         route(3, 0, Kind::hostedParameter, {}, synthA), false, false},
        {"two unassigned", route(2, 0, Kind::unassigned), route(2, 0, Kind::unassigned), true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(routeTargetsEqual(c.a, c.b), c.sameTarget);
        // Equality must not depend on the order of the arguments, so each pair is also compared
        // the other way round.
        EXPECT_EQ(routeTargetsEqual(c.b, c.a), c.sameTarget);
        EXPECT_EQ(routesCollide(c.a, c.b), c.collide);
    }
}

} // namespace
} // namespace velkora
