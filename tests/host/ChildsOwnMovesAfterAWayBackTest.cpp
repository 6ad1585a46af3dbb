// Fixture Synth moving "tone" itself, without a gesture, after each way the plug-in puts values on it: its
// undo, undo then redo, undo, redo and undo, the host loading a save with the same lanes, and the focus
// moving across two steps with locks; a step focused or none. Each move is the child's own change, whatever
// its value: a value nobody put, an older value the way put, and the newest after moving away. Each is one
// edit, and the child's window, the instance that is heard and the save agree on it, and so does a reload;
// the same after a drag of the user's. The hosting clock stands still from the way back on and moves only as
// the test moves it, so every move comes within the seconds in which the child's echoes of the way are
// still expected.
#include "ChildOwnMoves.h"
#include "SavedChildParameter.h"
#include "support/BackgroundMessageThread.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace velkora;
using namespace velkora::testhost;

namespace
{

// "tone"'s baseline where the edits are locks.
constexpr float offGridBaseline = 0.6f;

enum class MoveWay
{
    pluginUndo,
    undoThenRedo,
    undoRedoUndo,
    hostLoadSameLanes,
    focusAcrossTwoSteps,
};

const char* moveWayName(MoveWay way)
{
    switch (way)
    {
    case MoveWay::pluginUndo: return "the plug-in's undo";
    case MoveWay::undoThenRedo: return "undo then redo";
    case MoveWay::undoRedoUndo: return "undo, redo, undo";
    case MoveWay::hostLoadSameLanes: return "the host loads a save with the same lanes";
    case MoveWay::focusAcrossTwoSteps: return "the focus moves across two steps with locks";
    }
    return "";
}

// "tone" in the project before and after its last edit, chosen so that the child's first move from what
// the way puts last lands on the value it put before, where it put one.
struct MoveTones
{
    float before;
    float after;
};

MoveTones tonesFor(MoveWay way)
{
    switch (way)
    {
    case MoveWay::undoThenRedo: return {0.75f, 0.5f};           // puts 0.75, then 0.5
    case MoveWay::undoRedoUndo: return {0.25f, 0.5f};           // puts 0.25, 0.5, then 0.25
    case MoveWay::focusAcrossTwoSteps: return {0.75f, 0.5f};    // step 0 holds 0.75, step 1 holds 0.5
    case MoveWay::pluginUndo:
    case MoveWay::hostLoadSameLanes: return {0.25f, 0.75f};
    }
    return {};
}

class MovesAfterAWay
{
public:
    MovesAfterAWay(MoveWay wayToGo, bool stepFocused) : way(wayToGo), focused(stepFocused), tones(tonesFor(wayToGo)) {}

    bool build()
    {
        if (!session.loaded)
            return false;
        // Locks hold values other than the baseline: one off the quarters the child moves by.
        if ((focused || way == MoveWay::focusAcrossTwoSteps) && !session.drag(session.toneIndex, offGridBaseline))
            return false;
        if (way == MoveWay::focusAcrossTwoSteps)
            return focusOn(0) && session.dragIntoStepLock(session.toneIndex, tones.before, 0, 1) && focusOn(1) &&
                   session.dragIntoStepLock(session.toneIndex, tones.after, 1, 1) && focusOn(-1);
        if (focused && !focusOn(0))
            return false;
        if (!edit(tones.before))
            return false;
        beforeChunk = session.saved();
        return edit(tones.after);
    }

    // Takes the way; returns once it has landed.
    bool go()
    {
        switch (way)
        {
        case MoveWay::pluginUndo: return undo();
        case MoveWay::undoThenRedo: return undo() && redo();
        case MoveWay::undoRedoUndo: return undo() && redo() && undo();
        case MoveWay::hostLoadSameLanes: return session.hostLoadReturns(beforeChunk);
        case MoveWay::focusAcrossTwoSteps: return focusOn(0) && focusOn(1);
        }
        return false;
    }

