// The modulation learn session with a real processor and its history, a child that is a test double
// whose controls the test moves (reportGesture, reportValue) on the hosting clock the test owns, and the
// editor's nine answers played by the test: refusals, arming around an open child editor, candidates and
// ambiguous moves, apply, and everything that ends a session at the next poll.
#include "editor/harness/TestProject.h"

#include <editor/matrix/ModulationLearnSession.h>
#include <editor/values/ValueText.h>
#include <engine/track/TrackEngine.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>
#include <support/ScopedFakeFormat.h>
#include <support/ScopedHostingClock.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
using Phase = ModulationLearnSession::Phase;

// The tests step a learn session by hand: start() arms it, tick() moves the clock and polls, the
// double's controls are moved, and apply, cancel or a change underneath ends it. The fixture
// stands in for the editor, and its callbacks answer from plain fields such as viewStamp, rows,
// matrixShown and childEditorOpen, so a test changes the session's surroundings by writing a
// field. Published display states collect in shown, and the lock edit step is read from the
// processor to see what a session took and gave back. loadChild() has to come before the first
// tick, because it creates the clock that tick() advances.
constexpr int level = 0;
// Positions in the parameter list the fixture registers, "level" first and "tone" second; they
// also index the catalog, so a change of that order has to be made here too.
constexpr int tone = 1;

class LearnFixture : public testing::Test
{
public:
    LearnFixture()
    {
        // The Linux folder layout of a VST3 bundle, created without a binary inside; the registry
        // entry for the same path supplies the double.
        bundle.getChildFile("Contents").getChildFile("x86_64-linux").createDirectory();
        FakeFormat::Entry entry;
        entry.options.parameters = {{"level", "Level", 0.5f}, {"tone", "Tone", 0.5f}, {"cut", "Cut", 0.5f}};
        fake.registry().add(bundle.getFullPathName(), entry);
        emptyBundle.getChildFile("Contents").getChildFile("x86_64-linux").createDirectory();
        FakeFormat::Entry empty;
        // A child that loads but has nothing to learn, for the refusal test.
        empty.options.parameters = {};
        fake.registry().add(emptyBundle.getFullPathName(), empty);
        processor = makeProcessor(ProjectSpec::withInstrumentTracks(3));
        viewStamp = processor->getTopologyStamp();
        rows = processor->getTrackCount();
        makeSession();
    }

    ~LearnFixture() override
    {
        // The session holds a reference to the processor and goes first. Messages posted during
        // the teardown run before the folder is deleted.
        session.reset();
        clock.reset();
        processor.reset();
        runMessageLoopUntilPostedMarkerRuns();
        // Both bundles lie in this one temporary folder, so a single delete removes them.
        bundle.getParentDirectory().deleteRecursively();
    }

    // The editor's answers, as the editor gives them from its rows and its child editor sessions.
    void makeSession()
    {
        ModulationLearnSession::Callbacks callbacks;
        // Both parts count: a test can make the list stale through rows alone, with the stamp
        // unchanged.
        callbacks.isTrackListCurrent = [this]
        { return viewStamp == processor->getTopologyStamp() && rows == processor->getTrackCount(); };
        callbacks.trackListStamp = [this] { return viewStamp; };
        callbacks.isTrackIndexValid = [this](int track)
        { return track >= 0 && track < rows && track < processor->getTrackCount(); };
        callbacks.isMatrixShown = [this] { return matrixShown; };
        // Keeps every state rather than the latest, so tests can also count publications and
        // notice a repeated one.
        callbacks.showLearnState = [this](ModulationLearnDisplayState state) { shown.push_back(state); };
        callbacks.onRouteLearned = [this] { ++learnedCalls; };
        callbacks.isChildEditorOpen = [this](int) { return childEditorOpen; };
        callbacks.closeChildEditor = [this](int)
        {
            ++closes;
            // The close takes effect at once and always succeeds; a test that wants a failure uses
            // openSucceeds.
            childEditorOpen = false;
            return true;
        };
        callbacks.openChildEditor = [this](int)
        {
            ++opens;
            childEditorOpen = openSucceeds;
            return openSucceeds;
        };
        session = std::make_unique<ModulationLearnSession>(*processor, std::move(callbacks));
    }

