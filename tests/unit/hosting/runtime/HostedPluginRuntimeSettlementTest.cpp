#include <hosting/runtime/HostedPluginRuntime.h>
#include <support/FakeHostedInstance.h>
#include <support/HostedPluginRuntimeTestAccess.h>
#include <support/MessageLoop.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace velkora
{
namespace
{

// The pump and the coalesced control service with an authoring double installed by hand (no mapping).
class HostedPluginRuntimeSettlementTest : public ::testing::Test
{
protected:
    HostedPluginRuntimeSettlementTest()
    {
        runtime.onAuthoringChange = [this] { ++authoringChanges; };
    }

    // Installs a double as the authoring instance (and another as the render wrapper).
    FakeHostedInstance& install(FakeHostedInstance::Options options = {})
    {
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
        bool flushed = false;
        juce::MessageManager::callAsync([&flushed] { flushed = true; });
        ASSERT_TRUE(runMessageLoopUntil([&flushed] { return flushed; }, 5000));
    }

    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
    HostedPluginRuntimeTestAccess::Installed installed;
    int authoringChanges = 0;
};

TEST_F(HostedPluginRuntimeSettlementTest, WithoutAnAuthoringInstanceAPumpSettlesAtOnce)
{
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

    runtime.prepareToPlay(48000.0, 256, 2);
    authoring.suspendProcessing(true);
    runtime.pumpAuthoringPreview();
    EXPECT_TRUE(runtime.isAuthoringChangePending());
    EXPECT_FALSE(runtime.isAuthoringSettled());
    EXPECT_EQ(authoring.counters()->processBlock.load(), 0);

    // Once it may process again, the next pump renders what waited.
    authoring.suspendProcessing(false);
    runtime.pumpAuthoringPreview();
    EXPECT_TRUE(runtime.isAuthoringSettled());
    EXPECT_FALSE(runtime.isAuthoringChangePending());
    EXPECT_EQ(authoring.counters()->processBlock.load(), 1);
    deliverPostedMessages();
    EXPECT_EQ(authoringChanges, 1);
}

TEST_F(HostedPluginRuntimeSettlementTest, APreparedInstanceRendersOneSampleOnlyWhenSomethingIsPending)
{
    auto& authoring = install();
    runtime.prepareToPlay(44100.0, 512, 2);

    runtime.pumpAuthoringPreview(); // nothing pending: no render
    EXPECT_EQ(authoring.counters()->processBlock.load(), 0);

    runtime.markAuthoringChanged();
    runtime.pumpAuthoringPreview();
    EXPECT_EQ(authoring.counters()->processBlock.load(), 1);
    EXPECT_TRUE(runtime.isAuthoringSettled());
    runtime.pumpAuthoringPreview(); // settled: again no render
    EXPECT_EQ(authoring.counters()->processBlock.load(), 1);

    deliverPostedMessages();
    EXPECT_EQ(authoringChanges, 1);
}

TEST_F(HostedPluginRuntimeSettlementTest, AnActivePreviewThreadIsOnlyWoken)
{
    auto& authoring = install();
    runtime.prepareToPlay(44100.0, 512, 2);
    installed.runner->start(44100.0, 2, 512);
    installed.runner->getActivity()->visibleEditors = 1;

    runtime.markAuthoringChanged();
    runtime.pumpAuthoringPreview();
    // The runner renders and settles on its own turn; the pump does nothing else.
    EXPECT_EQ(authoring.counters()->processBlock.load(), 0);
    EXPECT_TRUE(runtime.isAuthoringChangePending());
    EXPECT_FALSE(runtime.isAuthoringSettled());

    // No editor on screen: the pump renders itself again.
    installed.runner->getActivity()->visibleEditors = 0;
    runtime.pumpAuthoringPreview();
    EXPECT_EQ(authoring.counters()->processBlock.load(), 1);
    EXPECT_TRUE(runtime.isAuthoringSettled());
    installed.runner->stop();
}

TEST_F(HostedPluginRuntimeSettlementTest, RequestsBeforeDeliveryShareOneServiceMessage)
{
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
    int changesOfGoneRuntime = 0;
    {
        HostedPluginRuntime gone;
        gone.onAuthoringChange = [&changesOfGoneRuntime] { ++changesOfGoneRuntime; };
        gone.scheduleAuthoringControlService();
    }
    deliverPostedMessages();
    EXPECT_EQ(changesOfGoneRuntime, 0);
}

} // namespace
} // namespace velkora
