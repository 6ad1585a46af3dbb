#pragma once

#include "engine/modulation/HostedModulationCatalog.h"
#include "engine/modulation/ModulationMath.h"
#include "engine/modulation/ModulationRoute.h"

#include <array>
#include <cstdint>
#include <vector>

namespace velkora
{

// A track destination as the editor shows it: the track's own value and the value its routes make of it.
// All zero (valid false) when the track or destination does not exist.
struct RouteDestinationValue
{
    // LENGTH of a sample track with a length sync: the values are length preset indices.
    bool lengthIsPresetIndex = false;
    // LENGTH of an instrument track with a length sync: the values are instrument length ladder indices.
    bool lengthIsLadderIndex = false;
    // START of a sample track with a start sync: the values are start sync indices.
    bool startIsSyncIndex = false;
    bool valid = false;
    double base = 0.0;
    double modulated = 0.0;
    // Bit n: MOD n+1 contributes.
    std::uint8_t sourceBits = 0;
};

// A child parameter as the editor shows it: normalised values, all zero while the track offers no such
// parameter.
struct HostedRouteValue
{
    bool valid = false;
    float base = 0.0f;
    float modulated = 0.0f;
    std::uint8_t sourceBits = 0;
};

// The track values the destinations start from. The defaults are a new instrument track's, which is also
// what a track that vanished while it was read shows.
struct TrackDestinationBases
{
    bool isSampleTrack = false;
    std::int32_t note = 60;
    std::uint32_t lengthBasisPoints = 10000;
    std::uint32_t lengthFine = 1000000; // basis points * 100 + sub digits
    std::int32_t lengthSync = -1;
    std::int32_t velocity = 100;
    float volumeDecibels = 0.0f;
    std::int32_t pan = 0;
    std::int32_t lowCutHz = 20;
    std::int32_t highCutHz = 20000;
    std::int32_t patternLength = 32;
    std::int32_t stepSpeed = static_cast<std::int32_t>(defaultStepSpeed);
    std::int32_t startSync = -1;
    std::uint32_t startMillionths = 0;
    std::uint32_t fadeInBasisPoints = 0;
    std::uint32_t fadeOutBasisPoints = 0;
    std::int32_t probability = 100;
};

// The summed modulation of one track from its active TRACK routes at the given MOD values, with the
// contributing sources marked per destination: the sums the block loop makes from the route snapshot.
ModulationAccumulator accumulateTrackRoutes(const std::vector<ModulationRoute>& routes, int track,
                                            const std::array<float, modulationSourceCount>& sources);

// A destination's base and modulated value for a track with these values and this modulation; the
// all-zero record for an invalid destination.
RouteDestinationValue routeDestinationValue(const TrackDestinationBases& bases,
                                            ModulationDestination destination,
                                            const ModulationAccumulator& modulation);

// The catalog parameter that is the same child parameter as identity, moved by the track's active HOSTED
// routes to it; the zero record when the catalog has no such parameter.
HostedRouteValue hostedRouteValue(const HostedModulationCatalog& catalog,
                                  const HostedParameterIdentity& identity,
                                  const std::vector<ModulationRoute>& routes, int track,
                                  const std::array<float, modulationSourceCount>& sources);

} // namespace velkora
