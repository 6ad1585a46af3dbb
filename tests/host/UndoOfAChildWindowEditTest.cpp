// An edit made in a child instrument's own window, taken back and brought back by each way a project
// returns with its child kept loaded: the plug-in's undo and redo, the host's undo and redo through
// "stateRevision", and the host loading the project from before or after the edit (the child's lineage and
// revision are the same, so it is restored in place). Fixture Synth's "level" is dragged as its window's
// slider drags it and the host plays blocks; every way back leaves the instance that is heard, the one the
// window shows, the sound, the window's listeners and the next save at the project's value, also once the
// child has changed its own state afterwards. The test thread is the message thread; the blocks and the
// host's loads come from threads of their own.
#include "ChildEditSession.h"
#include "SavedChildParameter.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace velkora;
using namespace velkora::testhost;

namespace
{

// Where the window's slider drags "level", and where a second drag moves it on.
constexpr float draggedLevel = 0.9f;
constexpr float draggedAgainLevel = 0.7f;
// "tone", moved in the window before and kept by every way back and forth: a baseline that stays.
constexpr float movedTone = 0.25f;

// What each way does to go back to the project before the drag, and forward to the one after it.
struct Way
{
    const char* name;
    std::function<bool(ChildEditSession&)> back;
    std::function<bool(ChildEditSession&)> forward;
};

// The project before and after the drag, as the host's undo and the host's loads find them.
struct AroundTheDrag
{
    std::uint64_t entryBefore = 0;
    std::uint64_t entryAfter = 0;
    int revisionBefore = -1;
    int revisionAfter = -1;
    juce::MemoryBlock chunkBefore;
    juce::MemoryBlock chunkAfter;

    // Notes the project as it stands, as the one before the drag or the one after it.
    void note(ChildEditSession& session, bool before)
    {
        (before ? entryBefore : entryAfter) = session.processor.getHistory().currentEntryId();
        (before ? revisionBefore : revisionAfter) = session.processor.currentHostUndoRevision.load();
        (before ? chunkBefore : chunkAfter) = session.saved();
    }
};

std::vector<Way> waysBackAndForth(const AroundTheDrag& around)
{
    const auto toEntry = [](ChildEditSession& session, std::uint64_t entry, bool undo)
    {
        return (undo ? session.processor.undo() : session.processor.redo()) &&
               runMessageLoopUntil([&] { return session.processor.getHistory().currentEntryId() == entry; },
                                   generousWaitMs) &&
               runPostedMessages(3);
    };
    return {
        {"the plug-in's undo and redo",
         [&around, toEntry](ChildEditSession& session) { return toEntry(session, around.entryBefore, true); },
         [&around, toEntry](ChildEditSession& session)
         { return toEntry(session, around.entryAfter, false); }},
        {"the host's undo and redo through \"stateRevision\"",
         [&around](ChildEditSession& session) { return session.hostWritesRevision(around.revisionBefore); },
         [&around](ChildEditSession& session) { return session.hostWritesRevision(around.revisionAfter); }},
        {"the host loading the project from before and after the drag",
         [&around](ChildEditSession& session) { return session.hostLoads(around.chunkBefore); },
         [&around](ChildEditSession& session) { return session.hostLoads(around.chunkAfter); }},
    };
}

// Both instances, the sound and the window at the level; the next save holds it as the project does.
void expectLevelEverywhere(ChildEditSession& session, float level, float loadedSound)
{
    ASSERT_EQ(session.processor.getTrackRuntime(0)->engine.get(), session.engine) << "the track was kept";
    ASSERT_EQ(HostedPluginRuntimeTestAccess::authoringInstance(session.engine->getRuntime()),
              session.authoring)
        << "the child was kept";
    EXPECT_TRUE(session.told.lastWas(level)) << "the window's listeners were told";
    // Whatever the child echoes of a state it was given has come, and the render instance has taken the
    // values the audio thread writes for it with the host's next block.
    ASSERT_TRUE(runMessageLoopUntilSettled([&session] { return session.sync->childSettled(); }));
    EXPECT_NEAR(session.sounding(), loadedSound * level / loadedLevel, 1.0e-3f) << "the sound";
    EXPECT_NEAR(session.renderParameter(session.levelIndex).getValue(), level, levelTolerance)
        << "the instance that is heard";
    EXPECT_NEAR(session.authoringLevel().getValue(), level, levelTolerance)
        << "the instance the window shows";
    EXPECT_NEAR(session.renderParameter(session.toneIndex).getValue(), movedTone, levelTolerance)
        << "a baseline that stays, where it is heard";
    EXPECT_NEAR(session.authoringParameter(session.toneIndex).getValue(), movedTone, levelTolerance)
        << "a baseline that stays, in the window";

    const auto saved = testhost::savedChildParameter(session.saved(), session.levelId, "level");
    ASSERT_TRUE(saved.inChildState.has_value());
    if (level == loadedLevel)
    {
        EXPECT_FALSE(saved.baseline.has_value()) << "no baseline saved";
        EXPECT_NEAR(*saved.inChildState, loadedLevel, levelTolerance) << "the saved child's own value";
    }
    else
    {
        ASSERT_TRUE(saved.baseline.has_value());
        EXPECT_NEAR(*saved.baseline, level, levelTolerance) << "the saved baseline";
    }
}

} // namespace

