#include "processor/state/StateApplier.h"

#include <algorithm>
#include <exception>

namespace velkora
{
namespace
{

// Once the document is taken, the steps that remain each run even when one before them threw; the first
// exception is passed on once all have run.
class RemainingSteps
{
public:
    template <typename Step> void run(Step&& step)
    {
        try
        {
            step();
        }
        catch (...)
        {
            if (first == nullptr)
                first = std::current_exception();
        }
    }

    void finish()
    {
        if (first != nullptr)
            std::rethrow_exception(first);
    }

private:
    std::exception_ptr first;
};

class Apply
{
public:
    Apply(StateApplier::Project& p, StateReader::Result& s, bool& documentTaken)
        : project(p), state(s), taken(documentTaken), count(state.tracks.size()),
          wasSuspended(project.isSuspended()), current(project.snapshotTrackRuntimes()),
          stamp(project.topologyStamp()), begun(current.size(), false)
    {
        taken = false;
    }

    void run()
    {
        try
        {
            if (!restoreInPlace())
                rebuild();
            current.clear(); // displaced runtimes die here unless someone else holds them
            resume();
        }
        catch (...)
        {
            unwind();
            throw;
        }
    }

private:
    struct KeptTrack
    {
        std::size_t index;
        std::optional<SavedTrackState> previous; // the content to give back when the document is not taken
        bool touched = false;                    // an in-place restore changed it, or may have
    };

    const SavedTrackState& saved(std::size_t i) const { return state.tracks[i].state; }
    const SavedTrackRouting& routing(std::size_t i) const { return state.tracks[i].routing; }

    void resume()
    {
        if (!weSuspended)
            return;
        project.suspendProcessing(false);
        weSuspended = false;
    }

    void suspend()
    {
        if (!wasSuspended && !weSuspended)
        {
            project.suspendProcessing(true);
            weSuspended = true;
        }
    }

    bool begin(std::size_t i)
    {
        if (!project.beginStateRestore(*current[i], saved(i)))
            return false;
        begun[i] = true;
        return true;
    }

    void end(std::size_t i)
    {
        if (!begun[i])
            return;
        project.endStateRestore(*current[i]);
        begun[i] = false;
    }

    void endAll()
    {
        for (std::size_t i = 0; i < begun.size(); ++i)
            end(i);
    }

    // Restores a begun track in place; the engine ends the restore itself, whatever the result. A
    // refused restore changed nothing; one that threw may have changed anything.
    bool restoreBegun(KeptTrack& track)
    {
        const auto i = track.index;
        track.touched = true;
        track.touched = project.restoreTrackStateInPlace(*current[i], saved(i));
        begun[i] = false; // ended by the engine; on an exception the unwinding ends it
        return track.touched;
    }

    // An exception came before the document was taken, or while the taken document's steps ran: nothing
    // may stay half open.
    void unwind() noexcept
    {
        for (std::size_t i = 0; i < begun.size(); ++i)
        {
            try
            {
                end(i);
            }
            catch (...)
            {
            }
        }
        if (!taken)
        {
            for (std::size_t k = 0; k < displaced.size(); ++k)
            {
                displaced[k]->reportsLatency = displacedFlags[k].first;
                displaced[k]->mayOpenEditScopes = displacedFlags[k].second;
            }
            giveBackPreviousContent();
        }
        try
        {
            resume();
        }
        catch (...)
        {
        }
    }

