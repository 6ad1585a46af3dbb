// The fixture children, loaded through JUCE's VST 3 hosting as the runtime loads a child: every later
// hosting test trusts what these prove. The test thread is the host's message thread.
#include "HeadlessHost.h"
#include "fixtures/FixturePlugins/FixtureCommands.h"
#include "support/AllocationCounter.h"
#include "support/ChildProcessRunner.h"
#include "support/HostReportLog.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace velkora;
using namespace velkora::testhost;
using velkora::fixtures::FixtureCommand;
using velkora::fixtures::fixtureCommandValue;

namespace
{
using Set = juce::AudioChannelSet;
using Kind = HostReportLog::Kind;

// How long a test waits for what a child does on its own thread, which a busy machine may hold back.
constexpr int reportWaitMs = 20000;

// A JUCE-built child's parameter ID as the host sees it: the decimal VST 3 ParamID, a hash of the
// parameter's ID string.
juce::String hostedId(const juce::String& parameterId)
{
    // The mask clears the sign bit of the 32-bit hash, so the decimal text has no minus sign and
    // stays within 31 bits.
    return juce::String(parameterId.hashCode() & 0x7fffffff);
}

// A failure is recorded with the bundle path and the loader's error but does not stop the test,
// since a function that returns a value cannot use a fatal assertion. Callers assert on the
// pointer themselves.
std::unique_ptr<juce::AudioPluginInstance> loadFixture(const char* bundle)
{
    auto loaded = loadBundle(juce::File(bundle), 48000.0, 256);
    EXPECT_NE(loaded.instance, nullptr) << bundle << ": " << loaded.error;
    return std::move(loaded.instance);
}

// The result is null both when no parameter has the name and when the match is not a hosted
// parameter. The plug-in owns the parameter, so the pointer must not outlive it.
juce::HostedAudioProcessorParameter* findByName(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName(64) == name)
            return dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter);
    return nullptr;
}

// The index is the one the host's listener reports carry, which lets tests match reports to
// parameters. A missing name gives -1, the index expected of a processor change, so tests check
// the result before they compare with it.
int positionOf(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    const auto& parameters = plugin.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        if (parameters[i]->getName(64) == name)
            return i;
    return -1;
}

using velkora::testhost::fixtureState;

// The XML passes through two layers: JUCE's binary form, which is the plug-in's own chunk, and
// around it the host state that the hosted instance expects. Handing over the inner chunk alone
// would skip the second layer.
void setFixtureState(juce::AudioPluginInstance& plugin, const juce::XmlElement& state)
{
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary(state, chunk);
    const auto hostState = hostStateFromPluginChunk(chunk);
    plugin.setStateInformation(hostState.getData(), (int)hostState.getSize());
}

// The id is the string the plug-in declares; tests pass it through hostedId before they compare it
// with what the host sees.
struct ParameterRow
{
    const char* name;
    const char* id;
    bool automatable;
};

struct FixtureRow
{
    const char* bundle;
    const char* name;
    const char* category;
    bool instrument;
    bool acceptsMidi;
    // Which layouts the host can set: main input disabled, main output stereo, main output mono,
    // non-main buses disabled. A JUCE 7.0.5 child accepts every bus activation a host asks for (the
    // wrapper feeds a bus it could not disable with silence), so Fixture Needs Input's refusal to
    // disable its input never shows through VST 3: only FakeHostedInstance can refuse that.
    bool disablesInput, takesStereo, takesMono, disablesNonMain;
    // The order counts: row i is compared with the host's parameter i. The wrapper's own
    // parameters are left out, as the test adds them to the expected count.
    std::vector<ParameterRow> parameters;
    std::vector<const char*> programs; // as the host sees them: a single program is not published
};

// Hidden and Command are visible to the host but not automatable, so a host can list and write
// them without offering them for automation.
const std::vector<ParameterRow> synthParameters{{"Level", "level", true},
                                                {"Tone", "tone", true},
                                                {"Mode", "mode", true},
                                                {"Hidden", "hidden", false},
                                                {"Command", "command", false}};
const std::vector<ParameterRow> plainParameters{{"Level", "level", true}, {"Tone", "tone", true}};