    // The double loaded on a track; then the test owns the clock.
    void loadChild(int track, bool withParameters = true)
    {
        const auto stamp = processor->getTopologyStamp();
        ASSERT_TRUE(processor->loadTrackPluginFromFile(track, stamp, withParameters ? bundle : emptyBundle));
        // The child may exist while the load is still busy, so both are awaited. A failed
        // assertion here leaves only this helper, not the test that called it.
        ASSERT_TRUE(runMessageLoopUntil(
            [&] { return processor->hasTrackChild(track) && !processor->getHostedEditorStatus(track, stamp).busy; },
            10000));
        runMessageLoopUntilPostedMarkerRuns(); // what the load posted
        // Created once, at the current JUCE time, and kept by later loads, so the clock does not
        // jump between them.
        if (clock == nullptr)
            clock = std::make_unique<ScopedHostingClock>(juce::Time::getMillisecondCounterHiRes());
    }

    // The local pointer is dropped on return, so the reference holds only as long as the runtime
    // keeps this instance. Fetch it again after a load that replaces the child.
    FakeHostedInstance& child(int track = 0)
    {
        auto authoring = processor->getTrackRuntime(track)->engine->getRuntime().getAuthoringInstance();
        return *dynamic_cast<FakeHostedInstance*>(authoring.get());
    }

    // Gives a default route when the id is gone; hasRoute() is the one to ask whether it exists.
    ModulationRoute route(std::int32_t id)
    {
        for (const auto& each : processor->getModulationRoutes())
            if (each.id == id)
                return each;
        return {};
    }
    bool hasRoute(std::int32_t id)
    {
        // Held in a local so that begin and end belong to the same list.
        const auto routes = processor->getModulationRoutes();
        return std::any_of(routes.begin(), routes.end(), [id](const ModulationRoute& r) { return r.id == id; });
    }

    // One editor tick: the clock moves, the session polls, posted work runs.
    void tick(double ms = 33.0)
    {
        // The clock moves before the poll, so the poll already sees the new time; what it posts
        // has run by the time the test looks.
        clock->advance(ms);
        session->poll();
        runMessageLoopUntilPostedMarkerRuns();
    }
    bool tickUntil(const std::function<bool()>& done, int ticks = 100)
    {
        // The condition is checked before each tick, so nothing is polled if it already holds. The
        // default limit of 100 ticks of 33 ms is 3.3 seconds on the test's clock.
        for (int i = 0; i < ticks && !done(); ++i)
            tick();
        return done();
    }
    bool startListening(std::int32_t routeId, int track = 0)
    {
        session->start(routeId, track);
        // Leaving the arming phase can also mean that the session ended, so the phase is checked
        // once more for listening.
        return tickUntil([this] { return session->getState().phase != Phase::arming; }) &&
               session->getState().phase == Phase::listening;
    }

    // A user's move with the mouse: gesture, value, end.
    void gesture(int position, int track = 0)
    {
        auto& c = child(track);
        // Goes to the other side of the middle: 0.5 becomes 0.75 and 0.75 becomes 0.25. The report
        // thus differs from the current value by at least 0.25.
        const auto value = c.getParameters()[position]->getValue() > 0.5f ? 0.25f : 0.75f;
        c.reportGesture(position, true);
        c.reportValue(position, value);
        c.reportGesture(position, false);
    }
    // A value change with no gesture around it, so the session has only the change and its time to
    // go by.
    void move(int position)
    {
        auto& c = child();
        c.reportValue(position, c.getParameters()[position]->getValue() > 0.5f ? 0.25f : 0.75f);
    }

    // With nothing published this is the default state, the same value the tests expect once a
    // session has ended.
    ModulationLearnDisplayState lastShown() const { return shown.empty() ? ModulationLearnDisplayState{} : shown.back(); }

    ScopedFakeFormat fake;
    juce::File bundle = juce::File::createTempFile("learn").getChildFile("Learn.vst3");
    // Derived from bundle, which therefore has to be declared before it.
    juce::File emptyBundle = bundle.getSiblingFile("Empty.vst3");
    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<ScopedHostingClock> clock;
    std::unique_ptr<ModulationLearnSession> session;
    // The topology stamp the editor's rows were built for. It falls behind when the topology
    // changes, until a test copies the new one.
    std::uint64_t viewStamp = 0;
    int rows = 0;
    bool matrixShown = true;
    bool childEditorOpen = false;
    bool openSucceeds = true;
    int opens = 0;
    int closes = 0;
    int learnedCalls = 0;
    std::vector<ModulationLearnDisplayState> shown;
};
} // namespace

