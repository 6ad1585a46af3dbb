/*
 * Exercises the decisions about nested edit scopes without a processor: when a gesture begins, and
 * whether a closing scope, an update or a timer should capture the edit. The tracker only answers
 * with enum values and booleans; the tests play its caller, so a capture appears here merely as
 * the call that takes the edit mark. The shutdown and restore flags live outside the tracker and
 * are changed between calls, which shows that it reads them anew.
 */
#include "processor/editing/EditScopeTracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkora
{
namespace
{

using Close = EditScopeTracker::Close;
using Update = EditScopeTracker::Update;

// Owns the atomics a tracker is constructed on. Tests flip them after construction and expect the
// tracker to notice, so a Flags object has to be declared before its tracker and outlive it.
struct Flags
{
    std::atomic<bool> shuttingDown{false};
    std::atomic<bool> restoring{false};
    std::atomic<int> requestedRevision{-1};
};

// One step of a scenario and what it must answer; the scenario's text names the step that failed.
struct Step
{
    enum Kind
    {
        begin,
        mark,
        markContinuous,
        end,
        endContinuous,
        endOffMessageThread,
    } kind;
    int expected; // begin / mark: 0 or 1; end: a Close
};

struct Scenario
{
    const char* name;
    bool restoring;
    // -1 stands for no waiting host request. The one scenario that sets 7 gets postUpdate from a
    // close that would otherwise answer commitNow.
    int requestedRevision;
    std::vector<Step> steps;
    EditScopeTracker::State finalState;
};

// Performs one step and turns its answer into an int, so that booleans and Close values fit the
// same table column. For the end steps the first argument says whether the close is continuous,
// the second whether it happens on the message thread.
int run(EditScopeTracker& tracker, const Step& step)
{
    switch (step.kind)
    {
    case Step::begin:
        return tracker.begin() ? 1 : 0;
    case Step::mark:
        return tracker.mark(false) ? 1 : 0;
    case Step::markContinuous:
        return tracker.mark(true) ? 1 : 0;
    case Step::end:
        return static_cast<int>(tracker.end(false, true));
    case Step::endContinuous:
        return static_cast<int>(tracker.end(true, true));
    case Step::endOffMessageThread:
        return static_cast<int>(tracker.end(false, false));
    }
    return -1;
}

// Close values as ints, to match Step::expected. Rows for begin and mark use 0 and 1 instead, so a
// number has meaning only together with its step's kind.
constexpr int nothing = static_cast<int>(Close::nothing);
constexpr int endGesture = static_cast<int>(Close::endGesture);
constexpr int commitNow = static_cast<int>(Close::commitNow);
constexpr int postUpdate = static_cast<int>(Close::postUpdate);

TEST(EditScopeTracker, ScopesNestAndTheOutermostCloseDecidesTheCapture)
{
    // A final state can still hold editedSinceCapture after commitNow, because run() does not call
    // takeEditForCapture, which takes the mark. In the unmatched-end row the next begin still
    // answers 1, so the depth stayed at 0 instead of dropping to -1. In the restore row mark
    // answers 0 and yet the edit is recorded, so 0 does not mean the change was forgotten.
    const Scenario scenarios[] = {
        {"nested scopes commit once, at the outermost end",
         false,
         -1,
         {{Step::begin, 1}, {Step::mark, 1}, {Step::begin, 0}, {Step::end, nothing}, {Step::end, commitNow}},
         {0, true, false, false}},
        {"a scope without a change ends the gesture",
         false,
         -1,
         {{Step::begin, 1}, {Step::end, endGesture}},
         {0, false, false, false}},
        {"a close off the message thread leaves the capture to the update",
         false,
         -1,
         {{Step::begin, 1}, {Step::mark, 1}, {Step::endOffMessageThread, postUpdate}},
         {0, true, true, false}},
        {"a continuous close waits for calm",
         false,
         -1,
         {{Step::begin, 1}, {Step::endContinuous, postUpdate}},
         {0, false, false, true}},
        {"a continuous mark inside a scope waits for calm",
         false,
         -1,
         {{Step::begin, 1}, {Step::markContinuous, 1}, {Step::end, commitNow}},
         {0, true, false, false}},
        {"a change outside any scope is due at the next update",
         false,
         -1,
         {{Step::mark, 1}},
         {0, true, true, false}},
        {"an unmatched end does nothing",
         false,
         -1,
         {{Step::end, nothing}, {Step::begin, 1}, {Step::end, endGesture}},
         {0, false, false, false}},
        {"a waiting host request goes before any capture",
         false,
         7,
         {{Step::begin, 1}, {Step::mark, 1}, {Step::end, postUpdate}},
         {0, true, false, false}},
        {"during a restore scopes count but begin no gesture and post nothing",
         true,
         -1,
         {{Step::begin, 0}, {Step::begin, 0}, {Step::mark, 0}, {Step::end, nothing}, {Step::end, nothing}},
         {0, true, true, false}},
    };

    for (const auto& scenario : scenarios)
    {
        Flags flags;
        flags.restoring = scenario.restoring;
        flags.requestedRevision = scenario.requestedRevision;
        EditScopeTracker tracker(flags.shuttingDown, flags.restoring, flags.requestedRevision);
        for (std::size_t i = 0; i < scenario.steps.size(); ++i)
            EXPECT_EQ(run(tracker, scenario.steps[i]), scenario.steps[i].expected)
                << scenario.name << ", step " << i;
        const auto state = tracker.getState();
        EXPECT_EQ(state.depth, scenario.finalState.depth) << scenario.name;
        EXPECT_EQ(state.editedSinceCapture, scenario.finalState.editedSinceCapture) << scenario.name;
        EXPECT_EQ(state.captureDueNow, scenario.finalState.captureDueNow) << scenario.name;
        EXPECT_EQ(state.captureDeferred, scenario.finalState.captureDeferred) << scenario.name;
    }
}

TEST(EditScopeTracker, NothingMovesOnceShuttingDown)
{
    Flags flags;
    EditScopeTracker tracker(flags.shuttingDown, flags.restoring, flags.requestedRevision);
    // Opened before the shutdown so that the later end has a scope it could close; the depth stays
    // at 1 because that end is ignored.
    ASSERT_TRUE(tracker.begin());
    flags.shuttingDown = true;
    EXPECT_FALSE(tracker.begin());
    EXPECT_FALSE(tracker.mark(false));
    EXPECT_EQ(tracker.end(false, true), Close::nothing);
    EXPECT_FALSE(tracker.takeEditForCapture());
    EXPECT_FALSE(tracker.takeTimerCapture());
    EXPECT_EQ(tracker.takeUpdateCapture(), Update::nothing);
    EXPECT_EQ(tracker.getState().depth, 1);
    EXPECT_FALSE(tracker.getState().editedSinceCapture);
}

TEST(EditScopeTracker, TheUpdateCommitsDueChangesAndStartsTheCalmSpellForContinuousOnes)
{
    Flags flags;
    EditScopeTracker tracker(flags.shuttingDown, flags.restoring, flags.requestedRevision);

    // A due change: committed at once, and its edit mark is taken by the capture.
    tracker.mark(false);
    // The update only gives the decision. takeEditForCapture then consumes the mark, so its second
    // call finds nothing and one change cannot yield two captures.
    EXPECT_EQ(tracker.takeUpdateCapture(), Update::commitNow);
    EXPECT_TRUE(tracker.takeEditForCapture());
    EXPECT_FALSE(tracker.takeEditForCapture());
    EXPECT_TRUE(tracker.isSettled());

    // A continuous stream: each update restarts the wait; the timer's expiry captures.
    tracker.mark(true);
    EXPECT_EQ(tracker.takeUpdateCapture(), Update::startCalmSpell);
    tracker.mark(true);
    EXPECT_EQ(tracker.takeUpdateCapture(), Update::startCalmSpell);
    EXPECT_FALSE(tracker.isSettled());
    EXPECT_TRUE(tracker.takeTimerCapture());
    EXPECT_TRUE(tracker.takeEditForCapture());
    EXPECT_TRUE(tracker.isSettled());
    EXPECT_EQ(tracker.takeUpdateCapture(), Update::nothing);

    // While a scope is open nothing is captured; the edit waits for the scope.
    tracker.begin();
    tracker.mark(false);
    EXPECT_EQ(tracker.takeUpdateCapture(), Update::nothing);
    EXPECT_FALSE(tracker.takeTimerCapture());
    EXPECT_FALSE(tracker.takeEditForCapture());
    EXPECT_FALSE(tracker.isIdle());
    // The refused calls above must leave the mark in place, or this close would find no edit and
    // answer endGesture.
    EXPECT_EQ(tracker.end(false, true), Close::commitNow);
    EXPECT_TRUE(tracker.takeEditForCapture());

    // A restore holds every capture back.
    tracker.mark(false);
    flags.restoring = true;
    EXPECT_EQ(tracker.takeUpdateCapture(), Update::nothing);
    EXPECT_FALSE(tracker.takeEditForCapture());
    // The depth is 0 here, so being idle takes more than having no open scope.
    EXPECT_FALSE(tracker.isIdle());
}

TEST(EditScopeTracker, AWaitingCaptureIsFlushedWheneverAnEditWaitsAndNoScopeIsOpen)
{
    struct Case
    {
        const char* name;
        bool edited, deferred, timerRunning, scopeOpen, restoring, expected;
    };
    // A child's own change is marked outside any scope, so no revision gesture is open: it is flushed all
    // the same.
    const Case cases[] = {
        {"edit waiting", true, false, false, false, false, true},
        {"calm spell waiting", false, true, false, false, false, true},
        {"capture timer running", false, false, true, false, false, true},
        {"nothing waiting", false, false, false, false, false, false},
        {"scope open", true, false, false, true, false, false},
        {"restore running", true, false, false, false, true, false},
    };
    for (const auto& c : cases)
    {
        Flags flags;
        EditScopeTracker tracker(flags.shuttingDown, flags.restoring, flags.requestedRevision);
        if (c.edited)
            tracker.mark(false);
        // Written straight into the state because mark(true) would set the edit mark too, and this
        // case needs the wait without an edit.
        if (c.deferred)
            tracker.withLock([](EditScopeTracker::State& state) { state.captureDeferred = true; });
        if (c.scopeOpen)
            tracker.begin();
        // Set after the marks and the scope are in place, so the setup runs under normal
        // conditions and the flag affects just the flush.
        flags.restoring = c.restoring;
        EXPECT_EQ(tracker.takeCaptureToFlush(c.timerRunning), c.expected) << c.name;
        if (c.expected)
        {
            EXPECT_FALSE(tracker.getState().captureDueNow) << c.name;
            EXPECT_FALSE(tracker.getState().captureDeferred) << c.name;
            // Flushing clears both waiting flags but leaves the edit mark for takeEditForCapture.
            // In the timer-only row there was no edit, so it stays false.
            EXPECT_EQ(tracker.getState().editedSinceCapture, c.edited) << c.name;
        }
    }
}

} // namespace
} // namespace velkora