    // The value the way put last, where the child's moves start.
    float landedTone() const
    {
        switch (way)
        {
        case MoveWay::undoThenRedo: return tones.after;
        case MoveWay::focusAcrossTwoSteps: return tones.after;
        default: return tones.before;
        }
    }

    // The step whose lock the child's edits become, -1 for the baseline.
    int editedStep() const
    {
        if (way == MoveWay::focusAcrossTwoSteps)
            return 1;
        return focused ? 0 : -1;
    }

    std::uint64_t currentEntry() { return session.processor.getHistory().currentEntryId(); }

    // The child's window, the instance that is heard and the save hold `tone`.
    void expectEverywhere(float tone, const char* what)
    {
        SCOPED_TRACE(what);
        session.sounding();
        EXPECT_NEAR(session.authoringParameter(session.toneIndex).getValue(), tone, levelTolerance) << "window";
        EXPECT_NEAR(session.renderParameter(session.toneIndex).getValue(), tone, levelTolerance) << "heard";
        const auto saved = session.saved();
        if (editedStep() < 0)
        {
            const auto savedTone = savedChildParameter(saved, session.toneId, "tone");
            ASSERT_TRUE(savedTone.baseline.has_value());
            EXPECT_NEAR(*savedTone.baseline, tone, levelTolerance) << "saved baseline";
            return;
        }
        const auto locks = session.sync->locks().stepLocks(editedStep());
        ASSERT_TRUE(locks.has_value());
        ASSERT_EQ(locks->size(), 1u) << "one lock at the focused step";
        EXPECT_EQ(locks->front().id, session.toneId);
        EXPECT_NEAR(locks->front().value, tone, levelTolerance) << "the focused step's lock";
        const auto savedLocks = savedParameterLocks(saved);
        ASSERT_NE(savedLocks, nullptr);
        EXPECT_TRUE(savedLocks->toString().contains("step=\"" + juce::String(editedStep()) + "\""))
            << savedLocks->toString();
    }

    // A reload of the save holds `tone`.
    void expectReloaded(ScopedHostingClock& clock, float tone)
    {
        const auto saved = session.saved();
        PluginProcessor reopened;
        reopened.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        ASSERT_TRUE(settleWithClock(clock, [&] { return reopened.getTrackStatusText(0) == "Loaded Fixture Synth"; }));
        auto* engine = reopened.getTrackRuntime(0)->engine.get();
        if (editedStep() < 0)
        {
            const auto reloaded = authoringParameterNamed(engine->getRuntime(), "Tone");
            ASSERT_TRUE(reloaded.has_value());
            EXPECT_NEAR(reloaded->value, tone, levelTolerance) << "reloaded";
            return;
        }
        const auto locks = TrackEngineSyncTestAccess(*engine).locks().stepLocks(editedStep());
        ASSERT_TRUE(locks.has_value());
        ASSERT_EQ(locks->size(), 1u);
        EXPECT_NEAR(locks->front().value, tone, levelTolerance) << "reloaded lock";
    }

    const MoveWay way;
    const bool focused;
    const MoveTones tones;
    ChildEditSession session;

private:
    bool edit(float tone)
    {
        return focused ? session.dragIntoStepLock(session.toneIndex, tone, 0, 1)
                       : session.drag(session.toneIndex, tone);
    }

    bool focusOn(int step) { return focusStep(session, step); }
    bool undo() { return stepHistory(session, true); }
    bool redo() { return stepHistory(session, false); }

