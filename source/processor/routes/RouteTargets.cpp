/*
 * Decides when two modulation routes count as the same thing. routesCollide builds on
 * routeTargetsEqual and adds the source, while makeHostedParameterIdentity turns a plugin
 * description and one parameter into the identity by which hosted targets are compared.
 */
#include "processor/routes/RouteTargets.h"

namespace velkora
{

HostedParameterIdentity makeHostedParameterIdentity(const juce::PluginDescription& description,
                                                    const juce::String& parameterStableId,
                                                    const juce::String& parameterName)
{
    HostedParameterIdentity identity;
    identity.pluginFormat = description.pluginFormatName;
    identity.pluginManufacturer = description.manufacturerName;
    identity.pluginName = description.name;
    identity.pluginIdentifier = description.fileOrIdentifier;
    identity.pluginUniqueId = description.uniqueId;
    identity.pluginDeprecatedUid = description.deprecatedUid;
    identity.pluginIsInstrument = description.isInstrument;
    identity.parameterStableId = parameterStableId;
    identity.parameterName = parameterName;
    return identity;
}

bool routeTargetsEqual(const ModulationRoute& a, const ModulationRoute& b)
{
    if (a.track != b.track || a.targetKind != b.targetKind)
        return false;
    switch (a.targetKind)
    {
    case ModulationTargetKind::trackDestination:
        return a.destination == b.destination;
    case ModulationTargetKind::hostedParameter:
        return a.identity.isSameParameter(b.identity);
    case ModulationTargetKind::unassigned:
        return true;
    }
    // A kind that no case above handles equals nothing.
    return false;
}

bool routesCollide(const ModulationRoute& a, const ModulationRoute& b)
{
    // Testing a alone is enough, since routeTargetsEqual demands equal kinds. The amount and the
    // bypassed flag play no part, so a bypassed route still collides.
    return a.source == b.source && a.targetKind != ModulationTargetKind::unassigned &&
           routeTargetsEqual(a, b);
}

} // namespace velkora
