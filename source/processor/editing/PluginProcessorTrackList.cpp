#include "engine/track/TrackEngine.h"
#include "processor/editing/EditScopeGuard.h"
#include "processor/frame/PluginProcessor.h"
#include "processor/state/StateRoot.h"
#include "processor/state/elements/EngineTrackStateWriter.h"
#include "processor/state/elements/SavedTrackRouting.h"
#include "processor/state/elements/TrackStateElement.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <optional>

namespace velkora
{
namespace
{

bool followsTracks(const ModulationRoute& route)
{
    return route.targetKind != ModulationTargetKind::unassigned;
}

// A new track's MIDI input: its own channel for the first sixteen tracks, none after them.
std::int32_t midiInputChannelForIndex(std::int32_t index)
{
    return index <= 15 ? index + 1 : 0;
}

// What every change of the list needs of the list as it stood: the copy to edit and what the swap checks.
PluginProcessor::TrackListReplacement beginReplacement(PluginProcessor& processor)
{
    PluginProcessor::TrackListReplacement replacement;
    replacement.stateLoadCounter = processor.stateLoadCounter.load();
    replacement.topologyStamp = processor.getTopologyStamp();
    replacement.tracks = processor.snapshotTrackRuntimes();
    replacement.trackCount = static_cast<int>(replacement.tracks.size());
    return replacement;
}

} // namespace

// The three changes share one frame: the authoring mutex is tried, the list is edited on a copy, one edit
// scope makes the change one undo step, and the swap happens only while nothing moved since the copy.
// Locals are declared so that they go in the frame's order: processing resumes inside the replacement,
// then the scope closes, then runtimes that are no longer listed are dropped, then the mutex is released.
//
// Memory running out is caught: the call gives false, unless the swap already happened (the authoring
// mutex is held, so a moved stamp is this call's own swap), in which case the list did change.

bool PluginProcessor::insertTrack(std::int32_t afterTrack, bool sampleTrack)
{
    const auto authoring = tryAuthoringUnlessRestoring();
    if (!authoring.owns_lock())
        return false;
    const int count = getTrackCount();
    if (afterTrack < 0 || afterTrack >= count || count >= StateRoot::maxTrackCount)
        return false;

    const auto stamp = topologyStamp.load();
    try
    {
        auto replacement = beginReplacement(*this);
        std::shared_ptr<TrackRuntime> created;
        beginEditScope();
        const EditScopeGuard scope(*this, false);

        const std::int32_t newIndex = afterTrack + 1;
        created = createTrackRuntime();
        created->midiInputChannel = midiInputChannelForIndex(newIndex);
        if (sampleTrack)
            created->engine->switchToSampleTrack();
        replacement.preparedWith = copyRenderConfig();
        if (replacement.preparedWith.prepared)
            prepareTrackRuntime(*created, replacement.preparedWith);

        if (static_cast<std::size_t>(afterTrack) >= replacement.tracks.size())
            return false;
        replacement.tracks.insert(replacement.tracks.begin() + newIndex, created);
        replacement.newRuntimes.push_back(created);
        replacement.followRoutes = [newIndex](ProcessorRoutes& routes)
        { routes.shiftRoutesForInsertedTrack(newIndex); };
        return replaceTrackList(std::move(replacement));
    }
    catch (const std::bad_alloc&)
    {
        return topologyStamp.load() != stamp;
    }
}

bool PluginProcessor::removeTrack(std::int32_t track)
{
    const auto authoring = tryAuthoringUnlessRestoring();
    if (!authoring.owns_lock())
        return false;
    const int count = getTrackCount();
    if (track < 0 || track >= count || count < 2)
        return false;

    const auto stamp = topologyStamp.load();
    // Declared first among the locals: the removed runtime is let go only after the scope closed.
    std::shared_ptr<TrackRuntime> removed;
    std::optional<std::pair<bool, bool>> flagsBefore;
    try
    {
        auto replacement = beginReplacement(*this);
        if (static_cast<std::size_t>(track) >= replacement.tracks.size() || replacement.tracks.size() < 2)
            return false;
        removed = replacement.tracks[static_cast<std::size_t>(track)];
        replacement.tracks.erase(replacement.tracks.begin() + track);
        replacement.followRoutes = [track](ProcessorRoutes& routes) { routes.removeTrackRoutes(track); };

        beginEditScope();
        const EditScopeGuard scope(*this, false);
        // The leaving track reports no latency and opens no scopes from the swap on.
        flagsBefore.emplace(removed->reportsLatency.load(), removed->mayOpenEditScopes.load());
        removed->reportsLatency = false;
        removed->mayOpenEditScopes = false;
        if (!replaceTrackList(std::move(replacement)))
        {
            removed->reportsLatency = flagsBefore->first;
            removed->mayOpenEditScopes = flagsBefore->second;
            return false;
        }
        flagsBefore.reset();
        // The scopes its child's gestures still hold close inside this operation's own scope, so the
        // removal stays one undo step.
        releaseGestureScopes(detachGestureScopes(*removed));
        return true;
    }
    catch (const std::bad_alloc&)
    {
        const bool swapped = topologyStamp.load() != stamp;
        if (!swapped && removed != nullptr && flagsBefore)
        {
            removed->reportsLatency = flagsBefore->first;
            removed->mayOpenEditScopes = flagsBefore->second;
        }
        if (swapped && removed != nullptr)
            releaseGestureScopes(detachGestureScopes(*removed));
        return swapped;
    }
}

bool PluginProcessor::duplicateTrack(std::int32_t track)
{
    const auto authoring = tryAuthoringUnlessRestoring();
    if (!authoring.owns_lock())
        return false;
    const int count = getTrackCount();
    if (track < 0 || track >= count || count >= StateRoot::maxTrackCount)
        return false;
    const auto source = getTrackRuntime(track);
    if (source == nullptr)
        return false;

    const auto stamp = topologyStamp.load();
    // Declared before the scope: a copy that is not listed dies after the scope closed, cancelling the
    // child restore its engine started.
    std::shared_ptr<TrackRuntime> created;
    try
    {
        auto replacement = beginReplacement(*this);
        if (static_cast<std::size_t>(track) >= replacement.tracks.size() ||
            replacement.tracks[static_cast<std::size_t>(track)] != source)
            return false;

        const auto isSourceRoute = [track](const ModulationRoute& route)
        { return followsTracks(route) && route.track == track; };
        {
            // A first look: the swap checks the limit again, under the locks.
            const std::lock_guard<std::mutex> routesLock(routeState.mutex);
            const auto sourceRoutes =
                std::count_if(routeState.routes.begin(), routeState.routes.end(), isSourceRoute);
            if (routeState.routes.size() + static_cast<std::size_t>(sourceRoutes) >
                static_cast<std::size_t>(maxModulationRoutes))
                return false;
        }

        const auto mixFlags = source->mixFlags.load() & 3;
        const auto volume = source->volumeMilliDecibels.load();
        const auto pan = source->pan.load();

        // The source's content goes through the saved form, so the copy holds exactly what a saved and
        // reloaded project would.
        SavedTrackRouting routing;
        routing.index = track;
        routing.volumeMilliDecibels = volume;
        routing.pan = pan;
        const auto element = routing.createTrackElement();
        writeTrackState(*source->engine, *element);
        auto saved = readTrackState(*element, StateRoot::writtenSchemaVersion);
        if (!saved)
            return false;
        // The decoded sample is shared, not decoded again.
        if (saved->isSampleTrack)
            saved->sampleAsset = source->engine->reclaimRetiredSampleAssets();

        created = createTrackRuntime();
        created->audioOutput = source->audioOutput.load();
        created->midiInputChannel = source->midiInputChannel.load();
        created->mixFlags = mixFlags;
        created->volumeMilliDecibels = volume;
        created->pan = pan;
        replacement.preparedWith = copyRenderConfig();
        if (replacement.preparedWith.prepared)
            prepareTrackRuntime(*created, replacement.preparedWith);
        created->engine->restoreChildFromState(std::move(*saved));

        std::vector<ModulationRoute> copiedRoutes;
        {
            const std::lock_guard<std::mutex> routesLock(routeState.mutex);
            std::copy_if(routeState.routes.begin(), routeState.routes.end(), std::back_inserter(copiedRoutes),
                         isSourceRoute);
        }
        if (!created->engine->setHostedParameterRoutes(hostedRoutesForTrack(copiedRoutes, track)))
            return false;

        const std::int32_t newIndex = track + 1;
        replacement.tracks.insert(replacement.tracks.begin() + newIndex, created);
        replacement.newRuntimes.push_back(created);
        replacement.admitRoutes = [routes = std::move(copiedRoutes), newIndex](ProcessorRoutes& state) mutable
        { return state.insertDuplicatedRoutes(std::move(routes), newIndex); };

        beginEditScope();
        const EditScopeGuard scope(*this, false);
        return replaceTrackList(std::move(replacement));
    }
    catch (const std::bad_alloc&)
    {
        return topologyStamp.load() != stamp;
    }
}

} // namespace velkora
