// The runtime's parameter table and the capture of a child's edits: which parameters are mapped, what
// each kind of report leaves behind (capture words, counts, reports to the engine), the capture step and
// the drain. The children are doubles whose reports the tests make on the threads they pick; the test
// thread is the message thread.
#include <hosting/runtime/HostedPluginRuntime.h>
#include <support/FakeHostedInstance.h>
#include <support/HostedPluginRuntimeTestAccess.h>
#include <support/ScopedHostingClock.h>
#include "support/CapturedParameterWords.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velkora
{
namespace
{
using Access = HostedPluginRuntimeTestAccess;
using Definition = FakeHostedParameter::Definition;
using Change = HostedPluginRuntime::CapturedParameterChange;

using velkora::fixtures::tagOf;
using velkora::fixtures::valueOf;
// A capture word holds its sequence in bits 48 to 63, above the 16 tag bits at 32 to 47. Shifting
// the unsigned word needs no mask, as nothing lies above it.
unsigned sequenceOf(std::uint64_t word)
{
    return static_cast<unsigned>(word >> 48);
}
// The capture state packs three numbers: the step as a signed 32-bit value at the bottom, the open
// gestures in bits 32 to 47 and the ended ones above. For 0x0001000200000003 that is step 3, two
// open and one ended.
int openGestures(std::uint64_t captureState)
{
    return static_cast<int>((captureState >> 32) & 0xffffu);
}
// A running count, so tests compare it with an earlier reading and not with a fixed number.
int endedGestures(std::uint64_t captureState)
{
    return static_cast<int>(captureState >> 48);
}

// What reached the engine's callbacks, from whichever thread.
struct Reports
{
    // The arguments of one onPersistentStateChanged call, in the callback's order. The defaulted
    // comparison lets a test check the whole list of reports at once.
    struct Persistent
    {
        // False for the report that closes a gesture, true for edits and program changes made
        // outside one.
        bool gestureFree;
        // The capture step the change belongs to, or -1 when none is set.
        int tag;
        // True where no capture word carries the change, as with an unmapped parameter or a
        // program change.
        bool needsStateCopy;
        bool operator==(const Persistent&) const = default;
    };

    // Returns a copy made under the lock, so the caller's comparison cannot meet a vector that a
    // reporting thread is growing.
    std::vector<Persistent> persistent() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return persistentReports;
    }
    // Compares whole names, so counting "end" leaves out "end abandoned".
    int count(const std::string& what) const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(std::count(names.begin(), names.end(), what));
    }
    bool empty() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return persistentReports.empty() && names.empty();
    }
    void clear()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        persistentReports.clear();
        names.clear();
    }

    // Installs callbacks that capture this object, so it has to exist for as long as the runtime
    // may call them. Passing false leaves onAuthoringChange unset, which is how a test gets a
    // runtime without an engine.
    void listenTo(HostedPluginRuntime& runtime, bool withAuthoringChange = true)
    {
        if (withAuthoringChange)
            runtime.onAuthoringChange = [this] { add("change"); };
        runtime.onPersistentStateChanged = [this](bool gestureFree, int tag, bool needsStateCopy)
        {
            const std::lock_guard<std::mutex> lock(mutex);
            persistentReports.push_back({gestureFree, tag, needsStateCopy});
        };
        // The names become "start", "end" and, for a gesture that was cut off instead of reported,
        // "end abandoned".
        runtime.onStateChangeGesture = [this](bool starting, bool reported)
        { add(std::string(starting ? "start" : "end") + (reported ? "" : " abandoned")); };
    }

private:
    void add(std::string name)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        names.push_back(std::move(name));
    }

    // Mutable so that the const readers can lock it too.
    mutable std::mutex mutex;
    std::vector<Persistent> persistentReports;
    std::vector<std::string> names;
};

FakeHostedInstance::Options withParameters(std::vector<Definition> parameters)
{
    FakeHostedInstance::Options options;
    options.parameters = std::move(parameters);
    return options;
}

class HostedParameterCaptureTest : public ::testing::Test
{
protected:
    HostedParameterCaptureTest() { reports.listenTo(runtime); }
    // The reports are declared after the runtime and so destroyed before it. Shutting down here,
    // before any member goes, keeps late callbacks away from a dead object.
    ~HostedParameterCaptureTest() override { runtime.shutdown(); }

