/*
 * Runs StateApplier::apply against an in-memory project and checks the two ways a document can be
 * taken in: writing into the existing runtimes, or building a new list that commitTrackList swaps
 * in. One seed per track is enough to show whether a track took the document's state or ended with
 * its own. The topology stamp tells the two ways apart, since it starts at 7 and rises only in a
 * successful commit. Engines sit in a map keyed by runtime id beside the track list, so a
 * displaced runtime's engine can still be looked up. Counters record the project-wide calls, and
 * setting busy, restoreFailures or duringApply steers an apply onto a given path.
 */
#include "processor/state/StateApplier.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace velkora
{
namespace
{

// A project whose engines hold one number as their whole content (the saved seed), and which can be
// told to refuse at each point where a real engine or the host may refuse.
class FakeProject : public StateApplier::Project
{
public:
    struct Engine
    {
        std::uint64_t content = 0;
        bool busy = false;       // refuses canApply and begin
        int restoreFailures = 0; // in-place restores still to fail
        // Set by a successful beginStateRestore and cleared by restoreTrackStateInPlace or
        // endStateRestore. If it is still true after an apply, a restore was left open.
        bool restoring = false;
        int restoresBegun = 0;
    };

    StateApplier::TrackList tracks;
    std::map<std::uint64_t, Engine> engines;
    std::uint64_t stamp = 7;
    RenderConfiguration config{3, 48000.0, 256, 2, true};
    bool suspended = false;
    int suspendCalls = 0;
    int rootValuesApplied = 0;
    int routesInstalled = 0;
    int scopesReleased = 0;
    // Ids are handed out in order from 100, so a project built with three tracks owns 100 to 102
    // and any id from 103 up was created during the apply.
    std::uint64_t nextId = 100;
    // Runs while the apply waits for the audio block: where a host thread may prepare meanwhile.
    std::function<void()> duringApply;

    // The two flags are set here and not in createTrackRuntime, so a runtime built during an apply
    // has them on only if the apply turned them on. The volume of -100 differs from every volume
    // documentWith gives, which shows whether a track's routing was touched.
    explicit FakeProject(const std::vector<std::uint64_t>& contents)
    {
        for (const auto content : contents)
        {
            auto runtime = createTrackRuntime();
            engines[runtime->runtimeId].content = content;
            runtime->reportsLatency = true;
            runtime->mayOpenEditScopes = true;
            runtime->volumeMilliDecibels = -100;
            tracks.push_back(runtime);
        }
    }

    // A lookup with an unknown id would add a default engine. References stay valid when other
    // engines are added, because std::map does not move its elements.
    Engine& engine(TrackRuntime& runtime) { return engines[runtime.runtimeId]; }
    std::vector<std::uint64_t> contents()
    {
        std::vector<std::uint64_t> result;
        for (const auto& runtime : tracks)
            result.push_back(engine(*runtime).content);
        return result;
    }
    std::vector<std::uint64_t> ids() const
    {
        std::vector<std::uint64_t> result;
        for (const auto& runtime : tracks)
            result.push_back(runtime->runtimeId);
        return result;
    }

    StateApplier::TrackList snapshotTrackRuntimes() override { return tracks; }
    std::uint64_t topologyStamp() override { return stamp; }
    RenderConfiguration copyRenderConfig() override { return config; }

    bool canApplySavedTrackState(TrackRuntime& r, const SavedTrackState&) override { return !engine(r).busy; }
    bool beginStateRestore(TrackRuntime& r, const SavedTrackState&) override
    {
        auto& e = engine(r);
        // A second begin without a restore or an end in between is refused, so an unbalanced
        // sequence shows up as a failed restore.
        if (e.busy || e.restoring)
            return false;
        e.restoring = true;
        ++e.restoresBegun;
        return true;
    }
    // Returns the content held at the moment of the call, so the value tells whether it was read
    // before or after the new seed was written.
    std::uint64_t getRestoreStartChangeCount(TrackRuntime& r) override { return engine(r).content; }
    bool restoreTrackStateInPlace(TrackRuntime& r, const SavedTrackState& s) override
    {
        auto& e = engine(r);
        if (!e.restoring)
            return false;
        // Closed before the failure check, so a failed attempt also uses up its begin. With
        // restoreFailures at 1 the first attempt returns false and leaves the content alone, and a
        // retry needs a new begin before it can succeed.
        e.restoring = false;
        if (e.restoreFailures > 0)
        {
            --e.restoreFailures;
            return false;
        }
        e.content = s.randomSeed;
        return true;
    }
    void endStateRestore(TrackRuntime& r) override { engine(r).restoring = false; }
    std::optional<SavedTrackState> captureTrackState(TrackRuntime& r) override
    {
        SavedTrackState s;
        s.randomSeed = engine(r).content;
        return s;
    }

    std::shared_ptr<TrackRuntime> createTrackRuntime() override
    {
        auto runtime = std::make_shared<TrackRuntime>(nextId++);
        engines[runtime->runtimeId];
        return runtime;
    }
    void prepareTrackRuntime(TrackRuntime& r, const RenderConfiguration& c) override
    {
        r.preparedConfigSerial = c.serial;
    }
    // Unlike the restore in place, this needs no begin and cannot fail.
    void restoreChildFromState(TrackRuntime& r, SavedTrackState s) override
    {
        engine(r).content = s.randomSeed;
    }

    bool isSuspended() override { return suspended; }
    void suspendProcessing(bool suspend) override
    {
        suspended = suspend;
        ++suspendCalls;
    }
    void waitForRunningBlock() override
    {
        if (duringApply)
            duringApply();
    }
    bool isTopologyUnchanged(std::uint64_t s) override { return s == stamp; }
    bool commitTrackList(StateApplier::TrackList& list, std::uint64_t s, const RenderConfiguration& c,
                         const StateReader::Result&) override
    {
        // The swap replaces the list that processing uses, so it must happen while processing is
        // suspended.
        EXPECT_TRUE(suspended);
        // A refusal returns before anything is changed, leaving both the project's list and the
        // caller's list as they were. The serial catches a preparation during the apply: a
        // configuration copied at serial 3 no longer matches once duringApply has raised it to 4.
        if (s != stamp || c.serial != config.serial || c.prepared != config.prepared)
            return false;
        // Swapping hands the former tracks back through the caller's list, so they are not
        // destroyed inside the commit.
        tracks.swap(list);
        ++stamp;
        ++routesInstalled;
        return true;
    }
    void installRootValuesAndRoutes(const StateReader::Result&) override { ++routesInstalled; }
    void distributeRoutesToTracks() override {}
    void raiseCommittedChildStateRevision(TrackRuntime& r, std::uint64_t count) override
    {
        // Taking the maximum means a lower count can never move the revision backwards.
        r.committedChildStateRevision = std::max(r.committedChildStateRevision, count);
    }
    void resetOutputDelayLine(TrackRuntime&) override {}
    int detachGestureScopes(TrackRuntime& r) override
    {
        r.mayOpenEditScopes = false;
        // The exchange hands the open scopes over once; a second detach returns 0, so they cannot
        // be released twice.
        return r.gestureScopeCount.exchange(0);
    }
    void releaseGestureScopes(int count) override { scopesReleased += count; }
    void applyRootValues(const StateReader::Result&) override { ++rootValuesApplied; }
};

// Volumes differ by place, -2000 for track 0 and -2002 for track 2, so routing applied to the
// wrong track is noticed.
StateReader::Result documentWith(const std::vector<std::uint64_t>& contents)
{
    StateReader::Result result;
    for (std::size_t i = 0; i < contents.size(); ++i)
    {
        StateDocument::Track track;
        track.routing.index = static_cast<int>(i);
        track.routing.volumeMilliDecibels = -2000 - static_cast<int>(i);
        track.routing.pan = 10;
        track.routing.soloed = true;
        track.routing.midiInputChannel = 5;
        track.state.randomSeed = contents[i];
        result.tracks.push_back(std::move(track));
    }
    return result;
}

TEST(StateApplierTest, MatchingTracksAreRestoredInPlaceAndKeepTheirRuntimes)
{
    FakeProject project({1, 2, 3});
    const auto ids = project.ids();
    auto document = documentWith({11, 12, 13});
    StateApplier::apply(project, document);

    EXPECT_EQ(project.contents(), (std::vector<std::uint64_t>{11, 12, 13}));
    EXPECT_EQ(project.ids(), ids);
    // An unchanged stamp proves that no list was committed, so the single route installation below
    // came from installRootValuesAndRoutes.
    EXPECT_EQ(project.stamp, 7u);
    EXPECT_EQ(project.rootValuesApplied, 1);
    EXPECT_EQ(project.routesInstalled, 1);
    EXPECT_FALSE(project.suspended);
    // One call suspends processing and one resumes it.
    EXPECT_EQ(project.suspendCalls, 2);
    for (const auto& runtime : project.tracks)
    {
        EXPECT_FALSE(project.engine(*runtime).restoring);
        EXPECT_EQ(runtime->mixFlags.load(), 2);
        EXPECT_EQ(runtime->midiInputChannel.load(), 5);
        // Track 0 goes from 1 to 11, so its revision must be 1: the change count has to be read
        // before the restore overwrites the content.
        EXPECT_EQ(runtime->committedChildStateRevision, project.engine(*runtime).content - 10);
    }
    EXPECT_EQ(project.tracks[2]->volumeMilliDecibels.load(), -2002);
}

TEST(StateApplierTest, TracksThatCannotBeRestoredInPlaceGetNewRuntimesInOneCommit)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint64_t> before;
        std::vector<std::uint64_t> after;
        std::function<void(FakeProject&)> setUp;
        std::vector<bool> keptAt; // whether place i still holds the old runtime i
    };
    // A track that fails once is refused in the in-place attempt but succeeds when the list is
    // rebuilt, so it keeps its runtime although a commit takes place. Failing twice uses up both
    // attempts, and the track gets a new runtime.
    const std::vector<Case> cases{
        {"one more track", {1, 2}, {11, 12, 13}, [](FakeProject&) {}, {true, true, false}},
        {"one track fewer", {1, 2, 3}, {11, 12}, [](FakeProject&) {}, {true, true}},
        {"track 0 busy",
         {1, 2, 3},
         {11, 12, 13},
         [](FakeProject& p) { p.engine(*p.tracks[0]).busy = true; },
         {false, true, true}},
        {"track 1 fails its restore twice",
         {1, 2, 3},
         {11, 12, 13},
         [](FakeProject& p) { p.engine(*p.tracks[1]).restoreFailures = 2; },
         {true, false, true}},
        {"track 2 fails once, in place only",
         {1, 2, 3},
         {11, 12, 13},
         [](FakeProject& p) { p.engine(*p.tracks[2]).restoreFailures = 1; },
         {true, true, true}},
    };
    for (const auto& c : cases)
    {
        FakeProject project(c.before);
        c.setUp(project);
        // This copy keeps displaced runtimes alive past the commit, so their flags can be checked
        // and no new runtime can reuse an old address and pass as kept.
        const auto old = project.tracks;
        // Open scopes on the last old track must be released exactly when that track is displaced.
        old.back()->gestureScopeCount = 2;
        auto document = documentWith(c.after);
        StateApplier::apply(project, document);

        EXPECT_EQ(project.contents(), c.after) << c.name;
        EXPECT_EQ(project.stamp, 8u) << c.name;
        EXPECT_EQ(project.rootValuesApplied, 1) << c.name;
        EXPECT_FALSE(project.suspended) << c.name;
        for (std::size_t i = 0; i < c.keptAt.size(); ++i)
        {
            const auto& runtime = project.tracks[i];
            // The size check comes first because an added track has no old runtime to compare
            // with; it counts as not kept.
            EXPECT_EQ(i < old.size() && runtime == old[i], c.keptAt[i]) << c.name << " place " << i;
            EXPECT_TRUE(runtime->mayOpenEditScopes && runtime->reportsLatency) << c.name;
            EXPECT_EQ(runtime->volumeMilliDecibels.load(), -2000 - static_cast<int>(i)) << c.name;
            EXPECT_FALSE(project.engine(*runtime).restoring) << c.name;
            // Picks out runtimes made during the apply; they must have been prepared with the
            // current configuration, serial 3, before going live.
            if (runtime->runtimeId >= 100 + old.size())
                EXPECT_EQ(runtime->preparedConfigSerial, 3u) << c.name;
        }
        for (std::size_t i = 0; i < old.size(); ++i)
        {
            // An old track is displaced when its place is gone or holds another runtime. With
            // three old tracks and two in the document, old track 2 is displaced by the first
            // condition, which also keeps the index in range.
            const bool displaced = i >= c.keptAt.size() || !c.keptAt[i];
            EXPECT_EQ(old[i]->mayOpenEditScopes.load(), !displaced) << c.name << " old " << i;
        }
        const bool lastDisplaced = old.size() > c.keptAt.size() || !c.keptAt[old.size() - 1];
        EXPECT_EQ(project.scopesReleased, lastDisplaced ? 2 : 0) << c.name;
    }
}

