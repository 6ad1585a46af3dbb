/*
 * Publishes a new route list again and again for 400 ms while two threads take snapshots and check
 * each one. Every list is built from a single number, so a reader can recover that number from the
 * first entry and work out what the rest must hold. Readers take a slot, check its view and give
 * the slot back.
 */
#include "processor/routes/ProcessorRoutes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velkora
{
namespace
{

// A route list whose every field derives from k, so a view mixed from two publishes shows.
std::vector<ModulationRoute> routesFor(int k)
{
    // The length follows k too, from 1 to maxModulationRoutes, so a count from another publish can
    // show. For k = 1234 the source is 2, the destination 12 and the amount 0.234.
    std::vector<ModulationRoute> routes(static_cast<std::size_t>(k % maxModulationRoutes + 1));
    for (auto& route : routes)
    {
        route.id = k;
        route.track = k;
        route.source = static_cast<std::uint8_t>(k % 8);
        route.destination = static_cast<ModulationDestination>(k % 13);
        route.amount = static_cast<float>(k % 1000) / 1000.0f;
    }
    return routes;
}

TEST(RouteSnapshotStress, AudioReadersAlwaysSeeOneWholePublish)
{
    ProcessorRoutes routes;
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<long> torn{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back(
            [&]
            {
                std::uint64_t lastSerial = 0;
                while (!stop)
                {
                    const int slot = routes.acquireRouteSnapshot();
                    const auto& view = routes.readRouteSnapshot(slot);
                    const auto serial = view.serial;
                    // An empty view is accepted, as a reader may start before the first list is
                    // installed.
                    const int k = view.count == 0 ? 0 : view.entries[0].id;
                    // Serials may repeat, since a reader can see one publish twice, but they must
                    // not go back.
                    bool whole = serial >= lastSerial &&
                                 (view.count == 0 || view.count == k % maxModulationRoutes + 1);
                    for (std::size_t i = 0; whole && i < view.count; ++i)
                    {
                        const auto& entry = view.entries[i];
                        whole = entry.id == k && entry.track == k && entry.source == k % 8 &&
                                static_cast<int>(entry.destination) == k % 13 &&
                                entry.amount == static_cast<float>(k % 1000) / 1000.0f;
                    }
                    // The view refers to the slot's contents, so every check on it comes before
                    // the release.
                    routes.releaseRouteSnapshot(slot);
                    lastSerial = serial;
                    if (!whole)
                        ++torn;
                    ++reads;
                }
            });

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    // Counting starts at 1, so neighbouring publishes differ in id and track as well as in the
    // values that wrap.
    for (int k = 1; std::chrono::steady_clock::now() < end; ++k)
        routes.installRoutes(routesFor(k));
    stop = true;
    for (auto& reader : readers)
        reader.join();

    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
} // namespace velkora
