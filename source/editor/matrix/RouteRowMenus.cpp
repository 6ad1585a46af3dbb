/*
 * Opens the source menu, the destination menu and the parameter picker for one route, and turns
 * each answer into an edited copy of that route. Answers come back later through callbacks, so
 * every opener takes a RouteAnswerGuard or receives one, and each callback reads the route again
 * through guardedRoute before it edits. The destination menu also captures every track's catalog
 * and hands the chosen one, with its own guard, on to the picker. An edit leaves through
 * row.applyEdit as the callback's last action, since the row may be gone afterwards.
 */
#include "editor/matrix/RouteRowMenus.h"

#include "editor/matrix/HostedParameterPicker.h"
#include "editor/matrix/RouteAnswerGuard.h"
#include "editor/matrix/RouteMenus.h"
#include "editor/menus/MenuCallout.h"
#include "editor/values/ValueText.h"
#include "processor/frame/PluginProcessor.h"

namespace velkora
{
namespace
{
// The row's route while the row exists and the guard holds; else empty, and the answer is dropped.
std::optional<ModulationRoute> guardedRoute(PluginProcessor& processor, const RouteMenuRow& row,
                                            const RouteAnswerGuard& guard)
{
    // Calling an empty std::function throws, so a missing currentRoute is treated like a row that
    // no longer exists. The guard is asked second because it needs the id of the route.
    auto route = row.currentRoute ? row.currentRoute() : std::nullopt;
    if (!route.has_value() || !guard.holds(processor, route->id))
        return std::nullopt;
    return route;
}

// The answer still concerns the child the catalog was taken from.
bool isSameChildNow(PluginProcessor& processor, int track, const HostedModulationCatalog& captured)
{
    // Reads the catalog afresh at answer time. The captured copy describes the child that was
    // there when the menu opened, and the track may hold another one by now.
    return isSameCatalogChild(processor.getHostedModulationCatalog(track), captured);
}
} // namespace

void showRouteSourceMenu(PluginProcessor& processor, LookAndFeel& lookAndFeel, juce::Component& sourceButton,
                         RouteMenuRow row)
{
    const auto route = row.currentRoute ? row.currentRoute() : std::nullopt;
    if (!route.has_value())
        return;
    // Taken while the menu opens, so that the callback can compare this moment with the moment of
    // the answer. The callback holds the processor by reference, which must therefore outlive the
    // call-out, but it holds row and guard as copies.
    const auto guard = RouteAnswerGuard::capture(processor, route->id);
    showMenuModelPanel(lookAndFeel, sourceButton, makeRouteSourceMenu(*route),
                       [&processor, row, guard](int command)
                       {
                           if (!row.currentRoute || !row.currentRoute().has_value())
                               return;
                           // The focus is released as long as the row exists, even if the guard
                           // then drops the answer. The route is read only after this call, so a
                           // change caused by the focus loss is seen by guardedRoute.
                           if (row.releaseSourceFocus)
                               row.releaseSourceFocus();
                           const auto current = guardedRoute(processor, row, guard);
                           // Menu commands start at 1 and sources at 0, so command 1 chooses
                           // source 0. Commands outside 1 to modulationSourceCount change nothing.
                           if (current.has_value() && command >= 1 && command <= modulationSourceCount)
                               row.applyEdit(routeWithSource(*current, command - 1));
                       },
                       sourceButton.getScreenBounds());
}

void showRouteDestinationMenu(PluginProcessor& processor, LookAndFeel& lookAndFeel,
                              juce::Component& destinationButton, RouteMenuRow row)
{
    const auto route = row.currentRoute ? row.currentRoute() : std::nullopt;
    if (!route.has_value())
        return;

    const int trackCount = processor.getTrackCount();
    // Both lists are filled in track order, one entry per track, so a track number indexes either
    // of them. The menu model uses tracks, while catalogs go to the callback.
    std::vector<HostedModulationCatalog> catalogs;
    std::vector<RouteMenuTrack> tracks;
    for (int t = 0; t < trackCount; ++t)
    {
        catalogs.push_back(processor.getHostedModulationCatalog(t));
        tracks.push_back({processor.isSampleTrack(t), offersSynthParameters(catalogs.back())});
    }
    // The picker reuses this guard instead of capturing a new one, so a choice made there is still
    // measured against the moment the DESTINATION menu opened.
    const auto guard = RouteAnswerGuard::capture(processor, route->id);

    // The button is held by a SafePointer because it can be deleted while the menu is open.
    // trackCount is kept with the catalogs so that commands are decoded with the same count the
    // menu was built from, even if tracks were added or removed since.
    auto onCommand = [&processor, &lookAndFeel, row, guard, trackCount, catalogs = std::move(catalogs),
                      button = juce::Component::SafePointer<juce::Component>(&destinationButton)](int command)
    {
        const auto current = guardedRoute(processor, row, guard);
        if (!current.has_value())
            return;
        const auto choice = decodeRouteDestinationCommand(command, trackCount);
        switch (choice.kind)
        {
        case RouteDestinationChoice::Kind::synthParameter:
        {
            // Indexing relies on the decoded track lying below the captured trackCount, which is
            // also the size of catalogs. The picker needs a living button to attach to and a child
            // that is still the captured one, otherwise its parameter list would belong to
            // something else.
            const auto& captured = catalogs[static_cast<std::size_t>(choice.track)];
            if (button != nullptr && offersSynthParameters(captured) &&
                isSameChildNow(processor, choice.track, captured))
                showRouteParameterPicker(processor, lookAndFeel, *button, row, choice.track, captured, guard);
            return;
        }
        case RouteDestinationChoice::Kind::unassign:
            row.applyEdit(routeUnassigned(*current));
            return;
        case RouteDestinationChoice::Kind::trackDestination:
            // The processor refuses START and the fades on an instrument track, and duplicates.
            row.applyEdit(routeToTrackDestination(*current, choice.track, choice.destination));
            return;
        case RouteDestinationChoice::Kind::ignored:
            return;
        }
    };
    showMenuModelPanel(lookAndFeel, destinationButton, makeRouteDestinationMenu(*route, tracks),
                       std::move(onCommand), destinationButton.getScreenBounds());
}

void showRouteParameterPicker(PluginProcessor& processor, LookAndFeel& lookAndFeel,
                              juce::Component& destinationButton, RouteMenuRow row, int track,
                              const HostedModulationCatalog& catalog, const RouteAnswerGuard& guard)
{
    const auto route = row.currentRoute ? row.currentRoute() : std::nullopt;
    if (!route.has_value() || !offersSynthParameters(catalog))
        return;

    // catalog arrives by reference from the menu's callback, which can be gone before the picker
    // answers, so both lambdas take their own copy.
    auto onChoose = [&processor, row, guard, track, catalog](const HostedModulationParameterInfo& parameter)
    {
        const auto current = guardedRoute(processor, row, guard);
        if (!current.has_value() || !isSameChildNow(processor, track, catalog))
            return;
        row.applyEdit(routeToHostedParameter(*current, track, makeHostedParameterTarget(*catalog.description, parameter)));
    };
    auto onLearn = [&processor, row, guard, track, catalog]
    {
        const auto current = guardedRoute(processor, row, guard);
        if (!current.has_value())
            return;
        // Unlike onChoose, learning needs the child to offer parameters at this moment, so the
        // fresh catalog is kept for both tests. The route is not edited here; startLearn gets only
        // its id and the track.
        const auto fresh = processor.getHostedModulationCatalog(track);
        if (isSameCatalogChild(fresh, catalog) && offersSynthParameters(fresh) && row.startLearn)
            row.startLearn(current->id, track);
    };

    auto picker = std::make_unique<HostedParameterPicker>(lookAndFeel, track, catalog.parameters,
                                                          preselectedParameterId(*route, track, catalog),
                                                          std::move(onChoose), std::move(onLearn));
    // The call-out takes ownership and leaves picker null, so the raw pointer has to be saved
    // before the move. Focus is requested after the launch, once the picker has been placed in its
    // call-out.
    auto* shown = picker.get();
    launchMenuCallout(std::move(picker), destinationButton, destinationButton.getScreenBounds());
    HostedParameterPicker::focusSearchFieldAsync(shown);
}

} // namespace velkora
