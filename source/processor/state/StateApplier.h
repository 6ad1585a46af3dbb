#pragma once

#include "engine/track/SavedTrackState.h"
#include "processor/frame/RenderConfiguration.h"
#include "processor/frame/TrackRuntime.h"
#include "processor/state/StateReader.h"
#include "processor/state/elements/SavedTrackRouting.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velkora
{

// What the apply does to the project. The processor implements it; the order and the choice of the
// calls are the applier's.
class StateApplyTarget
{
public:
    using TrackList = std::vector<std::shared_ptr<TrackRuntime>>;

    virtual ~StateApplyTarget() = default;

    virtual TrackList snapshotTrackRuntimes() = 0;
    virtual std::uint64_t topologyStamp() = 0;
    virtual RenderConfiguration copyRenderConfig() = 0;

    // A track's engine, in the order a kept engine is restored.
    virtual bool canApplySavedTrackState(TrackRuntime&, const SavedTrackState&) = 0;
    virtual bool beginStateRestore(TrackRuntime&, const SavedTrackState&) = 0;
    virtual std::uint64_t getRestoreStartChangeCount(TrackRuntime&) = 0;
    // Ends the restore itself, whatever the result.
    virtual bool restoreTrackStateInPlace(TrackRuntime&, const SavedTrackState&) = 0;
    virtual void endStateRestore(TrackRuntime&) = 0;
    // The engine's current content as a state it can be restored to; nothing when it cannot be taken.
    virtual std::optional<SavedTrackState> captureTrackState(TrackRuntime&) = 0;

    // A new track.
    virtual std::shared_ptr<TrackRuntime> createTrackRuntime() = 0;
    virtual void prepareTrackRuntime(TrackRuntime&, const RenderConfiguration&) = 0;
    // Also gives a kept engine back content it cannot take in place (a saved child not loaded yet).
    virtual void restoreChildFromState(TrackRuntime&, SavedTrackState) = 0;

    // Processing and the audio callback lock.
    virtual bool isSuspended() = 0;
    virtual void suspendProcessing(bool suspend) = 0;
    // Enters and leaves the callback lock, so that no block is still running.
    virtual void waitForRunningBlock() = 0;
    // Under the callback lock and the tracks mutex: the list is still the one the apply started from.
    virtual bool isTopologyUnchanged(std::uint64_t stamp) = 0;
    // Under the callback lock, the render-configuration, tracks and routes mutexes: when the stamp and
    // the configuration's serial, prepared and non-realtime flags are still those given, swaps the list
    // in, stores the count, raises the stamp, stores the scale and play mode and installs the routes.
    virtual bool commitTrackList(TrackList& tracks, std::uint64_t stamp, const RenderConfiguration& preparedWith,
                                 const StateReader::Result& state) = 0;

    // The track list stays: the scale, the play mode and the routes.
    virtual void installRootValuesAndRoutes(const StateReader::Result& state) = 0;
    virtual void distributeRoutesToTracks() = 0;
    // Under the edit-scope spin lock, only ever raised.
    virtual void raiseCommittedChildStateRevision(TrackRuntime&, std::uint64_t changeCount) = 0;
    virtual void resetOutputDelayLine(TrackRuntime&) = 0;
    // Clears the flag that lets the track's child open edit scopes and hands back the scopes it holds.
    virtual int detachGestureScopes(TrackRuntime&) = 0;
    virtual void releaseGestureScopes(int count) = 0;

    // The values of the root: the host parameters, latency, the loaded revision, the bus count.
    virtual void applyRootValues(const StateReader::Result& state) = 0;
};

// Puts a read and fully checked state into the running project: in place where every track's engine
// takes its new content while keeping its child, else by rebuilding the track list, reusing the engines
// that still can be restored in place and creating runtimes for the rest.
//
// A document is applied whole or not at all. When the new list cannot be committed (the list or the
// prepared render configuration moved meanwhile), tracks already restored in place are given their
// previous content back, so no track is left with content of a document the project did not take.
class StateApplier
{
public:
    using TrackList = StateApplyTarget::TrackList;
    using Project = StateApplyTarget;

    // Nothing escapes half done: when any call throws, begun engine restores are ended, processing is
    // resumed when the apply suspended it and, before the document was taken, tracks already restored get
    // their previous content back; the exception is then passed on. Once the document is taken (every
    // in-place restore done, or the rebuilt list committed) every remaining step runs even when one
    // before it threw, and the first exception is passed on afterwards. taken tells the caller which.
    static void apply(Project& project, StateReader::Result& state, bool& taken);
    static void apply(Project& project, StateReader::Result& state)
    {
        bool taken = false;
        apply(project, state, taken);
    }

    // The five mix fields of a saved track's routing.
    static void writeMixFields(TrackRuntime& runtime, const SavedTrackRouting& routing);
};

} // namespace velkora
