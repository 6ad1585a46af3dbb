// Fixture Synth moving "tone" itself, without a gesture, back to the value its own stored state holds, after
// each way that gives it that state and then other values over it: the host loading another project's save of
// the same child, the host loading a save of the same project from an earlier child state, and the focus
// moving between two steps with locks; a step focused or none. The child reported the stored value while it
// was given the state: its move there later is its own change, one edit at any delay, in the child's window,
// the instance that is heard, the save and a reload. The hosting clock stands still from the way on and moves
// only as the test moves it.
#include "ChildOwnMoves.h"
#include "SavedChildParameter.h"

#include <gtest/gtest.h>

#include <optional>

using namespace velkora;
using namespace velkora::testhost;

namespace
{

// The child's stored "tone" (as it loads) and the value the project shows over it, a quarter below, so that
// the child's one move takes it back to what it stores.
constexpr float storedTone = loadedTone;
constexpr float shownTone = 0.25f;
// The other step's lock when the focus moves between two.
constexpr float otherStepTone = 0.75f;

enum class Way
{
    anotherProjectsSave,
    earlierChildStateOfTheProject,
    focusBetweenTwoSteps,
};

const char* nameOf(Way way)
{
    switch (way)
    {
    case Way::anotherProjectsSave:
        return "the host loads another project's save of the child";
    case Way::earlierChildStateOfTheProject:
        return "the host loads the project's save from an earlier child state";
    case Way::focusBetweenTwoSteps:
        return "the focus moves between two steps with locks";
    }
    return "";
}

class BackToItsStoredValue
{
public:
    BackToItsStoredValue(Way wayToGo, bool stepFocused) : way(wayToGo), focused(stepFocused) {}

    bool build()
    {
        if (!session.loaded)
            return false;
        switch (way)
        {
        case Way::anotherProjectsSave:
        {
            // The other project shows `shownTone` over the stored value, as a baseline or the focused step's
            // lock.
            ChildEditSession other;
            if (!other.loaded || !showTone(other, focused ? 0 : -1))
                return false;
            chunk = other.saved();
            return !focused || focusStep(session, 0);
        }
        case Way::earlierChildStateOfTheProject:
            if (!showTone(session, focused ? 0 : -1))
                return false;
            chunk = session.saved();
            // The child's state moves on: the project's save holds a later child state than the one loaded.
            return session.childChangesItsOwnState();
        case Way::focusBetweenTwoSteps:
            return focusStep(session, 0) &&
                   session.dragIntoStepLock(session.toneIndex, otherStepTone, 0, 1) && showTone(session, 1) &&
                   focusStep(session, 0);
        }
        return false;
    }

    bool go()
    {
        if (way == Way::focusBetweenTwoSteps)
            return focusStep(session, 1);
        return session.hostLoadReturns(chunk);
    }

    int editedStep() const
    {
        if (way == Way::focusBetweenTwoSteps)
            return 1;
        return focused ? 0 : -1;
    }

    // The window, the instance that is heard and the save (and a reload) show `tone`.
    void expectEverywhere(ScopedHostingClock& clock, float tone)
    {
        session.sounding();
        EXPECT_NEAR(session.authoringParameter(session.toneIndex).getValue(), tone, levelTolerance)
            << "window";
        EXPECT_NEAR(session.renderParameter(session.toneIndex).getValue(), tone, levelTolerance) << "heard";
        const auto saved = session.saved();
        std::optional<float> reloaded;
        PluginProcessor reopened;
        reopened.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        ASSERT_TRUE(
            settleWithClock(clock, [&] { return reopened.getTrackStatusText(0) == "Loaded Fixture Synth"; }));
        auto* engine = reopened.getTrackRuntime(0)->engine.get();
        if (editedStep() < 0)
        {
            const auto savedTone = savedChildParameter(saved, session.toneId, "tone");
            ASSERT_TRUE(savedTone.baseline.has_value() || savedTone.inChildState.has_value());
            EXPECT_NEAR(savedTone.baseline.value_or(savedTone.inChildState.value_or(-1.0f)), tone,
                        levelTolerance)
                << "saved";
            const auto parameter = authoringParameterNamed(engine->getRuntime(), "Tone");
            ASSERT_TRUE(parameter.has_value());
            EXPECT_NEAR(parameter->value, tone, levelTolerance) << "reloaded";
            return;
        }
        // The edited step's value: its lock, or the baseline where the lock came to equal it.
        TrackEngineSyncTestAccess reloadedAccess(*engine);
        for (auto* locks : {&session.sync->locks(), &reloadedAccess.locks()})
        {
            SCOPED_TRACE(locks == &reloadedAccess.locks() ? "reloaded" : "the project");
            std::optional<float> atStep = locks->knownParameterValue(session.toneId);
            if (const auto held = locks->stepLocks(editedStep()))
                for (const auto& lock : *held)
                    if (lock.id == session.toneId)
                        atStep = lock.value;
            ASSERT_TRUE(atStep.has_value());
            EXPECT_NEAR(*atStep, tone, levelTolerance) << "the edited step's value";
        }
    }

