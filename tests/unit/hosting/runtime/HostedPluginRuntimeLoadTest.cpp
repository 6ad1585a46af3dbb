// The staged child load through the test format: what each load reports, what it leaves installed, and
// what becomes of the instances a load made when it ends early.
#include "support/BackgroundMessageThread.h"
#include "support/ChildBlockPlayer.h"
#include "support/ChildLoadRecord.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageThreadHold.h"
#include "support/ScopedFakeFormat.h"
#include <hosting/threads/MessageThreadHandoff.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace velkora
{
namespace
{

using Access = HostedPluginRuntimeTestAccess;
using Options = FakeHostedInstance::Options;

const juce::String supersededText = "The load was superseded.";
const juce::String selfHostingText = "Velkora cannot host itself recursively.";
const juce::String notInstrumentText = "The selected child is not a MIDI instrument.";

class HostedPluginRuntimeLoadTest : public ::testing::Test
{
protected:
    HostedPluginRuntimeLoadTest()
    {
        fake.registry().onCreated = [this](FakeHostedInstance& instance)
        {
            made.push_back(instance.counters());
            if (afterCreation)
                afterCreation(instance);
        };
    }

    // Registers a fake under its own identifier and gives the description a scan would give for it.
    juce::PluginDescription registerFake(const juce::String& identifier, Options options = {},
                                         bool failCreation = false, const juce::String& creationError = {})
    {
        options.identifier = identifier;
        fake.registry().add(identifier, {options, failCreation, creationError});
        return *fake.registry().describe(identifier);
    }

    static Options named(const juce::String& name)
    {
        Options options;
        options.name = name;
        return options;
    }

    static juce::MemoryBlock stateWithLevel(float level)
    {
        FakeHostedInstance source({});
        source.parameter("level")->setValue(level);
        juce::MemoryBlock state;
        source.getStateInformation(state);
        return state;
    }

    static float levelOf(juce::AudioPluginInstance& instance)
    {
        return dynamic_cast<FakeHostedInstance&>(instance).parameter("level")->getValue();
    }

    int destroyedCount() const
    {
        int count = 0;
        for (const auto& counters : made)
            count += counters->destroyed.load();
        return count;
    }

    // Turns the message loop until every instance the format made is gone (the child reaper's turns
    // are messages of their own).
    bool waitUntilAllMadeAreDestroyed(int timeoutMs = 3000)
    {
        return runMessageLoopUntil([this] { return destroyedCount() == static_cast<int>(made.size()); },
                                   timeoutMs);
    }

    // One block with a note held: whether the runtime played its child into it.
    static bool playsItsChild(HostedPluginRuntime& runtime)
    {
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, 1.0f), 0);
        ChildBlockPlayer player;
        return player.render(runtime, buffer, 2, 128, midi) && player.calls > 0;
    }

    static void pump(int milliseconds = 100)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    ScopedFakeFormat fake;
    std::vector<std::shared_ptr<FakeHostedInstance::Counters>> made;
    std::function<void(FakeHostedInstance&)> afterCreation;
};