TEST(UndoOfAChildWindowEdit, EveryWayBackPutsTheDraggedParameterBackWhereItIsHeardShownAndSaved)
{
    AroundTheDrag around;
    for (const auto& way : waysBackAndForth(around))
    {
        SCOPED_TRACE(way.name);
        ChildEditSession session;
        ASSERT_TRUE(session.loaded) << session.processor.getTrackStatusText(0);
        const float loadedSound = session.sounding();
        ASSERT_GT(loadedSound, 0.01f);
        ASSERT_NEAR(session.authoringLevel().getValue(), loadedLevel, levelTolerance);

        ASSERT_TRUE(session.drag(session.toneIndex, movedTone));
        around.note(session, true);
        ASSERT_TRUE(session.drag(session.levelIndex, draggedLevel));
        around.note(session, false);
        // The host plays on: the render instance takes the dragged value from the lock binding.
        ASSERT_NEAR(session.sounding(), loadedSound * draggedLevel / loadedLevel, 1.0e-3f);

        session.told.clear();
        ASSERT_TRUE(way.back(session));
        {
            SCOPED_TRACE("back");
            expectLevelEverywhere(session, loadedLevel, loadedSound);
        }

        session.told.clear();
        ASSERT_TRUE(way.forward(session));
        {
            SCOPED_TRACE("forward");
            expectLevelEverywhere(session, draggedLevel, loadedSound);
        }

        // Back once more, then the child changes its own state: the state it saves carries the level the
        // project gives, and a new processor reloads with it.
        session.told.clear();
        ASSERT_TRUE(way.back(session));
        ASSERT_TRUE(session.childChangesItsOwnState())
            << "changes " << session.sync->changeCount() << ", synced " << session.sync->syncedCount() << ", "
            << session.processor.getTrackStatusText(0);
        const auto chunk = session.saved();
        const auto saved = testhost::savedChildParameter(chunk, session.levelId, "level");
        EXPECT_FALSE(saved.baseline.has_value());
        ASSERT_TRUE(saved.inChildState.has_value());
        EXPECT_NEAR(*saved.inChildState, loadedLevel, levelTolerance) << "saved after the child's own change";

        PluginProcessor reopened;
        reopened.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        ASSERT_TRUE(runMessageLoopUntil(
            [&] { return reopened.getTrackStatusText(0) == "Loaded Fixture Synth"; }, generousWaitMs))
            << reopened.getTrackStatusText(0);
        const auto reloaded =
            authoringParameterNamed(reopened.getTrackRuntime(0)->engine->getRuntime(), "Level");
        ASSERT_TRUE(reloaded.has_value());
        EXPECT_NEAR(reloaded->value, loadedLevel, levelTolerance) << "reloaded";
    }
}

// The same lane at two baselines: each way back and forth changes a baseline the project keeps, and the
// instance that is heard takes it from the next block on while the transport stands and a note sounds.
TEST(UndoOfAChildWindowEdit, AKeptBaselineMovedByEveryWayIsHeardAtOnceWithTheTransportStopped)
{
    AroundTheDrag around;
    for (const auto& way : waysBackAndForth(around))
    {
        SCOPED_TRACE(way.name);
        ChildEditSession session;
        ASSERT_TRUE(session.loaded) << session.processor.getTrackStatusText(0);
        const float loadedSound = session.sounding();
        ASSERT_GT(loadedSound, 0.01f);

        ASSERT_TRUE(session.drag(session.toneIndex, movedTone));
        ASSERT_TRUE(session.drag(session.levelIndex, draggedLevel));
        around.note(session, true);
        ASSERT_TRUE(session.drag(session.levelIndex, draggedAgainLevel));
        around.note(session, false);
        ASSERT_NEAR(session.sounding(), loadedSound * draggedAgainLevel / loadedLevel, 1.0e-3f);

        for (const bool back : {true, false, true})
        {
            SCOPED_TRACE(back ? "back" : "forward");
            session.told.clear();
            ASSERT_TRUE(back ? way.back(session) : way.forward(session));
            expectLevelEverywhere(session, back ? draggedLevel : draggedAgainLevel, loadedSound);
        }
    }
}

