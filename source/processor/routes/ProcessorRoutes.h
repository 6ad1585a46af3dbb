#pragma once

#include "engine/modulation/HostedParameterRoute.h"
#include "engine/modulation/ModulationRoute.h"
#include "engine/track/SnapshotSlots.h"
#include "processor/routes/RouteSnapshot.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace velkora
{

// The processor's modulation routes: the list edited on the message thread, the ids handed out, and the
// route view the audio thread reads. Operations marked "under mutex" expect the caller to hold mutex
// (inside the track-list replacement locks where tracks move); installRoutes takes it itself.
class ProcessorRoutes
{
public:
    ProcessorRoutes();

    std::mutex mutex;
    std::vector<ModulationRoute> routes;
    std::int32_t nextRouteId = 1;
    std::atomic<std::uint64_t> routesRevision{1};

    // Under mutex: rebuilds the audio thread's view from the list. Skipped when both spare slots are pinned.
    void publishRouteSnapshot();
    // Under mutex: after a change of the list, publishes the view and raises routesRevision.
    void routesChanged();

    // Under mutex: a fresh id (1 and up, wrapping to 1 after 2147483647, skipping ids in use), or 0.
    std::int32_t allocateRouteId();

    // Under mutex: the routes follow a track that was removed, inserted or duplicated. Each publishes and
    // raises routesRevision only when a route changed.
    void removeTrackRoutes(int removedTrack);
    void shiftRoutesForInsertedTrack(int newTrack);
    // Refused (false, nothing changed) when the list would exceed the route limit or ids run out.
    bool insertDuplicatedRoutes(std::vector<ModulationRoute> newRoutes, int newTrack);

    // Replaces the whole list (a read state), takes the mutex itself.
    void installRoutes(std::vector<ModulationRoute> readRoutes);

    // Message thread: a copy of the list taken under the mutex.
    std::vector<ModulationRoute> copyRoutes();

    // Audio thread: pins the current view; read it with readSnapshot and let go with releaseSnapshot.
    int acquireRouteSnapshot() const noexcept { return snapshots.acquire(); }
    void releaseRouteSnapshot(int slot) const noexcept { snapshots.release(slot); }
    const RouteSnapshot& readRouteSnapshot(int slot) const noexcept { return snapshots.read(slot); }

private:
    // Under mutex: the next candidate id, advancing nextRouteId without signed overflow.
    std::int32_t takeCandidateId() noexcept;
    bool isIdInUse(std::int32_t id) const noexcept;

    SnapshotSlots<RouteSnapshot, 3> snapshots;
    std::uint64_t nextSnapshotSerial = 1;
};

// Whether candidate would be a second route from the same source to the same target of the same track.
// Unassigned routes are never duplicates.
bool isDuplicateRoute(const std::vector<ModulationRoute>& routes, const ModulationRoute& candidate);

// The routes a track's engine binds to its child's parameters: the active HOSTED routes of that track, in
// list order (empty when it has none).
std::vector<HostedParameterRoute> hostedRoutesForTrack(const std::vector<ModulationRoute>& routes, int track);

} // namespace velkora
