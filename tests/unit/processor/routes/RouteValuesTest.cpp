/*
 * Checks the values shown for a route's target: the base value and what the current modulation
 * makes of it. For track destinations, routes are first summed into a ModulationAccumulator, which
 * routeDestinationValue then applies within the destination's range. For hosted parameters,
 * hostedRouteValue finds the parameter in a catalog taken from the child and sums the matching
 * routes itself. Unknown targets must come back invalid with zeros.
 */
#include "processor/routes/RouteValues.h"
#include "engine/locks/ParameterLockStore.h"
#include "processor/routes/RouteTargets.h"
#include "support/RouteFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace velkora
{
namespace
{
using D = ModulationDestination;

// The modulation a full-strength MOD source with these amounts would give.
ModulationAccumulator modulation(std::initializer_list<std::pair<D, float>> amounts)
{
    // All pairs go into one accumulator, so a case can combine destinations, such as a LENGTH
    // value that SPEED also affects.
    ModulationAccumulator accumulator;
    for (const auto& [destination, amount] : amounts)
        accumulateDestinationModulation(destination, amount, 1.0f, accumulator);
    return accumulator;
}

// base and modulated are in the destination's own unit, which for the synced and preset cases is
// an index; the flag named by index tells the two readings apart.
struct DestinationCase
{
    std::string name;
    std::function<void(TrackDestinationBases&)> track;
    D destination;
    ModulationAccumulator modulation;
    double base;
    double modulated;
    // Which of lengthIsPresetIndex, lengthIsLadderIndex, startIsSyncIndex is set: 'p', 'l', 's' or none.
    char index = ' ';
};

TEST(RouteDestinationValues, EachDestinationShowsItsOwnValueAndWhatItsRangeLetsTheRoutesMakeOfIt)
{
    const auto sample = [](TrackDestinationBases& t) { t.isSampleTrack = true; };
    const auto instrument = [](TrackDestinationBases&) {};
    // Ladder entries the LENGTH cases name: 12 is one "1/16" step, 6 is "1/64", 27 two bars, 30 four.
    ASSERT_DOUBLE_EQ(instrumentLengthBeats(12), 0.25);
    // These are assertions because the expected LENGTH values are ladder indices: if the ladder
    // changed, the cases below would fail for a misleading reason.
    ASSERT_DOUBLE_EQ(instrumentLengthBeats(6), 0.0625);
    ASSERT_DOUBLE_EQ(instrumentLengthBeats(27), 8.0);
    ASSERT_DOUBLE_EQ(instrumentLengthBeats(30), 16.0);
    // The inner lambda captures index by value, since it is stored in a case and runs after this
    // call has returned.
    const auto synced = [](int index) { return [index](TrackDestinationBases& t) { t.lengthSync = index; }; };

    // Cases set only what differs from the default bases, such as note 60 or speed 18. An amount
    // covers a share of the room left in its direction: VOLUME at -6 has 30 up to 24, so half
    // strength gives -6 + 15 = 9. The last case limits length by steps: at the fastest speed a
    // step is 0.0625 beats, so 128 steps make 8 beats, index 27, although LENGTH itself is
    // ignored.
    const std::vector<DestinationCase> cases = {
        {"NOTE up", instrument, D::NOTE, modulation({{D::NOTE, 1.0f}}), 60, 127},
        {"NOTE unmoved", instrument, D::NOTE, modulation({{D::VELOCITY, 1.0f}}), 60, 60},
        {"VELOCITY never below 1", instrument, D::VELOCITY, modulation({{D::VELOCITY, -1.0f}}), 100, 1},
        {"VOLUME down", [](auto& t) { t.volumeDecibels = -6.0f; }, D::VOLUME,
         modulation({{D::VOLUME, -1.0f}}), -6, -24},
        {"VOLUME half up", [](auto& t) { t.volumeDecibels = -6.0f; }, D::VOLUME,
         modulation({{D::VOLUME, 0.5f}}), -6, 9},
        {"PAN", instrument, D::PAN, modulation({{D::PAN, 0.5f}}), 0, 50},
        {"LOWCUT to the top", instrument, D::LOWCUT, modulation({{D::LOWCUT, 1.0f}}), 20, 20000},
        {"HIGHCUT to the bottom", instrument, D::HIGHCUT, modulation({{D::HIGHCUT, -1.0f}}), 20000, 20},
        {"TRLENGTH up to its page", [](auto& t) { t.patternLength = 40; }, D::TRLENGTH,
         modulation({{D::TRLENGTH, 1.0f}}), 40, 64},
        {"SPEED to the shortest", instrument, D::SPEED, modulation({{D::SPEED, 1.0f}}), 18, 24},
        {"START in millionths", [](auto& t) { t.startMillionths = 500000; }, D::START,
         modulation({{D::START, -0.5f}}), 500000, 250000},
        {"START sync on a sample track",
         [&](auto& t)
         {
             // The sync index counts only on a sample track; the next case sets the same index on
             // an instrument and gets 0 without the flag.
             sample(t);
             t.startSync = 3;
         },
         D::START, modulation({{D::START, 0.0f}}), 3, 3, 's'},
        {"an instrument's start sync does not count", [](auto& t) { t.startSync = 3; }, D::START,
         modulation({}), 0, 0},
        {"FADEIN", sample, D::FADEIN, modulation({{D::FADEIN, 0.5f}}), 0, 5000},
        {"FADEOUT",
         [&](auto& t)
         {
             sample(t);
             t.fadeOutBasisPoints = 2000;
         },
         D::FADEOUT, modulation({{D::FADEOUT, -1.0f}}), 2000, 0},
        {"PROBABILITY", instrument, D::PROBABILITY, modulation({{D::PROBABILITY, -0.5f}}), 100, 50},

        {"sample LENGTH preset",
         [&](auto& t)
         {
             // With a sync set, base and result are preset indices, so full strength goes from 5
             // to the last preset, 24.
             sample(t);
             t.lengthSync = 5;
         },
         D::LENGTH, modulation({{D::LENGTH, 1.0f}}), 5, 24, 'p'},
        {"sample LENGTH in fine steps",
         [&](auto& t)
         {
             // Fine steps are hundredths of a basis point: 500050 must show as 5000.5, without
             // rounding the half away.
             sample(t);
             t.lengthFine = 500050;
         },
         D::LENGTH, modulation({}), 5000.5, 5000.5},
        {"instrument LENGTH up", [](auto& t) { t.lengthBasisPoints = 5000; }, D::LENGTH,
         modulation({{D::LENGTH, 1.0f}}), 5000, 10000},
        {"a long instrument LENGTH stays", [](auto& t) { t.lengthBasisPoints = 20000; }, D::LENGTH,
         modulation({{D::LENGTH, -1.0f}}), 20000, 20000},
        {"a one-step sync cannot grow past the step", synced(12), D::LENGTH, modulation({{D::LENGTH, 1.0f}}),
         12, 12, 'l'},
        {"a one-step sync shrinks", synced(12), D::LENGTH, modulation({{D::LENGTH, -0.5f}}), 12, 0, 'l'},
        {"a faster speed cuts a short sync to its step", synced(12), D::LENGTH,
         modulation({{D::SPEED, 1.0f}}), 12, 6, 'l'},
        {"a long sync ignores LENGTH", synced(30), D::LENGTH, modulation({{D::LENGTH, -1.0f}}), 30, 30, 'l'},
        {"a faster speed cuts a long sync to 128 steps", synced(30), D::LENGTH,
         modulation({{D::LENGTH, -1.0f}, {D::SPEED, 1.0f}}), 30, 27, 'l'},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Fresh bases for each case keep one case's settings from leaking into the next.
        TrackDestinationBases bases;
        c.track(bases);
        const auto value = routeDestinationValue(bases, c.destination, c.modulation);
        EXPECT_TRUE(value.valid);
        EXPECT_DOUBLE_EQ(value.base, c.base);
        EXPECT_DOUBLE_EQ(value.modulated, c.modulated);
        // All three flags are checked each time, so a case also fails when a flag it does not name
        // is set.
        EXPECT_EQ(value.lengthIsPresetIndex, c.index == 'p');
        EXPECT_EQ(value.lengthIsLadderIndex, c.index == 'l');
        EXPECT_EQ(value.startIsSyncIndex, c.index == 's');
    }

    // 13 is no destination. The accumulator holds NOTE modulation, which must not leak into the
    // result.
    const auto none = routeDestinationValue({}, static_cast<D>(13), modulation({{D::NOTE, 1.0f}}));
    EXPECT_FALSE(none.valid);
    EXPECT_EQ(none.base, 0.0);
    EXPECT_EQ(none.modulated, 0.0);
}

TEST(RouteDestinationValues, OnlyTheTracksActiveTrackRoutesAddUpWithTheirSources)
{
    using fixtures::trackRoute;
    // This trackRoute takes the source before the track: trackRoute(6, 5, 1, ...) is source 5 on
    // track 1.
    auto bypassed = trackRoute(3, 2, 0, D::NOTE, 1.0f);
    bypassed.bypassed = true;
    auto unassigned = trackRoute(4, 3, 0, D::NOTE, 1.0f);
    unassigned.targetKind = ModulationTargetKind::unassigned;
    auto hostedRoute = trackRoute(5, 4, 0, D::NOTE, 1.0f);
    hostedRoute.targetKind = ModulationTargetKind::hostedParameter;
    const std::vector<ModulationRoute> routes = {trackRoute(1, 0, 0, D::NOTE, 0.5f),
                                                 trackRoute(2, 1, 0, D::NOTE, -1.0f),
                                                 bypassed,
                                                 unassigned,
                                                 hostedRoute,
                                                 trackRoute(6, 5, 1, D::NOTE, 1.0f),
                                                 trackRoute(7, 9, 0, D::NOTE, 1.0f),
                                                 trackRoute(8, 6, 0, static_cast<D>(13), 1.0f)};
    // Sources 0 and 1 differ, so each route must be scaled by its own source; the others are at
    // full strength, so a route counted by mistake would change the sum clearly.
    const std::array<float, modulationSourceCount> sources = {1.0f, 0.25f, 1.0f, 1.0f,
                                                              1.0f, 1.0f,  1.0f, 1.0f};

    // Routes 1 and 2 give 0.5 * 1 - 1 * 0.25 = 0.25, times 48 for NOTE, so 12. Route 7 has no
    // valid source and route 8 no valid destination, and both are skipped.
    const auto sums = accumulateTrackRoutes(routes, 0, sources);
    EXPECT_FLOAT_EQ(sums.amountFor(D::NOTE), (0.5f - 0.25f) * 48.0f);
    EXPECT_EQ(sums.sourceBits[static_cast<std::size_t>(D::NOTE)], 0b11);
    // Route 6 alone is on track 1, and its source 5 sets bit 5.
    EXPECT_EQ(accumulateTrackRoutes(routes, 1, sources).sourceBits[0], 0b100000);
    EXPECT_EQ(accumulateTrackRoutes(routes, 2, sources).sourceBits, ModulationAccumulator{}.sourceBits);
}

// A child as the runtime's parameter interface offers it, with a parameter set the test gives.
class SuppliedParameters final : public HostedParameterSource
{
public:
    std::optional<juce::PluginDescription> getChildDescription() const override { return description; }
    std::vector<AuthoringParameter> getAuthoringParameters() const override { return parameters; }
    // The generation stays at 1 even when the test changes the parameters, so the test takes a new
    // catalog itself after such a change.
    std::uint64_t getParameterMapGeneration() const noexcept override { return 1; }
    bool bindRenderParameters(const std::vector<int>&, RenderParameterBinding&) override { return false; }

    // Left empty, this means that no child is loaded, which is the state of the first catalog
    // below.
    std::optional<juce::PluginDescription> description;
    std::vector<AuthoringParameter> parameters;
};

TEST(HostedRouteValues, TheCatalogsParameterMovesByTheRoutesToItAndAnUnknownOneShowsNothing)
{
    juce::PluginDescription synth;
    synth.name = "Synth";
    synth.manufacturerName = "Maker";
    synth.pluginFormatName = "VST3";
    synth.fileOrIdentifier = "/plugins/Synth.vst3";
    synth.uniqueId = 100;
    synth.isInstrument = true;
    SuppliedParameters child;
    ParameterLockStore locks;
    const std::atomic<std::uint64_t> installs{1};

    const auto cutoff = makeHostedParameterIdentity(synth, "cutoff", "Cutoff");
    const std::array<float, modulationSourceCount> sources = {1.0f, 0.25f, 1.0f, 0, 0, 0, 0, 0};
    // The NOTE destination is filler; the kind set here makes the identity the target.
    const auto routeTo =
        [](const HostedParameterIdentity& target, int id, int source, int track, float amount)
    {
        auto r = fixtures::trackRoute(id, source, track, D::NOTE, amount);
        r.targetKind = ModulationTargetKind::hostedParameter;
        r.identity = target;
        return r;
    };
    // Only display names differ, so this route must still add to the cutoff parameter.
    auto renamedCutoff = cutoff;
    renamedCutoff.parameterName = "Cutoff Hz";
    renamedCutoff.pluginName = "Synth 2";
    auto bypassed = routeTo(cutoff, 3, 2, 0, 1.0f);
    bypassed.bypassed = true;
    // The three routes that must not count all use source 2 at full strength. If one slipped in,
    // bit 2 would appear in sourceBits and the value would rise.
    const std::vector<ModulationRoute> routes = {
        routeTo(cutoff, 1, 0, 0, 0.5f), routeTo(renamedCutoff, 2, 1, 0, -1.0f), bypassed,
        routeTo(cutoff, 4, 2, 1, 1.0f),
        routeTo(makeHostedParameterIdentity(synth, "res", "Res"), 5, 2, 0, 1.0f)};

    // No child: nothing to show.
    auto catalog = takeHostedModulationCatalog(child, locks, installs);
    EXPECT_FALSE(hostedRouteValue(catalog, cutoff, routes, 0, sources).valid);

    child.description = synth;
    child.parameters = {{"cutoff", "Cutoff", 0, 0.4f, true}, {"res", "Resonance", 1, 0.5f, true}};
    // The earlier catalog was taken without a child, so it has to be taken again before cutoff can
    // be found.
    catalog = takeHostedModulationCatalog(child, locks, installs);
    const auto value = hostedRouteValue(catalog, cutoff, routes, 0, sources);
    EXPECT_TRUE(value.valid);
    EXPECT_FLOAT_EQ(value.base, 0.4f);
    // The renamed route is the same parameter; the bypassed route and track 1's route add nothing.
    EXPECT_EQ(value.sourceBits, 0b11);
    // 0.5 at full strength less 1 at a quarter: a quarter of the room above 0.4.
    EXPECT_FLOAT_EQ(value.modulated, 0.55f);

    auto otherPlugin = cutoff;
    otherPlugin.pluginUniqueId = 101;
    // One identity has a known parameter id but another plugin's unique id, the other the right
    // plugin but a parameter it lacks. Both parts must match before anything is shown.
    for (const auto& unknown : {otherPlugin, makeHostedParameterIdentity(synth, "drive", "Drive")})
    {
        const auto none = hostedRouteValue(catalog, unknown, routes, 0, sources);
        EXPECT_FALSE(none.valid);
        EXPECT_EQ(none.base, 0.0f);
        EXPECT_EQ(none.sourceBits, 0);
    }
}

} // namespace
} // namespace velkora
