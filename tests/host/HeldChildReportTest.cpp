// Fixture Synth's "level" reported on the message thread at a value the plug-in put there earlier and the
// child already showed (after undo, undo, redo, redo): the report waits for the end of its turn of the
// message loop, in case the host is reading all the child's values again. Whatever happens before it is taken
// decides: the child moving back to the value in force, the plug-in's undo, the host loading a save on the
// message thread, or the focus moving onto a step with a lock, each leaves the window, the instance that is
// heard and the save on what that did, with no history step nobody made and no redo entry or lock lost. With
// nothing between, the report is the child's own change: one edit.
#include "ChildOwnMoves.h"
#include "SavedChildParameter.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace velkora;
using namespace velkora::testhost;

namespace
{

constexpr float loadedSaveLevel = 0.6f; // the save the host loads, and the focused step's lock
constexpr float olderLevel = 0.25f;
constexpr float newestLevel = 0.75f;
constexpr int lockedStep = 0;

enum class Meanwhile
{
    nothing,
    childMovesBack,
    pluginsUndo,
    hostLoadsOnTheMessageThread,
    focusOntoALockedStep,
};

const char* nameOf(Meanwhile meanwhile)
{
    switch (meanwhile)
    {
    case Meanwhile::nothing:
        return "nothing: the report is the child's own change";
    case Meanwhile::childMovesBack:
        return "the child moves back to the value in force";
    case Meanwhile::pluginsUndo:
        return "the plug-in's undo";
    case Meanwhile::hostLoadsOnTheMessageThread:
        return "the host loads a save on the message thread";
    case Meanwhile::focusOntoALockedStep:
        return "the focus moves onto a step with a lock";
    }
    return "";
}

struct Expected
{
    float shown;                   // in the window and, but at a focused step, where it is heard
    std::optional<float> baseline; // saved
    std::optional<float> lock;     // saved at the locked step
};

void runCase(Meanwhile meanwhile)
{
    SCOPED_TRACE(nameOf(meanwhile));
    ChildEditSession session;
    ASSERT_TRUE(session.loaded);
    const float loadedSound = session.sounding();
    const auto settled = [&]
    { return runMessageLoopUntilSettled([&] { return session.sync->childSettled(); }); };

    // A save at 0.6 to load; then two values, and where the focus will move a step locked at 0.6.
    ASSERT_TRUE(session.drag(session.levelIndex, loadedSaveLevel));
    const auto save = session.saved();
    ASSERT_TRUE(session.drag(session.levelIndex, olderLevel));
    ASSERT_TRUE(session.drag(session.levelIndex, newestLevel));
    if (meanwhile == Meanwhile::focusOntoALockedStep)
        ASSERT_TRUE(focusStep(session, lockedStep) &&
                    session.dragIntoStepLock(session.levelIndex, loadedSaveLevel, lockedStep, 1) &&
                    focusStep(session, -1));
    // Undo, undo, redo, redo: the plug-in put 0.25 on "level" and the child showed it, then 0.75.
    for (const bool back : {true, true, false, false})
        ASSERT_TRUE(stepHistory(session, back) && settled());
    ASSERT_NEAR(session.authoringLevel().getValue(), newestLevel, levelTolerance);
    const auto before = session.processor.getHistory().census();
    const auto landed = session.processor.getHistory().currentEntryId();

    // The report, then what happens before its turn of the message loop ends.
    session.authoringLevel().setValueNotifyingHost(olderLevel);
    Expected expected{newestLevel, newestLevel, std::nullopt};
    switch (meanwhile)
    {
    case Meanwhile::nothing:
        expected = {olderLevel, olderLevel, std::nullopt};
        break;
    case Meanwhile::childMovesBack:
        session.authoringLevel().setValueNotifyingHost(newestLevel);
        break;
    case Meanwhile::pluginsUndo:
        ASSERT_TRUE(session.processor.undo());
        expected = {olderLevel, olderLevel, std::nullopt};
        break;
    case Meanwhile::hostLoadsOnTheMessageThread:
        session.processor.setStateInformation(save.getData(), static_cast<int>(save.getSize()));
        expected = {loadedSaveLevel, loadedSaveLevel, std::nullopt};
        break;
    case Meanwhile::focusOntoALockedStep:
        session.processor.setLockEditStep(0, lockedStep);
        expected = {loadedSaveLevel, newestLevel, loadedSaveLevel};
        break;
    }
    ASSERT_TRUE(settled());
    ASSERT_TRUE(letTimersRun(100, 5)) << "a deferred capture would have come";
    ASSERT_TRUE(settled());

    const auto after = session.processor.getHistory().census();
    switch (meanwhile)
    {
    case Meanwhile::nothing:
        EXPECT_TRUE(stepsPast(session, landed, 1)) << "one edit";
        break;
    case Meanwhile::pluginsUndo:
        EXPECT_EQ(after.entryIds, before.entryIds) << "no entry made, none lost";
        EXPECT_EQ(after.cursor, before.cursor - 1) << "one step back";
        break;
    default:
        EXPECT_EQ(after.entryIds, before.entryIds) << "no entry made, none lost";
        break;
    }

    session.sounding();
    EXPECT_NEAR(session.authoringLevel().getValue(), expected.shown, levelTolerance) << "the window";
    if (!expected.lock.has_value())
    {
        EXPECT_NEAR(session.renderParameter(session.levelIndex).getValue(), expected.shown, levelTolerance)
            << "the instance that is heard";
        EXPECT_NEAR(session.sounding(), loadedSound * expected.shown / loadedLevel, 1.0e-3f) << "the sound";
    }
    const auto level = savedChildParameter(session.saved(), session.levelId, "level");
    ASSERT_TRUE(level.baseline.has_value());
    EXPECT_NEAR(*level.baseline, *expected.baseline, levelTolerance) << "the saved baseline";
    if (expected.lock.has_value())
    {
        const auto locks = session.sync->locks().stepLocks(lockedStep);
        ASSERT_TRUE(locks.has_value());
        ASSERT_EQ(locks->size(), 1u) << "the step's lock is kept";
        EXPECT_NEAR(locks->front().value, *expected.lock, levelTolerance) << "the step's lock";
    }

    if (meanwhile == Meanwhile::pluginsUndo)
    {
        // The redo entry stays, and brings back what the undo left.
        ASSERT_TRUE(stepHistory(session, false) && settled());
        session.sounding();
        EXPECT_NEAR(session.authoringLevel().getValue(), newestLevel, levelTolerance)
            << "the redo, in the window";
        EXPECT_NEAR(session.renderParameter(session.levelIndex).getValue(), newestLevel, levelTolerance)
            << "the redo, where it is heard";
    }
}

} // namespace

TEST(HeldChildReport, WithNothingBetweenIsTheChildsOwnChange)
{
    runCase(Meanwhile::nothing);
}
TEST(HeldChildReport, TheChildMovingBackToTheValueInForceEndsIt)
{
    runCase(Meanwhile::childMovesBack);
}
TEST(HeldChildReport, ThePluginsUndoEndsIt)
{
    runCase(Meanwhile::pluginsUndo);
}
TEST(HeldChildReport, AHostLoadOnTheMessageThreadEndsIt)
{
    runCase(Meanwhile::hostLoadsOnTheMessageThread);
}
TEST(HeldChildReport, TheFocusMovingOntoALockedStepEndsIt)
{
    runCase(Meanwhile::focusOntoALockedStep);
}
