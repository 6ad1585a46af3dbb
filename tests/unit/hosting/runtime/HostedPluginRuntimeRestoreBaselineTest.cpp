// The restore window: the rules by which the child's program and state reports after a load or restore
// are dropped, verified or taken as edits, the 500 ms that each arming gives it, and the verification that
// absorbs the child's settling into the baseline; and the one rule for a parameter's report, in the window
// or not: an echo only when it repeats a value the runtime put there.
#include "support/FakeHostedInstance.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"
#include "support/MessageLoopConditions.h"
#include "support/PluginInstanceState.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <memory>

namespace velkora
{
namespace
{

using Access = HostedPluginRuntimeTestAccess;
using Kind = Access::WindowReport::Kind;
using Verdict = Access::WindowVerdict;
using Options = FakeHostedInstance::Options;

using velkora::fixtures::stateOf;

// Measured on the steady clock, so a change of the system's wall clock can't shorten or stretch
// the waits compared below. The fraction of a millisecond is kept.
double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

class HostedPluginRuntimeRestoreBaselineTest : public ::testing::Test
{
protected:
    // Both doubles are built from the same options, so the description fits either. The returned
    // reference is to the object the runtime now owns: it must not be used after a later install
    // has replaced that child.
    FakeHostedInstance& install(Options options = {})
    {
        Access::installLoaded(runtime, std::make_unique<FakeHostedInstance>(options),
                              std::make_unique<FakeHostedInstance>(options),
                              FakeHostedInstance::describe(options));
        return dynamic_cast<FakeHostedInstance&>(*Access::authoringInstance(runtime));
    }


