// The step lock focus visiting a step and coming back, as the editor moves it, over a child with two
// baselines: "tone" set before the project was saved and opened again, "level" dragged in the child's
// own window afterwards. Whether the visit made a lock or not, and also after the drag was undone, the
// instance the window shows, the one that is heard, the next save and a reload of it keep every baseline
// (and the lock made). The test thread is the message thread; the host's blocks come from threads of
// their own.
#include "ChildEditSession.h"
#include "SavedChildParameter.h"

#include <gtest/gtest.h>

using namespace velkora;
using namespace velkora::testhost;

namespace
{

constexpr float toneBeforeReload = 0.25f;
constexpr float windowDraggedLevel = 0.9f;
constexpr float stepLockedLevel = 0.3f;
constexpr int focusedStep = 5;

// Opens the project with "tone" saved as a baseline.
juce::MemoryBlock projectWithToneBaseline()
{
    ChildEditSession first;
    if (!first.loaded || !first.drag(first.toneIndex, toneBeforeReload))
        return {};
    return first.saved();
}

struct FocusVisit
{
    const char* name;
    bool undoTheDrag;
    bool makeALock;
};

} // namespace

TEST(LockFocusBaselines, AVisitToAStepKeepsEveryBaselineInBothInstancesTheSaveAndAReload)
{
    const auto project = projectWithToneBaseline();
    ASSERT_GT(project.getSize(), 0u);

    const FocusVisit visits[] = {
        {"a visit with no edit", false, false},
        {"a visit that locks the step", false, true},
        {"a visit with no edit after an undo of the drag", true, false},
        {"a visit that locks the step after an undo of the drag", true, true},
    };
    for (const auto& visit : visits)
    {
        SCOPED_TRACE(visit.name);
        ChildEditSession session(project);
        ASSERT_TRUE(session.loaded) << session.processor.getTrackStatusText(0);
        ASSERT_NEAR(session.authoringParameter(session.toneIndex).getValue(), toneBeforeReload, levelTolerance);
        const float loadedSound = session.sounding();
        ASSERT_GT(loadedSound, 0.01f);
        const auto entryBeforeDrag = session.processor.getHistory().currentEntryId();
        ASSERT_TRUE(session.drag(session.levelIndex, windowDraggedLevel));
        if (visit.undoTheDrag)
        {
            ASSERT_TRUE(session.processor.undo());
            ASSERT_TRUE(runMessageLoopUntil(
                [&] { return session.processor.getHistory().currentEntryId() == entryBeforeDrag; },
                generousWaitMs));
            ASSERT_TRUE(runMessageLoopUntilSettled([&session] { return session.sync->childSettled(); }));
        }
        const float level = visit.undoTheDrag ? loadedLevel : windowDraggedLevel;
        ASSERT_NEAR(session.authoringLevel().getValue(), level, levelTolerance);

        session.processor.setLockEditStep(0, focusedStep);
        ASSERT_TRUE(runMessageLoopUntilSettled([&session] { return session.sync->childSettled(); }));
        if (visit.makeALock)
        {
            ASSERT_TRUE(session.dragIntoStepLock(session.levelIndex, stepLockedLevel, focusedStep, 1));
            EXPECT_NEAR(session.authoringLevel().getValue(), stepLockedLevel, levelTolerance)
                << "the window shows the step";
        }
        session.processor.setLockEditStep(0, -1);
        ASSERT_TRUE(runMessageLoopUntilSettled([&session] { return session.sync->childSettled(); }));

        EXPECT_NEAR(session.sounding(), loadedSound * level / loadedLevel, 1.0e-3f) << "the sound";
        EXPECT_NEAR(session.authoringLevel().getValue(), level, levelTolerance) << "level in the window";
        EXPECT_NEAR(session.renderParameter(session.levelIndex).getValue(), level, levelTolerance)
            << "level where it is heard";
        EXPECT_NEAR(session.authoringParameter(session.toneIndex).getValue(), toneBeforeReload, levelTolerance)
            << "tone in the window";
        EXPECT_NEAR(session.renderParameter(session.toneIndex).getValue(), toneBeforeReload, levelTolerance)
            << "tone where it is heard";

        const auto chunk = session.saved();
        const auto savedLevel = savedChildParameter(chunk, session.levelId, "level");
        const auto savedToneValue = savedChildParameter(chunk, session.toneId, "tone");
        ASSERT_TRUE(savedToneValue.baseline.has_value());
        EXPECT_NEAR(*savedToneValue.baseline, toneBeforeReload, levelTolerance) << "tone's saved baseline";
        if (visit.undoTheDrag && !visit.makeALock)
        {
            EXPECT_FALSE(savedLevel.baseline.has_value()) << "level's baseline stays undone";
        }
        else
        {
            ASSERT_TRUE(savedLevel.baseline.has_value());
            EXPECT_NEAR(*savedLevel.baseline, level, levelTolerance) << "level's saved baseline";
        }
        const auto locks = session.sync->locks().stepLocks(focusedStep);
        ASSERT_TRUE(locks.has_value());
        EXPECT_EQ(locks->size(), visit.makeALock ? 1u : 0u) << "the step's locks";

        PluginProcessor reopened;
        reopened.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        ASSERT_TRUE(runMessageLoopUntil(
            [&] { return reopened.getTrackStatusText(0) == "Loaded Fixture Synth"; }, generousWaitMs))
            << reopened.getTrackStatusText(0);
        const auto& runtime = reopened.getTrackRuntime(0)->engine->getRuntime();
        const auto reloadedLevel = authoringParameterNamed(runtime, "Level");
        const auto reloadedTone = authoringParameterNamed(runtime, "Tone");
        ASSERT_TRUE(reloadedLevel.has_value() && reloadedTone.has_value());
        EXPECT_NEAR(reloadedLevel->value, level, levelTolerance) << "level reloaded";
        EXPECT_NEAR(reloadedTone->value, toneBeforeReload, levelTolerance) << "tone reloaded";
    }
}
