#pragma once

#include "engine/modulation/ModulationRoute.h"

#include <cstdint>

namespace velkora
{

// A modulation route that moves a parameter of the track's child instrument.
struct HostedParameterRoute
{
    // MOD source 0 to 7.
    std::uint8_t source = 0;
    // -1 to 1.
    float amount = 0.0f;
    HostedParameterIdentity target;
};

} // namespace velkora