// clang-format off
std::vector<FixtureRow> fixtureRows()
{
    // The four flags in the second line of a row follow the order of the members: input disabled,
    // stereo, mono, non-main buses disabled. Fixture Mono is the row that refuses stereo, and
    // Fixture Needs Input the one that refuses mono.
    return {
        {VELKORA_FIXTURE_SYNTH_BUNDLE, "Fixture Synth", "Instrument|Synth", true, true,
         true, true, true, true, synthParameters, {"Init", "Bright", "Dark"}},
        {VELKORA_FIXTURE_CRASH_BUNDLE, "Fixture Crash", "Instrument|Synth", true, true,
         true, true, true, true, synthParameters, {"Init", "Bright", "Dark"}},
        {VELKORA_FIXTURE_MONO_BUNDLE, "Fixture Mono", "Instrument|Synth", true, true,
         true, false, true, true, plainParameters, {}},
        {VELKORA_FIXTURE_NEEDS_INPUT_BUNDLE, "Fixture Needs Input", "Instrument|Synth", true, true,
         true, true, false, true, plainParameters, {}},
        {VELKORA_FIXTURE_EFFECT_BUNDLE, "Fixture Effect", "Fx", false, false,
         true, true, true, true, plainParameters, {}},
    };
}
// clang-format on
} // namespace

// The scan's description is checked first and then a live instance, so a mismatch between what a
// scan promises and what a loaded child shows would come to light.
TEST(FixturePlugins, EachFixtureShowsTheHostItsKindBusesParametersAndPrograms)
{
    for (const auto& row : fixtureRows())
    {
        SCOPED_TRACE(row.name);
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, row.bundle);
        // This stops the test before types[0] is read, which an empty scan result would not have.
        ASSERT_EQ(types.size(), 1);
        EXPECT_EQ(types[0]->name, row.name);
        EXPECT_EQ(types[0]->manufacturerName, "Fixture Works");
        EXPECT_EQ(types[0]->category, row.category);
        EXPECT_EQ(types[0]->isInstrument, row.instrument);
        // The space in the file name makes these loads cover paths with spaces too.
        EXPECT_TRUE(juce::File(row.bundle).getFileName().contains(" "));

        auto plugin = loadFixture(row.bundle);
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(plugin->acceptsMidi(), row.acceptsMidi);

        // Fixture Mono has a single bus and so no input to disable; the check is skipped there
        // instead of asking about a bus that does not exist.
        if (plugin->getBusCount(true) > 0)
            EXPECT_EQ(plugin->setChannelLayoutOfBus(true, 0, Set::disabled()), row.disablesInput);
        // The layout requests act on one instance in turn, so a request that succeeds changes the
        // layout the next one starts from. Keep the order when adding checks.
        EXPECT_EQ(plugin->setChannelLayoutOfBus(false, 0, Set::stereo()), row.takesStereo);
        EXPECT_EQ(plugin->setChannelLayoutOfBus(false, 0, Set::mono()), row.takesMono);
        EXPECT_EQ(plugin->disableNonMainBuses(), row.disablesNonMain);

        // Our parameters in order, then the wrapper's bypass and, with several programs, its program
        // parameter; nothing else (no MIDI controller stand-ins).
        const auto& parameters = plugin->getParameters();
        const bool hasProgramParameter = row.programs.size() > 1;
        // For Fixture Synth this is 5 + 1 + 1 = 7, and for Fixture Mono, which publishes no
        // programs, 2 + 1 + 0 = 3. An exact count is what catches extra parameters from the
        // wrapper.
        ASSERT_EQ(parameters.size(), (int)row.parameters.size() + 1 + (hasProgramParameter ? 1 : 0));
        for (size_t i = 0; i < row.parameters.size(); ++i)
        {
            auto* parameter = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameters[(int)i]);
            ASSERT_NE(parameter, nullptr);
            EXPECT_EQ(parameter->getName(64), row.parameters[i].name);
            EXPECT_EQ(parameter->getParameterID(), hostedId(row.parameters[i].id));
            EXPECT_EQ(parameter->isAutomatable(), row.parameters[i].automatable) << row.parameters[i].name;
        }
        // The bypass directly follows the fixture's own parameters, so the count of those is its
        // index: 5 for Fixture Synth, 2 for the plain ones.
        auto* bypass = plugin->getHostedParameter((int)row.parameters.size());
        EXPECT_EQ(bypass->getParameterID(), "1652125811");
        EXPECT_TRUE(bypass->isAutomatable());
        if (hasProgramParameter)
            EXPECT_EQ(plugin->getHostedParameter(parameters.size() - 1)->getParameterID(), "1886548852");

        // The count is fatal so that the loop below asks for names of existing programs only.
        ASSERT_EQ(plugin->getNumPrograms(), (int)row.programs.size());
        for (int i = 0; i < (int)row.programs.size(); ++i)
            EXPECT_EQ(plugin->getProgramName(i), row.programs[(size_t)i]);
    }
}