    // Installs two children as a finished load does; the authoring one may be altered first.
    void install(std::vector<Definition> authoringParameters,
                 std::optional<std::vector<Definition>> renderParameters = std::nullopt,
                 const std::function<void(FakeHostedInstance&)>& alterAuthoring = {})
    {
        const auto authoringOptions = withParameters(authoringParameters);
        // Without a list of its own the render child gets the authoring one, so both instances
        // offer the same parameters.
        const auto renderOptions = withParameters(renderParameters.value_or(authoringParameters));
        auto authoring = std::make_unique<FakeHostedInstance>(authoringOptions);
        // Alterations come before the load, because the load decides from what it finds which
        // parameters are mapped.
        if (alterAuthoring)
            alterAuthoring(*authoring);
        ASSERT_TRUE(Access::installLoaded(runtime, std::make_unique<FakeHostedInstance>(renderOptions),
                                          std::move(authoring),
                                          FakeHostedInstance::describe(authoringOptions))
                        .success);
        // Discards what the load itself reported, so a test sees just the reports it causes.
        reports.clear();
    }
    // Two parameters that qualify for mapping, at index 0 and 1, both starting at 0.5.
    void installLevelAndTone() { install({{"level", "Level", 0.5f}, {"tone", "Tone", 0.5f}}); }

    // The cast holds because install() puts nothing but fakes into the runtime. It dereferences
    // the instance, so a child must be installed when it is called.
    FakeHostedInstance& child()
    {
        return static_cast<FakeHostedInstance&>(*Access::authoringInstance(runtime));
    }
    FakeHostedInstance& renderChild()
    {
        return static_cast<FakeHostedInstance&>(*Access::renderChild(runtime));
    }

    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
    Reports reports;
};

// A parameter is mapped when its id is not empty, occurs once in each instance, is automatable in
// both, and its index equals its position. Each case breaks one of these conditions and keeps the
// others as far as possible.
TEST_F(HostedParameterCaptureTest, OnlyAParameterUniqueInBothInstancesAutomatableAndIndexedIsMapped)
{
    // Authoring and render lists differ where a case needs them to; position 7 reports another index.
    install({{"level", "Level"},
             {"twice", "Twice A"},
             {"twice", "Twice B"},
             {"authoringOnly", "Authoring Only"},
             {"fixedHere", "Fixed Here", 0.0f, false},
             {"fixedThere", "Fixed There"},
             {"", "No Id"},
             {"skewed", "Skewed"}},
            std::vector<Definition>{{"level", "Level"},
                                    {"twice", "Twice"},
                                    {"fixedHere", "Fixed Here"},
                                    {"fixedThere", "Fixed There", 0.0f, false},
                                    {"", "No Id"},
                                    {"skewed", "Skewed"},
                                    {"renderOnly", "Render Only"}},
            [](FakeHostedInstance& authoring) { authoring.setParameterIndexForTests(7, 99); });

    struct Case
    {
        const char* what;
        int index;
        bool mapped;
    };
    const Case cases[] = {
        {"unique in both", 0, true},
        {"twice in the authoring instance", 1, false},
        {"its twin", 2, false},
        {"missing in the render instance", 3, false},
        {"not automatable here", 4, false},
        {"not automatable in the render instance", 5, false},
        {"without an id", 6, false},
        {"an index that is not its position", 7, false},
    };

    const auto table = runtime.getAuthoringParameters();
    // The table follows the authoring list of eight, so the parameter found only in the render
    // instance has no entry.
    ASSERT_EQ(table.size(), 8u);
    // Unmapped parameters take a slot as well, which keeps slot numbers equal to parameter
    // indices.
    EXPECT_EQ(Access::captureSlotCount(runtime), 8);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto& entry = table[static_cast<size_t>(c.index)];
        EXPECT_EQ(entry.index, c.index);
        EXPECT_EQ(entry.mapped, c.mapped);
    }
    // The name comes from the authoring instance; the render instance calls its parameter "Twice".
    EXPECT_EQ(table[1].name, "Twice A");
    EXPECT_EQ(table[6].parameterId, "");
}