    juce::MemoryBlock beforeChunk;
};

enum class MoveStart
{
    atOnce,         // the child moves as the way left it
    afterUsersDrag, // the user first drags "tone" a quarter below where the way left it
};

void runMoves(MoveWay way)
{
    std::vector<bool> focusCases{true};
    if (way != MoveWay::focusAcrossTwoSteps)
        focusCases.push_back(false);
    for (const bool focused : focusCases)
        for (const double afterMs : {100.0, 2000.0})
            for (const auto start : {MoveStart::atOnce, MoveStart::afterUsersDrag})
            {
                SCOPED_TRACE(testing::Message() << moveWayName(way) << (focused ? ", a step focused" : ", no step focused")
                                                << ", the child moves " << afterMs << " ms after"
                                                << (start == MoveStart::afterUsersDrag ? ", after the user's drag" : ""));
                MovesAfterAWay test(way, focused);
                ASSERT_TRUE(test.build()) << test.session.processor.getTrackStatusText(0);
                auto& session = test.session;

                ScopedHostingClock clock(juce::Time::getMillisecondCounterHiRes());
                ASSERT_TRUE(test.go());
                clock.advance(afterMs);
                ASSERT_TRUE(runPostedMessages(1));
                const auto landed = test.currentEntry();
                int steps = 0;

                // From where the way left it, five moves of a quarter: the value it put before (where it put
                // one), two values nobody put, the newest value it put, and the older one once more.
                float tone = test.landedTone();
                int moves = 5;
                if (start == MoveStart::afterUsersDrag)
                {
                    // The user drags to a quarter below: the child's one move takes it back to what the way put.
                    tone = tone - 0.25f <= 0.0f ? tone + 0.75f : tone - 0.25f;
                    auto& parameter = session.authoringParameter(session.toneIndex);
                    parameter.beginChangeGesture();
                    parameter.setValueNotifyingHost(tone);
                    parameter.endChangeGesture();
                    ++steps;
                    ASSERT_TRUE(settleWithClock(clock, [&] { return stepsPast(session, landed, steps) &&
                                                                    session.sync->childSettled(); }))
                        << "the drag is one edit";
                    test.expectEverywhere(tone, "the user's drag");
                    moves = 1;
                }
                for (int move = 0; move < moves; ++move)
                {
                    tone = fixtures::nextFixtureValue(tone);
                    SCOPED_TRACE(testing::Message() << "move " << move + 1 << " to " << tone);
                    childMovesTone(session);
                    ++steps;
                    ASSERT_TRUE(settleWithClock(clock,
                                                [&]
                                                {
                                                    return stepsPast(session, landed, steps) &&
                                                           session.sync->childSettled() &&
                                                           std::abs(session.authoringParameter(session.toneIndex)
                                                                        .getValue() -
                                                                    tone) <= levelTolerance;
                                                }))
                        << "one edit: entry " << test.currentEntry() << ", tone "
                        << session.authoringParameter(session.toneIndex).getValue();
                    test.expectEverywhere(tone, "the child's move");
                }
                // Nothing the way put comes back afterwards.
                ASSERT_TRUE(settleWithClock(clock, [&] { return session.sync->childSettled(); }));
                EXPECT_TRUE(stepsPast(session, landed, steps)) << "no further step";
                test.expectEverywhere(tone, "settled");
                test.expectReloaded(clock, tone);
            }
}

} // namespace

TEST(ChildsOwnMovesAfterAWayBack, ThePluginsUndo) { runMoves(MoveWay::pluginUndo); }
TEST(ChildsOwnMovesAfterAWayBack, UndoThenRedo) { runMoves(MoveWay::undoThenRedo); }
TEST(ChildsOwnMovesAfterAWayBack, UndoRedoUndo) { runMoves(MoveWay::undoRedoUndo); }
TEST(ChildsOwnMovesAfterAWayBack, TheHostLoadingASaveWithTheSameLanes) { runMoves(MoveWay::hostLoadSameLanes); }
TEST(ChildsOwnMovesAfterAWayBack, TheFocusMovingAcrossTwoStepsWithLocks) { runMoves(MoveWay::focusAcrossTwoSteps); }

// How the save the host loads differs from the project, at the focused step 0 or another.
enum class LoadedDifference
{
    anotherLockValue,      // the focused step's lock held another value
    theRedoEntrysLock,     // after an undo, the save of the entry undone
    noLockAtTheStep,       // the focused step had no lock yet
    aLockTheProjectLacks,  // the project's focused step has none (undone), the save has one
    anotherStepsLock,      // another step's lock held another value
};

