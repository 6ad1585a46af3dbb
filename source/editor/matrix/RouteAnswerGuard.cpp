/*
 * Takes a snapshot of the processor's routes revision and topology stamp beside a route id, and
 * later tests all three for equality, so one difference is enough to fail.
 */
#include "editor/matrix/RouteAnswerGuard.h"

#include "processor/frame/PluginProcessor.h"

namespace velkora
{

RouteAnswerGuard RouteAnswerGuard::capture(const PluginProcessor& processor, std::int32_t routeId)
{
    return {routeId, processor.getRoutesRevision(), processor.getTopologyStamp()};
}

bool RouteAnswerGuard::holds(const PluginProcessor& processor, std::int32_t rowRouteId) const
{
    return rowRouteId == routeId && processor.getRoutesRevision() == routesRevision &&
           processor.getTopologyStamp() == topologyStamp;
}

} // namespace velkora