// An edit that has no counterpart in the render child cannot travel as a value, so the engine is
// asked to copy the whole state. Index 1 and 2 share an id, and index 3 is missing from the render
// list.
TEST_F(HostedParameterCaptureTest, EditsOfUnmappedParametersAskForAStateCopyAndAreNeverCaptured)
{
    install({{"level", "Level"}, {"twice", "A"}, {"twice", "B"}, {"authoringOnly", "Only"}},
            std::vector<Definition>{{"level", "Level"}, {"twice", "A"}});
    ASSERT_TRUE(runtime.setParameterCaptureStep(2));

    for (int index = 1; index <= 3; ++index)
    {
        SCOPED_TRACE(index);
        reports.clear();
        const auto changes = runtime.getAuthoringChangeCount();
        child().reportValue(index, 0.75f);
        EXPECT_EQ(reports.persistent(), (std::vector<Reports::Persistent>{{true, 2, true}}));
        // The edit counts as a change of the child although it was not captured.
        EXPECT_EQ(runtime.getAuthoringChangeCount(), changes + 1);
        // A word of 0 means no capture, which is why a real one must never be 0.
        EXPECT_EQ(Access::renderWord(runtime, index), 0u);
        EXPECT_TRUE(runtime.drainCapturedParameterChanges().empty());
    }

    // The mapped one travels as a capture: one report, no state copy.
    reports.clear();
    child().reportValue(0, 0.25f);
    EXPECT_EQ(reports.persistent(), (std::vector<Reports::Persistent>{{true, 2, false}}));
    const auto drained = runtime.drainCapturedParameterChanges();
    ASSERT_EQ(drained.size(), 1u);
    EXPECT_EQ(drained[0].parameterId, "level");
}

// One parameter that cannot be listened to is enough to change how the others are treated:
// processor reports are then heeded for all of them, at the price of a second report for mapped
// edits.
TEST_F(HostedParameterCaptureTest, AParameterWithoutAListenerMakesEveryProcessorReportAStateCopy)
{
    install({{"level", "Level"}, {"skewed", "Skewed"}}, std::nullopt,
            [](FakeHostedInstance& authoring) { authoring.setParameterIndexForTests(1, 99); });
    ASSERT_FALSE(runtime.getAuthoringParameters()[1].mapped);

    // The skewed parameter reaches the runtime only as a processor report.
    child().reportValue(1, 0.75f);
    // The tag is -1 because no capture step was set in this test.
    EXPECT_EQ(reports.persistent(), (std::vector<Reports::Persistent>{{true, -1, true}}));

    // A listened, mapped parameter is captured, and its processor report now asks for a copy too.
    reports.clear();
    child().reportValue(0, 0.25f);
    // One edit arrives by two routes. The parameter's listener gives the report without a copy,
    // the processor's the one that asks for it.
    EXPECT_EQ(reports.persistent(), (std::vector<Reports::Persistent>{{true, -1, false}, {true, -1, true}}));
    // Two reports, yet a single captured change.
    EXPECT_EQ(runtime.drainCapturedParameterChanges().size(), 1u);
}

// Checks the packing of a word field by field, the clamping of values to 0 to 1, and the wrap of
// the sequence. A step of -1 is stored as 0xffff and comes back from the drain as -1.
TEST_F(HostedParameterCaptureTest, ACaptureWordCarriesTheValueTheTagAndANeverZeroSequence)
{
    installLevelAndTone();

    struct Case
    {
        int step;
        float reported;
        // The raw 16 bits as stored, before the sign is restored.
        std::uint64_t tagBits;
        float captured;
    };
    // 32767 is the largest step that fits a signed 16-bit tag. The reported 1.5 and -0.5 lie
    // outside the range and are captured as 1.0 and 0.0.
    const Case cases[] = {{5, 0.25f, 5, 0.25f},
                          {-1, 0.5f, 0xffff, 0.5f},
                          {32767, 1.5f, 0x7fff, 1.0f},
                          {-1, -0.5f, 0xffff, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.step);
        ASSERT_TRUE(runtime.setParameterCaptureStep(c.step));
        child().reportValue(0, c.reported);
        const auto word = Access::renderWord(runtime, 0);
        EXPECT_EQ((word >> 32) & 0xffffu, c.tagBits);
        EXPECT_EQ(valueOf(word), c.captured);
        // The same word is left for the render side and for the drain, sequence included.
        EXPECT_EQ(Access::drainWord(runtime, 0), word);

        const auto drained = runtime.drainCapturedParameterChanges();
        ASSERT_EQ(drained.size(), 1u);
        EXPECT_EQ(drained[0].index, 0);
        EXPECT_EQ(drained[0].tag, c.step);
        EXPECT_EQ(drained[0].value, c.captured);
        // The table shows the clamped value, not the reported one.
        EXPECT_EQ(runtime.getAuthoringParameters()[0].value, c.captured);
    }

    // The sequence counts 1 to 65535 and starts again at 1, never 0.
    HostedPluginRuntime counting;
    reports.listenTo(counting);
    // A fresh runtime, so that the sequence of its first capture is known to be 1.
    ASSERT_TRUE(Access::installFakes(counting, FakeHostedInstance::Options{}));
    auto& fake = static_cast<FakeHostedInstance&>(*Access::authoringInstance(counting));
    // One capture more than 16 bits can count: number 65535 carries 65535, and number 65536
    // carries 1 because 0 is skipped.
    for (int capture = 1; capture <= 65536; ++capture)
    {
        // Alternates between two values so that each report differs from the one before it.
        fake.reportValue(1, (capture % 2) != 0 ? 0.25f : 0.75f);
        const auto word = Access::renderWord(counting, 1);
        ASSERT_NE(word, 0u);
        if (capture == 1 || capture == 65535 || capture == 65536)
            EXPECT_EQ(sequenceOf(word), capture == 65536 ? 1u : static_cast<unsigned>(capture)) << capture;
    }
    counting.shutdown();
}