TEST_F(HostedPluginRuntimeLoadTest, EachLoadReportsItsOneResultAndAFailedLoadLeavesNoInstanceBehind)
{
    using Buses = FakeHostedInstance::Buses;
    const auto stereo = juce::AudioChannelSet::stereo();
    enum class Creation
    {
        works,
        renderFails,
        authoringFails
    };
    struct Case
    {
        const char* what;
        std::function<void(Options&)> shape;
        Creation creation = Creation::works;
        juce::String creationError;
        juce::String describedName;         // replaces the scanned description's name when set
        juce::String describedManufacturer; // likewise its manufacturer
        juce::String expected;              // empty: the load installs the child
        bool refusedAtOnce = false;
    };
    const Case cases[] = {
        {"a stereo instrument", [](Options&) {}},
        {"our name from another maker", [](Options& o) { o.name = "Velkora Derevovad"; }},
        {"a side-chain input that can be disabled", [&](Options& o)
         { o.buses = Buses().withInput("Side", stereo, true).withOutput("Out", stereo, true); }},
        {"a mono-only output", [](Options& o) { o.refusals.stereoOutput = true; }},
        {"our name and maker in the description",
         [](Options&) {},
         Creation::works,
         {},
         "Velkora Derevovad",
         "Velkora",
         selfHostingText,
         true},
        {"our name and maker in the module, another maker described",
         [](Options& o)
         {
             o.name = "Velkora Derevovad";
             o.manufacturer = "Velkora";
         },
         Creation::works,
         {},
         {},
         "Other Maker",
         selfHostingText},
        {"an effect",
         [](Options& o) { o.isInstrument = false; },
         Creation::works,
         {},
         {},
         {},
         notInstrumentText,
         true},
        {"an instrument without MIDI input",
         [](Options& o) { o.acceptsMidi = false; },
         Creation::works,
         {},
         {},
         {},
         notInstrumentText},
        {"an input that cannot be disabled",
         [&](Options& o)
         {
             o.buses = Buses().withInput("In", stereo, true).withOutput("Out", stereo, true);
             o.refusals.disablingInputs = true;
         },
         Creation::works,
         {},
         {},
         {},
         "The selected instrument requires an unsupported audio input."},
        {"no output bus",
         [&](Options& o) { o.buses = Buses().withInput("In", stereo, true); },
         Creation::works,
         {},
         {},
         {},
         "The selected child has no audio output bus."},
        {"neither stereo nor mono",
         [](Options& o)
         {
             o.buses = Buses().withOutput("Out", juce::AudioChannelSet::quadraphonic(), true);
             o.refusals.stereoOutput = true;
             o.refusals.monoOutput = true;
         },
         Creation::works,
         {},
         {},
         {},
         "The selected child supports neither stereo nor mono output."},
        {"aux outputs that cannot be disabled",
         [&](Options& o)
         {
             o.buses = Buses().withOutput("Out", stereo, true).withOutput("Aux", stereo, true);
             o.refusals.disablingAuxOutputs = true;
         },
         Creation::works,
         {},
         {},
         {},
         "The selected child requires unsupported auxiliary buses."},
        {"an output that keeps no channels",
         [&](Options& o)
         {
             o.buses = Buses().withOutput("Out", stereo, false);
             o.refusals.keepsNoOutputChannels = true;
         },
         Creation::works,
         {},
         {},
         {},
         "The selected child has no audio output."},
        {"render creation failing with a text", [](Options&) {}, Creation::renderFails, "Module went away"},
        {"render creation failing without a text",
         [](Options&) {},
         Creation::renderFails,
         {},
         {},
         {},
         "The child plug-in could not be created."},
        {"authoring creation failing with a text", [](Options&) {}, Creation::authoringFails,
         "Second copy refused"},
        {"authoring creation failing without a text",
         [](Options&) {},
         Creation::authoringFails,
         {},
         {},
         {},
         "The child authoring instance could not be created."},
    };

    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        made.clear();
        Options options;
        c.shape(options);
        const auto identifier = "fake:case " + juce::String(index++);
        auto description =
            registerFake(identifier, options, c.creation == Creation::renderFails, c.creationError);
        if (c.describedName.isNotEmpty())
            description.name = c.describedName;
        if (c.describedManufacturer.isNotEmpty())
            description.manufacturerName = c.describedManufacturer;
        afterCreation = nullptr;
        if (c.creation == Creation::authoringFails)
            afterCreation = [&, options](FakeHostedInstance&) {
                fake.registry().add(identifier, {options, true, c.creationError});
            };

        auto runtime = std::make_unique<HostedPluginRuntime>();
        const auto record = startChildLoad(*runtime, description);
        EXPECT_EQ(record->finished(), c.refusedAtOnce);
        ASSERT_TRUE(waitForChildLoad(*record));
        pump(20);
        EXPECT_EQ(record->calls, 1);

        const auto expected =
            c.expected.isNotEmpty() || c.creation == Creation::works ? c.expected : c.creationError;
        EXPECT_EQ(record->result.message, expected);
        EXPECT_EQ(record->result.success, expected.isEmpty());
        EXPECT_EQ(record->result.renderIdentity, expected.isEmpty() ? 1u : 0u);
        EXPECT_EQ(runtime->hasLoadedChild(), expected.isEmpty());
        EXPECT_EQ(runtime->getRenderIdentity(), expected.isEmpty() ? 1u : 0u);
        if (expected.isEmpty())
        {
            EXPECT_EQ(made.size(), 2u);
            EXPECT_EQ(destroyedCount(), 0);
            EXPECT_EQ(runtime->getChildName(), options.name);
        }
        else
        {
            EXPECT_TRUE(waitUntilAllMadeAreDestroyed());
            EXPECT_FALSE(runtime->getChildDescription().has_value());
        }
        runtime.reset();
        EXPECT_TRUE(waitUntilAllMadeAreDestroyed());
    }
}

