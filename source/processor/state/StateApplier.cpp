#include "processor/state/StateApplier.h"

#include <algorithm>

namespace velkora
{
namespace
{

class Apply
{
public:
    Apply(StateApplier::Project& p, StateReader::Result& s)
        : project(p), state(s), count(state.tracks.size()), wasSuspended(project.isSuspended()),
          current(project.snapshotTrackRuntimes()), stamp(project.topologyStamp())
    {
    }

    void run()
    {
        if (!restoreInPlace())
            rebuild();
        current.clear(); // displaced runtimes die here unless someone else holds them
        if (weSuspended)
            project.suspendProcessing(false);
    }

private:
    const SavedTrackState& saved(std::size_t i) const { return state.tracks[i].state; }
    const SavedTrackRouting& routing(std::size_t i) const { return state.tracks[i].routing; }

    void suspend()
    {
        if (!wasSuspended && !weSuspended)
        {
            project.suspendProcessing(true);
            weSuspended = true;
        }
    }

    void endRestores(std::size_t begun)
    {
        for (std::size_t i = 0; i < begun; ++i)
            project.endStateRestore(*current[i]);
    }

    struct KeptTrack
    {
        std::size_t index;
        std::optional<SavedTrackState> previous; // the content to give back when the commit is refused
        bool restored = false;
    };

    // Every track keeps its runtime; false when one engine refuses, and then every track holds the
    // content it had before.
    bool restoreInPlace()
    {
        if (current.size() != count)
            return false;
        for (std::size_t i = 0; i < count; ++i)
            if (!project.canApplySavedTrackState(*current[i], saved(i)))
                return false;
        // Taken before any restore begins (the content is written under the engine's operation lock,
        // which a begun restore holds): a restore that fails half-way gives these back.
        std::vector<KeptTrack> previous;
        for (std::size_t i = 0; i < count; ++i)
        {
            auto content = project.captureTrackState(*current[i]);
            if (!content)
                return false;
            previous.push_back({i, std::move(content)});
        }
        for (std::size_t i = 0; i < count; ++i)
        {
            if (!project.beginStateRestore(*current[i], saved(i)))
            {
                endRestores(i);
                return false;
            }
        }
        suspend();
        if (!project.isTopologyUnchanged(stamp))
        {
            endRestores(count);
            return false;
        }

        std::vector<std::uint64_t> startCounts(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            startCounts[i] = project.getRestoreStartChangeCount(*current[i]);
            if (!project.restoreTrackStateInPlace(*current[i], saved(i)))
            {
                endRestores(count);
                giveBackPreviousContent(previous);
                return false;
            }
            previous[i].restored = true;
        }

        for (std::size_t i = 0; i < count; ++i)
            project.raiseCommittedChildStateRevision(*current[i], startCounts[i]);
        for (std::size_t i = 0; i < count; ++i)
        {
            StateApplier::writeMixFields(*current[i], routing(i));
            project.resetOutputDelayLine(*current[i]);
        }
        project.installRootValuesAndRoutes(state);
        project.distributeRoutesToTracks();
        project.applyRootValues(state);
        endRestores(count);
        return true;
    }

    std::shared_ptr<TrackRuntime> makeRuntime(std::size_t i, const RenderConfiguration& configuration)
    {
        auto runtime = project.createTrackRuntime();
        StateApplier::writeMixFields(*runtime, routing(i));
        if (configuration.prepared)
            project.prepareTrackRuntime(*runtime, configuration);
        project.restoreChildFromState(*runtime, std::move(state.tracks[i].state));
        return runtime;
    }