TEST_F(LearnFixture, RefusalsLeaveTheSessionIdleAfterStoppingTheOneBefore)
{
    loadChild(0);
    loadChild(1, false);
    const auto id = *processor->addRoute(0, 1, ModulationDestination::VOLUME, 0.5f);
    processor->setLockEditStep(0, 5);

    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        std::int32_t routeId;
        int track;
    };
    // Each case breaks one condition. Of the three tracks, 0 has a child with parameters, 1 a
    // child without any and 2 no child, while index 3 is out of range.
    const Case cases[] = {
        {"the matrix is hidden", [this] { matrixShown = false; }, id, 0},
        {"the track list is not current", [this] { rows = 1; }, id, 0},
        {"no such track", [] {}, id, 3},
        {"no such route", [] {}, id + 100, 0},
        {"a child without parameters", [] {}, id, 1},
        {"a track without a child", [] {}, id, 2},
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.what);
        // A running session on an unassigned route ends first and takes its route with it.
        matrixShown = true;
        // Undoes the case that set rows to 1; otherwise the next session could not start.
        rows = processor->getTrackCount();
        const auto unassigned = *processor->addUnassignedRoute();
        ASSERT_TRUE(startListening(unassigned));
        // A listening session takes the lock edit step away (-1), and ending it must bring back
        // the 5 set above.
        EXPECT_EQ(processor->getLockEditStep(0), -1);
        shown.clear();

        each.arrange();
        session->start(each.routeId, each.track);
        EXPECT_FALSE(session->isActive());
        EXPECT_EQ(session->getActiveRouteId(), 0);
        EXPECT_FALSE(hasRoute(unassigned));
        EXPECT_EQ(lastShown(), ModulationLearnDisplayState{});
        EXPECT_EQ(processor->getLockEditStep(0), 5);
    }
    // The refused route was assigned from the beginning, so unlike the unassigned ones it survives
    // all six cases.
    EXPECT_EQ(route(id).targetKind, ModulationTargetKind::trackDestination);
}

TEST_F(LearnFixture, AnOpenChildEditorIsClosedFirstAndReopenedOnALaterTick)
{
    loadChild(0);
    const auto id = *processor->addUnassignedRoute();
    childEditorOpen = true;
    session->start(id, 0);
    // Published arming without a candidate.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), (ModulationLearnDisplayState{id, true, false, ""}));
    // The window closes on one tick; the learn begins and the window opens on a later one.
    ASSERT_TRUE(tickUntil([this] { return closes > 0; }));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(opens, 0);
    EXPECT_EQ(session->getState().phase, Phase::arming);
    // The token is zero until the learn itself begins, which tells waiting for the window to close
    // from listening.
    EXPECT_EQ(session->getState().learnToken, 0u);

    ASSERT_TRUE(tickUntil([this] { return session->getState().phase != Phase::arming; }));
    EXPECT_EQ(session->getState().phase, Phase::listening);
    EXPECT_EQ(opens, 1);
    EXPECT_NE(session->getState().learnToken, 0u);
    EXPECT_EQ(lastShown(), (ModulationLearnDisplayState{id, true, false, ""}));

    // A window that does not open ends the session, and the unassigned route with it.
    session->stop(true, false);
    // Closing still works, so it is the opening step that fails in this second session.
    openSucceeds = false;
    const auto second = *processor->addUnassignedRoute();
    session->start(second, 0);
    ASSERT_TRUE(tickUntil([this] { return !session->isActive(); }));
    EXPECT_FALSE(hasRoute(second));
}

TEST_F(LearnFixture, AMovedControlBecomesTheCandidateAndTwoAtOnceDropIt)
{
    loadChild(0);
    const auto id = *processor->addUnassignedRoute();
    ASSERT_TRUE(startListening(id));

    gesture(tone);
    tick();
    // Track index 0 is shown as TR 1, followed by the parameter's name; the candidate itself is
    // identified by the stable id "tone".
    EXPECT_EQ(lastShown(), (ModulationLearnDisplayState{id, true, true, "TR 1 / SYNTH / Tone"}));
    ASSERT_TRUE(session->getState().candidate.has_value());
    EXPECT_EQ(session->getState().candidate->parameterStableId, "tone");

    // Two controls moved 10 ms apart, without gestures, on the test's clock: nothing names one control.
    const auto published = shown.size();
    move(level);
    // Moves the clock without a poll, so both moves wait for the same poll, by then 90 and 80 ms
    // old.
    clock->advance(10);
    move(tone);
    tick(80);
    EXPECT_EQ(lastShown(), (ModulationLearnDisplayState{id, true, false, ""}));
    // Shows that the empty state was published anew.
    EXPECT_GT(shown.size(), published);
    // Nothing new: nothing published.
    const auto afterAmbiguity = shown.size();
    tick();
    tick();
    EXPECT_EQ(shown.size(), afterAmbiguity);

    // One control alone again.
    move(level);
    tick(80);
    EXPECT_EQ(lastShown(), (ModulationLearnDisplayState{id, true, true, "TR 1 / SYNTH / Level"}));
    EXPECT_EQ(route(id).targetKind, ModulationTargetKind::unassigned); // nothing applied yet
}

