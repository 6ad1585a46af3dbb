/*
 * Keeps the list of modulation routes, hands out their ids and publishes the active track routes
 * as a fixed-size snapshot. Whatever alters the list ends in routesChanged, which rebuilds the
 * snapshot and raises the revision. When tracks are inserted or removed, the assigned routes are
 * renumbered to stay with their tracks. installRoutes and copyRoutes lock the mutex themselves and
 * must not be called with it held; the other methods do not lock and leave that to the caller.
 */
#include "processor/routes/ProcessorRoutes.h"

#include <algorithm>
#include <limits>

namespace velkora
{
namespace
{

bool followsTracks(const ModulationRoute& route)
{
    // Track and hosted routes both carry a track number that has to move with the tracks; an
    // unassigned route's number is left alone.
    return route.targetKind != ModulationTargetKind::unassigned;
}

} // namespace

ProcessorRoutes::ProcessorRoutes()
{
    // The first view exists before any publish: slot 0, no routes, serial 1.
    snapshots.writable(0).serial = nextSnapshotSerial++;
}

void ProcessorRoutes::publishRouteSnapshot()
{
    snapshots.publish(
        [this](RouteSnapshot& slot)
        {
            slot.serial = nextSnapshotSerial++;
            slot.count = 0;
            // The slot is reused and may still hold more routes than the list has now, so old
            // entries are cleared first.
            slot.entries.fill({});
            for (const auto& route : routes)
            {
                // Hosted routes do not travel in the snapshot; hostedRoutesForTrack collects them
                // instead.
                if (route.targetKind != ModulationTargetKind::trackDestination || route.bypassed)
                    continue;
                if (slot.count == slot.entries.size())
                    break;
                slot.entries[slot.count++] = {route.id, route.source, route.track, route.destination,
                                              route.amount};
            }
        });
}

std::int32_t ProcessorRoutes::takeCandidateId() noexcept
{
    // Ids stay positive: after 2147483647 comes 1, which avoids signed overflow and keeps 0 free
    // as the failure value.
    const std::int32_t candidate = nextRouteId <= 0 ? 1 : nextRouteId;
    nextRouteId = candidate == std::numeric_limits<std::int32_t>::max() ? 1 : candidate + 1;
    return candidate;
}

bool ProcessorRoutes::isIdInUse(std::int32_t id) const noexcept
{
    return std::any_of(routes.begin(), routes.end(), [id](const ModulationRoute& r) { return r.id == id; });
}

std::int32_t ProcessorRoutes::allocateRouteId()
{
    // One try more than the list may have routes: with at most maxModulationRoutes ids taken, one
    // of maxModulationRoutes + 1 different candidates must be free.
    for (int attempt = 0; attempt <= maxModulationRoutes; ++attempt)
    {
        const auto candidate = takeCandidateId();
        if (!isIdInUse(candidate))
            return candidate;
    }
    return 0;
}

void ProcessorRoutes::routesChanged()
{
    publishRouteSnapshot();
    ++routesRevision;
}

void ProcessorRoutes::removeTrackRoutes(int removedTrack)
{
    bool changed = false;
    // Erasing has to come before the shift. With track 2 removed, a route on track 3 moves to 2
    // and would then be erased too.
    const auto erased = std::remove_if(routes.begin(), routes.end(),
                                       [removedTrack](const ModulationRoute& r)
                                       { return followsTracks(r) && r.track == removedTrack; });
    changed = erased != routes.end();
    routes.erase(erased, routes.end());

    for (auto& route : routes)
        if (followsTracks(route) && route.track > removedTrack)
        {
            --route.track;
            changed = true;
        }
    if (changed)
        routesChanged();
}

void ProcessorRoutes::shiftRoutesForInsertedTrack(int newTrack)
{
    bool changed = false;
    // The new track takes the number newTrack, so a route already there moves up as well:
    // inserting at 2 turns 2 into 3 and leaves 1.
    for (auto& route : routes)
        if (followsTracks(route) && route.track >= newTrack)
        {
            ++route.track;
            changed = true;
        }
    if (changed)
        routesChanged();
}

bool ProcessorRoutes::insertDuplicatedRoutes(std::vector<ModulationRoute> newRoutes, int newTrack)
{
    if (routes.size() + newRoutes.size() > static_cast<std::size_t>(maxModulationRoutes))
        return false;

    // Put back on each failure below, so an insertion that fails uses up no ids.
    const auto idBefore = nextRouteId;
    for (std::size_t i = 0; i < newRoutes.size(); ++i)
    {
        std::int32_t id = 0;
        for (int rejected = 0; id == 0;)
        {
            const auto candidate = takeCandidateId();
            // The first i new routes have their ids but are not in the list yet, so isIdInUse
            // cannot see them.
            const bool takenByNew =
                std::any_of(newRoutes.begin(), newRoutes.begin() + static_cast<std::ptrdiff_t>(i),
                            [candidate](const ModulationRoute& r) { return r.id == candidate; });
            if (!isIdInUse(candidate) && !takenByNew)
                id = candidate;
            else if (++rejected > maxModulationRoutes)
            {
                nextRouteId = idBefore;
                return false;
            }
        }
        newRoutes[i].id = id;
        newRoutes[i].track = newTrack;
    }
    // The room first: once a route has moved, nothing may fail any more.
    try
    {
        routes.reserve(routes.size() + newRoutes.size());
    }
    catch (...)
    {
        nextRouteId = idBefore;
        throw;
    }

    bool changed = !newRoutes.empty();
    // Existing routes shift before the new ones are appended; the new ones already carry newTrack
    // and would otherwise move along.
    for (auto& route : routes)
        if (followsTracks(route) && route.track >= newTrack)
        {
            ++route.track;
            changed = true;
        }
    routes.insert(routes.end(), std::make_move_iterator(newRoutes.begin()),
                  std::make_move_iterator(newRoutes.end()));
    if (changed)
        routesChanged();
    return true;
}

void ProcessorRoutes::installRoutes(std::vector<ModulationRoute> readRoutes)
{
    const std::lock_guard<std::mutex> lock(mutex);
    routes = std::move(readRoutes);
    std::int32_t largest = 0;
    for (const auto& route : routes)
        largest = std::max(largest, route.id);
    // Counting goes on after the largest installed id, so ids 3 and 7 make 8 the next one; an
    // empty list starts at 1.
    nextRouteId = largest == std::numeric_limits<std::int32_t>::max() ? 1 : largest + 1;
    routesChanged();
}

std::vector<ModulationRoute> ProcessorRoutes::copyRoutes()
{
    const std::lock_guard<std::mutex> lock(mutex);
    // The copy is made before the lock is released, so the caller gets a whole list and can read
    // it without the mutex.
    return routes;
}

bool isDuplicateRoute(const std::vector<ModulationRoute>& routes, const ModulationRoute& candidate)
{
    // Routes without a target have nothing to share, so several may stand side by side.
    if (candidate.targetKind == ModulationTargetKind::unassigned)
        return false;
    return std::any_of(routes.begin(), routes.end(),
                       [&candidate](const ModulationRoute& route)
                       {
                           // Amount and bypass do not count, so a bypassed route still makes an
                           // otherwise equal candidate a duplicate.
                           if (route.source != candidate.source || route.track != candidate.track ||
                               route.targetKind != candidate.targetKind)
                               return false;
                           if (candidate.targetKind == ModulationTargetKind::trackDestination)
                               return route.destination == candidate.destination;
                           return candidate.targetKind == ModulationTargetKind::hostedParameter &&
                                  route.identity.isSameParameter(candidate.identity);
                       });
}

std::vector<HostedParameterRoute> hostedRoutesForTrack(const std::vector<ModulationRoute>& routes, int track)
{
    std::vector<HostedParameterRoute> hosted;
    // Keeps the order of the list and leaves out bypassed routes, as the snapshot does for track
    // routes.
    for (const auto& route : routes)
        if (route.targetKind == ModulationTargetKind::hostedParameter && !route.bypassed &&
            route.track == track)
            hosted.push_back({route.source, route.amount, route.identity});
    return hosted;
}

} // namespace velkora
