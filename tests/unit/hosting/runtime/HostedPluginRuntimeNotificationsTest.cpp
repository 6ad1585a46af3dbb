/*
 * Checks when and to whom a runtime delivers its reports, and how it counts the changes behind
 * them. The fixture turns each callback into a line of text in one shared log, so a single
 * comparison covers order, arguments and number of calls. Reports made while a deferral is open
 * are held until the outermost end, then delivered in the order they were made. The counters and
 * the settled and idle queries are read directly, and the tests of those two queries install fake
 * children first.
 */
#include <hosting/runtime/HostedPluginRuntime.h>
#include <support/FakeHostedInstance.h>
#include <support/HostedPluginRuntimeTestAccess.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <string>
#include <vector>

namespace velkora
{
namespace
{

class HostedPluginRuntimeNotificationsTest : public ::testing::Test
{
protected:
    HostedPluginRuntimeNotificationsTest()
    {
        runtime.onAuthoringChange = [this] { log.push_back("change"); };
        runtime.onPersistentStateChanged = [this](bool gestureFree, int tag, bool needsStateCopy)
        {
            // The flags print as 1 or 0, so a report of (false, 7, false) is logged as "persistent
            // 0 7 0".
            log.push_back("persistent " + std::to_string(gestureFree) + " " + std::to_string(tag) + " " +
                          std::to_string(needsStateCopy));
        };
        runtime.onStateChangeGesture = [this](bool starting, bool reported)
        { log.push_back("gesture " + std::to_string(starting) + " " + std::to_string(reported)); };
    }