TEST_F(HostedPluginRuntimeLoadTest,
       ASavedStateReachesBothInstancesAndTheRenderInstanceStartsFromTheAuthoringOne)
{
    const auto description = registerFake("fake:keys");
    HostedPluginRuntime runtime;

    const auto record = startChildLoad(runtime, description, stateWithLevel(0.75f));
    ASSERT_TRUE(waitForChildLoad(*record));
    ASSERT_TRUE(record->result.success) << record->result.message;
    ASSERT_EQ(made.size(), 2u); // the render instance first, then the authoring instance

    auto* render = Access::renderChild(runtime);
    const auto authoring = Access::authoringInstance(runtime);
    ASSERT_NE(render, nullptr);
    ASSERT_NE(authoring, nullptr);
    EXPECT_FLOAT_EQ(levelOf(*render), 0.75f);
    EXPECT_FLOAT_EQ(levelOf(*authoring), 0.75f);
    // The saved state once each; the render instance then takes the authoring instance's state.
    EXPECT_EQ(made[1]->setStateInformation.load(), 1);
    EXPECT_EQ(made[0]->setStateInformation.load(), 2);

    // Without a saved state the render instance still starts from the authoring instance's state.
    made.clear();
    const auto fresh = startChildLoad(runtime, description);
    ASSERT_TRUE(waitForChildLoad(*fresh));
    ASSERT_TRUE(fresh->result.success);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1]->setStateInformation.load(), 0);
    EXPECT_EQ(made[0]->setStateInformation.load(), 1);
    EXPECT_FLOAT_EQ(levelOf(*Access::renderChild(runtime)), 0.5f);
}

TEST_F(HostedPluginRuntimeLoadTest, InstallsNumberTheChildrenAndPrepareThemWhenTheRuntimeIsPrepared)
{
    const auto description = registerFake("fake:keys");
    HostedPluginRuntime runtime;

    // Unprepared: the child waits for the next preparation.
    const auto first = startChildLoad(runtime, description);
    ASSERT_TRUE(waitForChildLoad(*first));
    EXPECT_EQ(first->result.renderIdentity, 1u);
    EXPECT_EQ(Access::preparedIdentity(runtime), 1u);
    EXPECT_EQ(Access::preparedSerial(runtime), 0u);
    EXPECT_EQ(Access::activeIdentity(runtime), 0u);
    EXPECT_EQ(made[1]->prepareToPlay.load(), 0);
    EXPECT_NE(Access::previewRunner(runtime), nullptr);
    EXPECT_EQ(runtime.getRenderLatencyObserver().getWatchedChild(), Access::renderChild(runtime));
    EXPECT_EQ(runtime.getRenderLatencyObserver().getWatchedIdentity(), 1u);

    // Prepared: the new child replaces the first, its authoring instance is prepared at the preview
    // block size and its render instance through the graph, and the preparation names it.
    runtime.prepareToPlay(48000.0, 256, 2);
    const auto second = startChildLoad(runtime, description);
    ASSERT_TRUE(waitForChildLoad(*second));
    ASSERT_TRUE(second->result.success);
    EXPECT_EQ(second->result.renderIdentity, 2u);
    EXPECT_EQ(runtime.getRenderIdentity(), 2u);
    ASSERT_EQ(made.size(), 4u);
    EXPECT_GE(made[2]->prepareToPlay.load(), 1);
    EXPECT_EQ(made[3]->prepareToPlay.load(), 1);
    EXPECT_EQ(Access::renderChild(runtime)->getSampleRate(), 48000.0);
    EXPECT_EQ(Access::authoringInstance(runtime)->getBlockSize(),
              HostedPluginRuntime::previewBlockSizeForRate(48000.0));
    EXPECT_EQ(Access::preparedIdentity(runtime), 2u);
    EXPECT_NE(Access::preparedSerial(runtime), 0u);
    // No engine acknowledges here: the runtime does so itself once the install has finalised.
    EXPECT_EQ(Access::activeIdentity(runtime), 2u);
    EXPECT_EQ(runtime.getRenderLatencyObserver().getWatchedIdentity(), 2u);

    // The first child's two instances went to the child reaper; the prepared authoring one released.
    EXPECT_TRUE(
        runMessageLoopUntil([this] { return made[0]->destroyed == 1 && made[1]->destroyed == 1; }, 3000));
    EXPECT_EQ(made[2]->destroyed.load() + made[3]->destroyed.load(), 0);

    // An unload does not reuse an identity.
    runtime.unloadChild();
    const auto third = startChildLoad(runtime, description);
    ASSERT_TRUE(waitForChildLoad(*third));
    EXPECT_EQ(third->result.renderIdentity, 3u);
}