// Runs one gesture with a value inside it, first on the message thread and then on a thread of the
// child. The tag and the counts must come out the same; what differs is whether the engine hears
// of the edit at once.
TEST_F(HostedParameterCaptureTest, AGestureKeepsItsTagAndHoldsTheCaptureStepOnAnyReportingThread)
{
    installLevelAndTone();

    struct Case
    {
        const char* what;
        bool onMessageThread;
    };
    for (const auto& c : {Case{"the message thread", true}, Case{"a thread of the child's own", false}})
    {
        SCOPED_TRACE(c.what);
        reports.clear();
        ASSERT_TRUE(runtime.setParameterCaptureStep(3));
        const auto report = [&](const std::function<void(FakeHostedInstance&)>& action)
        {
            if (c.onMessageThread)
                action(child());
            else
                child().onOwnThread(action);
        };

        report([](FakeHostedInstance& fake) { fake.reportGesture(0, true); });
        EXPECT_EQ(openGestures(runtime.getParameterCaptureState()), 1);
        // An open gesture refuses a new step; otherwise its later values would be tagged with a
        // step the gesture did not begin in.
        EXPECT_FALSE(runtime.setParameterCaptureStep(4));
        EXPECT_FALSE(runtime.isAuthoringIdle());

        report([](FakeHostedInstance& fake) { fake.reportValue(0, 0.7f); });
        EXPECT_EQ(tagOf(Access::renderWord(runtime, 0)), 3);
        // While the gesture is open an edit on the message thread reaches the engine at once.
        EXPECT_EQ(reports.count("change"), c.onMessageThread ? 1 : 0);

        // The count goes on from round to round, so the check below is for an increase of one.
        const auto endedBefore = endedGestures(runtime.getParameterCaptureState());
        report([](FakeHostedInstance& fake) { fake.reportGesture(0, false); });
        EXPECT_EQ(openGestures(runtime.getParameterCaptureState()), 0);
        EXPECT_EQ(endedGestures(runtime.getParameterCaptureState()), endedBefore + 1);
        EXPECT_EQ(reports.count("start"), 1);
        EXPECT_EQ(reports.count("end"), 1);
        // The whole gesture gives one persistent report, sent with its end and not marked
        // gesture-free. The value was captured, so no state copy is needed.
        EXPECT_EQ(reports.persistent(), (std::vector<Reports::Persistent>{{false, 3, false}}));

        // The value came inside the gesture: nothing more is awaited.
        EXPECT_TRUE(runtime.setParameterCaptureStep(4));
        // The step is already 4 here, but the drained edit keeps the tag 3 it was captured with.
        const auto drained = runtime.drainCapturedParameterChanges();
        ASSERT_EQ(drained.size(), 1u);
        EXPECT_EQ(drained[0].tag, 3);
        EXPECT_FLOAT_EQ(drained[0].value, 0.7f);
        // Takes the step back to none, so the second round begins as the first did.
        ASSERT_TRUE(runtime.setParameterCaptureStep(-1));
    }
}

