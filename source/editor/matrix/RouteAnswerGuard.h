#pragma once

#include <cstdint>

namespace velkora
{

class PluginProcessor;

// What a route row's menu, picker or learn request captures when it is built, so that a later answer is
// acted on only while nothing moved: the row still serves the same route, no route changed (the row's own
// edits included) and the track list is the same (track edits and every state restore, undo and redo
// included). The caller checks that the row itself still exists.
struct RouteAnswerGuard
{
    std::int32_t routeId = 0;
    std::uint64_t routesRevision = 0;
    std::uint64_t topologyStamp = 0;

    static RouteAnswerGuard capture(const PluginProcessor& processor, std::int32_t routeId);
    bool holds(const PluginProcessor& processor, std::int32_t rowRouteId) const;
};

} // namespace velkora