// A program change is followed to three places: the latency the host sees, the current program,
// and the values in the saved state.
TEST(FixturePlugins, ProgramsSetLevelToneAndLatency)
{
    auto plugin = loadFixture(VELKORA_FIXTURE_SYNTH_BUNDLE);
    ASSERT_NE(plugin, nullptr);
    struct Expected
    {
        int program;
        float level, tone;
        int latency;
    };
    // Program 0 comes last, so its values and its zero latency have to be restored from those of
    // program 2 and cannot pass merely by being what the instance started with.
    for (const auto& expected :
         {Expected{1, 0.75f, 1.0f, 64}, Expected{2, 0.25f, 0.0f, 128}, Expected{0, 0.5f, 0.5f, 0}})
    {
        SCOPED_TRACE(expected.program);
        plugin->setCurrentProgram(expected.program);
        // The new latency reaches the host through its message loop, so it is waited for. Reading
        // it right after setCurrentProgram could still give the old value.
        EXPECT_TRUE(
            runMessageLoopUntil([&] { return plugin->getLatencySamples() == expected.latency; }, 3000));
        EXPECT_EQ(plugin->getCurrentProgram(), expected.program);
        const auto state = fixtureState(*plugin);
        ASSERT_NE(state, nullptr);
        EXPECT_FLOAT_EQ((float)state->getDoubleAttribute("level"), expected.level);
        EXPECT_FLOAT_EQ((float)state->getDoubleAttribute("tone"), expected.tone);
        EXPECT_EQ(state->getIntAttribute("program"), expected.program);
    }
    EXPECT_DOUBLE_EQ(plugin->getTailLengthSeconds(), 0.25);
}

// The state is edited as XML in the first instance, saved as a host would save it, and restored
// into a second instance that has seen none of the edits.
TEST(FixturePlugins, StateRoundTripsParametersProgramAndTheMemo)
{
    auto first = loadFixture(VELKORA_FIXTURE_SYNTH_BUNDLE);
    auto second = loadFixture(VELKORA_FIXTURE_SYNTH_BUNDLE);
    ASSERT_TRUE(first != nullptr && second != nullptr);

    auto state = fixtureState(*first);
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->hasAttribute(hostedId("command"))) << "the command hook is not state";
    state->setAttribute("memo", "a note no parameter carries");
    // Program 2 on its own sets the level to 0.25. Storing 0.125 beside it shows that restoring
    // the program does not overwrite the stored parameter value.
    state->setAttribute("level", 0.125);
    state->setAttribute("mode", 1.0);
    state->setAttribute("program", 2);
    setFixtureState(*first, *state);

    juce::MemoryBlock saved;
    // This is already the full host state, so it goes into the second instance as it is, without
    // the wrapping that setFixtureState adds to a bare chunk.
    first->getStateInformation(saved);
    second->setStateInformation(saved.getData(), (int)saved.getSize());
    const auto restored = fixtureState(*second);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->getStringAttribute("memo"), "a note no parameter carries");
    EXPECT_FLOAT_EQ((float)restored->getDoubleAttribute("level"), 0.125f);
    EXPECT_FLOAT_EQ(findByName(*second, "Mode")->getValue(), 1.0f);
    EXPECT_EQ(second->getCurrentProgram(), 2);
    // The latency of 128 belongs to program 2 and arrives later than the state itself, through the
    // message loop.
    EXPECT_TRUE(runMessageLoopUntil([&] { return second->getLatencySamples() == 128; }, 3000));
}

