// A child's state moving between its two instances, over doubles that count what the runtime calls:
// snapshots, their application to the render child, the in-place restore and its refusals, parameter
// copies, the program parameter, program selection, latency and tail.
#include "support/FakeHostedInstance.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"
#include <hosting/threads/MessageThreadHandoff.h>
#include "support/PluginInstanceState.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace velkora
{
namespace
{

using Access = HostedPluginRuntimeTestAccess;
using Options = FakeHostedInstance::Options;
using Definition = FakeHostedParameter::Definition;
using Counters = FakeHostedInstance::Counters;

// The timing tests measure against this limit with some slack: a call made while the message
// thread is held must take at least limitMs - 50 and less than limitMs + 500 milliseconds.
constexpr double limitMs = MessageThreadHandoff::waitLimitMs;

using velkora::fixtures::stateOf;

// A state of a Fake Synth whose "level" is the given value.
juce::MemoryBlock stateWithLevel(float level, Options options = {})
{
    // The state comes from a throwaway instance, so building it moves no counter of the runtime's
    // own children.
    FakeHostedInstance source(std::move(options));
    source.parameter("level")->setValue(level);
    return stateOf(source);
}

float levelOf(juce::AudioPluginInstance& instance)
{
    // The cast is to a reference, so an instance that is not a double throws std::bad_cast instead
    // of being read through a wrong type.
    return dynamic_cast<FakeHostedInstance&>(instance).parameter("level")->getValue();
}

// Runs call on a thread of its own; the test's thread, the message thread, meanwhile turns its loop or
// (held) does not, as a message thread stuck in a modal loop. Returns the milliseconds the call took.
double onOtherThread(bool messageThreadHeld, const std::function<void()>& call)
{
    // Atomic because the message loop polls it while the other thread sets it. The plain double
    // beside it needs no such care: it is read after join(), which orders the write before the
    // read.
    std::atomic<bool> done{false};
    double took = 0.0;
    std::thread other(
        [&]
        {
            const auto start = std::chrono::steady_clock::now();
            call();
            took =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            done = true;
        });
    // The loop turns for at most 5000 ms. When held, this step is skipped and the message thread
    // sits in join() instead, so anything the call posts to it stays undelivered. The join has no
    // limit of its own, so a call must end by itself in either mode.
    if (!messageThreadHeld)
        runMessageLoopUntil([&] { return done.load(); }, 5000);
    other.join();
    return took;
}

// Owns one runtime and the counters of the two doubles last installed in it. The render child and
// the authoring instance count separately, which lets a test tell which of the two the runtime
// touched.
class HostedPluginRuntimeStateTransferTest : public ::testing::Test
{
protected:
    // Installs a render and an authoring double made with the options, as a finished load leaves them.
    bool install(const Options& options = {})
    {
        // The counters must be fetched before the instances are moved into the runtime. A second
        // install replaces both pointers, so counts read afterwards belong to the new pair and not
        // to the one it replaced.
        auto render = std::make_unique<FakeHostedInstance>(options);
        auto authoring = std::make_unique<FakeHostedInstance>(options);
        renderCounts = render->counters();
        authoringCounts = authoring->counters();
        return Access::installLoaded(runtime, std::move(render), std::move(authoring),
                                     FakeHostedInstance::describe(options))
            .success;
    }

    // Looked up in the runtime at each call, so it follows a second install. It dereferences what
    // the runtime holds and therefore needs a successful install first.
    FakeHostedInstance& render() { return dynamic_cast<FakeHostedInstance&>(*Access::renderChild(runtime)); }
    FakeHostedInstance& authoring()
    {
        return dynamic_cast<FakeHostedInstance&>(*Access::authoringInstance(runtime));
    }

    // Declared before the runtime so that JUCE's message manager exists when the runtime is built
    // and, members being destroyed in reverse order, still exists when it is torn down.
    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
    std::shared_ptr<Counters> renderCounts;
    std::shared_ptr<Counters> authoringCounts;
};

//==============================================================================
TEST(HostedPluginRuntimeProgramParameter, OnlyTheProgramIdOrAParameterMirroringTheProgramListCounts)
{
    const juce::StringArray programs{"Init", "Bright", "Dark"};
    // The format name has a default, so the one row about another format is the one that spells it
    // out.
    struct Case
    {
        const char* what;
        Definition parameter;
        juce::StringArray programs;
        int currentProgram;
        bool expected;
        juce::String formatName = "VST3";
    };
    // Builds a parameter whose texts are its steps. With three texts the value 0.5 is step 1 of 0
    // to 2 and 1.0 is step 2, which is how the rows below place a parameter at a program.
    const auto preset = [](juce::String name, juce::StringArray texts, float value)
    { return Definition{"p", std::move(name), value, true, 0x7fffffff, std::move(texts)}; };
    // The refused Preset rows are near misses, so a lost condition shows as one failing row. In
    // the step count row, for example, the value 1.0 of two texts is step 1, which is the current
    // program 1, and its text matches too; the two texts against three programs are what refuses
    // it.
    const Case cases[] = {
        {"the framework's program id, whatever its name", {"1886548852", "Level", 0.0f}, programs, 0, true},
        {"the program id on an instance of another format",
         {"1886548852", "Program", 0.0f},
         programs,
         0,
         false,
         "LV2"},
        {"a Preset at the current program, its text in another case",
         preset("Preset", {"INIT", "bright", "DARK"}, 0.5f), programs, 1, true},
        {"a Program list parameter", preset("Program list", programs, 1.0f), programs, 2, true},
        {"a single program", preset("Preset", {"Init"}, 0.0f), {"Init"}, 0, false},
        {"a name without program or preset", preset("Patch", programs, 0.5f), programs, 1, false},
        {"a value at another program", preset("Preset", programs, 0.0f), programs, 1, false},
        {"a step count other than the programs", preset("Preset", {"Init", "Bright"}, 1.0f), programs, 1,
         false},
        {"a text other than the program's name", preset("Preset", {"Init", "Shiny", "Dark"}, 0.5f), programs,
         1, false},
        {"a continuous Preset", {"p", "Preset", 0.5f}, programs, 1, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Options options;
        options.parameters = {c.parameter};
        options.programs = c.programs;
        options.formatName = c.formatName;
        FakeHostedInstance instance(options);
        // The selection has to be in place before the question is asked, because a mirroring
        // parameter is accepted when its value stands at the program current at that moment.
        instance.setCurrentProgram(c.currentProgram);
        auto* parameter = instance.parameterAt(0);
        EXPECT_EQ(HostedPluginRuntime::isProgramParameter(instance, parameter, c.parameter.id), c.expected);
    }

    // A null parameter is refused even with the id that is sufficient by itself in the first row.
    FakeHostedInstance instance({});
    EXPECT_FALSE(HostedPluginRuntime::isProgramParameter(instance, nullptr, "1886548852"));
}

TEST(HostedPluginRuntimeParameterCopy, CopiesOnlyUniqueAutomatableCounterpartsThatDiffer)
{
    // A plain TEST has no fixture, so it brings its own JUCE initialiser. No child is installed
    // either: the copy works on the two instances it is given.
    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;

    // Both sides get the same eight parameters, the source at 0.75 and the target at 0.25. Every
    // pair therefore differs at first, and a parameter copied by mistake shows up as a host set on
    // the target.
    const auto definitions = [](float value)
    {
        return std::vector<Definition>{
            {"level", "Level", value},  {"twiceInSource", "A", value},    {"twiceInTarget", "B", value},
            {"sourceOnly", "C", value}, {"fixed", "Fixed", value, false}, {"1886548852", "Program", value},
            {"close", "Close", value},  {"", "Anonymous", value},
        };
    };
    Options sourceOptions;
    sourceOptions.parameters = definitions(0.75f);
    // A second parameter with the same id makes the id ambiguous in the source; the target gets
    // the same treatment for another id below. Ambiguity on either side must stop the copy.
    sourceOptions.parameters.push_back({"twiceInSource", "A again", 0.75f});
    Options targetOptions;
    targetOptions.parameters = definitions(0.25f);
    // Erasing index 3 moves the later ones down by one, so the parameter with the empty id, eighth
    // in the list, ends up at position 6. The last check relies on that position.
    targetOptions.parameters.erase(targetOptions.parameters.begin() + 3); // sourceOnly
    targetOptions.parameters.push_back({"twiceInTarget", "B again", 0.25f});
    FakeHostedInstance source(sourceOptions);
    FakeHostedInstance target(targetOptions);
    // The target stands at 0.25, so the two are 5.0e-7 apart. That is a real difference in float
    // but small enough to count as equal, and no set may follow.
    source.parameter("close")->setValue(0.25f + 5.0e-7f);
    // Out of range in the source: copied clamped.
    source.parameter("level")->setValue(1.5f);

    runtime.copyParameterState(source, target);

    EXPECT_FLOAT_EQ(target.parameter("level")->getValue(), 1.0f);
    // The count shows that the value arrived through the host's way of setting it, and once.
    EXPECT_EQ(target.parameter("level")->hostSetCount(), 1);
    for (const auto* id : {"twiceInSource", "twiceInTarget", "fixed", "1886548852", "close"})
    {
        SCOPED_TRACE(id);
        // Walks by position until parameterAt gives null, rather than looking up by id, so that
        // both target parameters sharing the id twiceInTarget are checked.
        for (int position = 0; auto* parameter = target.parameterAt(position); ++position)
            if (parameter->getParameterID() == id)
                EXPECT_EQ(parameter->hostSetCount(), 0);
    }
    EXPECT_EQ(target.parameterAt(6)->hostSetCount(), 0); // the anonymous one
}

//==============================================================================
TEST_F(HostedPluginRuntimeStateTransferTest, CaptureTakesTheAuthoringStateAndTheRenderIdentity)
{
    // Without a child there is nothing to capture: the snapshot is absent and the plain state is
    // an empty block.
    EXPECT_FALSE(runtime.capturePluginSnapshot().has_value());
    EXPECT_TRUE(runtime.captureAuthoringState().isEmpty());

    ASSERT_TRUE(install());
    // The render child keeps its 0.5, so a capture that read the wrong instance would give a
    // different state.
    authoring().parameter("level")->setValue(0.125f);
    const auto snapshot = runtime.capturePluginSnapshot();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->state, stateOf(authoring()));
    // The identity ties the snapshot to the render child present at capture; applySnapshotToRender
    // refuses it once that child has been replaced.
    EXPECT_EQ(snapshot->renderIdentity, runtime.getRenderIdentity());
    EXPECT_EQ(snapshot->description.name, "Fake Synth");
    EXPECT_EQ(runtime.captureAuthoringState(), snapshot->state);
}

TEST_F(HostedPluginRuntimeStateTransferTest, CaptureFromAnotherThreadWaitsForTheMessageThreadAtMostTheLimit)
{
    ASSERT_TRUE(install());
    std::optional<HostedPluginRuntime::PluginSnapshot> snapshot;

    // The message thread is blocked in join() here, so the capture can end only by giving up. The
    // lower bound shows that it did wait, the upper one that it did not wait much longer than the
    // limit.
    const auto held = onOtherThread(true, [&] { snapshot = runtime.capturePluginSnapshot(); });
    EXPECT_FALSE(snapshot.has_value());
    EXPECT_GE(held, limitMs - 50.0);
    EXPECT_LT(held, limitMs + 500.0);

    // With the message thread free, but the authoring callback lock busy for a while, it retries.
    std::atomic<bool> holding{false};
    // Holds the callback lock for about 50 ms. The flag is set after the lock is taken and the
    // loop below waits for the flag, so the capture is sure to start while the lock is held or was
    // just released.
    std::thread holder(
        [this, &holding]
        {
            const juce::ScopedLock busy(authoring().getCallbackLock());
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        });
    while (!holding)
        std::this_thread::yield();
    onOtherThread(false, [&] { snapshot = runtime.capturePluginSnapshot(); });
    holder.join();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->state, stateOf(authoring()));
}

TEST_F(HostedPluginRuntimeStateTransferTest, TheSameSnapshotTwiceSetsTheRenderStateOnce)
{
    ASSERT_TRUE(install());
    runtime.prepareToPlay(44100.0, 256, 2);
    authoring().parameter("level")->setValue(0.125f);
    const auto snapshot = runtime.capturePluginSnapshot();
    ASSERT_TRUE(snapshot.has_value());
    // Read after the preparation, which transfers state on its own and so must not be mistaken for
    // the work of the snapshot.
    const auto setsBefore = renderCounts->setStateInformation.load();
    const auto epochBefore = Access::renderEpoch(runtime);

    EXPECT_TRUE(runtime.applySnapshotToRender(*snapshot));
    EXPECT_EQ(renderCounts->setStateInformation.load(), setsBefore + 1);
    EXPECT_FLOAT_EQ(levelOf(render()), 0.125f);
    // Silent until the engine acknowledges the finalised token.
    EXPECT_GT(Access::renderEpoch(runtime), epochBefore);
    // An active identity of zero is the silent state: the new state is in place and its token
    // finalised, but no engine has acknowledged it in this test.
    EXPECT_EQ(Access::activeIdentity(runtime), 0u);
    EXPECT_EQ(Access::finalisedToken(runtime), runtime.getRenderPreparationToken());
    EXPECT_EQ(Access::installState(runtime).first, snapshot->state);

    // The repeat reports success although it sets nothing, since the render child already holds
    // this state. Callers can apply the same snapshot again without paying for another restore.
    EXPECT_TRUE(runtime.applySnapshotToRender(*snapshot));
    EXPECT_EQ(renderCounts->setStateInformation.load(), setsBefore + 1);
}

TEST_F(HostedPluginRuntimeStateTransferTest, ASnapshotOfAnotherChildOrAnEmptyOneIsRefused)
{
    Options mono;
    mono.name = "Fake Mono";
    ASSERT_TRUE(install());
    const auto first = runtime.capturePluginSnapshot();
    ASSERT_TRUE(first.has_value());
    // The second install gives the render child a new identity, which makes the first snapshot
    // stale even though its plug-in and description are the same.
    ASSERT_TRUE(install());
    const auto current = runtime.capturePluginSnapshot();
    ASSERT_TRUE(current.has_value());
    ASSERT_NE(first->renderIdentity, current->renderIdentity);

    struct Case
    {
        const char* what;
        std::function<void(HostedPluginRuntime::PluginSnapshot&)> change;
    };
    // Each row spoils one field of an otherwise current snapshot, so each refusal can be traced to
    // that field.
    const Case cases[] = {
        {"taken before the render child was replaced",
         [&](auto& s) { s.renderIdentity = first->renderIdentity; }},
        {"no identity", [](auto& s) { s.renderIdentity = 0; }},
        {"an empty state", [](auto& s) { s.state.reset(); }},
        {"another plug-in", [&](auto& s) { s.description = FakeHostedInstance::describe(mono); }},
        {"another format", [](auto& s) { s.description.pluginFormatName = "LV2"; }},
        {"not an instrument", [](auto& s) { s.description.isInstrument = false; }},
        {"the bundle moved", [](auto& s) { s.description.fileOrIdentifier = "fake:elsewhere"; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new copy for each row keeps one row's change from leaking into the next and hiding a
        // missing check there.
        auto snapshot = *current;
        c.change(snapshot);
        const auto sets = renderCounts->setStateInformation.load();
        EXPECT_FALSE(runtime.applySnapshotToRender(snapshot));
        EXPECT_EQ(renderCounts->setStateInformation.load(), sets);
    }

    // Off the message thread it refuses rather than blocks.
    bool applied = true;
    // The message loop is turning during this call, so the refusal cannot come from a held message
    // thread. The result starts as true so that the false must come from the call itself.
    onOtherThread(false, [&] { applied = runtime.applySnapshotToRender(*current); });
    EXPECT_FALSE(applied);
    std::optional<HostedPluginRuntime::PluginSnapshot> pushed;
    onOtherThread(false, [&] { pushed = runtime.pushAuthoringStateToRender(); });
    EXPECT_FALSE(pushed.has_value());
}

TEST_F(HostedPluginRuntimeStateTransferTest, PushBringsTheAuthoringStateIntoTheRenderChild)
{
    // With no child there is no state to push, and the result is empty.
    EXPECT_FALSE(runtime.pushAuthoringStateToRender().has_value());
    ASSERT_TRUE(install());
    runtime.prepareToPlay(44100.0, 256, 2);
    // Changes one instance alone, so the two states differ before the push and their equality
    // afterwards proves the transfer.
    authoring().parameter("tone")->setValue(0.875f);

    const auto pushed = runtime.pushAuthoringStateToRender();
    ASSERT_TRUE(pushed.has_value());
    EXPECT_EQ(stateOf(render()), stateOf(authoring()));
    EXPECT_EQ(pushed->state, stateOf(authoring()));
}

//==============================================================================
TEST_F(HostedPluginRuntimeStateTransferTest, ARefusedRestoreChangesNeitherInstanceNorTokensNorInstallState)
{
    Options other;
    other.name = "Fake Mono";
    struct Case
    {
        const char* what;
        bool prepare;
        juce::MemoryBlock state;
        juce::PluginDescription description;
    };
    // The middle row carries a valid description and state, so the missing preparation alone
    // refuses it. The other two rows are prepared and fail on what they carry.
    const Case cases[] = {
        {"another plug-in's description", true, stateWithLevel(0.125f), FakeHostedInstance::describe(other)},
        {"before any preparation", false, stateWithLevel(0.125f), FakeHostedInstance::describe({})},
        {"an empty state", true, {}, FakeHostedInstance::describe({})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each row gets its own runtime. Reusing one would leave it prepared by the first row and
        // spoil the row that needs it unprepared.
        HostedPluginRuntime fresh;
        auto render = std::make_unique<FakeHostedInstance>(Options{});
        auto authoring = std::make_unique<FakeHostedInstance>(Options{});
        // Plain pointers kept for the comparisons, because ownership moves into the runtime on the
        // next step. They stay valid as long as that runtime keeps its two children.
        auto* renderChild = render.get();
        auto* authoringChild = authoring.get();
        ASSERT_TRUE(Access::installLoaded(fresh, std::move(render), std::move(authoring),
                                          FakeHostedInstance::describe({}))
                        .success);
        if (c.prepare)
            fresh.prepareToPlay(44100.0, 256, 2);
        // The records are taken after the optional preparation, which changes tokens and window
        // itself. Whatever differs later is then due to the refused restore.
        const auto renderState = stateOf(*renderChild);
        const auto authoringState = stateOf(*authoringChild);
        const auto token = fresh.getRenderPreparationToken();
        const auto prepared = std::make_pair(Access::preparedIdentity(fresh), Access::preparedSerial(fresh));
        const auto finalised = Access::finalisedToken(fresh);
        const auto installed = Access::installState(fresh);
        const auto epoch = Access::renderEpoch(fresh);
        const auto changes = fresh.getAuthoringChangeCount();
        // A preparation's transfer opens a window over the mapped child; the refusal leaves it as it was.
        const bool windowOpen = Access::isWindowOpen(fresh);

        // The identity passed is the current one, so it cannot be what the refusal rests on.
        EXPECT_FALSE(fresh.restoreSnapshot({c.description, c.state, fresh.getRenderIdentity()}));

        EXPECT_EQ(stateOf(*renderChild), renderState);
        EXPECT_EQ(stateOf(*authoringChild), authoringState);
        EXPECT_EQ(fresh.getRenderPreparationToken(), token);
        EXPECT_EQ(std::make_pair(Access::preparedIdentity(fresh), Access::preparedSerial(fresh)), prepared);
        EXPECT_EQ(Access::finalisedToken(fresh), finalised);
        EXPECT_EQ(Access::installState(fresh), installed);
        EXPECT_EQ(Access::renderEpoch(fresh), epoch);
        EXPECT_EQ(fresh.getAuthoringChangeCount(), changes);
        EXPECT_EQ(Access::isWindowOpen(fresh), windowOpen);
    }
}

TEST_F(HostedPluginRuntimeStateTransferTest, RestorePutsTheStateIntoBothInstancesAndOpensTheEchoWindow)
{
    Options options;
    options.programs = {"Init", "Bright"};
    ASSERT_TRUE(install(options));
    runtime.prepareToPlay(44100.0, 256, 2);
    // A third instance stands for the earlier session. It has to be made with the same options,
    // because the state holds a program index as well as the values.
    FakeHostedInstance saved(options);
    saved.parameter("level")->setValue(0.125f);
    saved.setCurrentProgram(1);
    const auto state = stateOf(saved);
    const auto changes = runtime.getAuthoringChangeCount();

    ASSERT_TRUE(
        runtime.restoreSnapshot({FakeHostedInstance::describe(options), state, runtime.getRenderIdentity()}));

    EXPECT_FLOAT_EQ(levelOf(authoring()), 0.125f);
    EXPECT_FLOAT_EQ(levelOf(render()), 0.125f);
    EXPECT_EQ(render().getCurrentProgram(), 1);
    EXPECT_EQ(Access::finalisedToken(runtime), runtime.getRenderPreparationToken());
    EXPECT_EQ(Access::installState(runtime), std::make_pair(state, runtime.getRenderIdentity()));
    // A restore raises the count at least twice; the exact number is left open.
    EXPECT_GE(runtime.getAuthoringChangeCount(), changes + 2);

    const auto window = Access::window(runtime);
    // The window's expectation comes from the state just restored, which was saved at program 1,
    // while its baseline is that state and the authoring instance it went into.
    EXPECT_EQ(window.expectedProgram, 1);
    EXPECT_FALSE(window.invalidated);
    EXPECT_EQ(window.baselineState, state);
    EXPECT_EQ(window.baselineInstance, &authoring());
    // The child's late report of the restored value is an echo; its own change afterwards is an edit.
    const auto restored = runtime.getAuthoringChangeCount();
    authoring().reportValue(0, 0.125f);
    EXPECT_EQ(runtime.getAuthoringChangeCount(), restored);
    EXPECT_TRUE(Access::isWindowOpen(runtime));
    // 0.375 is not the 0.125 of the baseline, so the same kind of report now raises the change
    // count and invalidates the window.
    authoring().reportValue(0, 0.375f);
    EXPECT_GT(runtime.getAuthoringChangeCount(), restored);
    EXPECT_TRUE(Access::window(runtime).invalidated);
    // An expected program of -1 marks a closed window. It closes from the message loop, so the
    // loop has to turn for this to happen.
    EXPECT_TRUE(runMessageLoopUntil([this] { return Access::window(runtime).expectedProgram == -1; }, 3000));

    // restoreState names no plug-in, so no description is checked.
    EXPECT_TRUE(runtime.restoreState(stateWithLevel(0.625f)));
    EXPECT_FLOAT_EQ(levelOf(render()), 0.625f);
}

TEST_F(HostedPluginRuntimeStateTransferTest,
       RestoreFromAnotherThreadGivesUpAtTheLimitWhileTheMessageThreadIsHeld)
{
    ASSERT_TRUE(install());
    // Needed for the timing below: without a preparation the restore is refused in any case, and a
    // false result would say nothing about the wait.
    runtime.prepareToPlay(44100.0, 256, 2);
    const auto renderState = stateOf(render());
    const auto authoringState = stateOf(authoring());
    const auto finalised = Access::finalisedToken(runtime);
    const auto installed = Access::installState(runtime);
    const auto state = stateWithLevel(0.125f);

    bool restored = true;
    // The result starts as true, so the false has to come from the call that gave up.
    const auto took = onOtherThread(true, [&] { restored = runtime.restoreState(state); });
    EXPECT_FALSE(restored);
    EXPECT_GE(took, limitMs - 50.0);
    EXPECT_LT(took, limitMs + 500.0);
    // Giving up must leave both children, the finalised token and the install state as they were,
    // not half restored.
    EXPECT_EQ(stateOf(render()), renderState);
    EXPECT_EQ(stateOf(authoring()), authoringState);
    EXPECT_EQ(Access::finalisedToken(runtime), finalised);
    EXPECT_EQ(Access::installState(runtime), installed);

    // With the message thread turning its loop the same call restores; on the message thread it never waits.
    onOtherThread(false, [&] { restored = runtime.restoreState(state); });
    EXPECT_TRUE(restored);
    const auto start = std::chrono::steady_clock::now();
    // A different level from the restore before it, so the render child's value proves that this
    // call did the work. It has to return well inside 250 ms, since waiting on the message thread
    // for itself could end only at the limit.
    EXPECT_TRUE(runtime.restoreState(stateWithLevel(0.375f)));
    using Milliseconds = std::chrono::duration<double, std::milli>;
    EXPECT_LT(Milliseconds(std::chrono::steady_clock::now() - start).count(), 250.0);
    EXPECT_FLOAT_EQ(levelOf(render()), 0.375f);
}

//==============================================================================
TEST_F(HostedPluginRuntimeStateTransferTest,
       ApplyingTheStateTheAuthoringInstanceHoldsSetsNothingButCountsAChange)
{
    // Refused twice for different reasons: first there is no authoring instance, then there is one
    // but the state is empty.
    EXPECT_FALSE(runtime.applyAuthoringState(stateWithLevel(0.5f)));
    ASSERT_TRUE(install());
    EXPECT_FALSE(runtime.applyAuthoringState({}));

    const auto sets = authoringCounts->setStateInformation.load();
    const auto changes = runtime.getAuthoringChangeCount();
    // The instance is not touched, as it already holds these bytes, yet the call counts as a
    // change, so code watching the count still sees that a state was applied.
    EXPECT_TRUE(runtime.applyAuthoringState(stateOf(authoring())));
    EXPECT_EQ(authoringCounts->setStateInformation.load(), sets);
    EXPECT_EQ(runtime.getAuthoringChangeCount(), changes + 1);

    EXPECT_TRUE(runtime.applyAuthoringState(stateWithLevel(0.125f)));
    EXPECT_EQ(authoringCounts->setStateInformation.load(), sets + 1);
    EXPECT_FLOAT_EQ(levelOf(authoring()), 0.125f);
    // The render child follows only through a snapshot.
    EXPECT_FLOAT_EQ(levelOf(render()), 0.5f);
}

TEST_F(HostedPluginRuntimeStateTransferTest, AnAppliedStateIsNotAbsorbedIntoTheBaselineOfAnUnmappedInstance)
{
    ASSERT_TRUE(install());
    // The mapping is what ties the baseline to the instance; without one nothing is absorbed.
    Access::detachParameterListeners(runtime);
    auto& instance = authoring();
    const auto before = stateOf(instance);
    // Opened by hand with the instance's present state as baseline. After the new state is applied
    // the baseline must still be these bytes and not the ones with level 0.125.
    Access::openWindow(runtime, 0, &instance, before);
    EXPECT_TRUE(runtime.applyAuthoringState(stateWithLevel(0.125f)));
    EXPECT_EQ(Access::window(runtime).baselineState, before);
}

TEST_F(HostedPluginRuntimeStateTransferTest, ProgramSelectionRefusesIndexesOutsideThePrograms)
{
    Options options;
    options.programs = {"Init", "Bright", "Dark"};
    EXPECT_FALSE(runtime.setAuthoringProgram(0));
    ASSERT_TRUE(install(options));

    // Valid indexes are 0 to 2, so -1 and 3 lie just outside and 1 << 30 far beyond. The counter
    // below shows that none of them reached the plug-in.
    for (const int index : {-1, 3, 1 << 30})
    {
        SCOPED_TRACE(index);
        EXPECT_FALSE(runtime.setAuthoringProgram(index));
    }
    EXPECT_EQ(authoringCounts->setCurrentProgram.load(), 0);

    // Another program ends an open window: the child's reports of it are edits.
    Access::openWindow(runtime, 0);
    const auto changes = runtime.getAuthoringChangeCount();
    EXPECT_TRUE(runtime.setAuthoringProgram(2));
    EXPECT_EQ(authoring().getCurrentProgram(), 2);
    EXPECT_EQ(runtime.getAuthoringChangeCount(), changes + 1);
    EXPECT_TRUE(Access::window(runtime).invalidated);

    // The next drain reads every mapped value again and reports those the program moved.
    authoring().parameter("level")->setValue(0.875f);
    Access::settleAuthoring(runtime);
    const auto drained = runtime.drainCapturedParameterChanges();
    // One entry although every mapped value was read again: level is the one that moved, and
    // unchanged parameters are not reported.
    ASSERT_EQ(drained.size(), 1u);
    EXPECT_EQ(drained[0].parameterId, "level");
    EXPECT_FLOAT_EQ(drained[0].value, 0.875f);

    // The program already selected leaves the window open.
    Access::openWindow(runtime, 2);
    EXPECT_TRUE(runtime.setAuthoringProgram(2));
    EXPECT_FALSE(Access::window(runtime).invalidated);
}

//==============================================================================
TEST_F(HostedPluginRuntimeStateTransferTest, LatencyRefreshTakesOverOnlyAReportedChangeOfTheRenderChild)
{
    ASSERT_TRUE(install());
    EXPECT_FALSE(runtime.refreshRenderLatency()); // not prepared
    runtime.prepareToPlay(44100.0, 256, 2);
    EXPECT_FALSE(runtime.refreshRenderLatency()); // nothing reported

    render().setLatencySamples(64);
    // A report is used up by the refresh that handles it, so the second call returns false until
    // the child reports again.
    EXPECT_TRUE(runtime.refreshRenderLatency());
    EXPECT_EQ(runtime.getRenderLatencySamples(), 64);
    EXPECT_FALSE(runtime.refreshRenderLatency());

    // A negative latency counts as none.
    render().setLatencySamples(-20);
    // From 64 to a reported -20 is still a change, because the stored value goes from 64 to 0.
    EXPECT_TRUE(runtime.refreshRenderLatency());
    EXPECT_EQ(runtime.getRenderLatencySamples(), 0);

    // A report without a new value is still handled once.
    render().updateHostDisplay(juce::AudioProcessorListener::ChangeDetails().withLatencyChanged(true));
    const auto rebuilds = Access::reaper(runtime).graphRebuilds;
    // True here means that a report was handled, not that the latency moved. With the value still
    // 0 no graph rebuild is requested.
    EXPECT_TRUE(runtime.refreshRenderLatency());
    EXPECT_EQ(Access::reaper(runtime).graphRebuilds, rebuilds);
    EXPECT_FALSE(runtime.refreshRenderLatency());

    // The authoring instance's reports are not the render child's.
    authoring().setLatencySamples(256);
    EXPECT_FALSE(runtime.refreshRenderLatency());

    bool refreshed = true;
    render().setLatencySamples(32);
    // Off the message thread the refresh is refused without using up the report, so the call after
    // it on the message thread still finds the 32 samples.
    onOtherThread(false, [&] { refreshed = runtime.refreshRenderLatency(); });
    EXPECT_FALSE(refreshed);
    EXPECT_TRUE(runtime.refreshRenderLatency());
    EXPECT_EQ(runtime.getRenderLatencySamples(), 32);
}

TEST_F(HostedPluginRuntimeStateTransferTest, TheTailIsTheRenderChildsAndNoneWithoutOne)
{
    EXPECT_EQ(runtime.getRenderTailLengthSeconds(), 0.0);
    Options options;
    options.tailSeconds = 0.25;
    ASSERT_TRUE(install(options));
    EXPECT_EQ(runtime.getRenderTailLengthSeconds(), 0.25);

    // A runtime of its own, so that the fixture's child with its tail of 0.25 plays no part. A
    // negative tail is answered as none.
    HostedPluginRuntime negative;
    options.tailSeconds = -1.0;
    ASSERT_TRUE(Access::installLoaded(negative, std::make_unique<FakeHostedInstance>(options),
                                      std::make_unique<FakeHostedInstance>(options),
                                      FakeHostedInstance::describe(options))
                    .success);
    EXPECT_EQ(negative.getRenderTailLengthSeconds(), 0.0);
}

} // namespace
} // namespace velkora
