/*
 * Plays scripted parameter reports into a runtime whose child is a fake, and checks what a learn
 * session answers. A session runs from begin, which hands out a token, through polls with that
 * token, to a finish or a cancel. The first test replays a table of scripts on a hand-moved clock.
 * The other two cover how tokens end and when begin gives 0. A test must call install() before it
 * reports anything, because the reports go through the authoring fake that install() creates.
 */
#include <hosting/runtime/HostedPluginRuntime.h>
#include <support/FakeHostedInstance.h>
#include <support/HostedPluginRuntimeTestAccess.h>
#include <support/ScopedHostingClock.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <string>
#include <vector>

namespace velkora
{
namespace
{

using Access = HostedPluginRuntimeTestAccess;
using LearnStatus = HostedPluginRuntime::ParameterLearnStatus;

// Positions in the parameter list built by install(), and also the indexes a learned result is
// expected to carry. The unmapped "loose" sits at position 2.
constexpr int level = 0;
constexpr int tone = 1;

// Parameter learn against an authoring double whose parameters are mapped: its reports (made on the
// test's thread, the message thread) reach the listeners as a user's would, and the clock is the test's.
class ParameterLearnTest : public ::testing::Test
{
protected:
    // Can be called again within a test: each call builds a new pair of instances, replaces the
    // child of the same runtime and points fake at the new authoring instance.
    void install()
    {
        FakeHostedInstance::Options options;
        // "loose" is not automatable, so not mapped.
        options.parameters = {
            {"level", "Level", 0.5f}, {"tone", "Tone", 0.5f}, {"loose", "Loose", 0.5f, false}};
        auto authoring = std::make_unique<FakeHostedInstance>(options);
        // Taken before the move below hands the instance to the runtime; afterwards this pointer
        // is the only way the test can make it report.
        fake = authoring.get();
        const auto result =
            Access::installLoaded(runtime, std::make_unique<FakeHostedInstance>(options),
                                  std::move(authoring), FakeHostedInstance::describe(options));
        ASSERT_TRUE(result.success) << result.message;
        // The install's restore window would take the reports below for echoes of the restored state.
        runtime.invalidateRestoreBaseline(nullptr);
        // beginParameterLearn() gives 0 while authoring changes are unsettled, so the install has
        // to be settled before a test begins a session.
        Access::settleAuthoring(runtime);
    }

    // Reports gesture start, value, gesture end, as a user's drag would. The value always differs
    // from the current one: 0.5 or less gives 0.75, anything above gives 0.25.
    void gesture(int position)
    {
        fake->reportGesture(position, true);
        fake->reportValue(position, fake->getParameters()[position]->getValue() > 0.5f ? 0.25f : 0.75f);
        fake->reportGesture(position, false);
    }
    // The same change without the gesture around it, so learn can only judge it by time and by
    // what else moved.
    void move(int position)
    {
        fake->reportValue(position, fake->getParameters()[position]->getValue() > 0.5f ? 0.25f : 0.75f);
    }