// On the real clock, as a host runs: the host loading a save with the same lanes while a step is focused,
// one that differs from the project by a lock, brings the project back and nothing more, whatever the child
// reports of it and whenever; no entry is made and a redo entry stays. With the host stopped and playing.
TEST(ChildsOwnMovesAfterAWayBack, AHostLoadWithAStepFocusedMakesNoHistoryStepNorLock)
{
    using enum LoadedDifference;
    for (const bool playing : {false, true})
        for (const auto difference :
             {anotherLockValue, theRedoEntrysLock, noLockAtTheStep, aLockTheProjectLacks, anotherStepsLock})
        {
            SCOPED_TRACE(testing::Message() << (playing ? "the host playing" : "the host stopped") << ", difference "
                                            << static_cast<int>(difference));
            ChildEditSession session;
            ASSERT_TRUE(session.loaded);
            ASSERT_TRUE(session.drag(session.toneIndex, offGridBaseline));
            const auto focus = [&](int step) { return focusStep(session, step); };
            const auto undo = [&]
            {
                return stepHistory(session, true) &&
                       runMessageLoopUntilSettled([&] { return session.sync->childSettled(); });
            };
            const auto noLock = session.saved();
            juce::MemoryBlock load;
            if (difference == anotherStepsLock)
            {
                ASSERT_TRUE(focus(1));
                ASSERT_TRUE(session.dragIntoStepLock(session.toneIndex, 0.25f, 1, 1));
                load = session.saved();
                ASSERT_TRUE(session.dragIntoStepLock(session.toneIndex, 0.75f, 1, 1));
            }
            ASSERT_TRUE(focus(0));
            ASSERT_TRUE(session.dragIntoStepLock(session.toneIndex, 0.25f, 0, 1));
            const auto first = session.saved();
            ASSERT_TRUE(session.dragIntoStepLock(session.toneIndex, 0.75f, 0, 1));
            const auto second = session.saved();
            switch (difference)
            {
            case anotherLockValue: load = first; break;
            case theRedoEntrysLock: ASSERT_TRUE(undo()); load = second; break;
            case noLockAtTheStep: load = noLock; break;
            case aLockTheProjectLacks: ASSERT_TRUE(undo() && undo()); load = second; break;
            case anotherStepsLock: break;
            }
            const auto census = session.processor.getHistory().census();

            std::optional<PlayingHost> host;
            if (playing)
                host.emplace(session.processor);
            ASSERT_TRUE(session.hostLoads(load));
            ASSERT_TRUE(runMessageLoopUntilSettled([&] { return session.sync->childSettled(); }, 10));
            host.reset();

            EXPECT_EQ(session.processor.getHistory().census().entryIds, census.entryIds) << "no entry made, none lost";
            EXPECT_TRUE(holdsTheLocksOf(session.saved(), load));
        }
}

// What the host does to bring back an earlier save of the project.
enum class HostWayBack
{
    load,         // setStateInformation with the save
    revisionUndo, // writes the save's revision to "stateRevision"
};

struct HostWayBackCase
{
    const char* name;
    HostWayBack way;
    bool onMessageThread;
    // Off it, the host's thread (which made the processor) calls while the message loop runs on a thread of
    // its own, as in a real host before an editor attaches, busy for this long between its messages.
    int loopBusyMicroseconds;
    bool playing;
};

