// Inserting, removing and duplicating tracks: which runtime lands where, how routes follow the
// renumbered tracks, what a copy inherits, and that a refusal changes nothing at all.
#include "engine/track/TrackEngine.h"
#include "processor/frame/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"
#include "support/ProcessorBlockTestSupport.h"
#include "support/ProcessorTrackListSupport.h"
#include "support/RouteFixtures.h"
#include "support/SampleAssetFixtures.h"
#include "support/ScopedFakeFormat.h"
#include "support/TrackEngineEditTestAccess.h"
#include <engine/track/ChildStatusTexts.h>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velkora
{
namespace
{

using P = PluginProcessor;

// Everything a refused call must leave as it was.
struct ListPicture
{
    // Ids in list order, so a swapped or replaced runtime shows even when the track count is the
    // same.
    std::vector<std::uint64_t> runtimeIds;
    std::vector<ModulationRoute> routes;
    // Shows a reinstalled route list even if its contents came out equal.
    std::uint64_t routesRevision = 0;
    int trackCount = 0;
    std::uint64_t stamp = 0;
    std::size_t historyEntries = 0;

    // Copies values out and keeps no reference to the processor, so a picture taken before a call
    // is unaffected by it.
    static ListPicture of(PluginProcessor& processor)
    {
        ListPicture picture;
        for (const auto& runtime : processor.snapshotTrackRuntimes())
            picture.runtimeIds.push_back(runtime->runtimeId);
        picture.routes = processor.getModulationRoutes();
        picture.routesRevision = processor.getRoutesRevision();
        picture.trackCount = processor.getTrackCount();
        picture.stamp = processor.getTopologyStamp();
        picture.historyEntries = processor.getHistory().census().entryIds.size();
        return picture;
    }

    void expectEqual(const ListPicture& other) const
    {
        EXPECT_EQ(runtimeIds, other.runtimeIds);
        EXPECT_TRUE(routes == other.routes);
        EXPECT_EQ(routesRevision, other.routesRevision);
        EXPECT_EQ(trackCount, other.trackCount);
        EXPECT_EQ(stamp, other.stamp);
        EXPECT_EQ(historyEntries, other.historyEntries);
    }
};

// Starts from an ordinary track route and turns its target into a parameter of the track's child.
// The stable id is what an engine needs to bind it; ARefusalChangesNothing clears it to provoke a
// refusal.
ModulationRoute hostedRoute(int id, int source, int track)
{
    auto route = fixtures::trackRoute(id, source, track, ModulationDestination::NOTE);
    route.targetKind = ModulationTargetKind::hostedParameter;
    route.identity.pluginFormat = "VST3";
    route.identity.pluginIdentifier = "fake:Synth";
    route.identity.parameterStableId = "level";
    return route;
}

// Carries a track number, but its target kind makes that number meaningless: inserting, removing
// or duplicating tracks neither renumbers, drops nor copies such a row.
ModulationRoute unassignedRoute(int id, int track)
{
    auto route = fixtures::trackRoute(id, 0, track, ModulationDestination::NOTE);
    route.targetKind = ModulationTargetKind::unassigned;
    return route;
}

// The call made while the processor reads a state.
std::function<bool(PluginProcessor&)> whileReadingState(std::function<bool(PluginProcessor&)> call)
{
    // Holds the call by value, since the wrapper is stored in a table and run later. The flag is
    // lowered again before returning, so the next case starts from a normal processor.
    return [call](PluginProcessor& processor)
    {
        processor.restoringState = true;
        const bool result = call(processor);
        processor.restoringState = false;
        return result;
    };
}

struct TrackList : ::testing::Test
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor>();

    // The processor with count tracks in all.
    void makeTracks(int count)
    {
        // Expects a new processor, which has one track: makeTracks(7) appends 6 and checks for 6.
        // Called on a longer list, the check would fail.
        ASSERT_EQ(appendTracks(*processor, count - processor->getTrackCount()).size(),
                  static_cast<std::size_t>(count - 1));
        // The capture of that change is taken now, not by the next operation's scope.
        processor->flushPendingHistoryCapture();
        // Without this the waiting entry would be committed inside the operation under test and
        // spoil its count of history entries.
        processor->commitPendingHistoryCapture();
    }

    // Pairs each route's id with its track in list order, so the comparisons also catch routes
    // that changed places.
    std::vector<std::pair<int, int>> routeTracks()
    {
        std::vector<std::pair<int, int>> idAndTrack;
        for (const auto& route : processor->getModulationRoutes())
            idAndTrack.emplace_back(route.id, route.track);
        return idAndTrack;
    }
};

TEST_F(TrackList, RoutesFollowTheTracksTheyPointTo)
{
    // Route 1 is MOD 2 to PAN of track 5; routes 2 and 3 belong to track 2 (one of them to its child);
    // route 4 is a row nobody pointed anywhere yet, which no track change touches.
    struct Case
    {
        std::string name;
        std::function<bool(P&)> call;
        std::vector<std::pair<int, int>> expected;
    };
    // Track indices count from 0. Inserting after track 1 puts the new track at 2, so 2 becomes 3
    // and 5 becomes 6, while unassigned route 4 keeps its 2. Removing track 2 drops routes 2 and 3
    // with it and moves route 1 from 5 to 4.
    const std::vector<Case> cases = {
        {"insert after track 2",
         [](P& p) { return p.insertInstrumentTrack(2); },
         {{1, 6}, {2, 2}, {3, 2}, {4, 2}}},
        {"insert after track 1",
         [](P& p) { return p.insertSampleTrack(1); },
         {{1, 6}, {2, 3}, {3, 3}, {4, 2}}},
        {"insert after the last track",
         [](P& p) { return p.insertInstrumentTrack(6); },
         {{1, 5}, {2, 2}, {3, 2}, {4, 2}}},
        {"remove track 1", [](P& p) { return p.removeTrack(1); }, {{1, 4}, {2, 1}, {3, 1}, {4, 2}}},
        {"remove track 2", [](P& p) { return p.removeTrack(2); }, {{1, 4}, {4, 2}}},
        {"remove track 5", [](P& p) { return p.removeTrack(5); }, {{2, 2}, {3, 2}, {4, 2}}},
        {"remove track 6", [](P& p) { return p.removeTrack(6); }, {{1, 5}, {2, 2}, {3, 2}, {4, 2}}},
        // The copies come last with fresh ids; routes above the copy move up by one.
        {"duplicate track 2",
         [](P& p) { return p.duplicateTrack(2); },
         {{1, 6}, {2, 2}, {3, 2}, {4, 2}, {5, 3}, {6, 3}}},
        {"duplicate track 5",
         [](P& p) { return p.duplicateTrack(5); },
         {{1, 5}, {2, 2}, {3, 2}, {4, 2}, {5, 6}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each expectation is written for the same seven tracks and four routes, so no case may
        // build on another.
        processor = std::make_unique<PluginProcessor>();
        makeTracks(7);
        processor->routeState.installRoutes({fixtures::trackRoute(1, 1, 5, ModulationDestination::PAN),
                                             fixtures::trackRoute(2, 0, 2, ModulationDestination::NOTE),
                                             hostedRoute(3, 3, 2), unassignedRoute(4, 2)});
        // Read after installing the routes, so only a rise caused by the call itself counts.
        const auto revision = processor->getRoutesRevision();
        const auto routesBefore = routeTracks();
        ASSERT_TRUE(c.call(*processor));
        // The comparison works both ways. Inserting after or removing track 6 moves no route, and
        // there the revision must not rise.
        EXPECT_EQ(routeTracks(), c.expected);
        // The audio thread's view is renewed exactly when a route moved.
        EXPECT_EQ(processor->getRoutesRevision() > revision, c.expected != routesBefore);
    }
}

TEST_F(TrackList, AnInsertedTrackTakesTheNextIndexItsOwnMidiChannelAndItsKind)
{
    makeTracks(17);
    struct Case
    {
        int after;
        // A track's default channel is its index plus one while that fits the 16 MIDI channels:
        // index 4 gets 5 and index 15 gets 16. The new track at index 16 would need 17 and gets 0.
        int channel;
        bool sample;
    };
    // Each case on the list the cases before it left; the new track is always at after + 1.
    for (const auto& c : {Case{3, 5, false}, Case{15, 0, true}, Case{14, 16, false}, Case{0, 2, true}})
    {
        SCOPED_TRACE(c.after);
        // Taken anew for every case, because the list grows by one each time, from 17 tracks to
        // 21.
        const auto before = processor->snapshotTrackRuntimes();
        ASSERT_TRUE(c.sample ? processor->insertSampleTrack(c.after)
                             : processor->insertInstrumentTrack(c.after));
        const auto inserted = processor->getTrackRuntime(c.after + 1);
        ASSERT_NE(inserted, nullptr);
        // The inserted runtime must be a new one, not one of the old runtimes moved into the gap.
        EXPECT_EQ(std::find(before.begin(), before.end(), inserted), before.end());
        EXPECT_EQ(inserted->midiInputChannel.load(), c.channel);
        EXPECT_EQ(inserted->engine->isSampleTrack(), c.sample);
        EXPECT_FALSE(inserted->engine->getRuntime().hasLoadedChild());
        EXPECT_TRUE(inserted->reportsLatency.load());
        EXPECT_TRUE(inserted->mayOpenEditScopes.load());
        // Every other track keeps its runtime and its own values, shifted or not.
        EXPECT_EQ(processor->getTrackRuntime(c.after), before[static_cast<std::size_t>(c.after)]);
        // The old neighbour at after + 1 now sits at after + 2 as the same object, so shifting
        // moved the pointer and rebuilt nothing.
        EXPECT_EQ(processor->getTrackRuntime(c.after + 2), before[static_cast<std::size_t>(c.after + 1)]);
    }
}

TEST_F(TrackList, AnInsertIntoAPreparedProcessorIsPreparedForItsConfiguration)
{
    // Preparing first is the point of the test: tracks made afterwards have missed this call and
    // must be prepared as part of being inserted or duplicated.
    processor->prepareToPlay(48000.0, 128);
    ASSERT_TRUE(processor->insertSampleTrack(0));
    EXPECT_EQ(processor->getTrackRuntime(1)->preparedConfigSerial, processor->copyRenderConfig().serial);
    ASSERT_TRUE(processor->duplicateTrack(1));
    EXPECT_EQ(processor->getTrackRuntime(2)->preparedConfigSerial, processor->copyRenderConfig().serial);
    processor->releaseResources();
}

TEST_F(TrackList, EverySuccessRaisesTheStampByOneAndIsOneUndoStep)
{
    // The calls run on one processor and depend on their order. The track count goes from 1 to 2,
    // 3 and 4, then back to 3 and 2, so each index is valid when its call comes.
    const std::vector<std::pair<std::string, std::function<bool(P&)>>> calls = {
        {"insert an instrument track", [](P& p) { return p.insertInstrumentTrack(0); }},
        {"insert a sample track", [](P& p) { return p.insertSampleTrack(1); }},
        {"duplicate", [](P& p) { return p.duplicateTrack(2); }},
        {"remove", [](P& p) { return p.removeTrack(0); }},
        {"remove the first", [](P& p) { return p.removeTrack(0); }},
    };
    for (const auto& [name, call] : calls)
    {
        SCOPED_TRACE(name);
        const auto before = ListPicture::of(*processor);
        ASSERT_TRUE(call(*processor));
        const auto after = ListPicture::of(*processor);
        EXPECT_EQ(after.stamp, before.stamp + 1);
        // Exactly one more: the scope an operation opens and the capture it takes may not show up
        // as separate undo steps.
        EXPECT_EQ(after.historyEntries, before.historyEntries + 1);
        EXPECT_NE(after.runtimeIds, before.runtimeIds);
        EXPECT_EQ(processor->getEditScopeState().depth, 0);
        EXPECT_FALSE(processor->isSuspended());
    }

    // Undo walks back through the list changes one at a time.
    const auto trackCounts = [&] { return processor->getTrackCount(); };
    // Undoing the last removal brings the count from 2 back to 3, which shows that a single step
    // covers a single list change.
    EXPECT_EQ(trackCounts(), 2);
    ASSERT_TRUE(processor->undo());
    EXPECT_EQ(trackCounts(), 3);
}

TEST_F(TrackList, ARefusalChangesNothing)
{
    makeTracks(3);
    // Track 2's hosted route names no parameter: an engine refuses to bind it.
    auto unbindable = hostedRoute(2, 0, 2);
    // Duplicating track 2 has to bind this route in the copy's engine. That fails, so the whole
    // duplicate must be given up although its index is valid.
    unbindable.identity.parameterStableId.clear();
    processor->routeState.installRoutes(
        {fixtures::trackRoute(1, 1, 2, ModulationDestination::PAN), unbindable});
    struct Case
    {
        std::string name;
        std::function<bool(P&)> call;
    };
    // With three tracks the valid indices are 0 to 2, for the insert position too: it names the
    // track to insert after, so 3 is already out of range.
    const std::vector<Case> cases = {
        {"insert after -1", [](P& p) { return p.insertInstrumentTrack(-1); }},
        {"insert after the track count", [](P& p) { return p.insertSampleTrack(3); }},
        {"remove -1", [](P& p) { return p.removeTrack(-1); }},
        {"remove at the track count", [](P& p) { return p.removeTrack(3); }},
        {"duplicate -1", [](P& p) { return p.duplicateTrack(-1); }},
        {"duplicate at the track count", [](P& p) { return p.duplicateTrack(3); }},
        {"duplicate of routes the copy cannot bind", [](P& p) { return p.duplicateTrack(2); }},
        {"insert while a state is read", whileReadingState([](P& p) { return p.insertInstrumentTrack(0); })},
        {"remove while a state is read", whileReadingState([](P& p) { return p.removeTrack(0); })},
        {"duplicate while a state is read", whileReadingState([](P& p) { return p.duplicateTrack(0); })},
        {"all three while another thread authors",
         [](P& p)
         {
             const HeldAuthoringMutex held(p);
             // Each call runs only if the one before it gave false, so a false result proves that
             // all three were refused.
             return p.insertSampleTrack(0) || p.removeTrack(1) || p.duplicateTrack(2);
         }},
    };
    // The cases share one processor. That is sound because each must leave it as it was, and the
    // picture is taken again before every call.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto before = ListPicture::of(*processor);
        EXPECT_FALSE(c.call(*processor));
        ListPicture::of(*processor).expectEqual(before);
        EXPECT_EQ(processor->getEditScopeState().depth, 0);
        EXPECT_FALSE(processor->isSuspended());
    }
}

TEST_F(TrackList, TheLastTrackStaysAndTheListStopsAtItsCeiling)
{
    {
        const auto before = ListPicture::of(*processor);
        // A new processor has one track, and removing it is refused even though its index is
        // valid.
        EXPECT_FALSE(processor->removeTrack(0));
        ListPicture::of(*processor).expectEqual(before);
    }

    // Stops one short of the ceiling, so the last place is filled by the operation under test and
    // not by the helper.
    makeTracks(StateRoot::maxTrackCount - 1);
    ASSERT_TRUE(processor->insertInstrumentTrack(5)); // the 1,024th track
    ASSERT_EQ(processor->getTrackCount(), StateRoot::maxTrackCount);
    EXPECT_FALSE(processor->canInsertTrack());

    const auto before = ListPicture::of(*processor);
    EXPECT_FALSE(processor->insertInstrumentTrack(0));
    // Uses the last valid index, so the refusal comes from the full list and not from the
    // position.
    EXPECT_FALSE(processor->insertSampleTrack(StateRoot::maxTrackCount - 1));
    EXPECT_FALSE(processor->duplicateTrack(0));
    ListPicture::of(*processor).expectEqual(before);

    // One removal makes room again: the ceiling depends on the present count, and reaching it
    // leaves no lasting block.
    ASSERT_TRUE(processor->removeTrack(StateRoot::maxTrackCount - 1));
    EXPECT_TRUE(processor->duplicateTrack(0));
}

TEST_F(TrackList, ADuplicateThatWouldPassTheRouteLimitIsRefused)
{
    // The source has three routes; a copy needs room for three more.
    const auto routesWithOthers = [](int others)
    {
        // Routes 1 to 3 belong to track 1, with sources 0 to 2. The filler rows start at id 4 and
        // are unassigned, so they use up room without being copied.
        std::vector<ModulationRoute> routes;
        int id = 1;
        for (int i = 0; i < 3; ++i, ++id)
            routes.push_back(fixtures::trackRoute(id, i, 1, ModulationDestination::PAN));
        for (int i = 0; i < others; ++i, ++id)
            routes.push_back(unassignedRoute(id, 0));
        return routes;
    };

    makeTracks(3);
    // 126 routes and 3 copies would make 129, one more than the 128 allowed. Two places are free,
    // but the copy must not take just some of its routes.
    processor->routeState.installRoutes(routesWithOthers(123)); // 126 routes
    const auto before = ListPicture::of(*processor);
    EXPECT_FALSE(processor->duplicateTrack(1));
    ListPicture::of(*processor).expectEqual(before);

    // 125 routes and 3 copies make exactly 128, which still fits.
    processor->routeState.installRoutes(routesWithOthers(122)); // 125 routes
    ASSERT_TRUE(processor->duplicateTrack(1));
    const auto routes = processor->getModulationRoutes();
    ASSERT_EQ(routes.size(), 128u);
    // The copies follow the 125 old routes in the order of their sources: row 125 matches row 0,
    // and row 127 matches row 2. Ids 1 to 125 are taken, so each new one must be higher.
    for (std::size_t i = 125; i < 128; ++i)
    {
        EXPECT_EQ(routes[i].track, 2);
        EXPECT_EQ(routes[i].source, routes[i - 125].source);
        EXPECT_GT(routes[i].id, 125);
    }
}

TEST_F(TrackList, ARouteStepThatRefusesSwapsNothing)
{
    // The list may only change together with the routes: a refusal of the routes keeps the old list.
    makeTracks(2);
    // Fills the route list to its limit with rows that no track change touches, so adding even one
    // route must fail.
    std::vector<ModulationRoute> full;
    for (int id = 1; id <= maxModulationRoutes; ++id)
        full.push_back(unassignedRoute(id, 0));
    processor->routeState.installRoutes(full);
    const auto before = ListPicture::of(*processor);

    auto replacement = PluginProcessor::TrackListReplacement{};
    replacement.tracks = processor->snapshotTrackRuntimes();
    replacement.topologyStamp = processor->getTopologyStamp();
    replacement.stateLoadCounter = processor->stateLoadCounter;
    replacement.trackCount = processor->getTrackCount();
    // Created but not yet in the list. Only a successful replacement may make it part of the
    // processor.
    const auto copy = processor->createTrackRuntime();
    replacement.tracks.insert(replacement.tracks.begin() + 1, copy);
    // Names the runtime that is new among the tracks, next to its place in the list at index 1.
    replacement.newRuntimes.push_back(copy);
    // The step that can refuse. With the route list full it gives false, and the replacement must
    // stop there with the old tracks still in place.
    replacement.admitRoutes = [](ProcessorRoutes& routes)
    { return routes.insertDuplicatedRoutes({fixtures::trackRoute(0, 1, 0, ModulationDestination::PAN)}, 1); };
    bool followed = false;
    // Records whether the second route step ran. It may not run after a refusal, since it would
    // renumber routes for a list that was never installed.
    replacement.followRoutes = [&followed](ProcessorRoutes&) { followed = true; };

    EXPECT_FALSE(processor->replaceTrackList(std::move(replacement)));
    EXPECT_FALSE(followed);
    // The rejected runtime must not be able to open edit scopes, as it belongs to no list that
    // would close them again.
    EXPECT_FALSE(copy->mayOpenEditScopes.load());
    EXPECT_FALSE(processor->isSuspended());
    ListPicture::of(*processor).expectEqual(before);
}

TEST_F(TrackList, ADuplicateCarriesTheTracksValuesAndSharesItsSample)
{
    // Prepared before the sample is installed, so the duplicate is made in a running
    // configuration.
    processor->prepareToPlay(44100.0, 256);
    const auto asset = fixtures::decodedAsset(1, 2000, 44100.0);
    StepMask steps;
    steps.add(3);
    steps.add(17);
    ASSERT_TRUE(installSampleTracks(*processor, 2, asset, steps));
    // These values are set to distinct numbers, so a copy that kept its own defaults or mixed up
    // two fields would show.
    ASSERT_TRUE(processor->setTrackVelocity(1, 77));
    ASSERT_TRUE(processor->assignTrackToNewOutput(1));
    ASSERT_TRUE(processor->setTrackMidiInputChannel(1, 9));
    ASSERT_TRUE(processor->setTrackMuted(1, true));
    ASSERT_TRUE(processor->setTrackSoloed(1, true));
    ASSERT_TRUE(processor->setTrackVolumeDecibels(1, -7.5f));
    ASSERT_TRUE(processor->setTrackPan(1, 33));
    ASSERT_TRUE(processor->setPatternLength(1, 48));

    // Differs from the first route in source, 4 against 3, so the check of the engine's routes can
    // tell which of the two was bound.
    auto bypassed = hostedRoute(2, 4, 1);
    bypassed.bypassed = true;
    processor->routeState.installRoutes({hostedRoute(1, 3, 1), bypassed});

    const auto source = processor->getTrackRuntime(1);
    ASSERT_TRUE(processor->duplicateTrack(1));
    ASSERT_EQ(processor->getTrackCount(), 3);
    EXPECT_EQ(processor->getTrackRuntime(1), source);
    const auto copy = processor->getTrackRuntime(2);
    // The copy has a runtime of its own. What it shares with the source is values and the sample,
    // not the object.
    ASSERT_NE(copy, source);

    EXPECT_EQ(copy->audioOutput.load(), 1);
    EXPECT_EQ(copy->midiInputChannel.load(), 9);
    // Muted and soloed were both set on the source, and together they read as 3.
    EXPECT_EQ(copy->mixFlags.load(), 3);
    // The volume is held in thousandths of a decibel: -7.5 becomes -7500.
    EXPECT_EQ(copy->volumeMilliDecibels.load(), -7500);
    EXPECT_EQ(copy->pan.load(), 33);
    auto& engine = *copy->engine;
    EXPECT_TRUE(engine.isSampleTrack());
    // With an equal seed the copy starts its random choices from the same point as the source.
    EXPECT_EQ(engine.getRandomSeed(), source->engine->getRandomSeed());
    EXPECT_EQ(engine.getPatternLength(), 48);
    EXPECT_EQ(processor->getEnabledSteps(2), processor->getEnabledSteps(1));
    EXPECT_EQ(processor->getTrackVelocity(2), 77);
    // The very same decoded sample, not a second decode of its bytes.
    EXPECT_EQ(engine.reclaimRetiredSampleAssets(), asset);
    EXPECT_EQ(processor->getSampleName(2), processor->getSampleName(1));
    // Its engine binds the copied routes to its child's parameters, the bypassed one left out.
    const auto hosted = TrackEngineEditTestAccess(engine).hostedRoutes();
    ASSERT_EQ(hosted.size(), 1u);
    EXPECT_EQ(hosted[0].source, 3);
    EXPECT_EQ(hosted[0].target.parameterStableId, "level");
    processor->releaseResources();
}

TEST_F(TrackList, RemovingATrackClosesTheScopesItsChildStillHeld)
{
    makeTracks(2);
    // Held by the test, so its counters and flags can still be read after the track has left the
    // list.
    const auto leaving = processor->getTrackRuntime(1);
    const auto callbacks = processor->makeEngineCallbacks(leaving);
    // The first argument tells a beginning gesture from an ending one. Two begin and none ends, so
    // two scopes stay open when the track is removed.
    callbacks.onChildStateChangeGesture(true, true);
    callbacks.onChildStateChangeGesture(true, true);
    ASSERT_EQ(processor->getEditScopeState().depth, 2);
    const auto entries = processor->getHistory().census().entryIds.size();

    ASSERT_TRUE(processor->removeTrack(1));
    EXPECT_EQ(processor->getEditScopeState().depth, 0);
    EXPECT_EQ(leaving->gestureScopeCount.load(), 0);
    EXPECT_FALSE(leaving->mayOpenEditScopes.load());
    EXPECT_FALSE(leaving->reportsLatency.load());
    processor->flushPendingHistoryCapture();
    // Closing the two abandoned scopes and removing the track together make one entry. A scope
    // left open would hold back captures for the whole processor.
    EXPECT_EQ(processor->getHistory().census().entryIds.size(), entries + 1);

    // The gone child's late gestures open and close nothing.
    callbacks.onChildStateChangeGesture(false, true);
    callbacks.onChildStateChangeGesture(true, true);
    EXPECT_EQ(processor->getEditScopeState().depth, 0);
}

TEST_F(TrackList, MemoryRunningOutAnywhereLeavesNothingOpen)
{
    // Every allocation of each operation fails in turn: the call gives false and changes nothing, or the
    // swap had happened and it gives true; either way processing runs, no scope is open and the
    // authoring mutex is free. The framework's own constructors inside a new engine cannot survive a
    // failed allocation, so only the first allocation of a new runtime fails, none after it inside it.
    const std::vector<std::pair<std::string, std::function<bool(P&)>>> calls = {
        {"insert", [](P& p) { return p.insertSampleTrack(1); }},
        {"remove", [](P& p) { return p.removeTrack(1); }},
        {"duplicate", [](P& p) { return p.duplicateTrack(1); }},
    };
    for (const auto& [name, call] : calls)
    {
        int failures = 0;
        // Stays unset while no failure has reached a new runtime, and the skipping below does not
        // begin until it is known.
        std::optional<std::size_t> runtimeStart; // the failing allocation that was a new runtime's first
        std::size_t runtimeAllocations = 0;
        bool fresh = true;
        // Has no upper limit. It ends when failAt exceeds the number of allocations the call
        // makes, so that nothing fails and the call succeeds.
        for (std::size_t failAt = 1;; ++failAt)
        {
            // Skips the allocations inside the new runtime after its first. If that first one is
            // number 20 and a runtime costs 50, numbers 21 to 69 are passed over and testing
            // resumes at 70.
            if (runtimeStart && failAt > *runtimeStart && failAt < *runtimeStart + runtimeAllocations)
                continue;
            // A refused call left the processor as it was, so only a change needs a fresh one.
            if (fresh)
            {
                processor = std::make_unique<PluginProcessor>();
                makeTracks(3);
                processor->routeState.installRoutes(
                    {fixtures::trackRoute(1, 1, 1, ModulationDestination::PAN),
                     fixtures::trackRoute(2, 2, 2, ModulationDestination::PAN)});
            }
            const auto before = ListPicture::of(*processor);
            // A probe runtime tells what a new runtime costs and which id the operation's would take.
            std::uint64_t probeId = 0;
            {
                std::shared_ptr<TrackRuntime> probe;
                {
                    // Serves only to count here: failAt starts at 1, so 0 selects no allocation to
                    // fail.
                    const AllocationFailure count(0);
                    probe = processor->createTrackRuntime();
                    runtimeAllocations = count.attempted();
                }
                probeId = probe->runtimeId;
            }

            bool result = false;
            bool failed = false;
            {
                // The failure is limited to the call itself. The checks further down allocate too
                // and must not be hit by it.
                const AllocationFailure failure(failAt);
                result = call(*processor);
                failed = failure.failed();
            }
            if (!failed)
            {
                EXPECT_TRUE(result) << name;
                break;
            }
            ++failures;
            SCOPED_TRACE(name + " failing allocation " + std::to_string(failAt));
            // The probe took id n. If the operation never got as far as a runtime, the next one
            // created gets n + 1; if it had already drawn an id, the next gets n + 2 or more. The
            // first such failure marks where the runtime begins.
            if (!runtimeStart && processor->createTrackRuntime()->runtimeId > probeId + 1)
                runtimeStart = failAt;
            EXPECT_EQ(processor->getEditScopeState().depth, 0);
            EXPECT_FALSE(processor->isSuspended());
            // Has to be tried from another thread: the mutex is recursive, so this thread could
            // lock it again even if the call had left it locked.
            std::thread(
                [&]
                {
                    const std::unique_lock<std::recursive_mutex> lock(processor->authoringMutex,
                                                                      std::try_to_lock);
                    EXPECT_TRUE(lock.owns_lock());
                })
                .join();
            // True here means the swap had happened before the failure, so the processor has
            // changed and the next round needs a new one.
            fresh = result;
            if (result)
                EXPECT_EQ(processor->getTopologyStamp(), before.stamp + 1);
            else
                ListPicture::of(*processor).expectEqual(before);
            // Stops at the first broken case, as later rounds would work on a processor in an
            // unknown state and repeat the same failure.
            if (HasFailure())
                return;
        }
        // Guards against a loop that ends at once because no failure was ever injected, which
        // would pass without testing anything.
        EXPECT_GT(failures, 10) << name;
    }
}

// A track whose child is a test double, loaded from a bundle-shaped folder the test format describes.
struct TrackListWithChild : TrackList
{
    ScopedFakeFormat fake;
    juce::File bundles = juce::File::createTempFile("bundles");
    // Guards the list below, since a child may be destroyed on a thread other than the one reading
    // it.
    std::mutex destroyedMutex;
    std::vector<std::thread::id> destroyedOn;

    ~TrackListWithChild() override
    {
        // The base class would destroy the processor only after this class's members, yet
        // destroying a child calls back into the mutex and list here. So the processor goes first.
        processor.reset();
        // The condition is never true, so this runs the message loop for its full 50 ms and lets
        // releases handed to the message thread finish while the fake format still exists.
        runMessageLoopUntil([] { return false; }, 50);
        bundles.deleteRecursively();
    }

    juce::File bundle()
    {
        const auto folder = bundles.getChildFile("Synth.vst3");
        folder.getChildFile("Contents").getChildFile("x86_64-linux").createDirectory();
        FakeFormat::Entry entry;
        // Captures this, so the fixture must outlive every child made from the entry. The
        // destructor's order sees to that.
        entry.options.onLifecycleCall = [this](const char* call)
        {
            // Wrapped in a String to compare the text; comparing the two char pointers would only
            // compare addresses.
            if (juce::String(call) == "destroyed")
            {
                const std::lock_guard<std::mutex> lock(destroyedMutex);
                destroyedOn.push_back(std::this_thread::get_id());
            }
        };
        fake.registry().add(folder.getFullPathName(), entry);
        return folder;
    }

    std::size_t destroyedCount()
    {
        const std::lock_guard<std::mutex> lock(destroyedMutex);
        return destroyedOn.size();
    }

    void loadChild(int track)
    {
        ASSERT_TRUE(processor->loadTrackPluginFromFile(track, processor->getTopologyStamp(), bundle()));
        // Loading finishes through the message loop, so a true result above only means it has
        // started. The child can appear before the operation is over, hence the second wait until
        // the engine is idle.
        ASSERT_TRUE(runMessageLoopUntil([&] { return processor->hasTrackChild(track); }, 10000));
        ASSERT_TRUE(runMessageLoopUntil(
            [&] { return !processor->getTrackRuntime(track)->engine->isChildOperationBusy(); }, 10000));
    }
};

TEST_F(TrackListWithChild, ADuplicatedInstrumentTrackRestoresItsOwnChild)
{
    makeTracks(2);
    loadChild(1);
    const auto name = processor->getTrackChildName(1);
    // Counted after the source's child exists, so a higher number later can only come from the
    // copy's child.
    const auto creations = fake.registry().creations.load();

    ASSERT_TRUE(processor->duplicateTrack(1));
    // The copy shows the restore of its child until the child is there.
    EXPECT_EQ(processor->getTrackStatusText(2), childStatusText::restoring(name));
    ASSERT_TRUE(runMessageLoopUntil([&] { return processor->hasTrackChild(2); }, 10000));
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return !processor->getTrackRuntime(2)->engine->isChildOperationBusy(); }, 10000));
    EXPECT_EQ(processor->getTrackStatusText(2), childStatusText::loaded(name));
    // The copy got an instance created for it. Together with the differing tokens below, this
    // rules out two tracks sharing one child.
    EXPECT_GT(fake.registry().creations.load(), creations);
    // The source keeps its own child.
    EXPECT_TRUE(processor->hasTrackChild(1));
    EXPECT_NE(processor->getTrackChildToken(2), processor->getTrackChildToken(1));
}