// The output is a constant level that changes only when a note starts or ends, so each change in
// the audio gives the exact sample at which an event took effect.
TEST(FixturePlugins, InstrumentsRenderTheHeldNotesAsDcSampleExactly)
{
    for (const char* bundle :
         {VELKORA_FIXTURE_SYNTH_BUNDLE, VELKORA_FIXTURE_MONO_BUNDLE, VELKORA_FIXTURE_NEEDS_INPUT_BUNDLE})
    {
        SCOPED_TRACE(bundle);
        auto plugin = loadFixture(bundle);
        ASSERT_NE(plugin, nullptr);
        plugin->prepareToPlay(48000.0, 256);
        velkora::testhost::HostTransport transport;
        juce::AudioBuffer<float> audio;
        {
            const auto events = [](juce::int64 start, int length, juce::MidiBuffer& midi)
            {
                const auto at = [&](juce::int64 sample, const juce::MidiMessage& message)
                {
                    // The range is half open, so an event on a block boundary lands in one block
                    // and not in two. Sample 300 falls in the block from 256 and is added at
                    // offset 44; samples 600 and 700 share the block from 512, at offsets 88 and
                    // 188.
                    if (sample >= start && sample < start + length)
                        midi.addEvent(message, (int)(sample - start));
                };
                at(100, juce::MidiMessage::noteOn(1, 60, (juce::uint8)127));
                at(300, juce::MidiMessage::noteOn(1, 67, (juce::uint8)64));
                at(600, juce::MidiMessage::noteOff(1, 60));
                at(700, juce::MidiMessage::noteOff(1, 67));
            };
            audio = renderBlocks(*plugin, transport, 1024, 256, events);
        }
        plugin->releaseResources();

        const auto left = findDcSteps(audio, 0);
        // Five entries are the silent start and one for each of the four events. The check is
        // fatal because the lines below index the list.
        ASSERT_EQ(left.size(), 5u);
        EXPECT_EQ(left[0].sample, 0);
        EXPECT_EQ(left[0].value, 0.0f);
        EXPECT_EQ(left[1].sample, 100);
        EXPECT_FLOAT_EQ(left[1].value, 0.5f);
        EXPECT_EQ(left[2].sample, 300);
        // The velocities add up: 127 + 64 = 191, so the level is 0.5 * 191 / 127, about 0.752.
        // When the first note ends, 64 remain and the level falls to about 0.252.
        EXPECT_FLOAT_EQ(left[2].value, 0.5f * 191.0f / 127.0f);
        EXPECT_EQ(left[3].sample, 600);
        EXPECT_FLOAT_EQ(left[3].value, 0.5f * 64.0f / 127.0f);
        EXPECT_EQ(left[4].sample, 700);
        EXPECT_EQ(left[4].value, 0.0f);
        // The right channel is the left one with its sign turned, which would show swapped or
        // copied channels. Fixture Mono has no second channel to compare.
        if (audio.getNumChannels() > 1)
            for (int i = 0; i < audio.getNumSamples(); i += 50)
                EXPECT_EQ(audio.getSample(1, i), -audio.getSample(0, i)) << i;
    }
}