TEST_F(HostedPluginRuntimeLoadTest, ARefusedFailedOrSupersededLoadLeavesTheInstalledChildAsItWas)
{
    const auto installed = registerFake("fake:installed", named("Installed"));
    Options withoutMidi;
    withoutMidi.acceptsMidi = false;
    const auto broken = registerFake("fake:broken", withoutMidi);
    const auto other = registerFake("fake:other");
    auto ours = installed;
    ours.name = "Velkora Derevovad";
    ours.manufacturerName = "Velkora";

    HostedPluginRuntime runtime;
    runtime.prepareToPlay(44100.0, 128, 2);
    const auto first = startChildLoad(runtime, installed, stateWithLevel(0.75f));
    ASSERT_TRUE(waitForChildLoad(*first));
    ASSERT_TRUE(first->result.success);
    auto* render = Access::renderChild(runtime);
    const auto authoring = Access::authoringInstance(runtime);
    const auto serial = Access::preparedSerial(runtime);

    const auto expectUnchanged = [&]
    {
        EXPECT_EQ(runtime.getRenderIdentity(), 1u);
        EXPECT_EQ(runtime.getChildName(), "Installed");
        EXPECT_EQ(Access::renderChild(runtime), render);
        EXPECT_EQ(Access::authoringInstance(runtime), authoring);
        EXPECT_EQ(Access::preparedIdentity(runtime), 1u);
        EXPECT_EQ(Access::preparedSerial(runtime), serial);
        EXPECT_FLOAT_EQ(levelOf(*render), 0.75f);
        EXPECT_FLOAT_EQ(levelOf(*authoring), 0.75f);
        EXPECT_EQ(made[0]->destroyed.load() + made[1]->destroyed.load(), 0);
    };

    const auto refused = startChildLoad(runtime, ours);
    EXPECT_TRUE(refused->finished());
    EXPECT_EQ(refused->result.message, selfHostingText);
    expectUnchanged();

    const auto failed = startChildLoad(runtime, broken);
    ASSERT_TRUE(waitForChildLoad(*failed));
    EXPECT_EQ(failed->result.message, notInstrumentText);
    expectUnchanged();

    const auto superseded = startChildLoad(runtime, other);
    runtime.cancelPendingLoad();
    ASSERT_TRUE(waitForChildLoad(*superseded));
    EXPECT_EQ(superseded->result.message, supersededText);
    EXPECT_EQ(superseded->result.renderIdentity, 0u);
    pump();
    expectUnchanged();
    // Every instance the three loads made is gone.
    const auto allButTheInstalledGone = [&] { return destroyedCount() == static_cast<int>(made.size()) - 2; };
    EXPECT_TRUE(runMessageLoopUntil(allButTheInstalledGone, 3000));
    expectUnchanged();
}