TEST(StateApplierTest, ARefusedCommitLeavesEveryTrackAsItWas)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint64_t> after;
        std::function<void(FakeProject&)> setUp;
    };
    // Each case forces a rebuilt list, since a document that could be restored wholly in place
    // would never reach the commit that is to be refused.
    const std::vector<Case> cases{
        {"one more track", {11, 12, 13, 14}, [](FakeProject&) {}},
        {"track 0 busy", {11, 12, 13}, [](FakeProject& p) { p.engine(*p.tracks[0]).busy = true; }},
        {"track 2 fails its restore in place after 0 and 1 took theirs",
         {11, 12, 13},
         [](FakeProject& p) { p.engine(*p.tracks[2]).restoreFailures = 1; }},
    };
    for (const auto& c : cases)
    {
        FakeProject project({1, 2, 3});
        c.setUp(project);
        // The host prepares the processor again while the new list is being built.
        project.duringApply = [&project] { ++project.config.serial; };
        const auto old = project.tracks;
        auto document = documentWith(c.after);
        StateApplier::apply(project, document);

        EXPECT_EQ(project.tracks, old) << c.name;
        // Tracks that had already taken new content must be given their old content back. In the
        // last case tracks 0 and 1 held 11 and 12 before track 2 failed, and must end at 1 and 2
        // again.
        EXPECT_EQ(project.contents(), (std::vector<std::uint64_t>{1, 2, 3})) << c.name;
        EXPECT_EQ(project.stamp, 7u) << c.name;
        EXPECT_EQ(project.rootValuesApplied, 0) << c.name;
        // Both commitTrackList and installRootValuesAndRoutes raise this counter, so zero rules
        // out either route change.
        EXPECT_EQ(project.routesInstalled, 0) << c.name;
        EXPECT_FALSE(project.suspended) << c.name;
        for (const auto& runtime : old)
        {
            EXPECT_TRUE(runtime->mayOpenEditScopes && runtime->reportsLatency) << c.name;
            EXPECT_EQ(runtime->volumeMilliDecibels.load(), -100) << c.name;
            EXPECT_EQ(runtime->mixFlags.load(), 0) << c.name;
            EXPECT_FALSE(project.engine(*runtime).restoring) << c.name;
        }
    }
}

TEST(StateApplierTest, ProcessingSuspendedBeforeTheApplyStaysSuspended)
{
    // The equal count is restored in place and the shorter document goes through a commit, so both
    // paths are covered.
    for (const bool sameCount : {true, false})
    {
        FakeProject project({1, 2});
        project.suspended = true;
        auto document =
            documentWith(sameCount ? std::vector<std::uint64_t>{5, 6} : std::vector<std::uint64_t>{5});
        StateApplier::apply(project, document);
        EXPECT_TRUE(project.suspended);
        // Zero calls means the apply neither suspended again nor resumed: a suspension it did not
        // start is not its to end.
        EXPECT_EQ(project.suspendCalls, 0);
        EXPECT_EQ(project.contents().front(), 5u);
    }
}

} // namespace
} // namespace velkora