    const Way way;
    const bool focused;
    ChildEditSession session;

private:
    // `shownTone` dragged as a baseline (step -1) or as the lock of `step`, over the stored value.
    static bool showTone(ChildEditSession& on, int step)
    {
        if (step < 0)
            return on.drag(on.toneIndex, shownTone);
        return focusStep(on, step) && on.dragIntoStepLock(on.toneIndex, shownTone, step, 1);
    }

    juce::MemoryBlock chunk;
};

void runWay(Way way)
{
    for (const bool focused : {false, true})
    {
        if (way == Way::focusBetweenTwoSteps && !focused)
            continue;
        for (const double afterMs : {200.0, 2000.0, 6000.0})
        {
            SCOPED_TRACE(testing::Message()
                         << nameOf(way) << (focused ? ", a step focused" : ", no step focused")
                         << ", the child moves " << afterMs << " ms after");
            BackToItsStoredValue test(way, focused);
            ASSERT_TRUE(test.build()) << test.session.processor.getTrackStatusText(0);
            auto& session = test.session;

            ScopedHostingClock clock(juce::Time::getMillisecondCounterHiRes());
            ASSERT_TRUE(test.go());
            ASSERT_TRUE(settleWithClock(clock, [&] { return session.sync->childSettled(); }));
            ASSERT_NEAR(session.authoringParameter(session.toneIndex).getValue(), shownTone, levelTolerance);
            clock.advance(afterMs);
            ASSERT_TRUE(runPostedMessages(1));
            const auto landed = session.processor.getHistory().currentEntryId();

            ASSERT_NEAR(fixtures::nextFixtureValue(shownTone), storedTone, levelTolerance);
            childMovesTone(session);
            ASSERT_TRUE(settleWithClock(
                clock,
                [&]
                {
                    return stepsPast(session, landed, 1) && session.sync->childSettled() &&
                           std::abs(session.authoringParameter(session.toneIndex).getValue() - storedTone) <=
                               levelTolerance;
                }))
                << "one edit: entry " << session.processor.getHistory().currentEntryId() << ", tone "
                << session.authoringParameter(session.toneIndex).getValue();
            // Nothing puts the shown value back afterwards.
            ASSERT_TRUE(settleWithClock(clock, [&] { return session.sync->childSettled(); }));
            EXPECT_TRUE(stepsPast(session, landed, 1)) << "no further step";
            test.expectEverywhere(clock, storedTone);
        }
    }
}

} // namespace

TEST(ChildsOwnMoveToItsStoredValue, AfterTheHostLoadsAnotherProjectsSave)
{
    runWay(Way::anotherProjectsSave);
}
TEST(ChildsOwnMoveToItsStoredValue, AfterTheHostLoadsTheProjectFromAnEarlierChildState)
{
    runWay(Way::earlierChildStateOfTheProject);
}
TEST(ChildsOwnMoveToItsStoredValue, AfterTheFocusMovesBetweenTwoSteps)
{
    runWay(Way::focusBetweenTwoSteps);
}