// A child's exception (or a failed allocation) in a stage ends that load like any failure: one report, no
// instance of the load left behind, and the next load goes through. The child in force stays, and plays,
// even when the install had already put the new child in its place.
TEST_F(HostedPluginRuntimeLoadTest, AStageThatThrowsEndsItsLoadAsAFailureAndLeavesNothingOfIt)
{
    const auto installed = registerFake("fake:installed", named("Installed"));
    const auto good = registerFake("fake:good", named("Good"));
    const auto throwOnSecondStateRead = [](Options& o, std::shared_ptr<std::atomic<int>> reads)
    {
        o.onGetState = [reads](FakeHostedInstance&)
        {
            if (reads->fetch_add(1) >= 1)
                throw std::runtime_error("second state");
        };
    };
    struct Case
    {
        const char* what;
        std::function<void(Options&, std::shared_ptr<std::atomic<int>>)> fault;
        // Whether the child in force plays while the new one is installed, so that it waits behind it.
        bool playing;
        bool restoring;
    };
    const Case cases[] = {
        {"reading the authoring state to clone it",
         [](Options& o, auto)
         { o.onGetState = [](FakeHostedInstance&) { throw std::runtime_error("state"); }; },
         true, false},
        {"preparing the new render child in the graph",
         [](Options& o, auto)
         {
             o.onLifecycleCall = [](const char* call)
             {
                 if (juce::String(call) == "prepareToPlay")
                     throw std::runtime_error("prepare");
             };
         },
         true, false},
        {"bringing the new child in force into step (its second state read)", throwOnSecondStateRead, true,
         false},
        {"taking a restored child's baseline while nothing plays (its second state read)",
         throwOnSecondStateRead, false, true},
    };

    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        made.clear();
        HostedPluginRuntime runtime;
        if (c.playing)
            runtime.prepareToPlay(48000.0, 128, 2);
        ASSERT_TRUE(waitForChildLoad(*startChildLoad(runtime, installed)));
        ASSERT_TRUE(runtime.hasLoadedChild());
        ASSERT_EQ(playsItsChild(runtime), c.playing);
        auto* const render = Access::renderChild(runtime);
        auto* const authoring = Access::authoringInstance(runtime).get();

        Options options;
        c.fault(options, std::make_shared<std::atomic<int>>(0));
        const auto faulty = registerFake("fake:faulty " + juce::String(index++), options);
        const auto record = startChildLoad(runtime, faulty, {}, c.restoring);
        ASSERT_TRUE(waitForChildLoad(*record));
        pump(20);
        EXPECT_EQ(record->calls, 1);
        EXPECT_FALSE(record->result.success);
        EXPECT_EQ(record->result.message, "The child plug-in could not be created.");
        EXPECT_EQ(record->result.renderIdentity, 0u);

        // The same child, not a copy of it, and it plays on (or once the runtime is prepared).
        EXPECT_TRUE(runtime.hasLoadedChild());
        EXPECT_EQ(runtime.getChildName(), "Installed");
        EXPECT_EQ(runtime.getRenderIdentity(), 1u);
        EXPECT_EQ(Access::renderChild(runtime), render);
        EXPECT_EQ(Access::authoringInstance(runtime).get(), authoring);
        EXPECT_FALSE(Access::hasOutgoingChildren(runtime));
        if (!c.playing)
            runtime.prepareToPlay(48000.0, 128, 2);
        EXPECT_TRUE(playsItsChild(runtime));
        ASSERT_EQ(made.size(), 4u);
        // The faulty load's two instances go through the child reaper; the child in force stays.
        EXPECT_TRUE(
            runMessageLoopUntil([&] { return made[2]->destroyed == 1 && made[3]->destroyed == 1; }, 3000));
        EXPECT_EQ(made[0]->destroyed + made[1]->destroyed, 0);

        // It keeps its place in the preparations that follow: a state restored in place plays too.
        ASSERT_TRUE(runtime.restoreState(stateWithLevel(0.25f)));
        EXPECT_FLOAT_EQ(levelOf(*render), 0.25f);
        EXPECT_TRUE(playsItsChild(runtime));

        const auto next = startChildLoad(runtime, good);
        ASSERT_TRUE(waitForChildLoad(*next));
        EXPECT_TRUE(next->result.success) << next->result.message;
        EXPECT_EQ(runtime.getChildName(), "Good");
        EXPECT_TRUE(
            runMessageLoopUntil([&] { return made[0]->destroyed == 1 && made[1]->destroyed == 1; }, 3000));
        runtime.shutdown();
    }
}

