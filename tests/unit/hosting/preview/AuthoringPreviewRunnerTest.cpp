#include <hosting/preview/AuthoringPreviewRunner.h>
#include <hosting/runtime/HostedPluginRuntime.h>

#include "support/FakeHostedInstance.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <limits>
#include <memory>

namespace velkora
{
namespace
{

class AuthoringPreviewRunnerTest : public ::testing::Test
{
protected:
    AuthoringPreviewRunnerTest()
    {
        auto fake = std::make_shared<FakeHostedInstance>(FakeHostedInstance::Options{});
        counters = fake->counters();
        instance = std::move(fake);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
    std::shared_ptr<juce::AudioPluginInstance> instance;
    std::shared_ptr<FakeHostedInstance::Counters> counters;
};

TEST_F(AuthoringPreviewRunnerTest, IsMadeStoppedAndStartTakesUsableSettings)
{
    struct Case
    {
        double rate;
        int channels;
        int block;
        double expectedRate;
        int expectedChannels;
        int expectedBlock;
    };
    const Case cases[] = {
        {44100.0, 2, 512, 44100.0, 2, 512},
        {0.0, 0, 0, 1.0, 1, 1},
        {std::numeric_limits<double>::quiet_NaN(), -3, -64, 1.0, 1, 1},
        {0.5, 1, 64, 1.0, 1, 64},
        {96000.0, 3, 1024, 96000.0, 3, 1024},
    };

    AuthoringPreviewRunner runner(runtime, instance);
    EXPECT_EQ(runner.getThreadName(), "Velkora hosted editor DSP");
    EXPECT_FALSE(runner.isThreadRunning());
    EXPECT_FALSE(runner.isEnabled());
    EXPECT_FALSE(runner.isSuspended());
    EXPECT_EQ(runner.getAuthoringInstance(), instance);
    EXPECT_EQ(&runner.getRuntime(), &runtime);
    ASSERT_NE(runner.getActivity(), nullptr);
    EXPECT_EQ(runner.getActivity()->visibleEditors.load(), 0);

    for (const auto& c : cases)
    {
        runner.start(c.rate, c.channels, c.block);
        EXPECT_TRUE(runner.isThreadRunning()) << c.rate;
        EXPECT_TRUE(runner.isEnabled()) << c.rate;
        EXPECT_EQ(runner.getPreviewSampleRate(), c.expectedRate) << c.rate;
        EXPECT_EQ(runner.getPreviewChannels(), c.expectedChannels) << c.rate;
        EXPECT_EQ(runner.getPreviewBlockSize(), c.expectedBlock) << c.rate;
    }

    runner.stop();
    EXPECT_FALSE(runner.isThreadRunning());
    EXPECT_FALSE(runner.isEnabled());
    runner.stop(); // stopping a stopped runner does nothing
    EXPECT_FALSE(runner.isThreadRunning());
    // Nothing rendered: the loop only idles until an editor shows.
    EXPECT_EQ(counters->processBlock.load(), 0);
}

TEST_F(AuthoringPreviewRunnerTest, SuspensionLastsAcrossRestarts)
{
    AuthoringPreviewRunner runner(runtime, instance);
    runner.start(48000.0, 2, 512);
    runner.suspend();
    EXPECT_TRUE(runner.isSuspended());
    runner.stop();
    runner.start(48000.0, 2, 512);
    EXPECT_TRUE(runner.isSuspended());
    EXPECT_TRUE(runner.isThreadRunning());
}

TEST_F(AuthoringPreviewRunnerTest, ARunningRunnerStopsWhenDroppedAndKeepsItsInstanceAliveUntilThen)
{
    auto runner = std::make_shared<AuthoringPreviewRunner>(runtime, instance);
    runner->start(44100.0, 2, 512);
    instance.reset();
    EXPECT_EQ(counters->destroyed.load(), 0);

    runner.reset();
    EXPECT_EQ(counters->destroyed.load(), 1);
}

} // namespace
} // namespace velkora