TEST(FixturePlugins, NotesAddNoAllocationToABlock)
{
    for (const char* bundle : {VELKORA_FIXTURE_SYNTH_BUNDLE, VELKORA_FIXTURE_MONO_BUNDLE})
    {
        SCOPED_TRACE(bundle);
        auto plugin = loadFixture(bundle);
        ASSERT_NE(plugin, nullptr);
        plugin->prepareToPlay(48000.0, 256);
        // Inputs and outputs share one buffer in processBlock, so it needs as many channels as the
        // wider side. It is made before counting starts, so its own memory is not counted.
        juce::AudioBuffer<float> buffer(
            juce::jmax(plugin->getTotalNumOutputChannels(), plugin->getTotalNumInputChannels()), 256);
        juce::MidiBuffer noEvents;
        juce::MidiBuffer notes;
        notes.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 10);
        // The note ends inside the block, so no held note is carried into the next measurement.
        notes.addEvent(juce::MidiMessage::noteOff(1, 60), 200);
        // The first blocks size the hosting side's event and parameter lists; later ones reuse them.
        plugin->processBlock(buffer, notes);
        plugin->processBlock(buffer, noEvents);
        const auto allocationsOf = [&](juce::MidiBuffer& midi)
        {
            // The counter is created after everything else is ready and read right after the call,
            // so its span holds the one processBlock.
            AllocationCount count;
            plugin->processBlock(buffer, midi);
            return count.made();
        };
        // JUCE 7.0.5's VST 3 wrapper itself makes one small allocation in every block of a plug-in with
        // more than one audio bus (enabled or not), around the plug-in's processBlock; Fixture Mono,
        // with its one bus, shows that the fixture's render adds none.
        const auto wrapperOwn = allocationsOf(noEvents);
        // The expected number is pinned before it serves as the baseline. Otherwise an allocation
        // made in silent blocks as well would be hidden in both sides of the comparison below.
        EXPECT_EQ(wrapperOwn, plugin->getBusCount(true) + plugin->getBusCount(false) > 1 ? 1u : 0u);
        EXPECT_EQ(allocationsOf(notes), wrapperOwn);
        // The repeat shows that a second block with notes costs no more than the first one
        // measured.
        EXPECT_EQ(allocationsOf(notes), wrapperOwn);
        plugin->releaseResources();
    }
}