TEST_F(HostedPluginRuntimeLoadTest, OfTwoLoadsInARowTheFirstIsSupersededAndItsInstancesGo)
{
    const auto first = registerFake("fake:first", named("First"));
    const auto second = registerFake("fake:second", named("Second"));
    HostedPluginRuntime runtime;
    std::vector<juce::String> order;
    const auto load = [&](const juce::PluginDescription& description)
    {
        runtime.loadAsync(
            description, {},
            [&order, name = description.name](HostedPluginRuntime::LoadResult result)
            { order.push_back(name + ": " + (result.success ? juce::String("installed") : result.message)); },
            false);
    };

    // Back to back: the first's render instance arrives superseded and goes (through the message loop,
    // as every dropped child does).
    load(first);
    load(second);
    ASSERT_TRUE(runMessageLoopUntil([&] { return order.size() == 2; }, 5000));
    EXPECT_EQ(order[0], "First: " + supersededText);
    EXPECT_EQ(order[1], "Second: installed");
    EXPECT_EQ(runtime.getChildName(), "Second");
    EXPECT_EQ(runtime.getRenderIdentity(), 1u);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_TRUE(runMessageLoopUntil([&] { return made[0]->destroyed.load() == 1; }, 3000));

    // The second asked for between the first's stages, once the first made both its instances: both go
    // through the child reaper.
    order.clear();
    made.clear();
    afterCreation = [&](FakeHostedInstance&)
    {
        if (made.size() == 2)
            juce::MessageManager::callAsync([&] { load(second); });
    };
    load(first);
    ASSERT_TRUE(runMessageLoopUntil([&] { return order.size() == 2; }, 5000));
    EXPECT_EQ(order[0], "First: " + supersededText);
    EXPECT_EQ(order[1], "Second: installed");
    EXPECT_EQ(runtime.getRenderIdentity(), 2u);
    ASSERT_EQ(made.size(), 4u);
    // The first child installed earlier and the superseded load's two instances.
    EXPECT_TRUE(
        runMessageLoopUntil([&] { return made[0]->destroyed == 1 && made[1]->destroyed == 1; }, 3000));
    EXPECT_EQ(made[2]->destroyed.load() + made[3]->destroyed.load(), 0);
}

TEST_F(HostedPluginRuntimeLoadTest, ARefusedLoadAnswersAtOnceAndSupersedesTheLoadInFlight)
{
    auto ours = registerFake("fake:keys");
    const auto inFlight = ours;
    ours.name = "Velkora Derevovad";
    ours.manufacturerName = "Velkora";
    HostedPluginRuntime runtime;

    const auto pending = startChildLoad(runtime, inFlight);
    const auto refused = startChildLoad(runtime, ours);
    EXPECT_TRUE(refused->finished());
    EXPECT_FALSE(pending->finished());
    EXPECT_EQ(refused->result.message, selfHostingText);
    ASSERT_TRUE(waitForChildLoad(*pending));
    EXPECT_EQ(pending->result.message, supersededText);
    EXPECT_FALSE(runtime.hasLoadedChild());
    EXPECT_TRUE(waitUntilAllMadeAreDestroyed());
}