TEST_F(TrackListWithChild, ARemovedTrackHeldElsewhereIsReleasedOnTheMessageThread)
{
    makeTracks(2);
    loadChild(1);
    const auto messageThread = std::this_thread::get_id();
    auto held = processor->getTrackRuntime(1); // as a sample job or the editor would hold it
    ASSERT_TRUE(processor->removeTrack(1));
    // Still alive, because the pointer above is now what keeps the runtime. Removing the track
    // must not destroy the child under another holder.
    EXPECT_EQ(destroyedCount(), 0u);

    // The pointer is moved into the job, so this thread keeps no reference and the last one is
    // dropped on the job's thread. The lambda is mutable because reset changes its captured copy.
    std::thread job([moved = std::move(held)]() mutable { moved.reset(); });
    job.join();
    // The job has ended, but the destruction is passed to the message thread and takes place only
    // once its loop runs.
    ASSERT_TRUE(runMessageLoopUntil([&] { return destroyedCount() > 0; }, 5000));
    const std::lock_guard<std::mutex> lock(destroyedMutex);
    // The wait above ensures the list is not empty, so this loop cannot pass without checking a
    // thread.
    for (const auto& thread : destroyedOn)
        EXPECT_EQ(thread, messageThread);
}

} // namespace
} // namespace velkora
