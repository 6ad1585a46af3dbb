// The render wrapper around a child: the buses and settings it shows the graph, the latency it reports,
// and the runtime's latency observer that it attaches to its child for as long as it lives.
#include "support/FakeHostedInstance.h"
#include "support/MessageLoop.h"
#include <hosting/runtime/HostedPluginRuntime.h>
#include <hosting/runtime/LockableHostedInstrument.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velkora
{
namespace
{

using Options = FakeHostedInstance::Options;
using Buses = FakeHostedInstance::Buses;

// Each test builds a wrapper as a local around a fake child and the fixture's runtime, so the
// wrapper is gone before the runtime whose observer it attaches.
class LockableHostedInstrumentTest : public ::testing::Test
{
protected:
    // Returns the concrete type rather than the processor base class, so a test can keep a
    // reference to the fake before moving its ownership into the wrapper, and then check what
    // reached the child.
    static std::unique_ptr<FakeHostedInstance> makeChild(Options options = {})
    {
        return std::make_unique<FakeHostedInstance>(std::move(options));
    }

    // Sets only the latency flag. The observer test sets a report with another flag against this
    // one to show that only latency changes are counted.
    static juce::AudioProcessorListener::ChangeDetails latencyReport()
    {
        return juce::AudioProcessorListener::ChangeDetails().withLatencyChanged(true);
    }

    // Declared before the runtime so that JUCE's message manager is up before the runtime is built
    // and is taken down only after the runtime is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
};

TEST_F(LockableHostedInstrumentTest, ShowsTheChildsBusesAsTheyStandAndAcceptsNoOtherLayout)
{
    const auto stereo = juce::AudioChannelSet::stereo();
    Options options;
    // Three differing buses make a mix-up visible: a disabled stereo input, a stereo output and a
    // mono output. The disabled input counts as a bus but adds no channels, so the wrapper must
    // show 1 input bus with 0 channels, and 2 output buses with 2 + 1 = 3 channels.
    options.buses = Buses()
                        .withInput("Side", stereo, false)
                        .withOutput("Main", stereo, true)
                        .withOutput("Aux", juce::AudioChannelSet::mono(), true);
    auto child = makeChild(options);
    // Taken before the move below empties the pointer; the object itself stays where it is, so the
    // reference remains good while the wrapper holds the child.
    auto& fake = *child;
    LockableHostedInstrument wrapper(runtime, std::move(child), 7);

    ASSERT_EQ(wrapper.getBusCount(true), 1);
    ASSERT_EQ(wrapper.getBusCount(false), 2);
    EXPECT_EQ(wrapper.getBus(true, 0)->getName(), "Side");
    EXPECT_FALSE(wrapper.getBus(true, 0)->isEnabled());
    EXPECT_EQ(wrapper.getBus(false, 0)->getName(), "Main");
    EXPECT_EQ(wrapper.getBus(false, 0)->getCurrentLayout(), stereo);
    EXPECT_EQ(wrapper.getBus(false, 1)->getCurrentLayout(), juce::AudioChannelSet::mono());
    EXPECT_EQ(wrapper.getTotalNumInputChannels(), 0);
    EXPECT_EQ(wrapper.getTotalNumOutputChannels(), 3);
    EXPECT_EQ(wrapper.getBusesLayout(), fake.getBusesLayout());

    EXPECT_TRUE(wrapper.checkBusesLayoutSupported(fake.getBusesLayout()));
    // Differs from the child's layout only in the mono output, which is switched off. Accepting it
    // would leave 2 output channels, so the count of 3 read after the refused call proves that
    // nothing was applied halfway.
    auto other = fake.getBusesLayout();
    other.getChannelSet(false, 1) = juce::AudioChannelSet::disabled();
    EXPECT_FALSE(wrapper.checkBusesLayoutSupported(other));
    EXPECT_FALSE(wrapper.setBusesLayout(other));
    EXPECT_EQ(wrapper.getTotalNumOutputChannels(), 3);

    EXPECT_EQ(wrapper.getName(), fake.getName());
    EXPECT_EQ(wrapper.getIdentity(), 7u);
    EXPECT_EQ(&wrapper.getChild(), &fake);
    EXPECT_FALSE(wrapper.hasEditor());
    EXPECT_EQ(wrapper.createEditor(), nullptr);
}

TEST_F(LockableHostedInstrumentTest, PassesSettingsAndStateToTheChildAndReportsTheOverrideWhileSet)
{
    Options options;
    options.latencySamples = 32;
    options.programs = {"One", "Two"};
    options.tailSeconds = 1.5;
    auto child = makeChild(options);
    auto& fake = *child;
    const auto counters = fake.counters();
    LockableHostedInstrument wrapper(runtime, std::move(child), 1);
    // Read before any preparation: the wrapper takes over the child's 32 samples when it is
    // constructed.
    EXPECT_EQ(wrapper.getLatencySamples(), 32);
    EXPECT_EQ(wrapper.getTailLengthSeconds(), 1.5);
    EXPECT_TRUE(wrapper.acceptsMidi());

    wrapper.prepareToPlay(48000.0, 64);
    EXPECT_EQ(counters->prepareToPlay.load(), 1);
    EXPECT_EQ(fake.getSampleRate(), 48000.0);
    EXPECT_EQ(fake.getBlockSize(), 64);
    EXPECT_EQ(wrapper.getLatencySamples(), 32);

    // While an outgoing child still plays, the wrapper reports that child's latency instead.
    wrapper.setLatencyOverride(100);
    // Each change of the override is followed by a preparation before the latency is read, and the
    // test relies on that order. The override replaces the child's own figure instead of adding to
    // it: 100 is reported, not 132.
    wrapper.prepareToPlay(48000.0, 64);
    EXPECT_EQ(wrapper.getLatencySamples(), 100);
    // Zero is an override like any other and reports 0 although the child has 32. Only the
    // negative value further down ends the override and brings the 32 back.
    wrapper.setLatencyOverride(0);
    wrapper.prepareToPlay(48000.0, 64);
    EXPECT_EQ(wrapper.getLatencySamples(), 0);
    wrapper.setLatencyOverride(-1);
    wrapper.prepareToPlay(48000.0, 64);
    EXPECT_EQ(wrapper.getLatencySamples(), 32);

    // The flag has to show on both objects, as the graph asks the wrapper while the child decides
    // by its own flag how to render.
    wrapper.setNonRealtime(true);
    EXPECT_TRUE(wrapper.isNonRealtime());
    EXPECT_TRUE(fake.isNonRealtime());

    wrapper.setCurrentProgram(1);
    EXPECT_EQ(fake.getCurrentProgram(), 1);
    EXPECT_EQ(wrapper.getNumPrograms(), 2);
    EXPECT_EQ(wrapper.getProgramName(1), "Two");
    // A round trip through the wrapper: 0.25 is saved, the parameter is moved to 0.9, and
    // restoring has to bring 0.25 back. Without the move in between, a restore that did nothing
    // would pass too.
    fake.parameter("level")->setValue(0.25f);
    juce::MemoryBlock state;
    wrapper.getStateInformation(state);
    fake.parameter("level")->setValue(0.9f);
    wrapper.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_FLOAT_EQ(fake.parameter("level")->getValue(), 0.25f);

    wrapper.releaseResources();
    EXPECT_EQ(counters->releaseResources.load(), 1);
}

// Here the wrapper is called directly, not by the runtime's render path. Another thread holds the
// child's callback lock first, to show that the block waits for it; the later blocks run
// uncontended and look at the play head and the bypass.
TEST_F(LockableHostedInstrumentTest, ProcessedWithoutARenderContextPlaysTheChildUnderItsCallbackLock)
{
    auto child = makeChild();
    auto& fake = *child;
    const auto counters = fake.counters();
    LockableHostedInstrument wrapper(runtime, std::move(child), 1);
    wrapper.prepareToPlay(44100.0, 32);

    juce::AudioBuffer<float> buffer(2, 32);
    juce::MidiBuffer midi;
    std::atomic<bool> holding{false};
    std::atomic<bool> done{false};
    // Raises the first flag only once it has the lock, keeps the lock for 50 ms, and then checks
    // that the block has not finished. The check is made with the lock still held, so a wrapper
    // that skipped the lock would have set the second flag by then.
    std::thread holder(
        [&]
        {
            const juce::ScopedLock lock(fake.getCallbackLock());
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_FALSE(done.load()); // the block waits for the lock
        });
    // The block may start only when the lock is certainly taken. Started earlier, it could finish
    // before the holder locks, and the holder's check would fail although the wrapper locks
    // correctly.
    while (!holding)
        std::this_thread::yield();
    wrapper.processBlock(buffer, midi);
    done = true;
    // The holder uses locals of this test by reference, so it has to end before they go out of
    // scope.
    holder.join();
    EXPECT_EQ(counters->processBlock.load(), 1);

    // With the wrapper's own play head, taken off the child again afterwards.
    struct FixedPlayHead final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return PositionInfo(); }
    } playHead;
    wrapper.setPlayHead(&playHead);
    wrapper.processBlock(buffer, midi);
    // The counters keep the play head the child had during the block, which is how the test can
    // see it although the child has none again once the call returns.
    EXPECT_EQ(counters->lastPlayHead.load(), &playHead);
    EXPECT_EQ(fake.getPlayHead(), nullptr);

    wrapper.processBlockBypassed(buffer, midi);
    EXPECT_EQ(counters->processBlock.load(), 2); // the bypassed variant, not the render
}