TEST_F(HostedPluginRuntimeLoadTest, AfterShutdownNoStageRunsAndNothingIsCalledBack)
{
    const auto description = registerFake("fake:keys");

    // Closed while the render instance is on its way: it arrives and goes at once.
    {
        HostedPluginRuntime runtime;
        const auto record = startChildLoad(runtime, description);
        runtime.shutdown();
        pump();
        EXPECT_FALSE(record->finished());
        EXPECT_TRUE(waitUntilAllMadeAreDestroyed());
    }

    // Closed with the next stage already posted: it is delivered after the shutdown and does nothing,
    // so no authoring instance is ever made.
    made.clear();
    {
        HostedPluginRuntime runtime;
        afterCreation = [&](FakeHostedInstance&)
        { juce::MessageManager::callAsync([&] { runtime.shutdown(); }); };
        const auto record = startChildLoad(runtime, description);
        ASSERT_TRUE(runMessageLoopUntil([&] { return runtime.isClosing(); }, 5000));
        afterCreation = nullptr;
        pump();
        EXPECT_FALSE(record->finished());
        EXPECT_EQ(made.size(), 1u);
        EXPECT_TRUE(waitUntilAllMadeAreDestroyed());

        // A load asked of a closed runtime calls nothing back either, not even a refusal.
        auto ours = description;
        ours.name = "Velkora Derevovad";
        ours.manufacturerName = "Velkora";
        const auto refused = startChildLoad(runtime, ours);
        const auto later = startChildLoad(runtime, description);
        pump();
        EXPECT_FALSE(refused->finished());
        EXPECT_FALSE(later->finished());
        EXPECT_EQ(made.size(), 1u);
    }

    // Destroyed mid-load: nothing is called back and nothing is left.
    made.clear();
    {
        auto runtime = std::make_unique<HostedPluginRuntime>();
        afterCreation = [&](FakeHostedInstance&)
        { juce::MessageManager::callAsync([&] { runtime.reset(); }); };
        const auto record = startChildLoad(*runtime, description);
        ASSERT_TRUE(runMessageLoopUntil([&] { return runtime == nullptr; }, 5000));
        afterCreation = nullptr;
        pump();
        EXPECT_EQ(made.size(), 1u);
        EXPECT_FALSE(record->finished());
        EXPECT_TRUE(waitUntilAllMadeAreDestroyed());
    }
}

// The install from a thread other than the message thread, which the message loop runs on its own
// thread here as in a plug-in before an editor attaches: it needs the message thread's lock, and when
// that cannot be had in time nothing is installed and both instances go.
TEST(HostedPluginRuntimeHostThreadInstall, InstallsOnlyWhileItCanHaveTheMessageThread)
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<HostedPluginRuntime> runtime;
    BackgroundMessageThread messageThread;
    ASSERT_TRUE(
        MessageThreadHandoff::runAndWait([&] { runtime = std::make_unique<HostedPluginRuntime>(); }, 5000));

    const auto description = FakeHostedInstance::describe({});
    auto render = std::make_unique<FakeHostedInstance>(Options{});
    auto authoring = std::make_unique<FakeHostedInstance>(Options{});
    const auto renderCounts = render->counters();
    const auto authoringCounts = authoring->counters();
    {
        MessageThreadHold hold;
        const auto result =
            Access::installLoaded(*runtime, std::move(render), std::move(authoring), description);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, "Could not synchronise child installation with the message thread.");
        EXPECT_EQ(result.renderIdentity, 0u);
        EXPECT_FALSE(runtime->hasLoadedChild());
    }
    // Destroyed on the message thread, behind what it holds queued for them.
    EXPECT_TRUE(runMessageLoopUntil(
        [&] { return renderCounts->destroyed.load() == 1 && authoringCounts->destroyed.load() == 1; }, 5000));

    const auto result = Access::installLoaded(*runtime, std::make_unique<FakeHostedInstance>(Options{}),
                                              std::make_unique<FakeHostedInstance>(Options{}), description);
    EXPECT_TRUE(result.success) << result.message;
    EXPECT_EQ(result.renderIdentity, 1u);
    EXPECT_TRUE(runtime->hasLoadedChild());
    EXPECT_TRUE(MessageThreadHandoff::runAndWait([&] { runtime.reset(); }, 5000));
}

} // namespace
} // namespace velkora