    void rebuild()
    {
        const auto configuration = project.copyRenderConfig();
        StateApplier::TrackList tracks(count);

        std::vector<KeptTrack> kept;
        for (std::size_t i = 0; i < std::min(count, current.size()); ++i)
        {
            auto& runtime = *current[i];
            if (!project.canApplySavedTrackState(runtime, saved(i)))
                continue;
            // Taken before the restore begins, so that a refused commit can give it back; a track whose
            // content cannot be taken is rebuilt instead.
            auto previous = project.captureTrackState(runtime);
            if (previous && project.beginStateRestore(runtime, saved(i)))
                kept.push_back({i, std::move(previous)});
        }
        const auto isKept = [&kept](std::size_t i)
        { return std::any_of(kept.begin(), kept.end(), [i](const KeptTrack& k) { return k.index == i; }); };
        for (std::size_t i = 0; i < count; ++i)
            if (!isKept(i))
                tracks[i] = makeRuntime(i, configuration);

        suspend();
        project.waitForRunningBlock();

        for (auto& track : kept)
        {
            const auto i = track.index;
            auto& runtime = current[i];
            const auto startCount = project.getRestoreStartChangeCount(*runtime);
            if (project.restoreTrackStateInPlace(*runtime, saved(i)))
            {
                project.raiseCommittedChildStateRevision(*runtime, startCount);
                track.restored = true;
                tracks[i] = runtime;
            }
            else
            {
                project.endStateRestore(*runtime);
                tracks[i] = makeRuntime(i, configuration);
            }
        }
        // Mix fields of kept tracks are written only once the list is committed.

        std::vector<std::shared_ptr<TrackRuntime>> displaced;
        for (std::size_t i = 0; i < current.size(); ++i)
            if (i >= count || tracks[i] != current[i])
                displaced.push_back(current[i]);
        std::vector<std::pair<bool, bool>> displacedFlags;
        for (const auto& runtime : displaced)
        {
            displacedFlags.emplace_back(runtime->reportsLatency.load(), runtime->mayOpenEditScopes.load());
            runtime->reportsLatency = false;
            runtime->mayOpenEditScopes = false;
        }

        auto committedTracks = tracks;
        if (!project.commitTrackList(committedTracks, stamp, configuration, state))
        {
            for (std::size_t k = 0; k < displaced.size(); ++k)
            {
                displaced[k]->reportsLatency = displacedFlags[k].first;
                displaced[k]->mayOpenEditScopes = displacedFlags[k].second;
            }
            giveBackPreviousContent(kept);
            return;
        }

        for (auto& track : kept)
            if (track.restored)
                StateApplier::writeMixFields(*current[track.index], routing(track.index));
        for (const auto& runtime : tracks)
        {
            runtime->reportsLatency = true;
            runtime->mayOpenEditScopes = true;
            project.resetOutputDelayLine(*runtime);
        }
        project.distributeRoutesToTracks();
        int heldScopes = 0;
        for (const auto& runtime : displaced)
            heldScopes += project.detachGestureScopes(*runtime);
        project.releaseGestureScopes(heldScopes);
        project.applyRootValues(state);
    }

    // The document is not taken after all: tracks restored in place go back to their previous content.
    void giveBackPreviousContent(std::vector<KeptTrack>& kept)
    {
        for (auto& track : kept)
        {
            if (!track.restored)
                continue;
            auto& runtime = *current[track.index];
            if (project.beginStateRestore(runtime, *track.previous))
            {
                const auto startCount = project.getRestoreStartChangeCount(runtime);
                if (project.restoreTrackStateInPlace(runtime, *track.previous))
                    project.raiseCommittedChildStateRevision(runtime, startCount);
                else
                    project.endStateRestore(runtime);
            }
        }
    }

    StateApplier::Project& project;
    StateReader::Result& state;
    const std::size_t count;
    const bool wasSuspended;
    bool weSuspended = false;
    StateApplier::TrackList current;
    const std::uint64_t stamp;
};

} // namespace

void StateApplier::apply(Project& project, StateReader::Result& state)
{
    Apply(project, state).run();
}

void StateApplier::writeMixFields(TrackRuntime& runtime, const SavedTrackRouting& routing)
{
    runtime.volumeMilliDecibels = routing.volumeMilliDecibels;
    runtime.pan = routing.pan;
    runtime.mixFlags = (routing.muted ? 1 : 0) | (routing.soloed ? 2 : 0);
    runtime.audioOutput = routing.audioOutput;
    runtime.midiInputChannel = routing.midiInputChannel;
}

} // namespace velkora
