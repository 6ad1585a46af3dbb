// The test doubles and tools the hosting tests stand on: the fake format and child, the child-process
// runner and the X error trap. Run in the host binary, whose test thread is the message thread.
#include "support/ChildProcessRunner.h"
#include "support/FakeHostedInstance.h"
#include "support/HostReportLog.h"
#include "support/MessageLoop.h"
#include "support/ScopedFakeFormat.h"
#include "support/XErrorTrap.h"

#include <hosting/seams/PluginFormatSeam.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <thread>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

using namespace velkora;

namespace
{
// Each double and tool is checked here on its own, against answers known beforehand. The format
// tests register entries, let the format describe them and pass the descriptions to this helper,
// which creates through the format manager as a host would. The instance tests skip the format,
// build the double from its options and watch it through a report log or its call counters. Work
// the double posts to the message thread arrives only while a test turns the loop, so those tests
// wait for it before they read the result.
std::unique_ptr<juce::AudioPluginInstance> create(juce::AudioPluginFormatManager& formats,
                                                  const juce::PluginDescription& description,
                                                  juce::String& error)
{
    return formats.createPluginInstance(description, 48000.0, 256, error);
}

// Asks the server about a window another client has just destroyed, as a client losing a race would.
void queryAWindowThatIsGone()
{
    // Two connections are needed: one client destroys the window while the other still holds its
    // id.
    auto* owner = XOpenDisplay(nullptr);
    auto* asker = XOpenDisplay(nullptr);
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(asker, nullptr);
    const auto window = XCreateSimpleWindow(owner, DefaultRootWindow(owner), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(owner, window);
    // Xlib buffers requests. Without this round trip the query on the other connection could reach
    // the server before the destroy and succeed.
    XSync(owner, False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // The query waits for the server's reply, so the error arrives inside this call and the
    // failure counts against the running test. Zero means failure; no child list is handed out, so
    // there is nothing to free.
    EXPECT_EQ(XQueryTree(asker, window, &root, &parent, &children, &count), 0);
    XCloseDisplay(asker);
    XCloseDisplay(owner);
}

} // namespace

TEST(XErrorTrap, AnXErrorFailsTheTestThatCausedItAndTheProcessGoesOn)
{
    // Both counters are compared with their earlier values, so errors counted before this test do
    // not matter.
    const auto before = XErrorTrap::count();
    const auto outside = XErrorTrap::countOutsideTests();
    // The macro absorbs exactly one nonfatal failure containing this text. A second failure in the
    // helper, or a fatal one from its ASSERT lines, would make this test fail.
    EXPECT_NONFATAL_FAILURE(queryAWindowThatIsGone(), "X error: BadWindow");
    EXPECT_EQ(XErrorTrap::count(), before + 1);
    EXPECT_EQ(XErrorTrap::countOutsideTests(), outside) << "the error was the test's own";
}

TEST(FakeFormat, DescribesAndCreatesTheDoublesItClaims)
{
    ScopedFakeFormat fake;
    FakeHostedInstance::Options options;
    options.name = "Fake Keys";
    fake.registry().add("fake:keys", {options, false, {}});
    // The flag makes creation fail and the text is the error it reports. The next entry fails with
    // no text at all.
    fake.registry().add("fake:broken", {options, true, "The child refused to start."});
    fake.registry().add("fake:silent-failure", {options, true, {}});

    juce::AudioPluginFormatManager formats;
    addHostedPluginFormats(formats);
    juce::OwnedArray<juce::PluginDescription> found;
    formats.getFormat(0)->findAllTypesForFile(found, "fake:keys");
    formats.getFormat(0)->findAllTypesForFile(found, "fake:unknown");
    // The unknown identifier counts as a call but adds no description, hence two calls and one
    // result.
    EXPECT_EQ(fake.registry().findAllTypesCalls.load(), 2);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0]->name, "Fake Keys");
    EXPECT_EQ(found[0]->pluginFormatName, "VST3");
    EXPECT_EQ(found[0]->manufacturerName, "Fixture Works");
    EXPECT_TRUE(found[0]->isInstrument);

    juce::String error;
    auto instance = create(formats, *found[0], error);
    ASSERT_NE(dynamic_cast<FakeHostedInstance*>(instance.get()), nullptr) << error;
    EXPECT_EQ(instance->getPluginDescription().fileOrIdentifier, "fake:keys");
    EXPECT_EQ(fake.registry().creations.load(), 1);

