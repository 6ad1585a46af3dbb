#pragma once

#include "editor/menus/MenuModel.h"
#include "engine/modulation/HostedModulationCatalog.h"
#include "engine/modulation/ModulationRoute.h"

#include <vector>

namespace velkora
{

// The MOD SOURCE and DESTINATION menus of a route row, the commands they deliver and the route edits
// those commands make. Pure: the row captures what it showed and checks its guard before it edits.

// What the destination menu shows of one track.
struct RouteMenuTrack
{
    bool isSampleTrack = false;
    bool offersSynthParameters = false; // a loaded child with at least one automatable parameter
};

// A loaded child that offers at least one parameter.
bool offersSynthParameters(const HostedModulationCatalog& catalog) noexcept;
// Both catalogs were taken from the same child and the same parameter map.
bool isSameCatalogChild(const HostedModulationCatalog& a, const HostedModulationCatalog& b) noexcept;

// Commands 1 to 8: MOD 1 to MOD 8, the route's own ticked.
MenuModel makeRouteSourceMenu(const ModulationRoute& route);

inline constexpr int routeNoneCommand = 1;
// Track t's destination i is t * 13 + i + 2; its SYNTH PARAMETER is 20001 + t, above every track
// destination of a project at its largest.
int routeTrackDestinationCommand(int track, ModulationDestination destination) noexcept;
int routeSynthParameterCommand(int track) noexcept;

// "NONE", then per track its header, its destinations (START and the fades on sample tracks only) and its
// SYNTH PARAMETER; each entry of a track is found by searching "TRACK 1" and so on.
MenuModel makeRouteDestinationMenu(const ModulationRoute& route, const std::vector<RouteMenuTrack>& tracks);

// What a command of the destination menu asks for, given the track count the menu was built with.
struct RouteDestinationChoice
{
    enum class Kind
    {
        ignored,
        unassign,
        trackDestination,
        synthParameter,
    };
    Kind kind = Kind::ignored;
    int track = 0;
    ModulationDestination destination = ModulationDestination::NOTE;

    bool operator==(const RouteDestinationChoice&) const = default;
};
RouteDestinationChoice decodeRouteDestinationCommand(int commandId, int trackCount) noexcept;

// The route edits: everything not named (id, source, amount, bypass) is kept.
ModulationRoute routeWithSource(ModulationRoute route, int source);
// Track 0 and the default identity; the destination field stays, since an unassigned route ignores it.
ModulationRoute routeUnassigned(ModulationRoute route);
ModulationRoute routeToTrackDestination(ModulationRoute route, int track, ModulationDestination destination);
ModulationRoute routeToHostedParameter(ModulationRoute route, int track, HostedParameterIdentity identity);

// The parameter the picker selects for the route: its own, when it targets a parameter of the same plug-in
// on the track; else empty.
juce::String preselectedParameterId(const ModulationRoute& route, int track, const HostedModulationCatalog& catalog);

} // namespace velkora