// The host writes the Command parameter and the child answers with reports of its own. The test
// checks their kind, order, values and thread, and then the effects that come without a report.
TEST(FixturePlugins, EachCommandReachesTheHostAsTheChildsOwnReports)
{
    auto plugin = loadFixture(VELKORA_FIXTURE_SYNTH_BUNDLE);
    ASSERT_NE(plugin, nullptr);
    const int level = positionOf(*plugin, "Level");
    const int tone = positionOf(*plugin, "Tone");
    const int hidden = positionOf(*plugin, "Hidden");
    auto* command = findByName(*plugin, "Command");
    ASSERT_TRUE(level >= 0 && tone >= 0 && hidden >= 0 && command != nullptr);

    struct Step
    {
        Kind kind;
        int index;
        float value;
    };
    struct Case
    {
        FixtureCommand command;
        std::vector<Step> expected; // the reports of level, tone and hidden, and processor changes
        const char* memo;           // the memo the command leaves in the state, or none it changes
    };
    // The cases run on one instance and build on each other: level goes to 0.75, then 1.0, then
    // 0.25, and tone to 0.75, then 1.0. Moving or adding a case changes the values that later ones
    // should expect.
    const Case cases[] = {
        {FixtureCommand::levelGestureWithValue,
         {{Kind::gestureBegin, level, 0}, {Kind::value, level, 0.75f}, {Kind::gestureEnd, level, 0}},
         nullptr},
        {FixtureCommand::levelGestureValueAfter,
         {{Kind::gestureBegin, level, 0}, {Kind::gestureEnd, level, 0}, {Kind::value, level, 1.0f}},
         nullptr},
        {FixtureCommand::toneWithoutGesture, {{Kind::value, tone, 0.75f}}, nullptr},
        {FixtureCommand::levelThenTone, {{Kind::value, level, 0.25f}, {Kind::value, tone, 1.0f}}, nullptr},
        {FixtureCommand::hiddenChange, {{Kind::value, hidden, 0.25f}}, nullptr},
        {FixtureCommand::memoWithReport, {{Kind::processorChange, -1, 0}}, "memo 1"},
        {FixtureCommand::memoSilently, {}, "memo 2"},
    };

    // Values, gestures and "dirty" reports arrive on the child's own message thread, which is not the
    // host's; program and latency changes come through restartComponent, on the host's thread.
    HostReportLog log(*plugin);
    const auto hostThread = std::this_thread::get_id();
    std::optional<std::thread::id> childThread;
    for (const auto& each : cases)
    {
        SCOPED_TRACE(static_cast<int>(each.command));
        // Back to "none" first, so the same action could run again.
        command->setValue(0.0f);
        // The log is cleared after the return to "none" and before the command, so reports left
        // from the previous case are not counted for this one.
        log.clear();
        command->setValue(fixtureCommandValue(each.command));
        const auto relevant = [&]
        {
            // Processor changes are kept whatever their index. Other reports count only for the
            // three parameters under test, so those about Command itself do not disturb the
            // expected list.
            std::vector<HostReportLog::Report> found;
            for (const auto& report : log.reports())
                if (report.kind == Kind::processorChange || report.index == level || report.index == tone ||
                    report.index == hidden)
                    found.push_back(report);
            return found;
        };
        // The child acts on its own thread, as late as a busy machine makes it; a report too many has a
        // moment more to show.
        EXPECT_TRUE(runMessageLoopUntil(
            [&]
            {
                // For the silent memo no report is expected, so this condition holds at once and
                // the memo in the state is the only sign that the command has run.
                if (relevant().size() < each.expected.size())
                    return false;
                if (each.memo == nullptr)
                    return true;
                const auto state = fixtureState(*plugin);
                return state != nullptr && state->getStringAttribute("memo") == each.memo;
            },
            reportWaitMs));
        runMessageLoopFor(50);

        const auto seen = relevant();
        // The sizes must agree before the loop, which uses one index for both lists.
        ASSERT_EQ(seen.size(), each.expected.size());
        for (size_t i = 0; i < seen.size(); ++i)
        {
            EXPECT_EQ(seen[i].kind, each.expected[i].kind) << i;
            EXPECT_EQ(seen[i].index, each.expected[i].index) << i;
            if (seen[i].kind == Kind::value)
                EXPECT_FLOAT_EQ(seen[i].value, each.expected[i].value) << i;
            // The first report seen sets the reference, and it is kept across the cases, so the
            // reports of different commands must share one thread too.
            if (!childThread.has_value())
                childThread = seen[i].thread;
            EXPECT_EQ(seen[i].thread, *childThread) << i;
        }
        if (each.command == FixtureCommand::memoWithReport && seen.size() == 1)
            EXPECT_TRUE(seen[0].details.nonParameterStateChanged);
    }

    // Comparing the threads means something only if at least one report was seen.
    ASSERT_TRUE(childThread.has_value());
    EXPECT_NE(*childThread, hostThread);

    // The silent memo change is in the state all the same.
    EXPECT_EQ(fixtureState(*plugin)->getStringAttribute("memo"), "memo 2");

    // The next program: a program change and the latency it brings, coalesced onto the host's thread.
    log.clear();
    command->setValue(0.0f);
    command->setValue(fixtureCommandValue(FixtureCommand::nextProgram));
    // Program 1 brings a latency of 64, so its arrival is the sign that the change has come
    // through to the host.
    EXPECT_TRUE(runMessageLoopUntil([&] { return plugin->getLatencySamples() == 64; }, reportWaitMs));
    EXPECT_EQ(plugin->getCurrentProgram(), 1);
    bool programReported = false;
    // The log may hold other processor changes as well, such as one for the latency alone. The
    // loop therefore looks for those that flag a program change and requires at least one.
    for (const auto& report : log.reports())
        if (report.kind == Kind::processorChange && report.details.programChanged)
        {
            programReported = true;
            EXPECT_EQ(report.thread, hostThread);
        }
    EXPECT_TRUE(programReported);
}

