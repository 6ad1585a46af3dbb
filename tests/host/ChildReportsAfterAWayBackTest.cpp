// What Fixture Synth reports after each way a project comes back with its child kept loaded: the host
// loading an earlier save (with the same lanes, or with fewer), or a save of another project with the same
// child (another lineage of its state), the host's undo through "stateRevision", and the plug-in's own undo
// and redo; with a step focused or none. Fixture Synth is made with JUCE and reports
// what it is given later, on its own message thread, once its window's instance has rendered it. Its report
// of a value the plug-in put there is an echo: no history step, no lock, the project as it came back in
// the window, where it is heard and in the save. Anything else it reports, or a drag in its window, at any
// moment after the way back, is one edit. The hosting clock stands still from the way back on and moves
// only as the test moves it, so a report may come before, at or after the restore window's end.
#include "ChildOwnMoves.h"
#include "SavedChildParameter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

using namespace velkora;
using namespace velkora::testhost;

namespace
{

constexpr int focusedStep = 0;
constexpr float baselineLevel = 0.79f;
constexpr float baselineTone = 0.8f;
// The edit the project before does not have: a lock at the focused step, or a new baseline.
constexpr float lockedTone = 0.66f;
constexpr float laterLevel = 0.3f;
// Where a drag after the way back takes "tone".
constexpr float draggedTone = 0.42f;

// What the child's window and the instance that is heard show of the project, with the lock count at the
// focused step.
struct View
{
    float level;
    float tone;
    size_t stepLocks;
};

// The project at three points, as each way finds it.
struct Project
{
    std::uint64_t entry = 0;
    int revision = -1;
    juce::MemoryBlock chunk;
    View view{};

    static Project of(ChildEditSession& session, View view)
    {
        return {session.processor.getHistory().currentEntryId(), session.processor.currentHostUndoRevision.load(),
                session.saved(), view};
    }
};

struct Projects
{
    Project loaded; // as it loaded: no lanes
    Project oneLane; // the first baseline only
    Project before; // the two baselines (and the focus)
    Project after;  // a lock at the focused step, or a new baseline
    Project other;  // the two baselines, saved by another project
};

enum class WayBack
{
    hostLoadSameLanes,
    hostLoadFewerLanes,
    hostLoadOtherLineage,
    hostUndo,
    hostUndoDroppingALane,
    pluginUndo,
    pluginUndoDroppingALane,
    pluginRedo,
};

const char* nameOf(WayBack way)
{
    switch (way)
    {
    case WayBack::hostLoadSameLanes: return "the host loads the save before, with the same lanes";
    case WayBack::hostLoadFewerLanes: return "the host loads the save as loaded, with no lanes";
    case WayBack::hostLoadOtherLineage: return "the host loads another project's save of the same child";
    case WayBack::hostUndo: return "the host's undo through \"stateRevision\"";
    case WayBack::hostUndoDroppingALane: return "the host's undo through \"stateRevision\" that drops a lane";
    case WayBack::pluginUndo: return "the plug-in's undo";
    case WayBack::pluginUndoDroppingALane: return "the plug-in's undo that drops a lane";
    case WayBack::pluginRedo: return "the plug-in's redo";
    }
    return "";
}

enum class Act
{
    nothing,
    childsOwnChange, // the child moves "tone" itself, without a gesture
    drag,            // the user drags "tone" in the child's window
};

struct Case
{
    Act act;
    double afterMs;       // on the hosting clock, from the moment the way back has landed
    bool playing = false; // the host plays with its transport running through the way back
};

class ChildReportsAfterAWayBack
{
public:
    ChildReportsAfterAWayBack(WayBack wayToGo, bool stepFocused) : way(wayToGo), focused(stepFocused) {}

    // Builds the three projects on the real clock; false with a message where the session failed.
    bool build()
    {
        if (!session.loaded)
            return false;
        projects.loaded = Project::of(session, {loadedLevel, loadedTone, 0});
        if (!session.drag(session.levelIndex, baselineLevel))
            return false;
        projects.oneLane = Project::of(session, {baselineLevel, loadedTone, 0});
        if (!session.drag(session.toneIndex, baselineTone))
            return false;
        if (focused)
        {
            session.processor.setLockEditStep(0, focusedStep);
            if (!runMessageLoopUntilSettled([this] { return session.sync->childSettled(); }))
                return false;
        }
        projects.before = Project::of(session, {baselineLevel, baselineTone, 0});
        const bool edited = focused ? session.dragIntoStepLock(session.toneIndex, lockedTone, focusedStep, 1)
                                    : session.drag(session.levelIndex, laterLevel);
        if (!edited)
            return false;
        projects.after = Project::of(session, focused ? View{baselineLevel, lockedTone, 1}
                                                      : View{laterLevel, baselineTone, 0});
        if (way == WayBack::hostLoadOtherLineage)
        {
            ChildEditSession other;
            if (!other.loaded || !other.drag(other.levelIndex, baselineLevel) ||
                !other.drag(other.toneIndex, baselineTone))
                return false;
            projects.other = Project::of(other, {baselineLevel, baselineTone, 0});
        }
        // The redo goes forward from the project before, and so does the undo that drops "tone"'s lane.
        if (way == WayBack::pluginRedo || way == WayBack::pluginUndoDroppingALane)
            return session.processor.undo() &&
                   runMessageLoopUntil([this] { return currentEntry() == projects.before.entry; }, generousWaitMs) &&
                   runMessageLoopUntilSettled([this] { return session.sync->childSettled(); });
        return true;
    }