// After a gesture without a value the runtime allows for one that arrives late, and keeps the step
// meanwhile so that such a value would still get the right tag.
TEST_F(HostedParameterCaptureTest, AGestureThatEndedWithoutAValueHoldsTheStepFor250Milliseconds)
{
    installLevelAndTone();
    // Puts the time under the test's control, so the limit can be checked to the millisecond
    // without waiting.
    ScopedHostingClock clock;
    ASSERT_TRUE(runtime.setParameterCaptureStep(2));

    child().reportGesture(1, true);
    child().reportGesture(1, false);
    // No gesture is open any more, so the refusals below can come only from the wait for a value.
    EXPECT_EQ(openGestures(runtime.getParameterCaptureState()), 0);

    EXPECT_FALSE(runtime.setParameterCaptureStep(6));
    clock.advance(249.0);
    EXPECT_FALSE(runtime.setParameterCaptureStep(6));
    // This makes exactly 250 ms, the first moment at which the change is accepted.
    clock.advance(1.0);
    EXPECT_TRUE(runtime.setParameterCaptureStep(6));
    // The low 32 bits of the capture state hold the step itself.
    EXPECT_EQ(static_cast<std::int32_t>(runtime.getParameterCaptureState()), 6);
}

// Render words apply to the step they were captured for and are cleared with it. The drain's words
// are kept apart, so an edit not yet handed over survives the change of step.
TEST_F(HostedParameterCaptureTest, ChangingTheStepClearsOnlyTheRenderWordsOfTheOldStep)
{
    installLevelAndTone();
    ASSERT_TRUE(runtime.setParameterCaptureStep(4));
    child().reportValue(0, 0.2f);
    child().reportValue(1, 0.3f);
    ASSERT_EQ(tagOf(Access::renderWord(runtime, 0)), 4);

    // The same step again changes nothing.
    ASSERT_TRUE(runtime.setParameterCaptureStep(4));
    EXPECT_NE(Access::renderWord(runtime, 0), 0u);

    ASSERT_TRUE(runtime.setParameterCaptureStep(7));
    EXPECT_EQ(Access::renderWord(runtime, 0), 0u);
    EXPECT_EQ(Access::renderWord(runtime, 1), 0u);
    // An edit under the new step fills the render word again, now with tag 7.
    child().reportValue(1, 0.4f);
    EXPECT_EQ(tagOf(Access::renderWord(runtime, 1)), 7);

    // The drain still hands over the edit made for step 4, and the newest one for the other parameter.
    const auto drained = runtime.drainCapturedParameterChanges();
    // Parameter 0 still has its edit from step 4. For parameter 1 the 0.4 of step 7 has replaced
    // the 0.3 of step 4, since a word holds one value per parameter.
    ASSERT_EQ(drained.size(), 2u);
    EXPECT_EQ(drained[0].tag, 4);
    EXPECT_FLOAT_EQ(drained[0].value, 0.2f);
    EXPECT_EQ(drained[1].tag, 7);
    EXPECT_FLOAT_EQ(drained[1].value, 0.4f);
    EXPECT_TRUE(runtime.drainCapturedParameterChanges().empty());
}

// Changes the runtime makes itself are not edits by the user, so they must not come back as
// captures or reports. The table still has to follow them to show the right values.
TEST_F(HostedParameterCaptureTest, TheRuntimesOwnChangesUpdateTheTableWithoutACapture)
{
    installLevelAndTone();
    const auto changes = runtime.getAuthoringChangeCount();
    const auto epoch = runtime.getExternalChangeEpoch();

    // Marks the call as the runtime's own; the same report without the mark would be captured.
    Access::asOwnCall(runtime, [&] { child().reportValue(0, 0.9f); });
    // A preview render that no gesture waits for is the runtime's own change as well.
    {
        const HostedPluginRuntime::ScopedPreviewRendering preview(runtime);
        child().reportValue(1, 0.1f);
    }

    EXPECT_TRUE(reports.empty());
    // Neither the change count nor the external epoch may move, or the runtime would take its own
    // call for news from the child.
    EXPECT_EQ(runtime.getAuthoringChangeCount(), changes);
    EXPECT_EQ(runtime.getExternalChangeEpoch(), epoch);
    EXPECT_EQ(Access::renderWord(runtime, 0), 0u);
    EXPECT_TRUE(runtime.drainCapturedParameterChanges().empty());
    const auto table = runtime.getAuthoringParameters();
    EXPECT_FLOAT_EQ(table[0].value, 0.9f);
    EXPECT_FLOAT_EQ(table[1].value, 0.1f);
}