// One state is restored three times: without flags, with "echo" and with "drift". The first run
// shows that a plain restore brings no child reports, so those in the later runs come from the
// flags.
TEST(FixturePlugins, EchoAndDriftFlagsReportAfterARestoreOnTheChildsThread)
{
    auto plugin = loadFixture(VELKORA_FIXTURE_SYNTH_BUNDLE);
    ASSERT_NE(plugin, nullptr);
    const int level = positionOf(*plugin, "Level");
    const int tone = positionOf(*plugin, "Tone");
    auto state = fixtureState(*plugin);
    ASSERT_NE(state, nullptr);
    const auto hostThread = std::this_thread::get_id();
    HostReportLog log(*plugin);
    // The child's own reports: JUCE's hosting re-reads every value itself after a restore, on the
    // host's thread; the values set inside the child's setStateInformation never reach the host.
    const auto childValues = [&]
    {
        std::vector<HostReportLog::Report> found;
        // The thread tells the child's reports from those JUCE's hosting makes. Processor changes
        // are dropped because the program change of an echo is looked for separately in the full
        // log.
        for (const auto& report : log.reports())
            if (report.thread != hostThread && report.kind != Kind::processorChange)
                found.push_back(report);
        return found;
    };

    setFixtureState(*plugin, *state);
    runMessageLoopUntil([] { return false; }, 100);
    EXPECT_TRUE(childValues().empty());

    // "echo": every parameter value once more from the child's thread, and a program change.
    log.clear();
    state->setAttribute("echo", true);
    setFixtureState(*plugin, *state);
    // Two parameters do not come back, Command and the program parameter, so 7 - 2 = 5 reports are
    // awaited for Fixture Synth.
    EXPECT_TRUE(runMessageLoopUntil(
        [&] { return childValues().size() >= (size_t)plugin->getParameters().size() - 2; }, reportWaitMs));
    EXPECT_TRUE(runMessageLoopUntil(
        [&]
        {
            // The list is held in a local so that begin and end belong to the same container even
            // if the log grows meanwhile.
            const auto reports = log.reports();
            return std::any_of(reports.begin(), reports.end(),
                               [](const auto& r)
                               { return r.kind == Kind::processorChange && r.details.programChanged; });
        },
        reportWaitMs));
    int echoedLevel = 0;
    for (const auto& report : childValues())
        echoedLevel += report.kind == Kind::value && report.index == level ? 1 : 0;
    // The wait above only sets a lower limit; this catches a value that was echoed twice.
    EXPECT_EQ(echoedLevel, 1);

    // "drift": "tone" moves by itself after the restore, without a gesture.
    log.clear();
    // With "echo" still set, its reports would mix with the drift and break the count of one
    // below. Tone is fixed at 0.5 so that the drifted value is known: 0.75.
    state->setAttribute("echo", false);
    state->setAttribute("drift", true);
    state->setAttribute("tone", 0.5);
    setFixtureState(*plugin, *state);
    EXPECT_TRUE(runMessageLoopUntil([&] { return !childValues().empty(); }, reportWaitMs));
    // The loop runs a little longer after the first report so that a second one would show up in
    // the count.
    runMessageLoopUntil([] { return false; }, 50);
    const auto drifted = childValues();
    ASSERT_EQ(drifted.size(), 1u);
    EXPECT_EQ(drifted[0].kind, Kind::value);
    EXPECT_EQ(drifted[0].index, tone);
    EXPECT_FLOAT_EQ(drifted[0].value, 0.75f);
}

TEST(FixturePlugins, AnEmptyBundleYieldsNoDescription)
{
    // The folder for the platform must exist, so that the empty scan result stems from a bundle
    // without a plug-in and not from a wrong path.
    ASSERT_TRUE(juce::File(VELKORA_FIXTURE_EMPTY_BUNDLE).getChildFile("Contents/x86_64-linux").isDirectory());
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, VELKORA_FIXTURE_EMPTY_BUNDLE);
    EXPECT_TRUE(types.isEmpty());
    EXPECT_EQ(loadBundle(juce::File(VELKORA_FIXTURE_EMPTY_BUNDLE), 48000.0, 256).instance, nullptr);
}