    const Project& target() const
    {
        switch (way)
        {
        case WayBack::hostLoadFewerLanes: return projects.loaded;
        case WayBack::hostLoadOtherLineage: return projects.other;
        case WayBack::pluginRedo: return projects.after;
        case WayBack::hostUndoDroppingALane:
        case WayBack::pluginUndoDroppingALane: return projects.oneLane;
        default: return projects.before;
        }
    }

    // Takes the way; returns once it has landed, before whatever the child reports of it.
    bool go()
    {
        const auto& to = target();
        switch (way)
        {
        case WayBack::hostLoadSameLanes:
        case WayBack::hostLoadFewerLanes:
        case WayBack::hostLoadOtherLineage: return session.hostLoadReturns(to.chunk);
        case WayBack::hostUndo:
        case WayBack::hostUndoDroppingALane: return session.hostWritesRevision(to.revision);
        case WayBack::pluginUndo:
        case WayBack::pluginUndoDroppingALane:
            return session.processor.undo() &&
                   runMessageLoopUntil([&] { return currentEntry() == to.entry; }, generousWaitMs);
        case WayBack::pluginRedo:
            return session.processor.redo() &&
                   runMessageLoopUntil([&] { return currentEntry() == to.entry; }, generousWaitMs);
        }
        return false;
    }

    void dragTone()
    {
        auto& tone = session.authoringParameter(session.toneIndex);
        tone.beginChangeGesture();
        tone.setValueNotifyingHost(draggedTone);
        tone.endChangeGesture();
    }

    std::uint64_t currentEntry() { return session.processor.getHistory().currentEntryId(); }

    bool oneStepPast(std::uint64_t entry) { return stepsPast(session, entry, 1); }

    // The window, the instance that is heard, the locks and the save show `view`.
    void expectShown(const View& view, const juce::MemoryBlock& lockSource)
    {
        // The instance that is heard takes what the audio thread writes for it with the host's blocks.
        session.sounding();
        EXPECT_NEAR(session.authoringLevel().getValue(), view.level, levelTolerance) << "level in the window";
        EXPECT_NEAR(session.authoringParameter(session.toneIndex).getValue(), view.tone, levelTolerance)
            << "tone in the window";
        EXPECT_NEAR(session.renderParameter(session.levelIndex).getValue(), view.level, levelTolerance)
            << "level where it is heard";
        EXPECT_NEAR(session.renderParameter(session.toneIndex).getValue(), view.tone, levelTolerance)
            << "tone where it is heard";
        const auto locks = session.sync->locks().stepLocks(focusedStep);
        ASSERT_TRUE(locks.has_value());
        EXPECT_EQ(locks->size(), view.stepLocks) << "locks at the focused step";

        const auto saved = session.saved();
        const auto savedLocks = savedParameterLocks(saved);
        const auto expectedLocks = savedParameterLocks(lockSource);
        ASSERT_NE(savedLocks, nullptr);
        ASSERT_NE(expectedLocks, nullptr);
        EXPECT_TRUE(savedLocks->isEquivalentTo(expectedLocks.get(), true))
            << "saved " << savedLocks->toString().toStdString() << "\nexpected "
            << expectedLocks->toString().toStdString();
    }

    const WayBack way;
    const bool focused;
    ChildEditSession session;
    Projects projects;
};

// The sound of a project whose level is `level`, from the sound as loaded.
float soundAt(float loadedSound, float level)
{
    return loadedSound * level / loadedLevel;
}

void runWay(WayBack way)
{
    std::vector<Case> cases{{Act::nothing, 0.0}};
    // Another project's save restores the child's whole state; that restore while the host plays is left out
    // here: JUCE's host of the instance that is heard may read that child's values again after the audio
    // thread wrote the baselines, so its parameters can show the loaded state while it plays the baselines.
    if (way != WayBack::hostLoadOtherLineage)
        cases.push_back({Act::nothing, 0.0, true});
    for (const double afterMs : {0.0, 50.0, 200.0, 499.0, 800.0})
        cases.push_back({Act::childsOwnChange, afterMs});
    for (const double afterMs : {0.0, 499.0})
        cases.push_back({Act::drag, afterMs});

    for (const bool focused : {true, false})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << nameOf(way) << (focused ? ", a step focused" : ", no step focused")
                                            << ", act " << static_cast<int>(c.act) << " at " << c.afterMs << " ms"
                                            << (c.playing ? ", the transport running" : ""));
            ChildReportsAfterAWayBack test(way, focused);
            ASSERT_TRUE(test.build()) << test.session.processor.getTrackStatusText(0);
            auto& session = test.session;
            const auto& to = test.target();
            const bool fromBefore = way == WayBack::pluginRedo || way == WayBack::pluginUndoDroppingALane;
            const auto& standing = fromBefore ? test.projects.before : test.projects.after;
            const float loadedSound = session.sounding() * loadedLevel / standing.view.level;

