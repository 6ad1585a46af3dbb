#pragma once

// The two shapes of the processor's changing authoring operations, shared by the files that define
// those operations.

#include "engine/track/TrackEngine.h"
#include "processor/editing/EditScopeGuard.h"
#include "processor/frame/PluginProcessor.h"

#include <mutex>
#include <type_traits>
#include <utility>

namespace velkora
{
namespace authoring
{
// A step of a shape gets the track's runtime when it takes one (mixer and routing values live there),
// else the track's engine.
template <typename Step, typename... Args>
decltype(auto) onTrack(Step& step, TrackRuntime& runtime, Args&&... args)
{
    if constexpr (std::is_invocable_v<Step&, TrackRuntime&, Args...>)
        return step(runtime, std::forward<Args>(args)...);
    else
        return step(*runtime.engine, std::forward<Args>(args)...);
}
} // namespace authoring

template <typename Read, typename Apply>
bool PluginProcessor::runGuardedAuthoring(int track, Read&& read, Apply&& apply)
{
    const std::unique_lock<std::recursive_mutex> authoring(authoringMutex, std::try_to_lock);
    if (!authoring.owns_lock() || restoringState.load())
        return false;
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr)
        return false;
    const auto loads = stateLoadCounter.load();
    auto before = authoring::onTrack(read, *runtime);
    if (!before)
        return false;

    beginEditScope();
    const EditScopeGuard scope(*this, false);
    if (stateLoadCounter.load() != loads || restoringState.load() || getTrackRuntime(track) != runtime)
        return false;
    const AuthoringOutcome outcome = authoring::onTrack(apply, *runtime, *before);
    if (outcome.edited)
        markEdited(false);
    return outcome.accepted;
}

template <typename Read, typename Apply>
bool PluginProcessor::runDirectAuthoring(int track, Read&& read, Apply&& apply)
{
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr)
        return false;
    auto before = authoring::onTrack(read, *runtime);
    if (!before)
        return false;

    beginEditScope();
    const EditScopeGuard scope(*this, false);
    const AuthoringOutcome outcome = authoring::onTrack(apply, *runtime, *before);
    if (outcome.edited)
        markEdited(false);
    return outcome.accepted;
}

template <typename Read, typename Apply>
bool PluginProcessor::runSampleTrackAuthoring(int track, SampleTrackRules rules, Read&& read, Apply&& apply)
{
    const std::unique_lock<std::recursive_mutex> authoring(authoringMutex, std::try_to_lock);
    if (!authoring.owns_lock() || restoringState.load())
        return false;
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr || (rules.sampleTrackOnly && !runtime->engine->isSampleTrack()))
        return false;
    auto before = authoring::onTrack(read, *runtime);
    if (!before)
        return false;

    // Opening the scope may commit a waiting capture, after which the track list is looked at again.
    const auto stamp = topologyStamp.load();
    beginEditScope();
    const EditScopeGuard scope(*this, false);
    if (rules.recheck &&
        (topologyStamp.load() != stamp || restoringState.load() || getTrackRuntime(track) != runtime))
        return false;
    const auto outcome = authoring::onTrack(apply, *runtime, *before);
    if (outcome.edited)
        markEdited(false);
    return outcome.accepted;
}

} // namespace velkora
