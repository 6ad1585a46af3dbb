/*
 * Checks the list of modulation routes a processor owns and the RouteSnapshot published from it. A
 * test fills the list through installRoutes or the track edits, then reads it directly under the
 * mutex or through an acquired snapshot slot that has to be released again. Snapshots carry active
 * track routes only, while the track edits also have to treat hosted and unassigned routes
 * correctly. The last tests cover helpers that work on plain route lists, and the step that turns
 * a snapshot and source values into sums per track.
 */
#include "processor/routes/ProcessorRoutes.h"

#include <gtest/gtest.h>

#include <limits>

namespace velkora
{
namespace
{

// targetKind stays at its default, and the snapshot tests count on that default being a track
// destination.
ModulationRoute trackRoute(std::int32_t id, int track, ModulationDestination destination,
                           std::uint8_t source = 0, float amount = 0.5f)
{
    ModulationRoute route;
    route.id = id;
    route.track = track;
    route.destination = destination;
    route.source = source;
    route.amount = amount;
    return route;
}

// Each route made here names the same plugin, so two of them differ in target only by the
// parameter's stable id. The NOTE destination is filler, because the kind makes the identity the
// target.
ModulationRoute hostedRoute(std::int32_t id, int track, const char* parameter)
{
    auto route = trackRoute(id, track, ModulationDestination::NOTE);
    route.targetKind = ModulationTargetKind::hostedParameter;
    route.identity.pluginFormat = "VST3";
    route.identity.pluginUniqueId = 7;
    route.identity.parameterStableId = parameter;
    return route;
}

// The route keeps a track number although it has no target; the track edit test uses this to show
// that such routes are not renumbered.
ModulationRoute unassignedRoute(std::int32_t id, int track)
{
    auto route = trackRoute(id, track, ModulationDestination::NOTE);
    route.targetKind = ModulationTargetKind::unassigned;
    return route;
}

struct RoutesFixture : ::testing::Test
{
    ProcessorRoutes state;

    // Copies the snapshot before giving the slot back, since a released slot may be written again.
    // It does not lock state.mutex itself, and one test calls it while holding that lock.
    RouteSnapshot current()
    {
        const int slot = state.acquireRouteSnapshot();
        RouteSnapshot copy = state.readRouteSnapshot(slot);
        state.releaseRouteSnapshot(slot);
        return copy;
    }