// A program report does not say which parameters moved, so the drain finds out by comparing
// values. That comparison waits until the child has settled, and ordinary captures are merged with
// it.
TEST_F(HostedParameterCaptureTest, AfterAProgramReportTheDrainReportsTheParametersThatMoved)
{
    install({{"level", "Level", 0.5f}, {"tone", "Tone", 0.5f}, {"dial", "Dial", 0.5f}});
    ASSERT_TRUE(runtime.setParameterCaptureStep(6));

    // The child moves its values without telling, then reports the program.
    child().parameterAt(0)->setValue(0.8f);
    // A shift of 0.0000005 is below what counts as a move, so "tone" must be missing from the
    // drained changes.
    child().parameterAt(1)->setValue(0.5f + 5.0e-7f);
    child().reportProgramChange(0);
    // The program itself cannot be captured as a value, hence the request for a state copy, tagged
    // with step 6.
    EXPECT_EQ(reports.persistent(), (std::vector<Reports::Persistent>{{true, 6, true}}));
    EXPECT_FALSE(runtime.isAuthoringIdle());

    // Until the child has rendered the change the values are not to be trusted: the resync waits.
    EXPECT_TRUE(runtime.drainCapturedParameterChanges().empty());
    EXPECT_FALSE(runtime.isAuthoringIdle());

    // An edit the child has already moved past is reported once, with the value it holds now.
    child().reportValue(2, 0.3f);
    // Set without a report: the captured word still says 0.3 while the child already holds 0.9.
    child().parameterAt(2)->setValue(0.9f);

    // With the authoring child settled, the comparison that was held back can take place in the
    // next drain.
    Access::settleAuthoring(runtime);
    const auto drained = runtime.drainCapturedParameterChanges();
    // "level" is found by the comparison alone. "dial" has both a capture and a moved value, but
    // appears once, with 0.9.
    ASSERT_EQ(drained.size(), 2u);
    EXPECT_EQ(drained[0].parameterId, "level");
    EXPECT_EQ(drained[0].tag, 6);
    EXPECT_FLOAT_EQ(drained[0].value, 0.8f);
    EXPECT_EQ(drained[1].parameterId, "dial");
    EXPECT_EQ(drained[1].tag, 6);
    EXPECT_FLOAT_EQ(drained[1].value, 0.9f);
    // The comparison leaves a render word too, as a reported edit would have done.
    EXPECT_EQ(tagOf(Access::renderWord(runtime, 0)), 6);
    EXPECT_TRUE(runtime.isAuthoringIdle());
    EXPECT_TRUE(runtime.drainCapturedParameterChanges().empty());
}