    // Only the identifier changes in the copy. The format name stays, and the manager needs it to
    // find the format for a description.
    auto description = *found[0];
    description.fileOrIdentifier = "fake:broken";
    EXPECT_EQ(create(formats, description, error), nullptr);
    EXPECT_EQ(error, "The child refused to start.");
    description.fileOrIdentifier = "fake:silent-failure";
    EXPECT_EQ(create(formats, description, error), nullptr);
    // The string still held the message of the previous failure, so being empty shows that this
    // call overwrote it.
    EXPECT_TRUE(error.isEmpty());
}

TEST(FakeFormat, ClaimsOnlyRegisteredBundleShapedFolders)
{
    ScopedFakeFormat fake;
    const auto root = juce::File::createTempFile("fake-bundles");
    const auto shaped = root.getChildFile("Shaped.vst3");
    const auto flat = root.getChildFile("Flat.vst3");
    const auto unregistered = root.getChildFile("Other.vst3");
    // Missing parents are created too, so this one call makes the root, the bundle folder and its
    // contents.
    ASSERT_TRUE(shaped.getChildFile("Contents/x86_64-linux").createDirectory());
    ASSERT_TRUE(flat.createDirectory());
    ASSERT_TRUE(unregistered.getChildFile("Contents/x86_64-linux").createDirectory());
    fake.registry().add(shaped.getFullPathName(), {});
    fake.registry().add(flat.getFullPathName(), {});

    juce::AudioPluginFormatManager formats;
    addHostedPluginFormats(formats);
    auto& claimer = *formats.getFormat(0);
    // Each refused folder lacks just one condition: the flat one is registered but has no
    // Contents/x86_64-linux, the other has the shape but no registration.
    EXPECT_TRUE(claimer.fileMightContainThisPluginType(shaped.getFullPathName()));
    EXPECT_FALSE(claimer.fileMightContainThisPluginType(flat.getFullPathName()));
    EXPECT_FALSE(claimer.fileMightContainThisPluginType(unregistered.getFullPathName()));
    EXPECT_FALSE(claimer.fileMightContainThisPluginType("fake:never-registered"));

    // A description of the registered folder reaches the double ahead of JUCE's VST 3 format.
    juce::OwnedArray<juce::PluginDescription> found;
    claimer.findAllTypesForFile(found, shaped.getFullPathName());
    ASSERT_EQ(found.size(), 1);
    juce::String error;
    EXPECT_NE(dynamic_cast<FakeHostedInstance*>(create(formats, *found[0], error).get()), nullptr) << error;
    root.deleteRecursively();
}

TEST(FakeHostedInstance, RefusesEachBusArrangementItIsToldTo)
{
    using Refusals = FakeHostedInstance::Refusals;
    using Set = juce::AudioChannelSet;
    const auto sideChained = FakeHostedInstance::Buses()
                                 .withInput("Input", Set::stereo(), true)
                                 .withOutput("Output", Set::stereo(), true)
                                 .withOutput("Aux", Set::stereo(), true);
    // The four flags are the expected results of the four calls in the loop below, in the same
    // order.
    struct Case
    {
        const char* name;
        Refusals refusals;
        bool inputDisables, stereoOut, monoOut, auxDisables;
    };
    // Each row after the first sets one refusal and expects one false, so a refusal that spilled
    // over to another call would show.
    const Case cases[] = {
        {"accepts everything", {}, true, true, true, true},
        {"input cannot be disabled", {true, false, false, false, false}, false, true, true, true},
        {"refuses stereo", {false, true, false, false, false}, true, false, true, true},
        {"refuses mono", {false, false, true, false, false}, true, true, false, true},
        {"aux cannot be disabled", {false, false, false, true, false}, true, true, true, false},
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        FakeHostedInstance::Options options;
        options.buses = sideChained;
        options.refusals = each.refusals;
        // The calls change the layout, so each row gets a new instance. Within a row they build on
        // each other: the main output is asked for stereo first, then mono.
        FakeHostedInstance fake(options);
        EXPECT_EQ(fake.setChannelLayoutOfBus(true, 0, Set::disabled()), each.inputDisables);
        EXPECT_EQ(fake.setChannelLayoutOfBus(false, 0, Set::stereo()), each.stereoOut);
        EXPECT_EQ(fake.setChannelLayoutOfBus(false, 0, Set::mono()), each.monoOut);
        EXPECT_EQ(fake.disableNonMainBuses(), each.auxDisables);
    }

    // A child that says yes to a layout and keeps none: no output channels after a stereo "success".
    FakeHostedInstance::Options silent;
    // The bus starts out disabled, so there are no channels before the call either; a child that
    // kept the layout would have 2 afterwards.
    silent.buses = FakeHostedInstance::Buses().withOutput("Output", Set::stereo(), false);
    silent.refusals.keepsNoOutputChannels = true;
    FakeHostedInstance keepsNone(silent);
    EXPECT_TRUE(keepsNone.setChannelLayoutOfBus(false, 0, Set::stereo()));
    EXPECT_EQ(keepsNone.getTotalNumOutputChannels(), 0);
}

