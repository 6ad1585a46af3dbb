/*
 * Decides when a modulation route and the parameter identity inside it are complete, equal and
 * usable. Route validation relies on the identity's completeness for hosted targets, and route
 * equality builds on the plug-in comparison, adding the names which that comparison leaves out.
 */
#include "engine/modulation/ModulationRoute.h"

#include "hosting/text/StoredText.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace velkora
{

bool HostedParameterIdentity::isComplete() const
{
    // One set id out of three is enough: with both numbers 0, a plug-in still passes by its
    // identifier text.
    if (pluginFormat.isEmpty() || parameterStableId.isEmpty() ||
        (pluginUniqueId == 0 && pluginDeprecatedUid == 0 && pluginIdentifier.isEmpty()))
        return false;
    // A route saves every text of its target: each must read back whole.
    for (const auto* text : {&pluginFormat, &pluginManufacturer, &pluginName, &pluginIdentifier,
                             &parameterStableId, &parameterName})
        if (!isStorableText(*text))
            return false;
    return true;
}

bool HostedParameterIdentity::isSamePlugin(const HostedParameterIdentity& other) const
{
    return pluginFormat == other.pluginFormat && pluginIsInstrument == other.pluginIsInstrument &&
           pluginIdentifier == other.pluginIdentifier && pluginDeprecatedUid == other.pluginDeprecatedUid &&
           pluginUniqueId == other.pluginUniqueId;
}

bool HostedParameterIdentity::isSameParameter(const HostedParameterIdentity& other) const
{
    return isSamePlugin(other) && parameterStableId == other.parameterStableId;
}

bool ModulationRoute::operator==(const ModulationRoute& other) const
{
    // By bit pattern, 0.0 and -0.0 are different amounts, and a NaN equals a NaN with the same
    // bits.
    return id == other.id && source == other.source && track == other.track &&
           destination == other.destination &&
           std::bit_cast<std::uint32_t>(amount) == std::bit_cast<std::uint32_t>(other.amount) &&
           targetKind == other.targetKind && bypassed == other.bypassed &&
           identity.isSamePlugin(other.identity) && identity.pluginName == other.identity.pluginName &&
           identity.pluginManufacturer == other.identity.pluginManufacturer &&
           identity.parameterStableId == other.identity.parameterStableId &&
           identity.parameterName == other.identity.parameterName;
}

bool isRouteValid(const ModulationRoute& route, int trackCount)
{
    // Ids are handed out from 1 up, so zero and negative ids name no route.
    if (route.id < 1 || route.source >= modulationSourceCount || !std::isfinite(route.amount) ||
        route.amount < -1.0f || route.amount > 1.0f)
        return false;

    // This comes before the track check, so a route without a chosen target may carry any track
    // index.
    if (route.targetKind == ModulationTargetKind::unassigned)
        return true;

    // The cast turns a negative track into a huge number, so one comparison rejects both ends. A
    // trackCount of 0 or less accepts no track.
    if (static_cast<std::uint32_t>(route.track) >= static_cast<std::uint32_t>(std::max(trackCount, 0)))
        return false;

    switch (route.targetKind)
    {
    case ModulationTargetKind::trackDestination:
        return isValidModulationDestination(route.destination);
    case ModulationTargetKind::hostedParameter:
        return route.identity.isComplete();
    case ModulationTargetKind::unassigned:
        break;
    }
    return false;
}

} // namespace velkora
