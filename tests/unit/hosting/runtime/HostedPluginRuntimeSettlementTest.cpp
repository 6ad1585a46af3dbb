/*
 * Checks how a change to the authoring child goes from pending to settled, and how the owner hears
 * of it. Marking a change leaves it pending; a pump then settles it at once when there is no
 * child, renders one block when the child is prepared, or leaves it waiting when the child can't
 * process or the preview thread has the job. The owner's callback comes through a posted message
 * that several requests may share, so the tests run the message loop before they read its count.
 * The last test covers idleness, which asks for more than being settled.
 */
#include <hosting/runtime/HostedPluginRuntime.h>
#include <support/FakeHostedInstance.h>
#include <support/HostedPluginRuntimeTestAccess.h>
#include <support/MessageLoop.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace velkora
{
namespace
{

// The pump and the coalesced control service with an authoring double installed by hand (no mapping).
class HostedPluginRuntimeSettlementTest : public ::testing::Test
{
protected:
    // The callback does no more than count, so the tests can tell one delivery from several.
    HostedPluginRuntimeSettlementTest()
    {
        runtime.onAuthoringChange = [this] { ++authoringChanges; };
    }

    // Installs a double as the authoring instance (and another as the render wrapper).
    FakeHostedInstance& install(FakeHostedInstance::Options options = {})
    {
        // Shared ownership here, unlike the render wrapper's. The plain pointer is taken before
        // the move empties the shared one.
        auto authoring = std::make_shared<FakeHostedInstance>(options);
        auto* raw = authoring.get();
        installed = HostedPluginRuntimeTestAccess::installChildren(
            runtime, std::make_unique<FakeHostedInstance>(options), std::move(authoring),
            FakeHostedInstance::describe(options));
        return *raw;
    }

    // Lets the posted service messages run.
    void deliverPostedMessages()
    {
        // Messages are delivered in the order they were posted, so once this one has run, those
        // posted before it have run too.
        bool flushed = false;
        juce::MessageManager::callAsync([&flushed] { flushed = true; });
        ASSERT_TRUE(runMessageLoopUntil([&flushed] { return flushed; }, 5000));
    }

    // Declared first so that it is destroyed last: the runtime and its runner go while JUCE's
    // message manager still exists.
    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
    // Keeps hold of the preview runner, so that a test can stop and start it and set its count of
    // visible editors.
    HostedPluginRuntimeTestAccess::Installed installed;
    int authoringChanges = 0;
};

TEST_F(HostedPluginRuntimeSettlementTest, WithoutAnAuthoringInstanceAPumpSettlesAtOnce)
{
    // Two marks, one pump: pending changes are settled together, not one by one.
    runtime.markAuthoringChanged();
    runtime.markAuthoringChanged();
    ASSERT_FALSE(runtime.isAuthoringSettled());

    runtime.pumpAuthoringPreview();
    EXPECT_TRUE(runtime.isAuthoringSettled());
    EXPECT_FALSE(runtime.isAuthoringChangePending());
    deliverPostedMessages();
    EXPECT_EQ(authoringChanges, 0); // nothing rendered, nothing to report
}

TEST_F(HostedPluginRuntimeSettlementTest, AnUnpreparedOrSuspendedInstanceKeepsTheChangePending)
{
    auto& authoring = install();
    runtime.markAuthoringChanged();

    runtime.pumpAuthoringPreview();
    EXPECT_TRUE(runtime.isAuthoringChangePending());
    EXPECT_FALSE(runtime.isAuthoringSettled());
    EXPECT_EQ(authoring.counters()->processBlock.load(), 0);

    // The preparation's finalisation renders what waited; a change made while suspended stays pending.
    runtime.prepareToPlay(48000.0, 256, 2);
    // The preparation may render more than once, so the tests compare with a count taken here
    // instead of a fixed number.
    const int rendered = authoring.counters()->processBlock.load();
    authoring.suspendProcessing(true);
    runtime.markAuthoringChanged();
    runtime.pumpAuthoringPreview();
    EXPECT_TRUE(runtime.isAuthoringChangePending());
    EXPECT_FALSE(runtime.isAuthoringSettled());
    EXPECT_EQ(authoring.counters()->processBlock.load(), rendered);

    // Once it may process again, the next pump renders what waited.
    authoring.suspendProcessing(false);
    runtime.pumpAuthoringPreview();
    EXPECT_TRUE(runtime.isAuthoringSettled());
    EXPECT_FALSE(runtime.isAuthoringChangePending());
    // One block suffices for everything that waited, however many pumps came to nothing before it.
    EXPECT_EQ(authoring.counters()->processBlock.load(), rendered + 1);
    deliverPostedMessages();
    // At least one, because the preparation may have reported a change of its own.
    EXPECT_GE(authoringChanges, 1);
}

TEST_F(HostedPluginRuntimeSettlementTest, APreparedInstanceRendersOneSampleOnlyWhenSomethingIsPending)
{
    auto& authoring = install();
    runtime.prepareToPlay(44100.0, 512, 2);
    // The preparation's finalisation runs the preview thread; without an editor on screen it renders nothing.
    installed.runner->stop();
    deliverPostedMessages();
    // Both counts are taken after the runner has stopped and the queue is empty. From here on a
    // difference can come only from the pumps below.
    const int rendered = authoring.counters()->processBlock.load();
    const int reported = authoringChanges;

    runtime.pumpAuthoringPreview(); // nothing pending: no render
    EXPECT_EQ(authoring.counters()->processBlock.load(), rendered);

    runtime.markAuthoringChanged();
    runtime.pumpAuthoringPreview();
    EXPECT_EQ(authoring.counters()->processBlock.load(), rendered + 1);
    EXPECT_TRUE(runtime.isAuthoringSettled());
    runtime.pumpAuthoringPreview(); // settled: again no render
    EXPECT_EQ(authoring.counters()->processBlock.load(), rendered + 1);

    deliverPostedMessages();
    // Of the three pumps one rendered, and it alone led to a report.
    EXPECT_EQ(authoringChanges, reported + 1);
}

TEST_F(HostedPluginRuntimeSettlementTest, AnActivePreviewThreadIsOnlyWoken)
{
    auto& authoring = install();
    runtime.prepareToPlay(44100.0, 512, 2);
    // Stopped while the count is read, so the preview thread can't add a render between the
    // reading and the check.
    installed.runner->stop();
    const int rendered = authoring.counters()->processBlock.load();
    // The last two arguments stand in the opposite order to those of prepareToPlay above.
    installed.runner->start(44100.0, 2, 512);
    {
        // The runner's turn waits for the instance's callback lock, so nothing but the pump could
        // render while it is held here.
        const juce::ScopedLock heldTurns(authoring.getCallbackLock());
        // A visible editor is what makes the preview thread responsible for rendering; the pump
        // then leaves the change to it.
        installed.runner->getActivity()->visibleEditors = 1;

        runtime.markAuthoringChanged();
        // JUCE's critical section is re-entrant, so this thread could render in spite of the lock
        // it holds. An unchanged count therefore shows that the pump chose not to.
        runtime.pumpAuthoringPreview();
        // The runner renders and settles on its own turn; the pump does nothing else.
        EXPECT_EQ(authoring.counters()->processBlock.load(), rendered);
        EXPECT_TRUE(runtime.isAuthoringChangePending());
        EXPECT_FALSE(runtime.isAuthoringSettled());
    }

    // No editor on screen: the pump renders itself again.
    installed.runner->getActivity()->visibleEditors = 0;
    runtime.pumpAuthoringPreview();
    // At least one more: when the lock was released the runner may have taken its turn before the
    // editor count went back to 0. The change is then already rendered, and the pump finds nothing
    // to do.
    EXPECT_GE(authoring.counters()->processBlock.load(), rendered + 1);
    EXPECT_TRUE(runtime.isAuthoringSettled());
    installed.runner->stop();
}

TEST_F(HostedPluginRuntimeSettlementTest, RequestsBeforeDeliveryShareOneServiceMessage)
{
    // The first request posts the message and the next two find it still undelivered, so the
    // callback runs once. No child is needed for this.
    runtime.scheduleAuthoringControlService();
    runtime.scheduleAuthoringControlService();
    runtime.scheduleAuthoringControlService();
    deliverPostedMessages();
    EXPECT_EQ(authoringChanges, 1);

    // Delivered: the next request posts again.
    runtime.scheduleAuthoringControlService();
    deliverPostedMessages();
    EXPECT_EQ(authoringChanges, 2);
}

TEST_F(HostedPluginRuntimeSettlementTest, AServiceMessageDeliveredAfterTheRuntimeIsGoneDoesNothing)
{
    // Lives outside the inner scope, so the callback could still be counted if the message reached
    // it after the runtime's end.
    int changesOfGoneRuntime = 0;
    {
        HostedPluginRuntime gone;
        gone.onAuthoringChange = [&changesOfGoneRuntime] { ++changesOfGoneRuntime; };
        gone.scheduleAuthoringControlService();
    }
    deliverPostedMessages();
    EXPECT_EQ(changesOfGoneRuntime, 0);
}

// Each case starts from a runtime shown to be idle and disturbs one thing, so a false answer can
// be traced to that one condition.
TEST(HostedPluginRuntimeIdle, IdleNeedsListeningNothingOpenAndEverythingRendered)
{
    juce::ScopedJuceInitialiser_GUI juce;
    using Access = HostedPluginRuntimeTestAccess;
    struct Case
    {
        const char* what;
        std::function<void(HostedPluginRuntime&, FakeHostedInstance&)> make;
        bool idle;
    };
    const auto nothing = [](HostedPluginRuntime&, FakeHostedInstance&) {};
    const Case cases[] = {
        {"mapped and settled", nothing, true},
        {"a gesture open",
         [](HostedPluginRuntime&, FakeHostedInstance& child) { child.reportGesture(0, true); }, false},
        {"an editor session mounted",
         [](HostedPluginRuntime& runtime, FakeHostedInstance&)
         { Access::setEditorSessionMounted(runtime, true); },
         false},
        {"a program change waiting for the drain",
         [](HostedPluginRuntime& runtime, FakeHostedInstance& child)
         {
             child.reportProgramChange(0);
             // Settles the rendering, so that the program change not yet drained is the one reason
             // left for not being idle.
             Access::settleAuthoring(runtime);
         },
         false},
        {"an unrendered change",
         [](HostedPluginRuntime& runtime, FakeHostedInstance&) { runtime.markAuthoringChanged(); }, false},
        {"listeners detached",
         [](HostedPluginRuntime& runtime, FakeHostedInstance&) { Access::detachParameterListeners(runtime); },
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        HostedPluginRuntime runtime;
        FakeHostedInstance::Options options;
        auto authoring = std::make_unique<FakeHostedInstance>(options);
        // Taken before the move; the runtime then owns the child, and the reference holds until
        // the runtime goes at the end of the turn.
        auto& child = *authoring;
        ASSERT_TRUE(Access::installLoaded(runtime, std::make_unique<FakeHostedInstance>(options),
                                          std::move(authoring), FakeHostedInstance::describe(options))
                        .success);
        // Null means whichever child is loaded. An open window would drop a report of the program
        // it expects, and the program change in the table has to get through.
        runtime.invalidateRestoreBaseline(nullptr);
        Access::settleAuthoring(runtime);
        // Drained after settling, so that whatever the settling brought in is taken out as well; a
        // change left in the drain would keep the runtime from being idle.
        runtime.drainCapturedParameterChanges();
        ASSERT_TRUE(runtime.isAuthoringIdle());

        c.make(runtime, child);
        EXPECT_EQ(runtime.isAuthoringIdle(), c.idle);
    }

    // Without a child nothing listens: never idle, although nothing waits.
    HostedPluginRuntime empty;
    EXPECT_TRUE(empty.isAuthoringSettled());
    EXPECT_FALSE(empty.isAuthoringIdle());
}

} // namespace
} // namespace velkora