TEST(FakeHostedInstance, ParametersTakeTheIdsNamesFlagsAndIndicesATestGives)
{
    FakeHostedInstance::Options options;
    // A repeated id and an empty one are both accepted, so the checks below reach parameters by
    // position and not by id.
    options.parameters = {{"level", "Level", 0.5f},
                          {"level", "Level again", 0.25f},
                          {"", "No id", 0.0f, false},
                          {"mode", "Mode", 0.0f, true, 0, {"Saw", "Square", "Noise"}}};
    FakeHostedInstance fake(options);
    ASSERT_EQ(fake.getParameters().size(), 4);
    auto* duplicate = fake.getHostedParameter(1);
    EXPECT_EQ(duplicate->getParameterID(), "level");
    EXPECT_EQ(duplicate->getName(64), "Level again");
    EXPECT_EQ(fake.getHostedParameter(2)->getParameterID(), "");
    EXPECT_FALSE(fake.getHostedParameter(2)->isAutomatable());
    auto* mode = fake.getHostedParameter(3);
    EXPECT_EQ(mode->getNumSteps(), 3);
    // Three choices lie at 0, 0.5 and 1. Thus 0.5 is index 1, "Square", and "Noise" at index 2
    // gives 2 / 2 = 1.
    EXPECT_EQ(mode->getText(0.5f, 16), "Square");
    EXPECT_FLOAT_EQ(mode->getValueForText("Noise"), 1.0f);

    // From here position and index differ: the test still addresses the parameter as 3, while its
    // reports carry 7.
    fake.setParameterIndexForTests(3, 7);
    EXPECT_EQ(mode->getParameterIndex(), 7);
    HostReportLog log(fake);
    fake.reportValue(3, 1.0f);
    ASSERT_EQ(log.reports().size(), 1u);
    EXPECT_EQ(log.reports()[0].index, 7);
}

TEST(FakeHostedInstance, ReportsOnTheThreadTheTestPicks)
{
    FakeHostedInstance fake({});
    HostReportLog log(fake);

    fake.reportGesture(0, true);
    fake.onOwnThread([](FakeHostedInstance& self) { self.reportValue(0, 0.75f); });
    fake.onMessageThread(
        [](FakeHostedInstance& self)
        {
            self.reportGesture(0, false);
            self.reportProgramChange(0);
        });
    // The last two reports were posted to the message thread: turn the loop until they arrive.
    ASSERT_TRUE(runMessageLoopUntil([&log] { return log.reports().size() == 4; }, 5000));

    using Kind = HostReportLog::Kind;
    const auto reports = log.reports();
    const auto testThread = std::this_thread::get_id();
    EXPECT_EQ(reports[0].kind, Kind::gestureBegin);
    EXPECT_EQ(reports[0].thread, testThread);
    EXPECT_EQ(reports[1].kind, Kind::value);
    EXPECT_FLOAT_EQ(reports[1].value, 0.75f);
    EXPECT_NE(reports[1].thread, testThread);
    EXPECT_EQ(reports[2].kind, Kind::gestureEnd);
    EXPECT_EQ(reports[3].kind, Kind::processorChange);
    EXPECT_TRUE(reports[3].details.programChanged);
    EXPECT_EQ(reports[3].thread, testThread); // the message thread
}