// The runtime has one observer, which watches one child at a time. The count runs on across
// children: 1 after the first child's report, still 1 after its report once the second is watched,
// then 2 after the second child's own.
TEST_F(LockableHostedInstrumentTest, TheObserverCountsLatencyReportsOfTheWatchedChildOnlyWhileItsWrapperLives)
{
    auto& observer = runtime.getRenderLatencyObserver();
    auto firstChild = makeChild();
    auto& first = *firstChild;
    auto wrapperOne = std::make_unique<LockableHostedInstrument>(runtime, std::move(firstChild), 1);
    EXPECT_EQ(observer.getWatchedChild(), &first);
    EXPECT_EQ(observer.getWatchedIdentity(), 1u);

    first.reportChange(latencyReport());
    EXPECT_EQ(observer.getLatencyChangeCount(), 1u);
    // A change without the latency flag reaches the same listener, but must leave the count at 1.
    first.reportChange(juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged(true));
    EXPECT_EQ(observer.getLatencyChangeCount(), 1u);

    // A second wrapper (a new child while the old one still plays) takes the watch over: reports of the
    // outgoing child no longer count, and the outgoing wrapper's end leaves the new watch alone.
    auto secondChild = makeChild();
    auto& second = *secondChild;
    auto wrapperTwo = std::make_unique<LockableHostedInstrument>(runtime, std::move(secondChild), 2);
    EXPECT_EQ(observer.getWatchedIdentity(), 2u);
    first.reportChange(latencyReport());
    EXPECT_EQ(observer.getLatencyChangeCount(), 1u);
    second.reportChange(latencyReport());
    EXPECT_EQ(observer.getLatencyChangeCount(), 2u);

    wrapperOne.reset();
    EXPECT_EQ(observer.getWatchedChild(), &second);
    EXPECT_EQ(observer.getWatchedIdentity(), 2u);

    // The wrapper's end clears the watch and takes the observer off the child, which goes in a message
    // of its own, behind whatever was queued for it.
    const auto counters = second.counters();
    // The counters were fetched beforehand because they are shared and outlive the child, so its
    // destruction can still be read from them.
    wrapperTwo.reset();
    EXPECT_EQ(observer.getWatchedChild(), nullptr);
    // Identity 0 stands for no watched child, which is why the wrappers here are numbered from 1.
    // The count is not reset with the watch.
    EXPECT_EQ(observer.getWatchedIdentity(), 0u);
    EXPECT_EQ(observer.getLatencyChangeCount(), 2u);
    // Still 0 here because the child is not deleted inside the wrapper's destructor. This thread
    // is the message thread, so the deletion can only happen once the loop below runs.
    EXPECT_EQ(counters->destroyed.load(), 0);
    EXPECT_TRUE(runMessageLoopUntil([&] { return counters->destroyed.load() == 1; }, 1000));
}

} // namespace
} // namespace velkora
