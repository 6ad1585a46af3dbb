/*
 * Changes the processor's modulation routes and reads back the values they lead to. Each edit
 * tries the authoring mutex without waiting and gives up while a state is being restored. Changes
 * to assigned routes go through commitRouteChange, which opens an edit scope, checks that no state
 * load came between, and then publishes, distributes and records the change. Edits that leave a
 * route without a target before and after skip the scope and are only published. A route looked up
 * before the scope opens is compared with its copy again inside.
 */
#include "processor/frame/PluginProcessor.h"

#include "engine/track/TrackEngine.h"
#include "processor/editing/EditScopeGuard.h"
#include "processor/routes/RouteTargets.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace velkora
{
namespace
{
// START and the fades only exist on sample tracks.
bool needsSampleTrack(const ModulationRoute& route) noexcept
{
    using D = ModulationDestination;
    // A hosted or unassigned route never needs a sample track, whatever its destination field
    // holds.
    return route.targetKind == ModulationTargetKind::trackDestination &&
           (route.destination == D::START || route.destination == D::FADEIN ||
            route.destination == D::FADEOUT);
}

// Gives end() when no route has the id. The iterator holds only while the routes mutex is held and
// the list keeps its size.
std::vector<ModulationRoute>::iterator findRoute(std::vector<ModulationRoute>& routes, std::int32_t id)
{
    return std::find_if(routes.begin(), routes.end(), [id](const ModulationRoute& r) { return r.id == id; });
}

// Whether a route other than the one with the candidate's id already takes the same source to the same
// target.
bool collidesWithAnother(const std::vector<ModulationRoute>& routes, const ModulationRoute& candidate)
{
    // The route's own entry is skipped by id; otherwise an update that keeps source and target
    // would collide with itself.
    return std::any_of(routes.begin(), routes.end(),
                       [&candidate](const ModulationRoute& r)
                       { return r.id != candidate.id && routesCollide(r, candidate); });
}

// The second half of every change of an assigned route. The edit scope opens without the routes mutex;
// unless a state read began since loads was noted, recheck runs (still without the mutex) and change
// runs under it. A list that change altered is published there, then distributed and recorded.
template <typename Recheck, typename Change>
bool commitRouteChange(PluginProcessor& processor, std::uint64_t loads, Recheck&& recheck, Change&& change)
{
    processor.beginEditScope();
    const EditScopeGuard scope(processor, false);
    // The counter also catches a state load that began and finished since the caller noted loads,
    // which restoringState alone would miss.
    if (processor.stateLoadCounter.load() != loads || processor.restoringState.load() || !recheck())
        return false;
    {
        const std::lock_guard<std::mutex> lock(processor.routeState.mutex);
        if (!change(processor.routeState.routes))
            return false;
        // Publishing under the same lock as the change keeps the snapshot in step with the list it
        // is built from.
        processor.routeState.routesChanged();
    }
    // Reached only after a real change and with the routes mutex released, so a refused edit is
    // neither distributed nor recorded.
    processor.distributeRoutesToTracks();
    processor.markEdited(false);
    return true;
}

// For changes with nothing to test again outside the routes mutex.
constexpr auto noRecheck = [] { return true; };
} // namespace

bool PluginProcessor::isTrackIndex(std::int32_t track) const noexcept
{
    // A negative track becomes a huge unsigned number and fails the same comparison. A negative
    // track count is raised to 0 first, since the cast would otherwise let nearly every index
    // pass.
    return static_cast<std::uint32_t>(track) < static_cast<std::uint32_t>(std::max(getTrackCount(), 0));
}

bool PluginProcessor::isSampleTrack(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr && runtime->engine->isSampleTrack();
}

std::optional<std::int32_t> PluginProcessor::addRoute(std::uint8_t source, std::int32_t track,
                                                      ModulationDestination destination, float amount)
{
    // Never waits: if another thread holds the mutex, the call fails and nothing has changed. The
    // mutex is recursive, so a thread that already holds it gets through.
    const std::unique_lock<std::recursive_mutex> authoring(authoringMutex, std::try_to_lock);
    if (!authoring.owns_lock() || restoringState.load())
        return std::nullopt;

    ModulationRoute route;
    route.source = source;
    route.track = track;
    route.destination = destination;
    route.amount = amount;
    // isfinite is needed beside the range test, because a NaN is neither below -1 nor above 1. The
    // sample-track test comes last, once the track index is known to be in range.
    if (source >= modulationSourceCount || !isTrackIndex(track) ||
        !isValidModulationDestination(destination) || !std::isfinite(amount) || amount < -1.0f ||
        amount > 1.0f || (needsSampleTrack(route) && !isSampleTrack(track)))
        return std::nullopt;

    const auto loads = stateLoadCounter.load();
    const bool added =
        commitRouteChange(*this, loads, noRecheck,
                          [this, &route](std::vector<ModulationRoute>& routes)
                          {
                              // The track is tested again because the track count may have changed
                              // while the scope opened. The limit and the duplicates can only be
                              // judged under the routes mutex, which is held here.
                              if (!isTrackIndex(route.track) ||
                                  routes.size() >= static_cast<std::size_t>(maxModulationRoutes) ||
                                  isDuplicateRoute(routes, route))
                                  return false;
                              // Taken only after the checks, so a route they refuse uses up no id.
                              // The route is captured by reference, which is how the id reaches
                              // the return value below.
                              route.id = routeState.allocateRouteId();
                              if (route.id == 0)
                                  return false;
                              routes.push_back(route);
                              return true;
                          });
    if (!added)
        return std::nullopt;
    return route.id;
}

std::optional<std::int32_t> PluginProcessor::addUnassignedRoute()
{
    const std::unique_lock<std::recursive_mutex> authoring(authoringMutex, std::try_to_lock);
    if (!authoring.owns_lock() || restoringState.load() || getTrackCount() < 1)
        return std::nullopt;

    // A route without a target modulates no track, so this needs no edit scope, no distribution
    // and no edit record; only the list, its snapshot and its revision change.
    const std::lock_guard<std::mutex> lock(routeState.mutex);
    auto& routes = routeState.routes;
    if (routes.size() >= static_cast<std::size_t>(maxModulationRoutes))
        return std::nullopt;
    ModulationRoute route;
    route.targetKind = ModulationTargetKind::unassigned;
    route.id = routeState.allocateRouteId();
    // 0 is the answer of allocateRouteId when it finds no free id, so it never goes into the list
    // from here.
    if (route.id == 0)
        return std::nullopt;
    routes.push_back(route);
    routeState.routesChanged();
    return route.id;
}

bool PluginProcessor::removeUnassignedRoute(std::int32_t id)
{
    const std::unique_lock<std::recursive_mutex> authoring(authoringMutex, std::try_to_lock);
    if (!authoring.owns_lock() || restoringState.load() || id == 0)
        return false;

    const std::lock_guard<std::mutex> lock(routeState.mutex);
    auto& routes = routeState.routes;
    const auto route = findRoute(routes, id);
    // Assigned routes are refused, since removing one has to be distributed to the tracks and
    // recorded, as removeRoute does.
    if (route == routes.end() || route->targetKind != ModulationTargetKind::unassigned)
        return false;
    routes.erase(route);
    routeState.routesChanged();
    return true;
}

bool PluginProcessor::removeRoute(std::int32_t id)
{
    const std::unique_lock<std::recursive_mutex> authoring(authoringMutex, std::try_to_lock);
    if (!authoring.owns_lock() || restoringState.load() || id == 0)
        return false;
    // Noted before the list is read, so that commitRouteChange notices a state load that replaces
    // the routes after the lookup.
    const auto loads = stateLoadCounter.load();

    ModulationRoute copy;
    {
        const std::lock_guard<std::mutex> lock(routeState.mutex);
        auto& routes = routeState.routes;
        const auto route = findRoute(routes, id);
        if (route == routes.end())
            return false;
        // No track depends on a route without a target, so it can go at once, under this lock and
        // without an edit scope.
        if (route->targetKind == ModulationTargetKind::unassigned)
        {
            routes.erase(route);
            routeState.routesChanged();
            return true;
        }
        // The copy carries the route's state past the end of the lock, which has to be released
        // before the edit scope opens.
        copy = *route;
    }

    // The route is taken again only if nobody touched it while the scope opened.
    return commitRouteChange(*this, loads, noRecheck,
                             [id, &copy](std::vector<ModulationRoute>& routes)
                             {
                                 const auto route = findRoute(routes, id);
                                 // The id alone proves nothing, because ids can be given out again
                                 // after the counter wraps or a new list is installed. The whole
                                 // route has to match the copy.
                                 if (route == routes.end() || !(*route == copy))
                                     return false;
                                 routes.erase(route);
                                 return true;
                             });
}

// Without expected, newValue replaces the route that has its id; with expected, only the target is
// taken from newValue. The first pass decides under the routes mutex and keeps a copy of the
// route. The second opens the edit scope and repeats the checks before writing, because the mutex
// was free in between. The result is also true when the route already had the wanted values.
bool PluginProcessor::updateRoute(const ModulationRoute& newValue, std::optional<ModulationRoute> expected)
{
    const std::unique_lock<std::recursive_mutex> authoring(authoringMutex, std::try_to_lock);
    if (!authoring.owns_lock() || restoringState.load())
        return false;
    // Used twice: on newValue at the start and on the final candidate once the scope is open, when
    // the track count or the track's type may have changed.
    const auto isUsable = [this](const ModulationRoute& route) {
        return isRouteValid(route, getTrackCount()) &&
               (!needsSampleTrack(route) || isSampleTrack(route.track));
    };
    if (!isUsable(newValue))
        return false;
    const auto loads = stateLoadCounter.load();

    ModulationRoute copy;
    ModulationRoute candidate = newValue;
    {
        const std::lock_guard<std::mutex> lock(routeState.mutex);
        auto& routes = routeState.routes;
        const auto route = findRoute(routes, newValue.id);
        if (route == routes.end())
            return false;
        if (expected.has_value())
        {
            // Learning points the route at a parameter; what the user changed meanwhile (source, amount,
            // bypass) stays, but a route pointed elsewhere meanwhile is not taken over.
            if (expected->id != newValue.id || !routeTargetsEqual(*route, *expected))
                return false;
            // If the amount went from 0.2 to 0.5 during learning, newValue may still hold 0.2; the
            // candidate keeps 0.5 and takes only the new target.
            candidate = *route;
            candidate.track = newValue.track;
            candidate.destination = newValue.destination;
            candidate.targetKind = newValue.targetKind;
            candidate.identity = newValue.identity;
        }
        if (collidesWithAnother(routes, candidate))
            return false;
        // Nothing to change counts as success, without publishing or recording an edit.
        if (candidate == *route)
            return true;
        // With no target before or after, no track is affected, so the route is overwritten in
        // place without a scope.
        if (route->targetKind == ModulationTargetKind::unassigned &&
            candidate.targetKind == ModulationTargetKind::unassigned)
        {
            *route = candidate;
            routeState.routesChanged();
            return true;
        }
        copy = *route;
    }

    return commitRouteChange(
        *this, loads, [&] { return isUsable(candidate); },
        [&candidate, &copy](std::vector<ModulationRoute>& routes)
        {
            const auto route = findRoute(routes, candidate.id);
            // The collision test runs again because another route may have taken the same source
            // and target while the mutex was free.
            if (route == routes.end() || !(*route == copy) || collidesWithAnother(routes, candidate))
                return false;
            *route = candidate;
            return true;
        });
}

bool PluginProcessor::clearDestinationRoutes(std::int32_t track, ModulationDestination destination)
{
    const std::unique_lock<std::recursive_mutex> authoring(authoringMutex, std::try_to_lock);
    if (!authoring.owns_lock() || restoringState.load() || !isTrackIndex(track) ||
        !isValidModulationDestination(destination))
        return false;
    // No copy is compared here: the change picks its routes from whatever list it finds under the
    // mutex.
    return commitRouteChange(*this, stateLoadCounter.load(), noRecheck,
                             [track, destination](std::vector<ModulationRoute>& routes)
                             {
                                 const auto removed = std::remove_if(
                                     routes.begin(), routes.end(),
                                     [track, destination](const ModulationRoute& r)
                                     {
                                         // Bypassed routes go as well. Hosted and unassigned
                                         // routes stay, even if their destination field happens to
                                         // match.
                                         return r.targetKind == ModulationTargetKind::trackDestination &&
                                                r.track == track && r.destination == destination;
                                     });
                                 // When nothing matched, false keeps commitRouteChange from
                                 // publishing and recording an empty edit.
                                 if (removed == routes.end())
                                     return false;
                                 routes.erase(removed, routes.end());
                                 return true;
                             });
}

//==============================================================================
ModulationAccumulator PluginProcessor::computeTrackModulation(int track)
{
    if (!isTrackIndex(track))
        return {};
    std::array<float, modulationSourceCount> sources{};
    // The sources are read before locking, so the routes mutex is held only while the routes are
    // added up.
    readModulationSources(sources);
    const std::lock_guard<std::mutex> lock(routeState.mutex);
    return accumulateTrackRoutes(routeState.routes, track, sources);
}

TrackDestinationBases PluginProcessor::readDestinationBases(int track) const
{
    TrackDestinationBases bases;
    const auto runtime = getTrackRuntime(track);
    // A track without a runtime gives the default bases, which callers cannot tell apart from real
    // ones.
    if (runtime == nullptr)
        return bases;
    auto& engine = *runtime->engine;
    bases.isSampleTrack = engine.isSampleTrack();
    bases.note = static_cast<std::int32_t>(engine.getTrackNote());
    bases.lengthBasisPoints = engine.getTrackLengthBasisPoints();
    bases.lengthFine = engine.getTrackLengthFine();
    bases.lengthSync = engine.getTrackLengthSync();
    bases.velocity = static_cast<std::int32_t>(engine.getTrackVelocity());
    // The volume is stored in thousandths of a decibel: -6000 gives -6.0 dB.
    bases.volumeDecibels = static_cast<float>(runtime->volumeMilliDecibels.load()) / 1000.0f;
    bases.pan = runtime->pan.load();
    // Cut index 0 is the low cut, 1 the high cut.
    bases.lowCutHz = static_cast<std::int32_t>(engine.getTrackCutHz(0));
    bases.highCutHz = static_cast<std::int32_t>(engine.getTrackCutHz(1));
    bases.patternLength = engine.getPatternLength();
    bases.stepSpeed = engine.getStepSpeed();
    bases.startSync = engine.getTrackStartSync();
    bases.startMillionths = engine.getTrackStartMillionths();
    bases.fadeInBasisPoints = engine.getTrackFade(StepParameterKind::fadeIn);
    bases.fadeOutBasisPoints = engine.getTrackFade(StepParameterKind::fadeOut);
    bases.probability = static_cast<std::int32_t>(engine.getTrackProbability());
    return bases;
}

RouteDestinationValue PluginProcessor::getRouteDestinationValue(int track, ModulationDestination destination)
{
    if (!isTrackIndex(track) || !isValidModulationDestination(destination))
        return {};
    return routeDestinationValue(readDestinationBases(track), destination, computeTrackModulation(track));
}

HostedModulationCatalog PluginProcessor::getHostedModulationCatalog(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr ? runtime->engine->getHostedModulationCatalog() : HostedModulationCatalog{};
}

HostedRouteValue PluginProcessor::getHostedRouteValue(int track, const HostedParameterIdentity& identity)
{
    const auto catalog = getHostedModulationCatalog(track);
    // Also covers a track without a runtime, for which the catalog is empty.
    if (catalog.parameters.empty())
        return {};
    std::array<float, modulationSourceCount> sources{};
    readModulationSources(sources);
    const std::lock_guard<std::mutex> lock(routeState.mutex);
    return hostedRouteValue(catalog, identity, routeState.routes, track, sources);
}

} // namespace velkora