    // Every track keeps its runtime; false when one engine refuses, and then every track holds the
    // content it had before.
    bool restoreInPlace()
    {
        if (current.size() != count)
            return false;
        for (std::size_t i = 0; i < count; ++i)
            if (!project.canApplySavedTrackState(*current[i], saved(i)))
                return false;
        // Taken before any restore begins (the content is read under the engine's operation lock, which
        // a begun restore holds): a restore that fails half-way gives these back.
        kept.clear();
        for (std::size_t i = 0; i < count; ++i)
        {
            auto content = project.captureTrackState(*current[i]);
            if (!content)
                return false;
            kept.push_back({i, std::move(content)});
        }
        for (std::size_t i = 0; i < count; ++i)
        {
            if (!begin(i))
            {
                endAll();
                return false;
            }
        }
        suspend();
        if (!project.isTopologyUnchanged(stamp))
        {
            endAll();
            return false;
        }

        std::vector<std::uint64_t> startCounts(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            startCounts[i] = project.getRestoreStartChangeCount(*current[i]);
            if (!restoreBegun(kept[i]))
            {
                endAll();
                giveBackPreviousContent();
                return false;
            }
        }

        taken = true;
        RemainingSteps steps;
        for (std::size_t i = 0; i < count; ++i)
            steps.run([&, i] { project.raiseCommittedChildStateRevision(*current[i], startCounts[i]); });
        for (std::size_t i = 0; i < count; ++i)
        {
            StateApplier::writeMixFields(*current[i], routing(i));
            steps.run([&, i] { project.resetOutputDelayLine(*current[i]); });
        }
        steps.run([&] { project.installRootValuesAndRoutes(state); });
        steps.run([&] { project.distributeRoutesToTracks(); });
        steps.run([&] { project.applyRootValues(state); });
        endAll();
        steps.finish();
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

        kept.clear();
        for (std::size_t i = 0; i < std::min(count, current.size()); ++i)
        {
            auto& runtime = *current[i];
            if (!project.canApplySavedTrackState(runtime, saved(i)))
                continue;
            // Taken before the restore begins, so that a refused commit can give it back; a track whose
            // content cannot be taken is rebuilt instead.
            auto previous = project.captureTrackState(runtime);
            if (previous && begin(i))
                kept.push_back({i, std::move(previous)});
        }
        const auto isKept = [this](std::size_t i)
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
            if (restoreBegun(track))
            {
                project.raiseCommittedChildStateRevision(*runtime, startCount);
                tracks[i] = runtime;
            }
            else
            {
                tracks[i] = makeRuntime(i, configuration);
            }
        }
        // Mix fields of kept tracks are written only once the list is committed.

        for (std::size_t i = 0; i < current.size(); ++i)
            if (i >= count || tracks[i] != current[i])
                displaced.push_back(current[i]);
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
            giveBackPreviousContent();
            return;
        }
        taken = true;

        RemainingSteps steps;
        for (auto& track : kept)
            if (tracks[track.index] == current[track.index])
                StateApplier::writeMixFields(*current[track.index], routing(track.index));
        for (const auto& runtime : tracks)
        {
            runtime->reportsLatency = true;
            runtime->mayOpenEditScopes = true;
            steps.run([&] { project.resetOutputDelayLine(*runtime); });
        }
        steps.run([&] { project.distributeRoutesToTracks(); });
        int heldScopes = 0;
        for (const auto& runtime : displaced)
            steps.run([&] { heldScopes += project.detachGestureScopes(*runtime); });
        steps.run([&] { project.releaseGestureScopes(heldScopes); });
        steps.run([&] { project.applyRootValues(state); });
        steps.finish();
    }

    // The document is not taken after all: tracks an in-place restore ran on go back to their previous
    // content, in place when their engine takes it so, else set up from it as a new engine would be
    // (a saved child that was never loaded cannot be taken in place). Each track on its own: one that
    // fails does not keep the others from theirs.
    void giveBackPreviousContent() noexcept
    {
        for (auto& track : kept)
        {
            if (!track.touched || !track.previous)
                continue;
            track.touched = false;
            try
            {
                auto& runtime = *current[track.index];
                if (project.beginStateRestore(runtime, *track.previous))
                {
                    const auto startCount = project.getRestoreStartChangeCount(runtime);
                    if (project.restoreTrackStateInPlace(runtime, *track.previous))
                    {
                        project.raiseCommittedChildStateRevision(runtime, startCount);
                        continue;
                    }
                }
                project.restoreChildFromState(runtime, std::move(*track.previous));
            }
            catch (...)
            {
            }
        }
    }

    StateApplier::Project& project;
    StateReader::Result& state;
    bool& taken;
    const std::size_t count;
    const bool wasSuspended;
    bool weSuspended = false;
    StateApplier::TrackList current;
    const std::uint64_t stamp;
    std::vector<bool> begun;
    std::vector<KeptTrack> kept;
    std::vector<std::shared_ptr<TrackRuntime>> displaced;
    std::vector<std::pair<bool, bool>> displacedFlags;
};

} // namespace

void StateApplier::apply(Project& project, StateReader::Result& state, bool& taken)
{
    Apply(project, state, taken).run();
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