// After a restore a child may report values it was just given. Such echoes are dropped while the
// window is open, and the first report that differs from the baseline closes it.
TEST_F(HostedParameterCaptureTest, TheRestoreWindowDropsTheChildsEchoesAndEndsAtTheFirstRealEdit)
{
    struct Case
    {
        const char* what;
        std::function<void(FakeHostedInstance&)> report;
        bool dropped;    // nothing counted, captured or reported
        size_t captures; // what the drain then hands over
    };
    // The baseline is 0.5 for both parameters and program 0. The first two cases repeat it; the
    // others depart from it or begin a gesture.
    const Case cases[] = {
        {"the loaded value again", [](FakeHostedInstance& fake) { fake.reportValue(0, 0.5f); }, true, 0},
        {"the expected program", [](FakeHostedInstance& fake) { fake.reportProgramChange(0); }, true, 0},
        {"another value", [](FakeHostedInstance& fake) { fake.reportValue(0, 0.7f); }, false, 1},
        {"a gesture", [](FakeHostedInstance& fake) { fake.reportGesture(1, true); }, false, 0},
        {"another program", [](FakeHostedInstance& fake) { fake.reportProgramChange(1); }, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        install({{"level", "Level", 0.5f}, {"tone", "Tone", 0.5f}});
        runtime.captureRestoreBaseline();
        ASSERT_TRUE(Access::isWindowOpen(runtime));
        const auto changes = runtime.getAuthoringChangeCount();
        const auto epoch = runtime.getExternalChangeEpoch();

        c.report(child());
        EXPECT_EQ(reports.empty(), c.dropped);
        // Compares two booleans: the epoch has to stay the same exactly when the report is
        // dropped.
        EXPECT_EQ(runtime.getExternalChangeEpoch() == epoch, c.dropped);
        EXPECT_EQ(Access::isWindowOpen(runtime), c.dropped);
        // Checked for echoes alone, as the other cases do not agree here: a gesture without a
        // value is accepted but does not count as a change.
        if (c.dropped)
            EXPECT_EQ(runtime.getAuthoringChangeCount(), changes);
        // Lets the comparison after "another program" run, so its zero captures mean that no value
        // moved and not that the drain was still waiting.
        Access::settleAuthoring(runtime);
        EXPECT_EQ(runtime.drainCapturedParameterChanges().size(), c.captures);
        // Also ends the gesture one case leaves open, before the next round installs new children.
        runtime.unloadChild();
    }
}

// Calls the listener entry points directly with input they must ignore, then repeats ordinary
// reports after the listeners are detached. Nothing may be counted, captured or reported in either
// part.
TEST_F(HostedParameterCaptureTest, BadReportsAreDroppedWithoutACaptureACountOrANotification)
{
    installLevelAndTone();
    // A processor that is not installed in this runtime, used to check that reports are matched to
    // the authoring child.
    FakeHostedInstance stranger(FakeHostedInstance::Options{});
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<float>::infinity();
    const auto program = juce::AudioProcessorListener::ChangeDetails().withProgramChanged(true);

    struct Case
    {
        const char* what;
        std::function<void()> report;
    };
    // Two parameters give the slots 0 and 1, so 2 and -1 miss the range on either side. The NaN
    // and infinite values are refused, where finite values out of range are clamped.
    const Case cases[] = {
        {"a NaN value", [&] { runtime.parameterValueChanged(0, nan); }},
        {"an infinite value", [&] { runtime.parameterValueChanged(1, infinity); }},
        {"a NaN processor report", [&] { runtime.audioProcessorParameterChanged(&child(), 0, nan); }},
        {"an index beyond the slots", [&] { runtime.parameterValueChanged(2, 0.5f); }},
        {"a gesture beyond the slots", [&] { runtime.parameterGestureChanged(-1, true); }},
        {"another processor's value", [&] { runtime.audioProcessorParameterChanged(&stranger, 0, 0.5f); }},
        {"another processor's program", [&] { runtime.audioProcessorChanged(&stranger, program); }},
        {"a latency change alone",
         [&]
         {
             runtime.audioProcessorChanged(
                 &child(), juce::AudioProcessorListener::ChangeDetails().withLatencyChanged(true));
         }},
    };

    // Expects absolute zeros, which works because no accepted report comes before it in this test.
    const auto check = [&](const char* what)
    {
        SCOPED_TRACE(what);
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(runtime.getAuthoringChangeCount(), 0u);
        EXPECT_EQ(runtime.getExternalChangeEpoch(), 0u);
        // Step -1 in the low 32 bits, with no open and no ended gesture above it.
        EXPECT_EQ(runtime.getParameterCaptureState(), 0xffffffffull);
        EXPECT_TRUE(runtime.drainCapturedParameterChanges().empty());
        EXPECT_TRUE(runtime.isAuthoringIdle());
    };
    for (const auto& c : cases)
    {
        c.report();
        // Checked after each report, so a trace left behind is blamed on the case that caused it.
        check(c.what);
    }

    // After detaching, neither the child's reports nor stray callbacks leave anything behind.
    ASSERT_EQ(Access::detachParameterListeners(runtime), 0);
    reports.clear();
    // These three go through the child, which has no listener to tell any more; the four direct
    // calls after them reach the runtime itself.
    child().reportGesture(0, true);
    child().reportValue(0, 0.3f);
    child().reportProgramChange(0);
    runtime.parameterValueChanged(0, 0.3f);
    runtime.parameterGestureChanged(0, true);
    runtime.audioProcessorParameterChanged(&child(), 0, 0.3f);
    runtime.audioProcessorChanged(&child(), program);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(runtime.getAuthoringChangeCount(), 0u);
    EXPECT_EQ(runtime.getExternalChangeEpoch(), 0u);
    EXPECT_TRUE(runtime.drainCapturedParameterChanges().empty());
    EXPECT_TRUE(runtime.getAuthoringParameters().empty());
}

// With no onAuthoringChange callback there is no engine to carry an edit over, so the runtime sets
// the render child's parameter itself, provided no capture step is set.
TEST_F(HostedParameterCaptureTest, WithoutAnEngineAnEditWithoutAStepReachesTheRenderChildAtOnce)
{
    HostedPluginRuntime alone;
    Reports aloneReports;
    aloneReports.listenTo(alone, false);
    ASSERT_TRUE(Access::installFakes(alone, FakeHostedInstance::Options{}));
    auto& authoring = static_cast<FakeHostedInstance&>(*Access::authoringInstance(alone));
    auto& render = static_cast<FakeHostedInstance&>(*Access::renderChild(alone));

    // Made off the message thread and checked without running a message loop, so the value must
    // have arrived within the call.
    authoring.onOwnThread([](FakeHostedInstance& fake) { fake.reportValue(0, 0.8f); });
    EXPECT_FLOAT_EQ(render.parameter("level")->getValue(), 0.8f);
    // Counts the host's sets, which shows that the value was passed on once and not repeated.
    EXPECT_EQ(render.parameter("level")->hostSetCount(), 1);

    // An edit for a step belongs to that step's lock, not to the render child's own value.
    ASSERT_TRUE(alone.setParameterCaptureStep(5));
    authoring.reportValue(0, 0.3f);
    EXPECT_FLOAT_EQ(render.parameter("level")->getValue(), 0.8f);
    EXPECT_EQ(render.parameter("level")->hostSetCount(), 1);
    // The callbacks point to aloneReports, which is destroyed before the runtime, so the runtime
    // has to be shut down first.
    alone.shutdown();

    // With an engine the edit waits for the engine.
    installLevelAndTone();
    child().reportValue(0, 0.8f);
    EXPECT_EQ(renderChild().parameter("level")->hostSetCount(), 0);
}

// A child that is unloaded can no longer end its gestures, so the unload ends them. Three of the
// four parameters have one open, and the fourth shows that untouched ones give no report.
TEST_F(HostedParameterCaptureTest, GesturesLeftOpenEndWhenTheChildGoes)
{
    install({{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}});
    for (int index = 0; index < 3; ++index)
        child().reportGesture(index, true);
    // A second start of an open gesture opens nothing.
    child().reportGesture(0, true);
    EXPECT_EQ(openGestures(runtime.getParameterCaptureState()), 3);
    EXPECT_EQ(reports.count("start"), 3);

    runtime.unloadChild();
    EXPECT_EQ(reports.count("end abandoned"), 3);
    EXPECT_EQ(openGestures(runtime.getParameterCaptureState()), 0);
    EXPECT_TRUE(Access::listenersDetached(runtime));
    EXPECT_EQ(Access::captureSlotCount(runtime), 0);
    // Gestures ended this way hold nothing back: the step can be set at once, without the wait for
    // a late value.
    EXPECT_TRUE(runtime.setParameterCaptureStep(1));
}

// While a session is mounted, changes by the child are counted as a revision of that session. They
// do not take the usual way through captures, gestures and reports to the engine.
TEST_F(HostedParameterCaptureTest, WhileAnEditorSessionIsMountedTheChildsOwnChangesAreDrift)
{
    installLevelAndTone();
    Access::setEditorSessionMounted(runtime, true);
    ASSERT_TRUE(runtime.isEditorSessionMounted());
    // The revision is the low 48 bits of the session word; the mask removes what is stored above.
    const auto revision = [&] { return Access::editorSessionWord(runtime) & ((1ull << 48) - 1); };

    child().reportValue(0, 0.6f);
    child().reportGesture(1, true);
    child().reportProgramChange(0);
    // The value, the gesture and the program report each move the revision by one.
    EXPECT_EQ(revision(), 3u);
    EXPECT_EQ(runtime.getAuthoringChangeCount(), 2u); // the gesture alone is no change
    Access::asOwnCall(runtime, [&] { child().reportValue(0, 0.1f); });
    EXPECT_EQ(revision(), 3u);

    EXPECT_TRUE(reports.empty());
    // The gesture reported above was not opened in the capture state, so it cannot block a change
    // of step.
    EXPECT_EQ(openGestures(runtime.getParameterCaptureState()), 0);
    EXPECT_EQ(Access::renderWord(runtime, 0), 0u);
    EXPECT_TRUE(runtime.drainCapturedParameterChanges().empty());
    EXPECT_FALSE(runtime.isAuthoringIdle());

    // The session does not outlive the child.
    runtime.unloadChild();
    EXPECT_FALSE(runtime.isEditorSessionMounted());
}

} // namespace
} // namespace velkora