    // Declared before the runtime so that it is destroyed after it: JUCE has to outlive the hosted
    // instances.
    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
    // Not owned. Null until install() has run.
    FakeHostedInstance* fake = nullptr;
};

// One scripted session: observations, clock moves, polls and a finish, each poll or finish checked.
struct Observation
{
    enum Kind
    {
        gestureOn,
        valueOf,
        programChange,
        wait,
        poll,
        finish
    } kind;
    int position = -1;  // gestureOn, valueOf
    double ms = 0.0;    // wait
    // As the tests below use it: 0 for a token that is unknown, finished or cancelled, 1 for
    // nothing learned yet, 2 for learned, 3 for ambiguous, 4 for a session ended by a newer begin,
    // a remap or a parameter-info report.
    int state = 0;      // poll, finish
    // 1 when a gesture decided the result, 2 when a plain change did. Ambiguous results carry 2 as
    // well.
    int kind2 = 0;      // poll, finish: the learned kind
    // Stays -1 unless a parameter was learned, so ambiguous results must not name one.
    int index = -1;     // poll, finish: the learned index
    bool newer = false; // poll, finish: the sequence must exceed the last one seen
};

TEST_F(ParameterLearnTest, ScriptedObservationsGiveTheExpectedPollAndFinishResults)
{
    using O = Observation;
    struct Script
    {
        const char* what;
        // Lets a script start just below 2^32. Starting 30 below and waiting 40 puts the counter
        // at 10, yet only 40 ms have passed, so the change is still settling; after 40 more, 80 ms
        // is past the 75 needed.
        double clockStart;
        std::vector<Observation> steps;
    };
    // Steps fill Observation in field order, and omitted fields keep their defaults: {O::poll, -1,
    // 0, 2, 1, tone} expects state 2, kind 1, index 1. Both time limits are inclusive: a change is
    // unsettled at 74 ms and learned at 75, and a gesture exactly 250 ms after a program change
    // (100 + 150) counts again. An ambiguity is reported by one poll; in the program change script
    // the next poll is back at 1.
    const Script scripts[] = {
        {"a gesture is learned at the next poll",
         1000.0,
         {{O::poll, -1, 0, 1},
          {O::gestureOn, tone},
          {O::poll, -1, 0, 2, 1, tone},
          {O::finish, -1, 0, 2, 1, tone}}},
        {"a change without gesture settles after 75 ms",
         1000.0,
         {{O::valueOf, tone},
          {O::poll, -1, 0, 1},
          {O::wait, -1, 74},
          {O::poll, -1, 0, 1},
          {O::wait, -1, 1},
          {O::poll, -1, 0, 2, 2, tone}}},
        {"a change without gesture is taken at once by finish",
         1000.0,
         {{O::valueOf, level}, {O::poll, -1, 0, 1}, {O::finish, -1, 0, 2, 2, level}}},
        {"two parameters 10 ms apart are ambiguous, a later single move is learned",
         1000.0,
         {{O::valueOf, level},
          {O::wait, -1, 10},
          {O::valueOf, tone},
          {O::wait, -1, 75},
          {O::poll, -1, 0, 3, 2},
          {O::valueOf, tone},
          {O::wait, -1, 80},
          {O::poll, -1, 0, 2, 2, tone, true}}},
        {"the same parameter moving twice stays one candidate",
         1000.0,
         {{O::valueOf, tone},
          {O::wait, -1, 20},
          {O::valueOf, tone},
          {O::wait, -1, 75},
          {O::poll, -1, 0, 2, 2, tone}}},
        {"an ambiguous change outdates an earlier gesture",
         1000.0,
         {{O::gestureOn, level},
          {O::valueOf, level},
          {O::wait, -1, 5},
          {O::valueOf, tone},
          {O::poll, -1, 0, 2, 1, level},
          {O::wait, -1, 80},
          {O::poll, -1, 0, 3, 2, -1, true}}},
        {"a program change is ambiguous and mutes reports for 250 ms",
         1000.0,
         {{O::gestureOn, tone},
          {O::programChange},
          {O::poll, -1, 0, 1},
          {O::gestureOn, level},
          {O::valueOf, tone},
          {O::wait, -1, 100},
          {O::poll, -1, 0, 3, 2},
          {O::gestureOn, level},
          {O::poll, -1, 0, 1},
          {O::wait, -1, 150},
          {O::gestureOn, level},
          {O::poll, -1, 0, 2, 1, level, true}}},
        {"an ambiguous change newer than the gesture makes finish ambiguous",
         1000.0,
         {{O::gestureOn, tone}, {O::programChange}, {O::finish, -1, 0, 3, 2}}},
        {"an unmapped parameter is never a candidate",
         1000.0,
         {{O::gestureOn, 2},
          {O::valueOf, 2},
          {O::wait, -1, 100},
          {O::poll, -1, 0, 1},
          {O::finish, -1, 0, 1}}},
        {"the counter wrapping inside the settling time",
         4294967296.0 - 30.0,
         {{O::valueOf, tone},
          {O::wait, -1, 40},
          {O::poll, -1, 0, 1},
          {O::wait, -1, 40},
          {O::poll, -1, 0, 2, 2, tone}}},
        {"the counter wrapping inside the quiet period",
         4294967296.0 - 100.0,
         {{O::programChange},
          {O::wait, -1, 200},
          {O::gestureOn, level},
          {O::poll, -1, 0, 3, 2},
          {O::wait, -1, 60},
          {O::gestureOn, level},
          {O::poll, -1, 0, 2, 1, level, true}}},
    };

    for (const auto& script : scripts)
    {
        SCOPED_TRACE(script.what);
        // Set before install() so that the install and the session run on the same scripted time.
        ScopedHostingClock clock(script.clockStart);
        install();
        const auto token = runtime.beginParameterLearn();
        ASSERT_NE(token, 0u);

        // Sequence of the latest learned or ambiguous result in this script.
        std::int32_t lastSequence = 0;
        int stepNumber = 0;
        for (const auto& step : script.steps)
        {
            SCOPED_TRACE("step " + std::to_string(stepNumber++));
            switch (step.kind)
            {
            case Observation::gestureOn:
                gesture(step.position);
                break;
            case Observation::valueOf:
                move(step.position);
                break;
            case Observation::programChange:
                fake->reportProgramChange(0);
                break;
            case Observation::wait:
                clock.advance(step.ms);
                break;
            case Observation::poll:
            case Observation::finish:
            {
                // A poll leaves the session open, while a finish closes it, which is why finish
                // appears only as a last step.
                const auto status = step.kind == Observation::poll ? runtime.pollParameterLearn(token)
                                                                   : runtime.finishParameterLearn(token);
                EXPECT_EQ(status.token, token);
                EXPECT_EQ(status.state, step.state);
                EXPECT_EQ(status.kind, step.kind2);
                EXPECT_EQ(status.index, step.index);
                // Id and name are checked only for a learned result. Two names are enough, as only
                // level and tone are mapped.
                if (step.state == 2)
                {
                    EXPECT_EQ(status.parameterId, step.index == level ? "level" : "tone");
                    EXPECT_EQ(status.name, step.index == level ? "Level" : "Tone");
                }
                if (step.newer)
                    EXPECT_GT(status.sequence, lastSequence);
                // Updated after the comparison above, and not by state 1, so a newer step is
                // measured against the last real result even with empty polls in between.
                if (step.state == 2 || step.state == 3)
                    lastSequence = status.sequence;
                break;
            }
            }
        }
        // Closes sessions whose script ended in a poll, before the next script installs again. The
        // return value is ignored because other scripts have already finished theirs.
        runtime.cancelParameterLearn(token);
    }
}

// Separates the two ways a token goes dead: ended by its own caller it reads 0, ended by something
// else it reads 4, so a caller can tell that its session was taken away.
TEST_F(ParameterLearnTest, TokensEndedByTheCallerOrTheRuntimeReadAsTheyShould)
{
    install();
    EXPECT_EQ(runtime.pollParameterLearn(0).state, 0);
    EXPECT_EQ(runtime.finishParameterLearn(0).state, 0);
    EXPECT_EQ(runtime.pollParameterLearn(12345).state, 0);
    EXPECT_EQ(runtime.finishParameterLearn(12345).state, 0);

    // A finished token polls 0; so does a cancelled one, which cannot be cancelled twice.
    const auto finished = runtime.beginParameterLearn();
    ASSERT_NE(finished, 0u);
    // Finishing an open session that saw no reports gives 1, not 0: the token was valid, there was
    // just nothing to learn.
    EXPECT_EQ(runtime.finishParameterLearn(finished).state, 1);
    EXPECT_EQ(runtime.pollParameterLearn(finished).state, 0);
    const auto cancelled = runtime.beginParameterLearn();
    EXPECT_TRUE(runtime.cancelParameterLearn(cancelled));
    EXPECT_FALSE(runtime.cancelParameterLearn(cancelled));
    EXPECT_EQ(runtime.pollParameterLearn(cancelled).state, 0);

    // A second begin ends the first: it reads 4, while the second is active and afterwards alike.
    const auto first = runtime.beginParameterLearn();
    const auto second = runtime.beginParameterLearn();
    ASSERT_TRUE(first != 0 && second != 0 && first != second);
    EXPECT_EQ(runtime.pollParameterLearn(first).state, 4);
    EXPECT_EQ(runtime.pollParameterLearn(second).state, 1);
    // Reading the 4 does not use it up: finish gives it again after the poll, but there is nothing
    // left to cancel.
    EXPECT_EQ(runtime.finishParameterLearn(first).state, 4);
    EXPECT_FALSE(runtime.cancelParameterLearn(first));

    // A remap (a new child installed) ends the session: its token polls 4.
    install();
    // second was still active when install() ran, so it is the remap that ended it.
    EXPECT_EQ(runtime.pollParameterLearn(second).state, 4);
    EXPECT_EQ(runtime.finishParameterLearn(second).state, 4);

    // A parameter-info report of the child ends it too; the next begin refreshes the names.
    const auto third = runtime.beginParameterLearn();
    ASSERT_NE(third, 0u);
    // fake now points at the child of the second install(), the one the runtime currently listens
    // to.
    fake->reportChange(juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged(true));
    EXPECT_EQ(runtime.pollParameterLearn(third).state, 4);
    Access::settleAuthoring(runtime);
    runtime.drainCapturedParameterChanges();
    EXPECT_NE(runtime.beginParameterLearn(), 0u);
}

TEST_F(ParameterLearnTest, BeginIsRefusedWhileTheAuthoringInstanceIsBusy)
{
    // A runtime of its own that never gets a child, so begin has no parameters to learn from.
    HostedPluginRuntime empty;
    EXPECT_EQ(empty.beginParameterLearn(), 0u) << "no child, no table";

    install();
    // The refusal lasts only while the changes are pending: the same call succeeds once they are
    // settled.
    runtime.markAuthoringChanged();
    EXPECT_EQ(runtime.beginParameterLearn(), 0u) << "unrendered changes";
    Access::settleAuthoring(runtime);
    EXPECT_NE(runtime.beginParameterLearn(), 0u);
}

} // namespace
} // namespace velkora