    // Reads the live list rather than a snapshot, so hosted and unassigned routes show up too.
    // Call it with state.mutex held.
    std::vector<std::pair<std::int32_t, int>> idsAndTracks()
    {
        std::vector<std::pair<std::int32_t, int>> result;
        for (const auto& route : state.routes)
            result.emplace_back(route.id, route.track);
        return result;
    }
};

TEST_F(RoutesFixture, SnapshotHoldsOnlyActiveTrackRoutesAndCountsSerials)
{
    // A new state already offers an empty snapshot with serial 1, so a reader has something valid
    // to acquire before the first install.
    EXPECT_EQ(current().serial, 1u);
    EXPECT_EQ(current().count, 0u);

    auto bypassed = trackRoute(2, 0, ModulationDestination::PAN);
    bypassed.bypassed = true;
    state.installRoutes({trackRoute(1, 0, ModulationDestination::VOLUME, 3, -0.25f), bypassed,
                         hostedRoute(3, 0, "cutoff"), unassignedRoute(4, 0),
                         trackRoute(5, 2, ModulationDestination::SPEED)});
    // Of the five routes, 2 is bypassed, 3 is hosted and 4 is unassigned. The remaining two are
    // packed to the front in list order, so entry 1 holds id 5.
    auto view = current();
    EXPECT_EQ(view.serial, 2u);
    ASSERT_EQ(view.count, 2u);
    EXPECT_EQ(view.entries[0].id, 1);
    EXPECT_EQ(view.entries[0].source, 3);
    EXPECT_EQ(view.entries[0].destination, ModulationDestination::VOLUME);
    EXPECT_EQ(view.entries[0].amount, -0.25f);
    EXPECT_EQ(view.entries[1].id, 5);
    EXPECT_EQ(view.entries[1].track, 2);

    std::vector<ModulationRoute> many;
    for (int i = 1; i <= 130; ++i)
        many.push_back(trackRoute(i, 0, ModulationDestination::NOTE));
    // A snapshot has room for 128 entries: the first 128 routes are kept in order and the last two
    // are left out.
    state.installRoutes(many);
    view = current();
    EXPECT_EQ(view.serial, 3u);
    EXPECT_EQ(view.count, 128u);
    EXPECT_EQ(view.entries[127].id, 128);
}

TEST_F(RoutesFixture, PinnedReaderKeepsItsSlotAndFollowsAfterRelease)
{
    // This install brings the serial to 2, which the pinned slot must keep while the five
    // publications below take the newest one to 7.
    state.installRoutes({trackRoute(1, 0, ModulationDestination::NOTE)});
    const int pinned = state.acquireRouteSnapshot();
    const auto pinnedSerial = state.readRouteSnapshot(pinned).serial;

    for (int i = 0; i < 5; ++i)
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        state.publishRouteSnapshot();
    }
    // The pinned slot is never written while pinned.
    EXPECT_EQ(state.readRouteSnapshot(pinned).serial, pinnedSerial);
    state.releaseRouteSnapshot(pinned);
    EXPECT_EQ(current().serial, pinnedSerial + 5);
}

TEST_F(RoutesFixture, RoutesFollowRemovedInsertedAndDuplicatedTracks)
{
    state.installRoutes({trackRoute(1, 0, ModulationDestination::NOTE), hostedRoute(2, 0, "a"),
                         unassignedRoute(3, 0), trackRoute(4, 1, ModulationDestination::PAN),
                         hostedRoute(5, 2, "b"), unassignedRoute(6, 2)});
    const auto revision = state.routesRevision.load();
    const std::lock_guard<std::mutex> lock(state.mutex);

    // Routes 1 and 2 go with their track, and routes on later tracks move down by one: 4 from 1 to
    // 0, 5 from 2 to 1. Unassigned routes 3 and 6 neither go nor move. The whole edit raises the
    // revision once.
    state.removeTrackRoutes(0);
    EXPECT_EQ(idsAndTracks(), (std::vector<std::pair<std::int32_t, int>>{{3, 0}, {4, 0}, {5, 1}, {6, 2}}));
    EXPECT_EQ(state.routesRevision, revision + 1);

    // Only assigned routes at or above the index move up, so 5 goes from 1 to 2 while the
    // unassigned 6 stays at 2.
    state.shiftRoutesForInsertedTrack(1);
    EXPECT_EQ(idsAndTracks(), (std::vector<std::pair<std::int32_t, int>>{{3, 0}, {4, 0}, {5, 2}, {6, 2}}));
    EXPECT_EQ(state.routesRevision, revision + 2);

    // Nothing at or above the index: nothing to publish.
    state.shiftRoutesForInsertedTrack(3);
    state.removeTrackRoutes(5);
    EXPECT_EQ(state.routesRevision, revision + 2);

    // The copy's own id and track are replaced: it gets the free id 7 and the new track 1. Route 5
    // makes room by moving from 2 to 3, and both changes together count as one revision.
    ASSERT_TRUE(state.insertDuplicatedRoutes({trackRoute(4, 0, ModulationDestination::PAN)}, 1));
    EXPECT_EQ(idsAndTracks(),
              (std::vector<std::pair<std::int32_t, int>>{{3, 0}, {4, 0}, {5, 3}, {6, 2}, {7, 1}}));
    EXPECT_EQ(state.routesRevision, revision + 3);
    // Routes 4 and 7 are the only ones with a track destination; 5 is hosted, 3 and 6 are
    // unassigned.
    EXPECT_EQ(current().count, 2u);
}

TEST_F(RoutesFixture, DuplicationRespectsTheRouteLimit)
{
    // The two sizes sit on either side of the limit: 125 + 3 = 128 is accepted, 126 + 3 = 129 is
    // refused as a whole, leaving the list at 126.
    for (const int existing : {125, 126})
    {
        std::vector<ModulationRoute> routes;
        for (int i = 1; i <= existing; ++i)
            routes.push_back(trackRoute(i, 0, ModulationDestination::NOTE));
        state.installRoutes(routes);
        const std::lock_guard<std::mutex> lock(state.mutex);
        // All three copies carry id 1, which is in use, so the last one ends up as 128 only if
        // each gets a fresh id.
        const auto copies = std::vector<ModulationRoute>(3, trackRoute(1, 0, ModulationDestination::NOTE));
        const bool accepted = state.insertDuplicatedRoutes(copies, 1);
        EXPECT_EQ(accepted, existing == 125);
        EXPECT_EQ(state.routes.size(), accepted ? 128u : static_cast<std::size_t>(existing));
        if (accepted)
            EXPECT_EQ(state.routes.back().id, 128);
    }
}

TEST_F(RoutesFixture, IdsWrapToOneAndSkipIdsInUse)
{
    constexpr auto maxId = std::numeric_limits<std::int32_t>::max();
    state.installRoutes({trackRoute(maxId, 0, ModulationDestination::NOTE),
                         trackRoute(1, 0, ModulationDestination::PAN),
                         trackRoute(2, 0, ModulationDestination::SPEED)});
    const std::lock_guard<std::mutex> lock(state.mutex);
    // The largest id is in use, so counting on from it is impossible; the search goes round to 1
    // and finds 3 as the first free id.
    EXPECT_EQ(state.allocateRouteId(), 3);

    state.nextRouteId = maxId - 1;
    EXPECT_EQ(state.allocateRouteId(), maxId - 1);
    // maxId is taken, the counter wraps to 1 without overflowing, 1 and 2 are taken; 3 was handed out
    // before but no route carries it.
    EXPECT_EQ(state.allocateRouteId(), 3);
    // A counter below 1 must not yield a negative id or 0, so the search starts from 1 again.
    state.nextRouteId = -5;
    EXPECT_EQ(state.allocateRouteId(), 3);
}

TEST_F(RoutesFixture, IdsRunOutOnlyWhenEveryCandidateIsTaken)
{
    std::vector<ModulationRoute> routes;
    for (int i = 1; i <= 128; ++i)
        routes.push_back(trackRoute(i, 0, ModulationDestination::NOTE));
    state.installRoutes(routes);
    const std::lock_guard<std::mutex> lock(state.mutex);
    // Starting at 1 makes the search pass all 128 taken ids before it reaches 129, so it must try
    // at least one candidate more than the route limit.
    state.nextRouteId = 1;
    EXPECT_EQ(state.allocateRouteId(), 129);
    // More routes than the limit (never the case in a valid project) leave no candidate free.
    state.routes.push_back(trackRoute(129, 0, ModulationDestination::NOTE));
    // The search ends after 129 candidates, 1 to 129 here, and returns 0 for "no id" without going
    // on to 130.
    state.nextRouteId = 1;
    EXPECT_EQ(state.allocateRouteId(), 0);
}

TEST(DuplicateRoute, SameSourceTrackAndTargetOnly)
{
    const std::vector<ModulationRoute> routes = {trackRoute(1, 0, ModulationDestination::VOLUME, 2),
                                                 hostedRoute(2, 1, "cutoff"), unassignedRoute(3, 0)};
    // Display names may change between plugin versions, so they must not make the same parameter
    // look like a new target. The id 9 is not compared either.
    auto renamed = hostedRoute(9, 1, "cutoff");
    renamed.identity.parameterName = "Cutoff";
    renamed.identity.pluginName = "Other name";

    struct Case
    {
        ModulationRoute candidate;
        bool duplicate;
    };
    const Case cases[] = {
        {trackRoute(9, 0, ModulationDestination::VOLUME, 2), true},
        {trackRoute(9, 0, ModulationDestination::VOLUME, 3), false},
        {trackRoute(9, 1, ModulationDestination::VOLUME, 2), false},
        {trackRoute(9, 0, ModulationDestination::PAN, 2), false},
        {renamed, true},
        {hostedRoute(9, 1, "resonance"), false},
        {hostedRoute(9, 0, "cutoff"), false},
        {unassignedRoute(9, 0), false},
    };
    // The source is a std::uint8_t, which a stream would print as a character without the int().
    for (const auto& c : cases)
        EXPECT_EQ(isDuplicateRoute(routes, c.candidate), c.duplicate)
            << c.candidate.track << " " << int(c.candidate.source);
}

TEST(HostedRoutesForTrack, TakesTheActiveHostedRoutesOfOneTrackInOrder)
{
    auto bypassed = hostedRoute(4, 1, "drive");
    bypassed.bypassed = true;
    auto second = hostedRoute(5, 1, "resonance");
    second.source = 6;
    second.amount = -0.75f;
    const std::vector<ModulationRoute> routes = {
        hostedRoute(1, 1, "cutoff"), trackRoute(2, 1, ModulationDestination::PAN),
        hostedRoute(3, 0, "cutoff"), bypassed,
        unassignedRoute(6, 1),       second};

    // Routes 1 and 5 remain for track 1: 2 has a track destination, 3 is on track 0, 4 is bypassed
    // and 6 is unassigned.
    const auto forTrack = hostedRoutesForTrack(routes, 1);
    ASSERT_EQ(forTrack.size(), 2u);
    EXPECT_EQ(forTrack[0].target.parameterStableId, "cutoff");
    EXPECT_EQ(forTrack[1].target.parameterStableId, "resonance");
    EXPECT_EQ(forTrack[1].source, 6);
    EXPECT_EQ(forTrack[1].amount, -0.75f);
    EXPECT_TRUE(forTrack[1].target.isSameParameter(second.identity));
    EXPECT_EQ(hostedRoutesForTrack(routes, 0).size(), 1u);
    EXPECT_TRUE(hostedRoutesForTrack(routes, 2).empty());
}

TEST(RouteSnapshotAccumulate, SkipsEntriesOutsideTheCurrentRanges)
{
    RouteSnapshot snapshot;
    snapshot.entries[0] = {1, 0, 0, ModulationDestination::VOLUME, 1.0f};
    snapshot.entries[1] = {2, 1, 1, ModulationDestination::PAN, -0.5f};
    snapshot.entries[2] = {3, 8, 0, ModulationDestination::VOLUME, 1.0f};          // no source 9
    snapshot.entries[3] = {4, 0, 2, ModulationDestination::VOLUME, 1.0f};          // track gone
    snapshot.entries[4] = {5, 0, 0, static_cast<ModulationDestination>(13), 1.0f}; // bad destination
    snapshot.entries[5] = {6, 2, 0, ModulationDestination::VOLUME, 1.0f};
    snapshot.count = 6;

    std::array<ModulationAccumulator, 2> tracks{};
    const std::array<float, modulationSourceCount> sources = {0.5f, 1.0f, 0.25f, 0, 0, 0, 0, 0};
    // The callback indexes the array unchecked, so accumulate has to reject track 2 against the
    // track count before calling it.
    snapshot.accumulate(sources, 2,
                        [&](int track) -> ModulationAccumulator&
                        { return tracks[static_cast<std::size_t>(track)]; });
    // Entries 0 and 5 add up to 12 + 6 = 18, at 24 for a full-strength route. Their sources 0 and
    // 2 set bits 0 and 2 in the VOLUME slot, index 3.
    EXPECT_FLOAT_EQ(tracks[0].amountFor(ModulationDestination::VOLUME), 0.5f * 24.0f + 0.25f * 24.0f);
    EXPECT_EQ(tracks[0].sourceBits[3], 0b101);
    EXPECT_FLOAT_EQ(tracks[1].amountFor(ModulationDestination::PAN), -50.0f);
    EXPECT_EQ(tracks[1].sourceBits[4], 0b10);
}

} // namespace
} // namespace velkora