TEST_F(LearnFixture, ApplyTakesTheControlMovedLastAsOneUndoStepKeepingSourceAmountAndBypass)
{
    loadChild(0);
    const auto id = *processor->addRoute(3, 1, ModulationDestination::VOLUME, -0.25f);
    auto bypassed = route(id);
    bypassed.bypassed = true;
    // Done before the learn starts, so it is a step of its own and the undo below stops at the
    // bypassed VOLUME route.
    ASSERT_TRUE(processor->updateRoute(bypassed));
    processor->setLockEditStep(0, 7);
    ASSERT_TRUE(startListening(id));

    gesture(level);
    tick();
    EXPECT_EQ(lastShown().label, "TR 1 / SYNTH / Level");
    // The second control, moved right before APPLY, is applied, not the candidate on screen.
    gesture(tone);
    // No tick has run since the second gesture, so apply() has to collect the waiting move itself
    // before it decides.
    session->apply(id);

    const auto learned = route(id);
    EXPECT_EQ(learned.targetKind, ModulationTargetKind::hostedParameter);
    // The track changes with the target: the route pointed at track 1, and the session listened on
    // track 0.
    EXPECT_EQ(learned.track, 0);
    EXPECT_EQ(learned.identity.parameterStableId, "tone");
    EXPECT_EQ(learned.identity.parameterName, "Tone");
    EXPECT_EQ(learned.source, 3);
    EXPECT_EQ(learned.amount, -0.25f);
    EXPECT_TRUE(learned.bypassed);
    EXPECT_FALSE(session->isActive());
    EXPECT_EQ(learnedCalls, 1);
    EXPECT_EQ(lastShown(), ModulationLearnDisplayState{});
    EXPECT_EQ(processor->getLockEditStep(0), 7);

    // One step back is the route before the learn.
    ASSERT_TRUE(processor->undo());
    // The undo does not show at once, so the messages run until the route has its old kind of
    // target back.
    ASSERT_TRUE(
        runMessageLoopUntil([&] { return route(id).targetKind == ModulationTargetKind::trackDestination; },
                            messageLoopEventTimeoutMs));
    EXPECT_EQ(route(id).destination, ModulationDestination::VOLUME);
    EXPECT_EQ(route(id).track, 1);
}

TEST_F(LearnFixture, ApplyOntoADuplicateOrWithNothingLearnedLeavesTheRouteAndEnds)
{
    loadChild(0);
    const auto id = *processor->addRoute(2, 1, ModulationDestination::PAN, 0.5f);
    // Another route from the same source already drives "tone".
    const auto other = *processor->addUnassignedRoute();
    const auto catalog = processor->getHostedModulationCatalog(0);
    auto toTone = route(other);
    toTone.source = 2;
    toTone.track = 0;
    toTone.targetKind = ModulationTargetKind::hostedParameter;
    // Builds the same target a learn of "tone" would give. With source 2 on both routes, applying
    // it to the first would make a duplicate.
    toTone.identity = makeHostedParameterTarget(*catalog.description, catalog.parameters[tone]);
    ASSERT_TRUE(processor->updateRoute(toTone));
    // The whole list is compared afterwards, so a change to the other route would show as well.
    const auto before = processor->getModulationRoutes();

    ASSERT_TRUE(startListening(id));
    gesture(tone);
    tick();
    session->apply(id);
    EXPECT_FALSE(session->isActive());
    EXPECT_EQ(learnedCalls, 0);
    EXPECT_EQ(processor->getModulationRoutes(), before);

    // Nothing moved: APPLY ends the session as a cancel; an APPLY for another route does nothing.
    ASSERT_TRUE(startListening(id));
    session->apply(other);
    EXPECT_TRUE(session->isActive());
    session->apply(id);
    EXPECT_FALSE(session->isActive());
    // The route keeps its PAN destination because it was assigned when the session began; an
    // unassigned one would have been removed.
    EXPECT_EQ(processor->getModulationRoutes(), before);
}