    // Declared before the runtime, so JUCE is initialised before the runtime is built and shut
    // down only after it is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
    std::vector<std::string> log;
};

TEST_F(HostedPluginRuntimeNotificationsTest, ReportsReachTheEngineAtOnceWithTheirArguments)
{
    // No deferral is open, so each call has to run its callback itself: nothing later in this test
    // would flush a held report.
    runtime.emitStateChangeGesture(true, true);
    runtime.emitPersistentStateChanged(false, 7, false);
    runtime.emitAuthoringChange();
    runtime.emitStateChangeGesture(false, true);
    runtime.emitPersistentStateChanged(true, -1, true);

    EXPECT_EQ(log, (std::vector<std::string>{"gesture 1 1", "persistent 0 7 0", "change", "gesture 0 1",
                                             "persistent 1 -1 1"}));
}

TEST_F(HostedPluginRuntimeNotificationsTest, DepthTwoHoldsEveryKindOfReportUntilTheOutermostEnd)
{
    // Two begins bring the depth to 2. The first end lowers it to 1 and must deliver nothing; the
    // second reaches 0 and delivers all four reports.
    runtime.beginDeferredNotifications();
    runtime.beginDeferredNotifications();
    runtime.emitStateChangeGesture(true, true);
    runtime.emitAuthoringChange();
    runtime.emitPersistentStateChanged(true, 3, true);
    runtime.emitAbandonedGestureEnds(1);

    runtime.endDeferredNotifications();
    EXPECT_TRUE(log.empty());
    runtime.endDeferredNotifications();
    EXPECT_EQ(log, (std::vector<std::string>{"gesture 1 1", "change", "persistent 1 3 1", "gesture 0 0"}));

    runtime.endDeferredNotifications(); // unmatched: nothing
    // The depth must not go below zero: from -1, the next begin would only get back to 0 and hold
    // nothing.
    EXPECT_EQ(runtime.getNotificationDeferralDepth(), 0);
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(HostedPluginRuntimeNotificationsTest, AbandonedGesturesEachGetAnUnreportedEnd)
{
    // The argument is the number of ends to send; each arrives with starting and reported both
    // false, logged as "gesture 0 0".
    runtime.emitAbandonedGestureEnds(3);
    EXPECT_EQ(log, (std::vector<std::string>(3, "gesture 0 0")));

    log.clear();
    runtime.emitAbandonedGestureEnds(0);
    EXPECT_TRUE(log.empty());

    runtime.onStateChangeGesture = nullptr;
    runtime.emitAbandonedGestureEnds(2); // no receiver: nothing, and nothing breaks
    EXPECT_TRUE(log.empty());
}

TEST_F(HostedPluginRuntimeNotificationsTest, AHeldReportKeepsTheReceiverThatWasSetWhenItWasMade)
{
    std::vector<std::string> replacement;

    runtime.beginDeferredNotifications();
    runtime.emitStateChangeGesture(true, true);
    // Replaced while held: the held report still goes to the receiver set when it was made.
    runtime.onStateChangeGesture = [&](bool, bool) { replacement.push_back("gesture"); };

    runtime.onAuthoringChange = nullptr;
    runtime.emitAuthoringChange();
    // Set while held: the report made without a receiver stays dropped.
    runtime.onAuthoringChange = [&] { replacement.push_back("change"); };
    runtime.endDeferredNotifications();

    EXPECT_EQ(log, (std::vector<std::string>{"gesture 1 1"}));
    // Both replacements were already set when the deferral ended, so an empty list shows that
    // delivery does not look the receiver up at that moment.
    EXPECT_TRUE(replacement.empty());

    runtime.emitStateChangeGesture(false, true);
    runtime.emitAuthoringChange();
    EXPECT_EQ(replacement, (std::vector<std::string>{"gesture", "change"}));
}

TEST_F(HostedPluginRuntimeNotificationsTest, CountersMoveOnlyForTheChangesTheyCount)
{
    EXPECT_EQ(runtime.getAuthoringChangeCount(), 0u);
    EXPECT_FALSE(runtime.isAuthoringChangePending());
    EXPECT_EQ(runtime.getPersistentChangeSerial(), 0u);

    runtime.markAuthoringChanged();
    runtime.markAuthoringChanged();
    // The count adds up every mark, while the pending flag only says that at least one is waiting.
    EXPECT_EQ(runtime.getAuthoringChangeCount(), 2u);
    EXPECT_TRUE(runtime.isAuthoringChangePending());

    // Only a report that needs a whole-state copy raises the serial, with or without a receiver, and
    // at once even while the report itself is held.
    runtime.emitPersistentStateChanged(true, 0, false);
    EXPECT_EQ(runtime.getPersistentChangeSerial(), 0u);
    runtime.beginDeferredNotifications();
    runtime.emitPersistentStateChanged(false, 0, true);
    // Read before the deferral ends, so the serial cannot depend on the report being delivered.
    EXPECT_EQ(runtime.getPersistentChangeSerial(), 1u);
    runtime.endDeferredNotifications();
    runtime.onPersistentStateChanged = nullptr;
    runtime.emitPersistentStateChanged(false, 0, true);
    EXPECT_EQ(runtime.getPersistentChangeSerial(), 2u);
}

TEST_F(HostedPluginRuntimeNotificationsTest, AnUnrenderedChangeMakesTheAuthoringInstanceUnsettledAndBusy)
{
    ASSERT_TRUE(HostedPluginRuntimeTestAccess::installFakes(runtime, FakeHostedInstance::Options{}));
    EXPECT_TRUE(runtime.isAuthoringSettled());
    EXPECT_TRUE(runtime.isAuthoringIdle());

    // The capture step is no gesture: moving it alone keeps an idle instance idle.
    ASSERT_TRUE(runtime.setParameterCaptureStep(12));
    EXPECT_TRUE(runtime.isAuthoringIdle());

    runtime.markAuthoringChanged();
    EXPECT_FALSE(runtime.isAuthoringSettled());
    EXPECT_FALSE(runtime.isAuthoringIdle());
    runtime.shutdown();
}

TEST_F(HostedPluginRuntimeNotificationsTest, UnloadingAChildLeavesNothingUnrendered)
{
    ASSERT_TRUE(HostedPluginRuntimeTestAccess::installFakes(runtime, FakeHostedInstance::Options{}));
    runtime.markAuthoringChanged();
    // Makes sure a change is really waiting; otherwise the checks after the unload would pass even
    // if it cleared nothing.
    ASSERT_FALSE(runtime.isAuthoringSettled());

    runtime.unloadChild();
    EXPECT_TRUE(runtime.isAuthoringSettled());
    EXPECT_FALSE(runtime.isAuthoringChangePending());
    // Without listeners nothing the child does could be seen: never idle.
    EXPECT_FALSE(runtime.isAuthoringIdle());
}

} // namespace
} // namespace velkora