// The host brings back an earlier save of the project with the same lanes while a step is focused and a
// redo entry exists, from any thread. The project is the save again wherever it is seen (the child's
// window, the instance that is heard, the save), and the history is as it was, the redo entry kept.
TEST(ChildsOwnMovesAfterAWayBack, AHostWayBackFromAnyThreadMakesNoHistoryStepNorLock)
{
    using enum HostWayBack;
    const HostWayBackCase cases[] = {
        {"a load from the host's thread, the loop free", load, false, 0, false},
        {"a load from the host's thread, the loop busy", load, false, 2000, false},
        {"a load from the host's thread, the host playing", load, false, 2000, true},
        {"a load on the message thread", load, true, 0, false},
        {"an undo through the revision from the host's thread", revisionUndo, false, 0, false},
        {"an undo through the revision on the message thread", revisionUndo, true, 0, false},
    };
    constexpr float savedLock = 0.25f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ChildEditSession session;
        ASSERT_TRUE(session.loaded);
        ASSERT_TRUE(session.drag(session.toneIndex, offGridBaseline));
        ASSERT_TRUE(focusStep(session, 0));
        ASSERT_TRUE(session.dragIntoStepLock(session.toneIndex, savedLock, 0, 1));
        const auto save = session.saved();
        const int saveRevision = session.processor.currentHostUndoRevision.load();
        ASSERT_TRUE(session.dragIntoStepLock(session.toneIndex, 0.5f, 0, 1));
        ASSERT_TRUE(session.dragIntoStepLock(session.toneIndex, 0.75f, 0, 1));
        // The redo entry.
        ASSERT_TRUE(stepHistory(session, true));
        ASSERT_TRUE(runMessageLoopUntilSettled([&] { return session.sync->childSettled(); }));
        const auto census = session.processor.getHistory().census();
        ASSERT_EQ(static_cast<size_t>(census.cursor) + 2, census.entryIds.size());

        const int revisionBefore = session.processor.currentHostUndoRevision.load();
        const auto settled = [&]
        {
            return session.sync->childSettled() &&
                   session.processor.currentHostUndoRevision.load() != revisionBefore;
        };
        {
            std::optional<BackgroundMessageThread> loop;
            if (!c.onMessageThread)
                loop.emplace(c.loopBusyMicroseconds, BackgroundMessageThread::Stop::handBack);
            std::optional<PlayingHost> host;
            if (c.playing)
                host.emplace(session.processor);
            if (c.way == load)
                session.processor.setStateInformation(save.getData(), static_cast<int>(save.getSize()));
            else
            {
                auto* revision = session.processor.getHostParameters().stateRevision;
                revision->setValueNotifyingHost(revision->convertTo0to1(static_cast<float>(saveRevision)));
            }
            // What the way back set off runs on the loop where it is, and what that armed in turn.
            ASSERT_TRUE(runMessageLoopUntilSettled(settled, 10));
        }
        ASSERT_TRUE(letTimersRun(300, 3));
        ASSERT_TRUE(runMessageLoopUntilSettled(settled, 10));

        const auto now = session.processor.getHistory().census();
        EXPECT_EQ(now.entryIds, census.entryIds) << "no entry made, none lost";
        EXPECT_EQ(now.cursor, census.cursor - 1) << "on the save's entry";
        EXPECT_EQ(session.processor.currentHostUndoRevision.load(), saveRevision);

        session.sounding();
        EXPECT_NEAR(session.authoringParameter(session.toneIndex).getValue(), savedLock, levelTolerance)
            << "window";
        EXPECT_NEAR(session.renderParameter(session.toneIndex).getValue(), savedLock, levelTolerance) << "heard";
        const auto saved = session.saved();
        EXPECT_TRUE(holdsTheLocksOf(saved, save));
        const auto savedRead = StateReader::read(saved.getData(), saved.getSize(), nullptr, {});
        const auto loadedRead = StateReader::read(save.getData(), save.getSize(), nullptr, {});
        ASSERT_TRUE(savedRead.has_value() && loadedRead.has_value());
        const auto& savedTrack = savedRead->tracks[0].state;
        const auto& loadedTrack = loadedRead->tracks[0].state;
        EXPECT_EQ(savedTrack.childStateLineage, loadedTrack.childStateLineage);
        EXPECT_EQ(savedTrack.childStateRevision, loadedTrack.childStateRevision) << "the child's saved state";
        ASSERT_TRUE(savedTrack.childState.hasValue() && loadedTrack.childState.hasValue());
        EXPECT_TRUE(savedTrack.childState->state == loadedTrack.childState->state) << "the child's saved state";
    }
}