// The crashes end the process they happen in, so the fixture is loaded by the separate test host
// program, and this test only looks at how that process ended.
TEST(FixturePlugins, FixtureCrashDiesAtEachCrashPointOnlyInItsChildProcess)
{
    const auto chunk = juce::File::createTempFile(".state");
    // The content need not be a valid state: the crash point is reached by the call to restore,
    // whatever the bytes are.
    ASSERT_TRUE(chunk.replaceWithText("any state reaches setStateInformation"));
    const auto wav = juce::File::createTempFile(".wav");
    const std::vector<std::string> load{VELKORA_FIXTURE_CRASH_BUNDLE, "--seconds", "0.1", "--out",
                                        wav.getFullPathName().toStdString()};
    // The state file is one more argument at the end. The scan and create points come before any
    // restore and do without it.
    auto restore = load;
    restore.push_back(chunk.getFullPathName().toStdString());

    struct Case
    {
        const char* point;
        const std::vector<std::string>* arguments;
    };
    for (const auto& each : {Case{"scan", &load}, Case{"create", &load}, Case{"restore", &restore}})
    {
        SCOPED_TRACE(each.point);
        const auto run = runChildProcess(VELKORA_TEST_HOST, *each.arguments,
                                         {{"VELKORA_FIXTURE_CRASH", each.point}}, 30000);
        ASSERT_TRUE(run.started) << run.error;
        EXPECT_FALSE(run.timedOut);
        // A process that ends by a signal has not exited on its own, so this and the signal below
        // describe the same death from two sides.
        EXPECT_FALSE(run.exited) << run.output;
        EXPECT_EQ(run.signal, SIGABRT) << run.output;
    }

    // The child never returns here, so the runner's limit has to end it with SIGKILL. The limit is
    // 3 seconds, not 30, because this case uses up its full time.
    const auto hung = runChildProcess(VELKORA_TEST_HOST, restore, {{"VELKORA_FIXTURE_CRASH", "hang"}}, 3000);
    EXPECT_TRUE(hung.timedOut);
    EXPECT_EQ(hung.signal, SIGKILL);

    // The same arguments without the variable must succeed, which shows that the deaths above come
    // from the chosen crash point and not from the bundle or the state file.
    const auto normal = runChildProcess(VELKORA_TEST_HOST, restore, {}, 30000);
    EXPECT_TRUE(normal.exited);
    EXPECT_EQ(normal.exitCode, 0) << normal.output;
    EXPECT_NE(normal.output.find("Name: Fixture Crash"), std::string::npos) << normal.output;
    EXPECT_NE(normal.output.find("Latency: 0 samples"), std::string::npos) << normal.output;
    chunk.deleteFile();
    wav.deleteFile();
}

// Both plug-ins stay loaded in one process and are prepared together, so a clash between the two
// modules would show in loading or rendering.
TEST(FixturePlugins, OurPluginAndFixtureSynthLoadSideBySideAndBothRender)
{
    auto ours = loadBundle(juce::File(VELKORA_BUNDLE), 48000.0, 256);
    auto fixture = loadFixture(VELKORA_FIXTURE_SYNTH_BUNDLE);
    ASSERT_NE(ours.instance, nullptr) << ours.error;
    ASSERT_NE(fixture, nullptr);
    EXPECT_EQ(ours.instance->getName(), "Velkora Derevovad");

    ours.instance->prepareToPlay(48000.0, 256);
    fixture->prepareToPlay(48000.0, 256);
    velkora::testhost::HostTransport transport;
    const auto note = [](juce::int64 start, int, juce::MidiBuffer& midi)
    {
        // The note goes into the block at sample 0 alone and is never released, so it sounds to
        // the end of the render.
        if (start == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)127), 32);
    };
    const auto ourAudio = renderBlocks(*ours.instance, transport, 2048, 256);
    // The first transport has moved on with the earlier render, so the fixture gets a fresh one
    // that starts at 0.
    velkora::testhost::HostTransport fixtureTransport;
    const auto fixtureAudio = renderBlocks(*fixture, fixtureTransport, 2048, 256, note);
    ours.instance->releaseResources();
    fixture->releaseResources();

    EXPECT_EQ(ourAudio.getNumChannels(), 2);
    // No note is sent to this plug-in, so nothing is assumed about its level; the check rules out
    // infinite and NaN output.
    EXPECT_TRUE(std::isfinite(ourAudio.getMagnitude(0, ourAudio.getNumSamples())));
    const auto steps = findDcSteps(fixtureAudio);
    // The two entries are the start of the audio and the note at sample 32; at full velocity and
    // the default level it gives 0.5.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1].sample, 32);
    EXPECT_FLOAT_EQ(steps[1].value, 0.5f);
}
