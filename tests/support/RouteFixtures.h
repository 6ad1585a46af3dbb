#pragma once

#include "engine/modulation/ModulationRoute.h"

namespace velkora::fixtures
{

// A route of kind track, not bypassed, with an empty identity.
inline ModulationRoute trackRoute(int id, int source, int track, ModulationDestination destination,
                                  float amount = 0.5f)
{
    ModulationRoute route;
    route.id = id;
    route.source = static_cast<std::uint8_t>(source);
    route.track = track;
    route.destination = destination;
    route.amount = amount;
    return route;
}

} // namespace velkora::fixtures
