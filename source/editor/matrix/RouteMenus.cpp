/*
 * Builds the two menus of a route row and turns a picked destination command back into a choice
 * and a route edit. Destination entries carry ids computed from track and destination, and the
 * decoder undoes that arithmetic, so both sides must change together and the track count must be
 * the one the menu was built with. The edit helpers take the route by value and return the changed
 * copy, leaving the caller's route as it was.
 */
#include "editor/matrix/RouteMenus.h"

#include "editor/matrix/RouteValueText.h"
#include "editor/values/ValueText.h"
#include "processor/state/StateRoot.h"

namespace velkora
{
namespace
{
// Past the last track destination of the largest project, so that no id means two entries.
constexpr int synthParameterCommandBase = 20001;
// The highest track destination id is maxTrackCount * modulationDestinationCount + 1, so the sum
// tested here is the first free id and may at most equal the base.
static_assert(StateRoot::maxTrackCount * modulationDestinationCount + 2 <= synthParameterCommandBase);

bool isSampleTrackOnly(ModulationDestination destination) noexcept
{
    return destination == ModulationDestination::START || destination == ModulationDestination::FADEIN ||
           destination == ModulationDestination::FADEOUT;
}

// A sample track's NOTE is its PITCH.
juce::String destinationText(ModulationDestination destination, bool isSampleTrack)
{
    return isSampleTrack && destination == ModulationDestination::NOTE ? juce::String("PITCH")
                                                                       : modulationDestinationName(destination);
}

MenuModel::Item withSearchTerm(MenuModel::Item item, const juce::String& term)
{
    item.searchTerms.add(term);
    return item;
}
} // namespace

bool offersSynthParameters(const HostedModulationCatalog& catalog) noexcept
{
    return catalog.description.has_value() && !catalog.parameters.empty();
}

// Compares the two counts alone and not the parameter lists, so equal lists do not make two
// catalogs the same.
bool isSameCatalogChild(const HostedModulationCatalog& a, const HostedModulationCatalog& b) noexcept
{
    return a.childInstallCount == b.childInstallCount && a.parameterMapGeneration == b.parameterMapGeneration;
}

MenuModel makeRouteSourceMenu(const ModulationRoute& route)
{
    MenuModel model;
    model.title = "MOD SOURCE";
    model.searchLabel = "SEARCH";
    model.showSearch = false;
    model.width = 320;
    model.visibleRows = 8;
    for (int id = 1; id <= modulationSourceCount; ++id)
    {
        auto item = makeMenuCommandItem(id, "MOD " + juce::String(id));
        // Sources are stored from 0 and shown from 1: source 2 ticks id 3, MOD 3.
        item.ticked = id == route.source + 1;
        model.items.push_back(std::move(item));
    }
    return model;
}

// The 2 skips id 0, which decodes to nothing, and id 1, which is NONE. With 13 destinations, track
// 1 and destination index 3 give 13 + 3 + 2 = 18.
int routeTrackDestinationCommand(int track, ModulationDestination destination) noexcept
{
    return track * modulationDestinationCount + static_cast<int>(destination) + 2;
}

int routeSynthParameterCommand(int track) noexcept
{
    return synthParameterCommandBase + track;
}

MenuModel makeRouteDestinationMenu(const ModulationRoute& route, const std::vector<RouteMenuTrack>& tracks)
{
    MenuModel model;
    model.title = "DESTINATION";
    model.searchLabel = "FIND TRACK OR DESTINATION";
    model.showSearch = true;
    model.width = 440;
    model.visibleRows = 10;

    auto none = makeMenuCommandItem(routeNoneCommand, "NONE");
    none.ticked = route.targetKind == ModulationTargetKind::unassigned;
    model.items.push_back(std::move(none));
    model.items.push_back(makeSeparatorItem());

    for (int t = 0; t < static_cast<int>(tracks.size()); ++t)
    {
        const auto& track = tracks[static_cast<std::size_t>(t)];
        // The header alone would not match "TRACK 2", so every entry carries the plain track number.
        const auto term = "TRACK " + juce::String(t + 1);
        model.items.push_back(makeSectionHeaderItem("TRACK " + juce::String(t + 1).paddedLeft('0', 2)));
        for (int i = 0; i < modulationDestinationCount; ++i)
        {
            const auto destination = static_cast<ModulationDestination>(i);
            // Skipped entries leave gaps in the ids, since i still counts them, and so the decoder
            // can do without the track's kind. A route that targets one of them on a track that is
            // not a sample track has no ticked entry.
            if (isSampleTrackOnly(destination) && !track.isSampleTrack)
                continue;
            auto item = withSearchTerm(makeMenuCommandItem(routeTrackDestinationCommand(t, destination),
                                                           destinationText(destination, track.isSampleTrack)),
                                       term);
            item.ticked = route.targetKind == ModulationTargetKind::trackDestination && route.track == t &&
                          route.destination == destination;
            model.items.push_back(std::move(item));
        }
        auto synth = withSearchTerm(
            makeMenuCommandItem(routeSynthParameterCommand(t), track.offersSynthParameters
                                                                   ? "SYNTH PARAMETER"
                                                                   : "SYNTH PARAMETER  / UNAVAILABLE"),
            term);
        // A route keeps its tick here while the track's child offers nothing, so its current
        // target stays visible though the entry is disabled.
        synth.enabled = track.offersSynthParameters;
        synth.ticked = route.targetKind == ModulationTargetKind::hostedParameter && route.track == t;
        model.items.push_back(std::move(synth));
    }
    return model;
}

RouteDestinationChoice decodeRouteDestinationCommand(int commandId, int trackCount) noexcept
{
    using Kind = RouteDestinationChoice::Kind;
    // Ids below 1 must go first: 0 would give index -2 further down, and a remainder of -2 is no
    // destination.
    if (commandId < 1)
        return {};
    if (commandId >= synthParameterCommandBase && commandId < synthParameterCommandBase + trackCount)
        return {Kind::synthParameter, commandId - synthParameterCommandBase, ModulationDestination::NOTE};
    if (commandId == routeNoneCommand)
        return {Kind::unassign, 0, ModulationDestination::NOTE};
    // With 2 tracks the limit is 28: 27 gives index 25, so track 1 and destination 12, while 28 is
    // ignored. A synth command past the track count also ends here.
    if (commandId >= trackCount * modulationDestinationCount + 2)
        return {};
    const int index = commandId - 2;
    return {Kind::trackDestination, index / modulationDestinationCount,
            static_cast<ModulationDestination>(index % modulationDestinationCount)};
}

ModulationRoute routeWithSource(ModulationRoute route, int source)
{
    route.source = static_cast<std::uint8_t>(source);
    return route;
}

ModulationRoute routeUnassigned(ModulationRoute route)
{
    route.targetKind = ModulationTargetKind::unassigned;
    route.track = 0;
    route.identity = {};
    return route;
}

ModulationRoute routeToTrackDestination(ModulationRoute route, int track, ModulationDestination destination)
{
    route.targetKind = ModulationTargetKind::trackDestination;
    route.track = track;
    route.destination = destination;
    route.identity = {};
    return route;
}

// The destination field keeps its old value, as it does for an unassigned route; the target kind
// tells which fields count.
ModulationRoute routeToHostedParameter(ModulationRoute route, int track, HostedParameterIdentity identity)
{
    route.targetKind = ModulationTargetKind::hostedParameter;
    route.track = track;
    route.identity = std::move(identity);
    return route;
}

juce::String preselectedParameterId(const ModulationRoute& route, int track, const HostedModulationCatalog& catalog)
{
    if (!offersSynthParameters(catalog) || route.targetKind != ModulationTargetKind::hostedParameter ||
        route.track != track)
        return {};
    // The check above guarantees a description and a first parameter. That parameter serves to
    // build an identity for the plug-in comparison; the route's own parameter id is returned
    // without checking that the catalog lists it.
    const auto plugin = makeHostedParameterTarget(*catalog.description, catalog.parameters.front());
    return route.identity.isSamePlugin(plugin) ? route.identity.parameterStableId : juce::String();
}

} // namespace velkora
