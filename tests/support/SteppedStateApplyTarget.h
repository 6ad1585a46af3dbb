/*
 * Wraps one StateApplyTarget in another that adds no behaviour of its own. Each override packs its
 * call to the inner target into a lambda and gives it, with the method's name, to step, which lets
 * the test's function decide when the call runs. Arguments go on unchanged and results come back
 * the same way. If the test's function throws before running the call, the inner target is not
 * touched for that step; if it throws afterwards, the step has already taken effect.
 */
#pragma once

#include "processor/state/StateApplier.h"

#include <functional>
#include <optional>
#include <type_traits>

namespace velkora
{

// Hands every call of a state apply on to the processor's own target, through one function that sees
// the step's name: a test can run something before a step (a preparation at the commit) or make a step
// fail (memory running out inside it).
class SteppedStateApplyTarget : public StateApplyTarget
{
public:
    using Around = std::function<void(const char* step, const std::function<void()>& call)>;

    // The function must not be empty, since calling an empty std::function throws at the first
    // step. The target is held by reference only.
    SteppedStateApplyTarget(StateApplyTarget& target, Around aroundEachStep)
        : inner(target), around(std::move(aroundEachStep))
    {
    }

private:
    // The name is a plain character pointer, so a test should compare its text and not the
    // pointer. The lambdas passed in deduce their return type, so Result is a value type or void
    // and fits into an optional.
    template <typename Call> auto step(const char* name, Call&& call)
    {
        using Result = decltype(call());
        if constexpr (std::is_void_v<Result>)
        {
            // The call refers to arguments of the running override, so it has to be run before
            // around returns and must not be stored for later. Leaving it out here simply skips
            // the step.
            around(name, call);
        }
        else
        {
            // Around returns nothing, so the result travels through this optional. The test's
            // function must therefore run the call or throw, as there would be no value to return
            // otherwise. Run twice, the inner method is called twice and the second result counts.
            std::optional<Result> result;
            around(name, [&] { result.emplace(call()); });
            return std::move(*result);
        }
    }

public:
    TrackList snapshotTrackRuntimes() override
    {
        return step("snapshotTrackRuntimes", [&] { return inner.snapshotTrackRuntimes(); });
    }
    std::uint64_t topologyStamp() override { return step("topologyStamp", [&] { return inner.topologyStamp(); }); }
    RenderConfiguration copyRenderConfig() override
    {
        return step("copyRenderConfig", [&] { return inner.copyRenderConfig(); });
    }
    bool canApplySavedTrackState(TrackRuntime& r, const SavedTrackState& s) override
    {
        return step("canApplySavedTrackState", [&] { return inner.canApplySavedTrackState(r, s); });
    }
    bool beginStateRestore(TrackRuntime& r, const SavedTrackState& s) override
    {
        return step("beginStateRestore", [&] { return inner.beginStateRestore(r, s); });
    }
    std::uint64_t getRestoreStartChangeCount(TrackRuntime& r) override
    {
        return step("getRestoreStartChangeCount", [&] { return inner.getRestoreStartChangeCount(r); });
    }
    bool restoreTrackStateInPlace(TrackRuntime& r, const SavedTrackState& s) override
    {
        return step("restoreTrackStateInPlace", [&] { return inner.restoreTrackStateInPlace(r, s); });
    }
    void endStateRestore(TrackRuntime& r) override
    {
        step("endStateRestore", [&] { inner.endStateRestore(r); });
    }
    std::optional<SavedTrackState> captureTrackState(TrackRuntime& r) override
    {
        return step("captureTrackState", [&] { return inner.captureTrackState(r); });
    }
    std::shared_ptr<TrackRuntime> createTrackRuntime() override
    {
        return step("createTrackRuntime", [&] { return inner.createTrackRuntime(); });
    }
    void prepareTrackRuntime(TrackRuntime& r, const RenderConfiguration& c) override
    {
        step("prepareTrackRuntime", [&] { inner.prepareTrackRuntime(r, c); });
    }
    void restoreChildFromState(TrackRuntime& r, SavedTrackState s) override
    {
        // Passed on as a copy, not moved, so the call still has the full state if it is run again.
        step("restoreChildFromState", [&] { inner.restoreChildFromState(r, s); });
    }
    bool isSuspended() override { return step("isSuspended", [&] { return inner.isSuspended(); }); }
    void suspendProcessing(bool suspend) override
    {
        step("suspendProcessing", [&] { inner.suspendProcessing(suspend); });
    }
    void waitForRunningBlock() override { step("waitForRunningBlock", [&] { inner.waitForRunningBlock(); }); }
    bool isTopologyUnchanged(std::uint64_t stamp) override
    {
        return step("isTopologyUnchanged", [&] { return inner.isTopologyUnchanged(stamp); });
    }
    bool commitTrackList(TrackList& tracks, std::uint64_t stamp, const RenderConfiguration& preparedWith,
                         const StateReader::Result& state) override
    {
        // The list goes through by reference, so whatever the inner target does to it reaches the
        // caller's own list.
        return step("commitTrackList", [&] { return inner.commitTrackList(tracks, stamp, preparedWith, state); });
    }
    void installRootValuesAndRoutes(const StateReader::Result& state) override
    {
        step("installRootValuesAndRoutes", [&] { inner.installRootValuesAndRoutes(state); });
    }
    void distributeRoutesToTracks() override
    {
        step("distributeRoutesToTracks", [&] { inner.distributeRoutesToTracks(); });
    }
    void raiseCommittedChildStateRevision(TrackRuntime& r, std::uint64_t count) override
    {
        step("raiseCommittedChildStateRevision", [&] { inner.raiseCommittedChildStateRevision(r, count); });
    }
    void resetOutputDelayLine(TrackRuntime& r) override
    {
        step("resetOutputDelayLine", [&] { inner.resetOutputDelayLine(r); });
    }
    int detachGestureScopes(TrackRuntime& r) override
    {
        return step("detachGestureScopes", [&] { return inner.detachGestureScopes(r); });
    }
    void releaseGestureScopes(int count) override
    {
        step("releaseGestureScopes", [&] { inner.releaseGestureScopes(count); });
    }
    void applyRootValues(const StateReader::Result& state) override
    {
        step("applyRootValues", [&] { inner.applyRootValues(state); });
    }

private:
    // Not owned: the wrapped target has to outlive this object.
    StateApplyTarget& inner;
    Around around;
};

} // namespace velkora