    // Declared before the runtime and so destroyed after it: the runtime needs JUCE's message
    // manager during its whole life, its destructor included.
    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
};

// Each row opens the window anew, passes one report through the rules and checks the verdict
// together with the state left behind. No child is installed: the rules decide from the window and
// the report alone.
TEST_F(HostedPluginRuntimeRestoreBaselineTest, TheWindowRulesDropVerifyEndOrPassEachReport)
{
    enum class Window
    {
        closed,
        // Opened with program 1 as the one expected.
        open,
        ended,
        // Open, but with no known program to expect, so a program report can't be told apart by
        // its number.
        withoutProgram
    };
    // A parameter's value comes here only when it is no echo of the runtime's (the listener settles those
    // first): the user's in a gesture, or the child's own change.
    struct Report
    {
        const char* what;
        Kind kind;
        bool gestureOpen = false;
        bool hasSlot = true;
        float value = 0.5f;
        // The program number counts only when this is true; a state change without it says nothing
        // about programs.
        bool programChanged = false;
        int program = -1;
    };
    const Report gestureStart{"gesture start", Kind::gestureStart};
    const Report valueInGesture{"value in a gesture", Kind::parameterValue, true};
    const Report childsOwnValue{"the child's own value", Kind::parameterValue, false, true, 0.75f};
    const Report valueNoSlot{"value without a slot", Kind::parameterValue, false, false, 0.75f};
    // Program 1 is what the open window expects, so this is the child repeating the restore; the 2
    // of the next report is a program of its own choosing.
    const Report expectedProgram{"the expected program", Kind::stateChange, false, true, 0.0f, true, 1};
    const Report otherProgram{"another program", Kind::stateChange, false, true, 0.0f, true, 2};
    const Report stateChange{"a state change", Kind::stateChange};

    struct Case
    {
        Window window;
        Report report;
        Verdict verdict;
        // Ending and closing differ: an ended window keeps its expected program and baseline and
        // is only marked as invalidated, while a closed one has -1 as its expected program.
        bool endsWindow;         // the window is ended afterwards (or stays ended)
        bool verificationPosted; // a verification is in flight afterwards
    };
    const auto handle = Verdict::handle;
    const auto drop = Verdict::drop;
    // In the open window a drop goes with a posted verification, and a handled report ends the
    // window, except for a value without a slot: that one is passed on and leaves the window open.
    // Without a known program even program 2 is dropped and left to the verification. After the
    // end reports are handled again, though the window has not yet closed.
    const Case cases[] = {
        {Window::closed, gestureStart, handle, false, false},
        {Window::closed, childsOwnValue, handle, false, false},
        {Window::closed, stateChange, handle, false, false},

        {Window::open, gestureStart, handle, true, false},
        {Window::open, valueInGesture, handle, true, false},
        {Window::open, childsOwnValue, handle, true, false},
        {Window::open, valueNoSlot, handle, false, false},
        {Window::open, expectedProgram, drop, false, true},
        {Window::open, otherProgram, handle, true, false},
        {Window::open, stateChange, drop, false, true},

        {Window::ended, gestureStart, handle, true, false},
        {Window::ended, childsOwnValue, handle, true, false},
        {Window::ended, expectedProgram, handle, true, false},

        {Window::withoutProgram, expectedProgram, drop, false, true},
        {Window::withoutProgram, otherProgram, drop, false, true},
        {Window::withoutProgram, stateChange, drop, false, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "window " << static_cast<int>(c.window) << ", " << c.report.what);
        // The window's state is encoded in the expected program: -1 is closed, -2 is open with no
        // program known, and 0 or more is open and expecting that program.
        const int expected = c.window == Window::closed ? -1 : c.window == Window::withoutProgram ? -2 : 1;
        // Opening also clears the invalidated mark. The state change in the open window relies on
        // it: its row follows one that ended the window, yet it expects the mark to be unset.
        Access::openWindow(runtime, expected);
        if (c.window == Window::ended)
            Access::endWindow(runtime);

        // A fresh slot for each row, so nothing an earlier report left in it can turn a later
        // value into an echo.
        Access::CaptureSlot slot;
        Access::WindowReport report;
        report.kind = c.report.kind;
        report.slot = c.report.hasSlot ? &slot : nullptr;
        report.value = c.report.value;
        report.gestureOpen = c.report.gestureOpen;
        report.programChanged = c.report.programChanged;
        report.program = c.report.program;

        EXPECT_EQ(Access::applyWindowRules(runtime, report), c.verdict);
        const auto after = Access::window(runtime);
        EXPECT_EQ(after.invalidated, c.endsWindow);
        EXPECT_EQ(after.pendingVerification != 0, c.verificationPosted);
        // The rules leave the expected program alone, even when the report ends the window.
        EXPECT_EQ(after.expectedProgram, expected);
    }
    // Verifications still posted find their serial gone and do nothing.
    EXPECT_TRUE(runPostedMessages(3));
}

// The window is armed at 0 ms and again at about 300 ms. The first timer is due at 500 ms and the
// second at about 800 ms, so a look at 650 ms falls between them and shows whether the older timer
// closes a window that was armed again.
TEST_F(HostedPluginRuntimeRestoreBaselineTest, TheWindowLastsFiveHundredMillisecondsFromTheLastArming)
{
    auto& authoring = install();
    Access::openWindow(runtime, 0, &authoring, stateOf(authoring));

    const auto first = std::chrono::steady_clock::now();
    // Arming replaces the expected program as well as the deadline: the 0 given at opening becomes
    // 3.
    Access::armWindow(runtime, 3);
    EXPECT_EQ(Access::window(runtime).expectedProgram, 3);
    runMessageLoopUntil([&] { return millisecondsSince(first) >= 300.0; }, 1000);
    const auto second = std::chrono::steady_clock::now();
    Access::armWindow(runtime, -5);
    // A negative program means that none is known and is stored as -2. Stored as it came, -1 would
    // read as a closed window.
    EXPECT_EQ(Access::window(runtime).expectedProgram, -2);

    // The first arming's timer has fired by now and found a newer generation.
    runMessageLoopUntil([&] { return millisecondsSince(first) >= 650.0; }, 1000);
    EXPECT_TRUE(Access::isWindowOpen(runtime));

    // The timer runs on the message loop, so the loop must be pumped for the window to close. The
    // limit of 3000 ms leaves room for a slow machine.
    ASSERT_TRUE(runMessageLoopUntil([this] { return Access::window(runtime).expectedProgram == -1; }, 3000));
    // The start was taken just before the arming, so the time measured can't come out shorter than
    // the window's own.
    EXPECT_GE(millisecondsSince(second), 500.0);
    const auto closed = Access::window(runtime);
    // Running out is not an invalidation: the mark stays unset, while the baseline state and its
    // instance are let go.
    EXPECT_FALSE(closed.invalidated);
    EXPECT_TRUE(closed.baselineState.isEmpty());
    EXPECT_EQ(closed.baselineInstance, nullptr);
}

// Not on the fixture, because the runtime must be destroyed within the test while JUCE is still
// up. A weak pointer to the runtime's lifetime token shows whether a pending call still holds on
// to it.
TEST(HostedPluginRuntimeEnd, ARuntimeGoneWithACallPendingLeavesNothingOfItsOwnBehind)
{
    // The plug-in's last instance may go while a call is pending: the framework shuts down right after,
    // and whatever of the runtime it still held then would never be freed.
    struct Case
    {
        const char* what;
        std::function<void(HostedPluginRuntime&)> leavePending;
    };
    const Case cases[] = {
        {"the restore window, armed at install and again at render preparation",
         [](HostedPluginRuntime& runtime)
         {
             // Armed twice, so that two timers are pending when the runtime goes, and not just the
             // latest one.
             Access::armWindow(runtime, 0);
             Access::armWindow(runtime, 0);
             ASSERT_TRUE(Access::isWindowOpen(runtime));
         }},
        {"the check after an editor gesture",
         [](HostedPluginRuntime& runtime)
         { runtime.notifyHostedEditorPointerGestureCompleted(runtime.getExternalChangeEpoch(), nullptr); }},
        {"the end of an editor session's grace period",
         [](HostedPluginRuntime& runtime)
         {
             const auto token = runtime.mountEditorSession(false);
             // An ASSERT that fails here leaves the lambda, not the test: the failure is recorded
             // and the runtime is still destroyed and checked.
             ASSERT_NE(token, 0u);
             // False means that the session has not ended yet: its end waits for the grace period,
             // and that wait is the pending call.
             ASSERT_FALSE(runtime.finishEditorSession(token));
         }},
    };
    const juce::ScopedJuceInitialiser_GUI juce;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto runtime = std::make_unique<HostedPluginRuntime>();
        Options options;
        options.programs = {"Init", "Bright"};
        ASSERT_TRUE(Access::installFakes(*runtime, options));
        Access::settleAuthoring(*runtime);
        // Held weakly, since a strong copy here would itself keep the token alive. A use count of
        // 1 then means that the runtime is the sole holder and no posted call shares it.
        const auto token = Access::lifetimeToken(*runtime);
        // Whatever the install posted has run.
        ASSERT_TRUE(runMessageLoopUntil([&token] { return token.use_count() == 1; }, 5000));

        c.leavePending(*runtime);
        // The message loop is not run between leaving the call pending and this point, nor before
        // the check after it. The destructor itself must therefore release whatever the pending
        // call held.
        runtime.reset();
        EXPECT_TRUE(token.expired());
    }
}

// Follows one verification from the report that posts it to its delivery, with the child's state
// changed in between.
TEST_F(HostedPluginRuntimeRestoreBaselineTest, OneVerificationAbsorbsTheChildsSettlingIntoTheBaseline)
{
    auto& authoring = install();
    const auto restored = stateOf(authoring);
    Access::openWindow(runtime, 0, &authoring, restored);
    // Set after the baseline was taken, so the child now differs from it in "tone".
    authoring.parameter("tone")->setValue(0.125f); // the child settles after the restore
    const auto settled = stateOf(authoring);

    // Program 0 is the one the window expects, so the report is dropped and a verification posted
    // in its place.
    Access::WindowReport program;
    program.kind = Kind::stateChange;
    program.programChanged = true;
    program.program = 0;
    EXPECT_EQ(Access::applyWindowRules(runtime, program), Verdict::drop);
    const auto serial = Access::window(runtime).pendingVerification;
    // Zero means that none is in flight. Without this check the comparison of serials below could
    // pass with two zeros.
    ASSERT_NE(serial, 0u);
    // Further reports while it is in flight are dropped without posting another.
    Access::WindowReport state;
    state.kind = Kind::stateChange;
    EXPECT_EQ(Access::applyWindowRules(runtime, state), Verdict::drop);
    EXPECT_EQ(Access::window(runtime).pendingVerification, serial);

    ASSERT_TRUE(runMessageLoopUntil([this] { return Access::window(runtime).pendingVerification == 0; },
                                    generousWaitMs));
    // The verification reads the child when it runs, so the baseline moves on from the restored
    // state to the settled one, and the window stays open for later reports.
    EXPECT_EQ(Access::window(runtime).baselineState, settled);
    EXPECT_TRUE(Access::isWindowOpen(runtime));
}

// Each case changes the window between the posting of a verification and its delivery. The
// verification must then leave the baseline as it was, although the child's state has moved.
TEST_F(HostedPluginRuntimeRestoreBaselineTest, AVerificationOfAnEndedClosedOrRearmedWindowDoesNothing)
{
    auto& authoring = install();
    const auto restored = stateOf(authoring);
    struct Case
    {
        const char* what;
        std::function<void()> meanwhile;
    };
    const Case cases[] = {
        {"ended", [this] { Access::endWindow(runtime); }},
        {"closed", [this] { Access::closeWindowOnly(runtime); }},
        {"armed again", [this] { Access::armWindow(runtime, 0); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Access::openWindow(runtime, 0, &authoring, restored);
        // The child is not reset between cases, so "tone" stands 0.125, 0.25 and then 0.375 above
        // its restored value. It thus differs from the baseline each time, and a verification that
        // did its work would show.
        authoring.parameter("tone")->setValue(authoring.parameter("tone")->getValue() + 0.125f);
        ASSERT_TRUE(Access::scheduleVerification(runtime));
        c.meanwhile();
        EXPECT_TRUE(runMessageLoopUntil([this] { return Access::window(runtime).pendingVerification == 0; },
                                        generousWaitMs));
        // The serial may be zero before the posted call has arrived. Running the queue gives a
        // stale verification its chance to do harm before the baseline is compared.
        EXPECT_TRUE(runPostedMessages(3));
        EXPECT_EQ(Access::window(runtime).baselineState, restored);
    }

    // Nothing is posted while the window is ended.
    Access::openWindow(runtime, 0, &authoring, restored);
    Access::endWindow(runtime);
    EXPECT_FALSE(Access::scheduleVerification(runtime));
}

TEST_F(HostedPluginRuntimeRestoreBaselineTest, InvalidationEndsTheWindowOnlyForTheLoadedAuthoringInstance)
{
    auto& authoring = install();
    // A double that is never installed, so the runtime has no reason to take its word about the
    // window.
    FakeHostedInstance stranger({});
    struct Case
    {
        const char* what;
        int expectedProgram;
        juce::AudioPluginInstance* instance;
        bool ends;
    };
    // A null instance stands for whichever child is loaded. On a closed window the call sets no
    // mark, even for the right instance, so there is nothing left over for the next opening.
    const Case cases[] = {
        {"the loaded instance", 0, &authoring, true},
        {"whatever is loaded", -2, nullptr, true},
        {"another instance", 0, &stranger, false},
        {"a closed window", -1, &authoring, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Access::openWindow(runtime, c.expectedProgram);
        runtime.invalidateRestoreBaseline(c.instance);
        const auto after = Access::window(runtime);
        EXPECT_EQ(after.invalidated, c.ends);
    }
}

TEST_F(HostedPluginRuntimeRestoreBaselineTest,
       ARestoringInstallOpensTheWindowOnTheRestoredStateAndKeepsTheChildsOwnChanges)
{
    struct Case
    {
        const char* what;
        int program;
        int expected;
    };
    // A child that reports program -1 has none to expect, so its window opens as -2, not as the -1
    // of a closed window.
    const Case cases[] = {{"a program", 1, 1}, {"no program", -1, -2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Options options;
        options.programs = {"Init", "Bright"};
        auto authoring = std::make_unique<FakeHostedInstance>(options);
        authoring->parameter("level")->setValue(0.25f);
        authoring->reportProgramChange(c.program);
        // The state and the plain pointer are both taken before the child is moved into the
        // runtime. The move hands over ownership but not the object's address, so the pointer
        // stays good until the next install.
        const auto restored = stateOf(*authoring);
        auto* instance = authoring.get();
        ASSERT_TRUE(Access::installRestoring(runtime, std::make_unique<FakeHostedInstance>(options),
                                             std::move(authoring), FakeHostedInstance::describe(options),
                                             restored)
                        .success);

        const auto window = Access::window(runtime);
        EXPECT_EQ(window.expectedProgram, c.expected);
        EXPECT_FALSE(window.invalidated);
        EXPECT_EQ(window.baselineState, restored);
        EXPECT_EQ(window.baselineInstance, instance);
        // Its late report of the restored value echoes it; a value of its own is its change, kept.
        const auto changes = runtime.getAuthoringChangeCount();
        // Parameter 0 is "level", restored at 0.25, so this report repeats a known value and
        // counts as no change. The 0.875 for parameter 1 matches nothing the runtime put there.
        instance->reportValue(0, 0.25f);
        EXPECT_EQ(runtime.getAuthoringChangeCount(), changes);
        instance->reportValue(1, 0.875f);
        EXPECT_GT(runtime.getAuthoringChangeCount(), changes);
        EXPECT_TRUE(Access::window(runtime).invalidated);
        // An ended window is still closed by its timer. Waiting for that lets the next case, and
        // the fresh load at the end, start from a closed window.
        EXPECT_TRUE(runMessageLoopUntil([this] { return Access::window(runtime).expectedProgram == -1; }, 3000));
    }

    // A fresh load leaves it closed.
    install();
    EXPECT_FALSE(Access::isWindowOpen(runtime));
}

TEST_F(HostedPluginRuntimeRestoreBaselineTest, ACapturedBaselineHoldsTheLoadedStateAndEveryMappedValue)
{
    Options options;
    options.programs = {"Init", "Bright"};
    auto& authoring = install(options);
    // Changed after the install, so the capture must read program and values from the child as it
    // is now, not from what the install saw.
    authoring.setCurrentProgram(1);
    authoring.parameter("tone")->setValue(0.25f);
    ASSERT_EQ(Access::captureSlotCount(runtime), 2);

    // Opens the window on the loaded child without a restore: its current state becomes the
    // baseline, and the current value of each mapped parameter is noted as an expected echo.
    runtime.captureRestoreBaseline();
    const auto window = Access::window(runtime);
    EXPECT_EQ(window.expectedProgram, 1);
    EXPECT_FALSE(window.invalidated);
    EXPECT_EQ(window.baselineState, stateOf(authoring));
    EXPECT_EQ(window.baselineInstance, &authoring);
    EXPECT_TRUE(Access::expectsEcho(runtime, 0));
    EXPECT_TRUE(Access::expectsEcho(runtime, 1));

    // The loaded value is an echo; another value an edit that ends the window.
    const auto changes = runtime.getAuthoringChangeCount();
    // Echoes are matched with a small tolerance. At 0.25 a float's steps are about 3.0e-8 apart,
    // so this value is some 17 steps off and an exact comparison would take it for an edit.
    authoring.reportValue(1, 0.25f + 5.0e-7f);
    EXPECT_EQ(runtime.getAuthoringChangeCount(), changes);
    EXPECT_TRUE(Access::isWindowOpen(runtime));
    authoring.reportValue(0, 0.75f);
    EXPECT_GT(runtime.getAuthoringChangeCount(), changes);
    EXPECT_TRUE(Access::window(runtime).invalidated);
}

TEST_F(HostedPluginRuntimeRestoreBaselineTest, AValueTheRuntimeSetIsAnEchoHoweverTheChildRoundsIt)
{
    // "level" keeps only its 15 steps: given 0.79 it holds and reports 11/14.
    Options options;
    options.parameters = {{"level", "Level", 0.5f, true, 15, {}, true}, {"tone", "Tone", 0.5f}};
    auto& authoring = install(options);
    ASSERT_TRUE(runtime.applyAuthoringParameterValues({{0, 0.79f}, {1, 0.25f}}, true));
    // Fifteen steps have 14 intervals: 0.79 times 14 is 11.06, which rounds to 11, and 11/14 is
    // about 0.7857.
    const float rounded = 11.0f / 14.0f;
    ASSERT_NEAR(authoring.parameter("level")->getValue(), rounded, 1.0e-6f);

    // Late, in the window or not: what the runtime set and what the child made of it are echoes.
    const auto changes = runtime.getAuthoringChangeCount();
    // The report is about 0.004 away from the 0.79 that was written, far more than float noise. It
    // passes as an echo because the runtime also knows the value the child ended up with.
    authoring.reportValue(0, rounded);
    authoring.reportValue(1, 0.25f);
    EXPECT_EQ(runtime.getAuthoringChangeCount(), changes);
    EXPECT_FALSE(Access::isWindowOpen(runtime));
    // Settled first, so that an edit still on its way would reach the drain; an empty drain then
    // shows that neither echo was captured.
    Access::settleAuthoring(runtime);
    EXPECT_TRUE(runtime.drainCapturedParameterChanges().empty());

    // The child's own value afterwards is an edit.
    authoring.reportValue(0, 0.5f);
    EXPECT_GT(runtime.getAuthoringChangeCount(), changes);
    Access::settleAuthoring(runtime);
    const auto drained = runtime.drainCapturedParameterChanges();
    ASSERT_EQ(drained.size(), 1u);
    EXPECT_EQ(drained[0].parameterId, "level");
    EXPECT_FLOAT_EQ(drained[0].value, 0.5f);
}

TEST_F(HostedPluginRuntimeRestoreBaselineTest, WhatTheRuntimeWritesWhileTheWindowIsOpenJoinsTheBaseline)
{
    auto& authoring = install();
    FakeHostedInstance stranger({});
    // A child that is not the loaded one can't open the window. For the loaded one the same call
    // opens it.
    runtime.rebaseRestoreBaseline(stranger, 0, stateOf(stranger));
    EXPECT_FALSE(Access::isWindowOpen(runtime));

    runtime.rebaseRestoreBaseline(authoring, 0, stateOf(authoring));
    ASSERT_TRUE(Access::isWindowOpen(runtime));

    // Written straight into the child, so the baseline is out of date until the refresh reads the
    // child's state again.
    authoring.parameter("tone")->setValue(0.875f);
    Access::refreshBaselineState(runtime, authoring);
    EXPECT_EQ(Access::window(runtime).baselineState, stateOf(authoring));

    // A separate double serves to make a saved state that differs from the child's in both
    // parameters.
    FakeHostedInstance saved({});
    saved.parameter("level")->setValue(0.125f);
    ASSERT_TRUE(runtime.applyAuthoringState(stateOf(saved)));
    // The two checks together show that the child took over the whole saved state and that the
    // baseline followed it.
    EXPECT_EQ(Access::window(runtime).baselineState, stateOf(authoring));
    EXPECT_EQ(Access::window(runtime).baselineState, stateOf(saved));

    // Once the window has ended nothing more is absorbed.
    Access::endWindow(runtime);
    const auto kept = Access::window(runtime).baselineState;
    authoring.parameter("tone")->setValue(0.125f);
    Access::refreshBaselineState(runtime, authoring);
    // Applying a state still works after the window has ended; it is the baseline alone that no
    // longer follows.
    EXPECT_TRUE(runtime.applyAuthoringState(stateOf(authoring)));
    EXPECT_EQ(Access::window(runtime).baselineState, kept);
}

} // namespace
} // namespace velkora