TEST(FakeHostedInstance, CountsHostCallsRendersTheFixtureDcAndDrifts)
{
    FakeHostedInstance::Options options;
    options.driftParameterId = "tone";
    auto fake = std::make_unique<FakeHostedInstance>(options);
    // The counters are taken out first because the last check reads them after the instance is
    // gone.
    const auto counters = fake->counters();

    fake->prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    // Each held note adds 0.5 on the left and the same negated on the right, from its exact frame
    // on. Frame 9 is silent, frame 10 gives 0.5, frame 20 with two notes gives 1.0 and -1.0, and
    // frame 30 falls back to 0.5 when note 60 ends.
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)127), 10);
    midi.addEvent(juce::MidiMessage::noteOn(1, 64, (juce::uint8)127), 20);
    midi.addEvent(juce::MidiMessage::noteOff(1, 60), 30);
    fake->processBlock(buffer, midi);
    EXPECT_EQ(buffer.getSample(0, 9), 0.0f);
    EXPECT_FLOAT_EQ(buffer.getSample(0, 10), 0.5f);
    EXPECT_FLOAT_EQ(buffer.getSample(0, 20), 1.0f);
    EXPECT_FLOAT_EQ(buffer.getSample(1, 20), -1.0f);
    EXPECT_FLOAT_EQ(buffer.getSample(0, 30), 0.5f);

    fake->suspendProcessing(true);
    fake->processBlock(buffer, midi);
    // The buffer still held the first block's output, so silence means that the suspended call
    // cleared it. That call is counted all the same, which makes two below.
    EXPECT_EQ(buffer.getMagnitude(0, 64), 0.0f);
    fake->suspendProcessing(false);
    fake->releaseResources();

    juce::MemoryBlock state;
    fake->getParameters()[1]->setValue(0.25f);
    fake->getStateInformation(state);
    // The value is overwritten after the save; otherwise the check for 0.25 would pass even if the
    // restore did nothing.
    fake->getParameters()[1]->setValue(0.0f);
    fake->setStateInformation(state.getData(), (int)state.getSize());
    EXPECT_FLOAT_EQ(fake->getParameters()[1]->getValue(), 0.25f); // restored, not yet drifted
    // The drift from 0.25 to 0.375 needs the message loop. Waiting for exact equality works
    // because 0.375 has an exact float representation.
    ASSERT_TRUE(runMessageLoopUntil([&] { return fake->getParameters()[1]->getValue() == 0.375f; }, 5000));

    EXPECT_EQ(counters->prepareToPlay.load(), 1);
    EXPECT_EQ(counters->processBlock.load(), 2);
    EXPECT_EQ(counters->releaseResources.load(), 1);
    EXPECT_EQ(counters->setStateInformation.load(), 1);
    fake.reset();
    EXPECT_EQ(counters->destroyed.load(), 1);
}

TEST(ChildProcessRunner, ReportsExitCodesSignalsOutputAndTheTimeLimit)
{
    // The child's shell expands the variable, so the greeting in the output proves that the
    // environment arrived. Standard error lands in the same text, after the line written before
    // it.
    const auto exited = runChildProcess("/bin/sh", {"-c", "echo \"$GREETING\"; echo oops >&2; exit 3"},
                                        {{"GREETING", "hello child"}}, 5000);
    ASSERT_TRUE(exited.started) << exited.error;
    EXPECT_TRUE(exited.exited);
    EXPECT_EQ(exited.exitCode, 3);
    EXPECT_EQ(exited.output, "hello child\noops\n");

    // $$ is the shell's own process id, so the process the runner started dies by the signal
    // itself and there is no exit code to report.
    const auto crashed = runChildProcess("/bin/sh", {"-c", "kill -SEGV $$"}, {}, 5000);
    EXPECT_FALSE(crashed.exited);
    EXPECT_EQ(crashed.signal, SIGSEGV);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // With exec, sleep takes the shell's place and the kill reaches it directly. As a separate
    // process it could outlive the shell and hold the output open.
    const auto hung = runChildProcess("/bin/sh", {"-c", "echo before; exec sleep 30"}, {}, 300);
    EXPECT_TRUE(hung.timedOut);
    EXPECT_EQ(hung.signal, SIGKILL);
    EXPECT_EQ(hung.output, "before\n");
    // The bound lies well above the 300 ms limit and well below the 30 s sleep, so it tells a kill
    // from a wait for the child's own end.
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, 5000.0);

    EXPECT_FALSE(runChildProcess("/no/such/program", {}, {}, 1000).started);
}
