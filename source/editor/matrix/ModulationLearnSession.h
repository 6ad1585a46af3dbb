#pragma once

#include "editor/matrix/ModulationLearnDisplayState.h"
#include "engine/modulation/ModulationRoute.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace velkora
{

class PluginProcessor;

// Learns a route's target from the user: it opens the track's child editor, waits for the next parameter
// the user moves there, shows it on the route row as a candidate and, on apply, points the route at it in
// one undo step. Anything that makes the session stale (a track list change, a state restore, undo or redo,
// a replaced child, the route edited or deleted) ends it at the next poll without touching the route; a
// route that had no target when learning began is then removed again. It reaches the child only through
// the processor's track queries. Message thread only; it holds no lock between calls.
class ModulationLearnSession
{
public:
    // What the editor answers and does for the session, in this order.
    struct Callbacks
    {
        std::function<bool()> isTrackListCurrent;          // the editor's rows match the processor's tracks
        std::function<std::uint64_t()> trackListStamp;     // the topology stamp the editor's rows were built at
        std::function<bool(int track)> isTrackIndexValid;  // a row of the editor and a track of the processor
        std::function<bool()> isMatrixShown;
        std::function<void(ModulationLearnDisplayState)> showLearnState;
        std::function<void()> onRouteLearned; // a route was rewritten by apply
        std::function<bool(int track)> isChildEditorOpen;  // shown, or still closing
        std::function<bool(int track)> closeChildEditor;
        std::function<bool(int track)> openChildEditor;    // true when it is open
    };

    enum class Phase
    {
        idle = 0,
        arming = 1,    // waiting until the child's learn can begin
        listening = 2, // the child's learn runs and its editor is open
    };

    struct State
    {
        Phase phase = Phase::idle;
        std::int32_t routeId = 0;
        int track = -1;
        int savedLockEditStep = -1;
        std::uint64_t stampAtStart = 0;
        std::uint64_t childToken = 0;        // the track's child install count
        std::uint64_t authoringInstance = 0; // the child's parameter-map generation
        std::uint64_t learnToken = 0;
        std::uint32_t lastChangeTag = 0;
        bool routeWasUnassigned = false;
        ModulationRoute routeAtStart;
        std::optional<HostedParameterIdentity> candidate;
    };

    ModulationLearnSession(PluginProcessor& processor, Callbacks callbacks);

    // Stops any running session first, then starts one for the route on the track's child, unless the
    // matrix is hidden, the track list is not current, the track or the route does not exist, or the child
    // offers no parameter.
    void start(std::int32_t routeId, int track);
    // Points the route at the parameter the child reports now (which may be newer than the candidate shown)
    // and ends the session; a refusal ends it as a cancel.
    void apply(std::int32_t routeId);
    // Stop the session when it runs for the route, or on the track.
    void cancel(std::int32_t routeId);
    void cancelForTrack(int track);
    // One step; the editor calls it on every tick.
    void poll();
    // Ends the session. Unless applied, a route that was unassigned at the start and still is goes again.
    // The track's lock-edit step comes back only when asked and nothing moved meanwhile.
    void stop(bool restoreLockEditStep, bool applied);

    bool isActive() const noexcept { return state.phase != Phase::idle; }
    // The route a running session learns for; 0 when idle.
    std::int32_t getActiveRouteId() const noexcept { return state.routeId; }
    const State& getState() const noexcept { return state; }
    ModulationLearnDisplayState getDisplayState() const;

private:
    bool isStillValid();
    void pollArming();
    void pollListening();
    void publishDisplayState();

    PluginProcessor& processor;
    Callbacks callbacks;
    State state;
};

} // namespace velkora