TEST_F(LearnFixture, AnythingThatMakesTheSessionStaleEndsItAtTheNextPoll)
{
    struct Case
    {
        const char* what;
        std::function<void(LearnFixture&, std::int32_t)> change;
        // Whether the step comes back as 3. It does when only the route changed; after a removed
        // track, a replaced child or an undo it stays at -1.
        bool lockStepRestored;
    };
    const Case cases[] = {
        {"the route deleted", [](LearnFixture& f, std::int32_t id) { f.processor->removeRoute(id); }, true},
        {"the route pointed elsewhere",
         [](LearnFixture& f, std::int32_t id)
         {
             auto changed = f.route(id);
             changed.destination = ModulationDestination::PAN;
             f.processor->updateRoute(changed);
         },
         true},
        {"a track removed", [](LearnFixture& f, std::int32_t) { f.processor->removeTrack(2); }, false},
        {"the child replaced",
         [](LearnFixture& f, std::int32_t)
         {
             // The same bundle is loaded again, so a new instance ends the session even though its
             // parameters are identical.
             const auto stamp = f.processor->getTopologyStamp();
             f.processor->loadTrackPluginFromFile(0, stamp, f.bundle);
             runMessageLoopUntil([&] { return !f.processor->getHostedEditorStatus(0, stamp).busy; }, 10000);
         },
         false},
        {"an undo",
         [](LearnFixture& f, std::int32_t)
         {
             const auto stamp = f.processor->getTopologyStamp();
             f.processor->undo();
             // The undo finishes through posted messages, and the changed stamp tells that it is
             // through.
             runMessageLoopUntil([&] { return f.processor->getTopologyStamp() != stamp; },
                                 messageLoopEventTimeoutMs);
         },
         false},
    };
    loadChild(0);
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.what);
        // A route to learn for; its adding is the step the undo case takes back.
        const auto id = *processor->addRoute(1, 0, ModulationDestination::VELOCITY, 0.5f);
        processor->setLockEditStep(0, 3);
        // Earlier cases change the topology, so the editor's view is brought up to date; with the
        // old stamp or row count start() would refuse.
        viewStamp = processor->getTopologyStamp();
        rows = processor->getTrackCount();
        ASSERT_TRUE(startListening(id));
        EXPECT_EQ(processor->getLockEditStep(0), -1);

        each.change(*this, id);
        tick();
        EXPECT_FALSE(session->isActive());
        EXPECT_EQ(lastShown(), ModulationLearnDisplayState{});
        EXPECT_EQ(processor->getLockEditStep(0), each.lockStepRestored ? 3 : -1);
        // The next case adds a route with the same source, track and destination, so this one goes
        // first. In the deletion case the id is already gone.
        processor->removeRoute(id);
    }
}

TEST_F(LearnFixture, StopRestoresTheLockEditStepUnlessTheUserChoseAnother)
{
    loadChild(0);
    const auto id = *processor->addUnassignedRoute();
    processor->setLockEditStep(0, 4);
    ASSERT_TRUE(startListening(id));
    session->cancel(id + 1); // another route: nothing
    EXPECT_TRUE(session->isActive());
    session->cancel(id);
    EXPECT_FALSE(session->isActive());
    // The step was still the session's own -1 when it ended, so the saved 4 returns.
    EXPECT_EQ(processor->getLockEditStep(0), 4);
    EXPECT_FALSE(hasRoute(id));

    const auto second = *processor->addRoute(0, 0, ModulationDestination::NOTE, 0.5f);
    ASSERT_TRUE(startListening(second));
    // The step is now 9 instead of -1, which marks it as the user's choice; the end of the session
    // must not put the 4 back.
    processor->setLockEditStep(0, 9); // the user picked a step meanwhile
    // The session listens on track 0, so a cancel for track 1 passes it by.
    session->cancelForTrack(1);
    EXPECT_TRUE(session->isActive());
    session->cancelForTrack(0);
    EXPECT_FALSE(session->isActive());
    EXPECT_EQ(processor->getLockEditStep(0), 9);
    EXPECT_TRUE(hasRoute(second)); // assigned at the start: it stays
}
