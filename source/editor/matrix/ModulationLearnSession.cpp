#include "editor/matrix/ModulationLearnSession.h"

#include "editor/matrix/RouteMenus.h"
#include "editor/values/ValueText.h"
#include "processor/frame/PluginProcessor.h"
#include "processor/routes/RouteTargets.h"

#include <algorithm>

namespace velkora
{
namespace
{
// Learn states the child's runtime reports.
constexpr std::uint8_t unknownToken = 0;
constexpr std::uint8_t waiting = 1;
constexpr std::uint8_t learned = 2;
constexpr std::uint8_t ambiguous = 3;

std::optional<ModulationRoute> findRoute(PluginProcessor& processor, std::int32_t routeId)
{
    const auto routes = processor.getModulationRoutes();
    const auto found = std::find_if(routes.begin(), routes.end(),
                                    [routeId](const ModulationRoute& route) { return route.id == routeId; });
    if (found == routes.end())
        return std::nullopt;
    return *found;
}

const HostedModulationParameterInfo* findParameter(const HostedModulationCatalog& catalog, const juce::String& id)
{
    const auto found =
        std::find_if(catalog.parameters.begin(), catalog.parameters.end(),
                     [&id](const HostedModulationParameterInfo& parameter) { return parameter.parameterId == id; });
    return found != catalog.parameters.end() ? &*found : nullptr;
}

// The change tag of a status: its sequence, which counts up and is compared unsigned.
std::uint32_t changeTagOf(const HostedPluginRuntime::ParameterLearnStatus& status) noexcept
{
    return static_cast<std::uint32_t>(status.sequence);
}
} // namespace

ModulationLearnSession::ModulationLearnSession(PluginProcessor& processorToUse, Callbacks callbacksToUse)
    : processor(processorToUse), callbacks(std::move(callbacksToUse))
{
}

void ModulationLearnSession::start(std::int32_t routeId, int track)
{
    stop(true, false);
    if (!callbacks.isMatrixShown() || !callbacks.isTrackListCurrent() || !callbacks.isTrackIndexValid(track))
        return;

    const auto route = findRoute(processor, routeId);
    const auto catalog = processor.getHostedModulationCatalog(track);
    if (!route.has_value() || !offersSynthParameters(catalog))
        return;

    State next;
    next.phase = Phase::arming;
    next.routeId = routeId;
    next.track = track;
    next.savedLockEditStep = processor.getLockEditStep(track);
    next.stampAtStart = callbacks.trackListStamp();
    next.childToken = catalog.childInstallCount;
    next.authoringInstance = catalog.parameterMapGeneration;
    next.routeWasUnassigned = route->targetKind == ModulationTargetKind::unassigned;
    next.routeAtStart = *route;
    state = std::move(next);

    processor.setLockEditStep(track, -1);
    publishDisplayState();
    poll();
}

bool ModulationLearnSession::isStillValid()
{
    if (state.phase == Phase::idle || processor.getTopologyStamp() != state.stampAtStart ||
        !callbacks.isTrackIndexValid(state.track) || processor.getTrackChildToken(state.track) != state.childToken)
        return false;

    const auto catalog = processor.getHostedModulationCatalog(state.track);
    if (!catalog.description.has_value() || catalog.parameterMapGeneration != state.authoringInstance)
        return false;

    // Source, amount and bypass may change meanwhile; where the route points may not.
    const auto route = findRoute(processor, state.routeId);
    return route.has_value() && routeTargetsEqual(*route, state.routeAtStart);
}

void ModulationLearnSession::poll()
{
    if (state.phase == Phase::idle)
        return;
    if (!isStillValid())
    {
        stop(true, false);
        return;
    }
    if (state.phase == Phase::arming)
        pollArming();
    else
        pollListening();
}

void ModulationLearnSession::pollArming()
{
    const int track = state.track;
    processor.refreshTrackChild(track);
    // The child's editor must not step-edit locks while it serves the learn.
    if (processor.getLockEditStep(track) != -1)
    {
        processor.setLockEditStep(track, -1);
        return;
    }
    if (!processor.isTrackAuthoringSettled(track))
        return;
    // The child's learn begins only with no editor session mounted.
    if (callbacks.isChildEditorOpen(track))
    {
        callbacks.closeChildEditor(track);
        return;
    }
    // 0 while the child is busy (a load, a restore, unrendered changes) or gone: try again next tick.
    state.learnToken = processor.beginTrackParameterLearn(track);
    if (state.learnToken == 0)
        return;
    // A begin that refreshed the parameter names moved the map's generation: the learn runs on the new map.
    const auto catalog = processor.getHostedModulationCatalog(track);
    if (catalog.childInstallCount == state.childToken && catalog.description.has_value())
        state.authoringInstance = catalog.parameterMapGeneration;

    if (callbacks.openChildEditor(track))
    {
        state.phase = Phase::listening;
        publishDisplayState();
    }
    else
    {
        stop(true, false);
    }
}

void ModulationLearnSession::pollListening()
{
    const auto status = processor.pollTrackParameterLearn(state.track, state.learnToken);
    const auto tag = changeTagOf(status);
    switch (status.state)
    {
    case waiting:
        return;
    case ambiguous:
        // Two controls moved together: nothing is shown until one moves alone.
        if (tag > state.lastChangeTag)
        {
            state.candidate.reset();
            state.lastChangeTag = tag;
            publishDisplayState();
        }
        return;
    case learned:
    {
        if (tag == state.lastChangeTag)
            return;
        const auto catalog = processor.getHostedModulationCatalog(state.track);
        const auto* parameter = findParameter(catalog, status.parameterId);
        if (!catalog.description.has_value() || parameter == nullptr)
        {
            stop(true, false);
            return;
        }
        state.candidate = makeHostedParameterTarget(*catalog.description, *parameter);
        state.lastChangeTag = tag;
        publishDisplayState();
        return;
    }
    case unknownToken:
    default:
        stop(true, false);
        return;
    }
}

void ModulationLearnSession::apply(std::int32_t routeId)
{
    if (state.phase == Phase::idle || routeId != state.routeId || !isStillValid())
        return;

    const auto status = processor.finishTrackParameterLearn(state.track, state.learnToken);
    state.learnToken = 0;
    if (status.state != learned)
    {
        stop(true, false);
        return;
    }

    const auto catalog = processor.getHostedModulationCatalog(state.track);
    const auto* parameter = findParameter(catalog, status.parameterId);
    if (!catalog.description.has_value() || catalog.parameterMapGeneration != status.tableGeneration ||
        parameter == nullptr)
    {
        stop(true, false);
        return;
    }
    const auto target = makeHostedParameterTarget(*catalog.description, *parameter);

    const auto route = findRoute(processor, routeId);
    if (!route.has_value())
    {
        stop(true, false);
        return;
    }
    // Expected: the route as it was at the start. The processor keeps the source, amount and bypass the
    // user set meanwhile and refuses a route pointed elsewhere or a duplicate of another.
    if (processor.updateRoute(routeToHostedParameter(*route, state.track, target), state.routeAtStart))
    {
        stop(true, true);
        if (callbacks.onRouteLearned)
            callbacks.onRouteLearned();
    }
    else
    {
        stop(true, false);
    }
}

void ModulationLearnSession::cancel(std::int32_t routeId)
{
    if (state.phase != Phase::idle && routeId == state.routeId)
        stop(true, false);
}

void ModulationLearnSession::cancelForTrack(int track)
{
    if (state.phase != Phase::idle && track == state.track)
        stop(true, false);
}

void ModulationLearnSession::stop(bool restoreLockEditStep, bool applied)
{
    if (state.phase == Phase::idle)
        return;
    // Idle before anything is called back, so that a re-entry sees no session.
    const auto ended = std::exchange(state, State{});

    if (ended.learnToken != 0)
        processor.cancelTrackParameterLearn(ended.track, ended.learnToken);
    // One try of the authoring mutex, no history entry; a busy processor leaves the route unassigned.
    if (ended.routeWasUnassigned && !applied)
        processor.removeUnassignedRoute(ended.routeId);

    callbacks.showLearnState({});

    if (restoreLockEditStep && processor.getTopologyStamp() == ended.stampAtStart &&
        callbacks.isTrackIndexValid(ended.track) && processor.getTrackChildToken(ended.track) == ended.childToken)
    {
        // A step the user chose meanwhile stays.
        const int step = processor.getLockEditStep(ended.track);
        if (step == -1 || step == ended.savedLockEditStep)
            processor.setLockEditStep(ended.track, ended.savedLockEditStep);
    }
}

ModulationLearnDisplayState ModulationLearnSession::getDisplayState() const
{
    ModulationLearnDisplayState display;
    display.routeId = state.routeId;
    display.active = state.phase != Phase::idle;
    display.hasCandidate = state.candidate.has_value();
    if (state.candidate.has_value())
        display.label = "TR " + juce::String(state.track + 1) + " / SYNTH / " +
                        hostedParameterDisplayName(*state.candidate);
    return display;
}

void ModulationLearnSession::publishDisplayState()
{
    callbacks.showLearnState(getDisplayState());
}

} // namespace velkora