            ScopedHostingClock clock(juce::Time::getMillisecondCounterHiRes());
            std::optional<PlayingHost> playing;
            if (c.playing)
                playing.emplace(session.processor);
            ASSERT_TRUE(test.go());
            // The entry the way lands on: the target's, or for another project's save the one the load made.
            const auto landed = test.currentEntry();
            if (way != WayBack::hostLoadOtherLineage)
                ASSERT_EQ(landed, to.entry);
            clock.advance(c.afterMs);
            ASSERT_TRUE(runPostedMessages(1));

            std::optional<float> movedTone;
            if (c.act == Act::childsOwnChange)
            {
                movedTone = fixtures::nextFixtureValue(to.view.tone);
                childMovesTone(session);
            }
            else if (c.act == Act::drag)
            {
                movedTone = draggedTone;
                test.dragTone();
            }

            if (!movedTone.has_value())
            {
                // Whatever the child reports of the way back comes and goes; nothing of it is an edit.
                ASSERT_TRUE(settleWithClock(clock, [&] { return session.sync->childSettled(); }));
                playing.reset();
                EXPECT_EQ(test.currentEntry(), landed) << "no history step";
                test.expectShown(to.view, to.chunk);
                EXPECT_NEAR(session.sounding(), soundAt(loadedSound, to.view.level), 1.0e-3f) << "the sound";
                continue;
            }

            // One edit: a history step of its own, in the window, where it is heard and in the save.
            ASSERT_TRUE(settleWithClock(clock,
                                        [&]
                                        {
                                            return test.oneStepPast(landed) && session.sync->childSettled() &&
                                                   std::abs(session.authoringParameter(session.toneIndex)
                                                                .getValue() -
                                                            *movedTone) <= levelTolerance;
                                        }))
                << "entry " << test.currentEntry() << " from " << landed << ", tone "
                << session.authoringParameter(session.toneIndex).getValue();
            session.sounding();
            EXPECT_NEAR(session.authoringParameter(session.toneIndex).getValue(), *movedTone, levelTolerance);
            EXPECT_NEAR(session.renderParameter(session.toneIndex).getValue(), *movedTone, levelTolerance)
                << "tone where it is heard";
            EXPECT_NEAR(session.renderParameter(session.levelIndex).getValue(), to.view.level, levelTolerance);
            const auto saved = session.saved();
            if (focused)
            {
                const auto locks = session.sync->locks().stepLocks(focusedStep);
                ASSERT_TRUE(locks.has_value());
                ASSERT_EQ(locks->size(), 1u) << "the edit is the focused step's lock";
                EXPECT_EQ(locks->front().id, session.toneId);
                EXPECT_NEAR(locks->front().value, *movedTone, levelTolerance);
            }
            else
            {
                const auto tone = savedChildParameter(saved, session.toneId, "tone");
                ASSERT_TRUE(tone.baseline.has_value()) << "saved as the project's tone";
                EXPECT_NEAR(*tone.baseline, *movedTone, levelTolerance);
            }
            // A reload has it.
            PluginProcessor reopened;
            reopened.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
            ASSERT_TRUE(settleWithClock(clock, [&] { return reopened.getTrackStatusText(0) == "Loaded Fixture Synth"; }));
            if (!focused)
            {
                const auto reloaded =
                    authoringParameterNamed(reopened.getTrackRuntime(0)->engine->getRuntime(), "Tone");
                ASSERT_TRUE(reloaded.has_value());
                EXPECT_NEAR(reloaded->value, *movedTone, levelTolerance) << "reloaded";
            }
        }
}

} // namespace

TEST(ChildReportsAfterAWayBack, TheHostLoadingASaveWithTheSameLanes) { runWay(WayBack::hostLoadSameLanes); }
TEST(ChildReportsAfterAWayBack, TheHostLoadingASaveWithFewerLanes) { runWay(WayBack::hostLoadFewerLanes); }
TEST(ChildReportsAfterAWayBack, TheHostLoadingAnotherProjectsSave) { runWay(WayBack::hostLoadOtherLineage); }
TEST(ChildReportsAfterAWayBack, TheHostsUndoThroughStateRevision) { runWay(WayBack::hostUndo); }
TEST(ChildReportsAfterAWayBack, TheHostsUndoThroughStateRevisionDroppingALane)
{
    runWay(WayBack::hostUndoDroppingALane);
}
TEST(ChildReportsAfterAWayBack, ThePluginsUndo) { runWay(WayBack::pluginUndo); }
TEST(ChildReportsAfterAWayBack, ThePluginsUndoDroppingALane) { runWay(WayBack::pluginUndoDroppingALane); }
TEST(ChildReportsAfterAWayBack, ThePluginsRedo) { runWay(WayBack::pluginRedo); }