// With a step focused, each way back to the project before a step lock gives the child a state it reports
// as it takes it. Those reports are no edit of the user's: the locks and baselines are the restored ones, in
// the save too, and no history step comes of them; a drag in the window afterwards still locks the step.
TEST(UndoOfAChildWindowEdit, EveryWayBackWithAStepFocusedTakesNothingTheChildReportsAsAnEdit)
{
    constexpr int focusedStep = 0;
    constexpr float baselineLevel = 0.79f;
    constexpr float lockedTone = 0.66f;
    constexpr float lockedLevel = 0.3f;
    AroundTheDrag around;
    for (const auto& way : waysBackAndForth(around))
    {
        SCOPED_TRACE(way.name);
        ChildEditSession session;
        ASSERT_TRUE(session.loaded) << session.processor.getTrackStatusText(0);
        const float loadedSound = session.sounding();
        ASSERT_GT(loadedSound, 0.01f);
        ASSERT_TRUE(session.drag(session.levelIndex, baselineLevel));
        session.processor.setLockEditStep(0, focusedStep);
        ASSERT_TRUE(runMessageLoopUntilSettled([&session] { return session.sync->childSettled(); }));
        around.note(session, true);
        ASSERT_TRUE(session.dragIntoStepLock(session.toneIndex, lockedTone, focusedStep, 1));
        around.note(session, false);

        ASSERT_TRUE(way.back(session));
        // The child reports what it took with the next block its window's instance renders; by now that
        // has come and been drained.
        ASSERT_TRUE(runMessageLoopUntilSettled([&session] { return session.sync->childSettled(); }));
        ASSERT_TRUE(runPostedMessages(3));
        ASSERT_TRUE(runMessageLoopUntilSettled([&session] { return session.sync->childSettled(); }));
        EXPECT_EQ(session.processor.getHistory().currentEntryId(), around.entryBefore)
            << "the history is back at the project before the lock, with no step of the child's reports";
        const auto stepLocks = session.sync->locks().stepLocks(focusedStep);
        ASSERT_TRUE(stepLocks.has_value());
        EXPECT_TRUE(stepLocks->empty()) << stepLocks->size() << " locks at the focused step";
        // The step shows the baselines over the child's own values, in the window and where it is heard (the
        // render instance takes them with the host's next block).
        EXPECT_NEAR(session.sounding(), loadedSound * baselineLevel / loadedLevel, 1.0e-3f) << "the sound";
        EXPECT_NEAR(session.authoringLevel().getValue(), baselineLevel, levelTolerance);
        EXPECT_NEAR(session.renderParameter(session.levelIndex).getValue(), baselineLevel, levelTolerance);
        EXPECT_NEAR(session.authoringParameter(session.toneIndex).getValue(), loadedTone, levelTolerance);
        EXPECT_NEAR(session.renderParameter(session.toneIndex).getValue(), loadedTone, levelTolerance);

        const auto saved = session.saved();
        const auto restoredLocks = savedParameterLocks(around.chunkBefore);
        const auto savedLocks = savedParameterLocks(saved);
        ASSERT_NE(restoredLocks, nullptr);
        ASSERT_NE(savedLocks, nullptr);
        EXPECT_TRUE(savedLocks->isEquivalentTo(restoredLocks.get(), true))
            << "saved " << savedLocks->toString().toStdString() << "\nrestored "
            << restoredLocks->toString().toStdString();
        const auto level = savedChildParameter(saved, session.levelId, "level");
        ASSERT_TRUE(level.baseline.has_value());
        EXPECT_NEAR(*level.baseline, baselineLevel, levelTolerance);
        EXPECT_FALSE(savedChildParameter(saved, session.toneId, "tone").baseline.has_value());

        // The user's own drag in the window is still a lock at the focused step.
        ASSERT_TRUE(session.dragIntoStepLock(session.levelIndex, lockedLevel, focusedStep, 1))
            << "the drag after the restore locks the step";
        const auto afterDrag = session.sync->locks().stepLocks(focusedStep);
        ASSERT_TRUE(afterDrag.has_value() && afterDrag->size() == 1u);
        EXPECT_EQ(afterDrag->front().id, session.levelId);
        EXPECT_NEAR(afterDrag->front().value, lockedLevel, levelTolerance);
    }
}
