/*
 * Checks how a runtime takes retired children apart on the message loop instead of at the moment
 * they are unloaded. The tests assemble children from fakes, hand them over as records or through
 * unloadChild, and then let posted reaper turns run. What happened is read from counters and weak
 * pointers taken before ownership moves, since the parts themselves are gone by the end. The later
 * tests cover teardown at shutdown or destruction, the runner being stopped before its instance is
 * prepared or released, and the marking of the runtime's calls into a child.
 */
#include <hosting/runtime/HostedPluginRuntime.h>

#include "support/FakeHostedInstance.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"
#include "support/MessageLoopConditions.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velkora
{
namespace
{

using Access = HostedPluginRuntimeTestAccess;
using Counters = FakeHostedInstance::Counters;

std::unique_ptr<FakeHostedInstance> makeFake(const juce::String& name)
{
    FakeHostedInstance::Options options;
    options.name = name;
    return std::make_unique<FakeHostedInstance>(options);
}

// One child as a retirer hands it over, with the counters that outlive its parts.
struct RetiringChild
{
    std::shared_ptr<Counters> wrapper;  // null without a node
    std::shared_ptr<Counters> instance; // null without an instance
    // Weak so that watching the runner does not prolong its life, which lets describe() tell a
    // stopped runner from a destroyed one.
    std::weak_ptr<AuthoringPreviewRunner> runner;
    // Moved away by the retirement; afterwards the other three members are what is left to observe
    // the child by.
    HostedPluginRuntime::RetiredChild record;

    // Leaves out the fragment of a part the child was built without. A child with no node
    // therefore ends in a trailing space, as in "destroyed 0 ", and the expected strings have to
    // keep it.
    std::string describe() const
    {
        std::string text;
        if (auto live = runner.lock())
            text += live->isThreadRunning() ? "runner running " : "runner stopped ";
        else
            text += "runner gone ";
        if (instance != nullptr)
            text += "released " + std::to_string(instance->releaseResources.load()) + " destroyed " +
                    std::to_string(instance->destroyed.load()) + " ";
        if (wrapper != nullptr)
            text += "wrapper destroyed " + std::to_string(wrapper->destroyed.load());
        return text;
    }
};

class ChildRetirementTest : public ::testing::Test
{
protected:
    // Builds the parts a retirement would receive, without retiring them. Counters and the weak
    // runner are stored outside the record, so moving the record away leaves no strong reference
    // to a part in the test.
    RetiringChild makeChild(HostedPluginRuntime& target, bool withNode, bool withRunner, bool prepared)
    {
        RetiringChild child;
        if (withNode)
        {
            auto wrapper = makeFake("Wrapper");
            // Has to come before the move below, which leaves the local wrapper pointer null.
            child.wrapper = wrapper->counters();
            child.record.node = Access::removedNode(target, std::move(wrapper));
        }
        // Shared ownership, because the runner and the record are both given this instance.
        auto instance = std::shared_ptr<FakeHostedInstance>(makeFake("Authoring"));
        child.instance = instance->counters();
        if (prepared)
            instance->prepareToPlay(44100.0, 512);
        if (withRunner)
        {
            auto runner = std::make_shared<AuthoringPreviewRunner>(target, instance);
            // Gives the child a live thread, so "runner running" can be seen before the first turn
            // stops it.
            runner->start(44100.0, 2, 512);
            child.runner = runner;
            child.record.previewRunner = std::move(runner);
        }
        child.record.instance = std::move(instance);
        // Has to agree with the prepareToPlay call above: a prepared instance is expected to be
        // released once, an unprepared one not at all.
        child.record.wasPrepared = prepared;
        return child;
    }

    // Reports rebuilds as a difference from the count the caller took before retiring, so earlier
    // graph rebuilds do not matter. With an empty queue the phase reads -1.
    static std::string reaperText(HostedPluginRuntime& target, std::uint64_t rebuildsBefore)
    {
        const auto state = Access::reaper(target);
        return "queued " + std::to_string(state.queued) + " phase " + std::to_string(state.frontPhase) +
               (state.turnPosted ? " posted" : " idle") + " rebuilds " +
               std::to_string(state.graphRebuilds - rebuildsBefore);
    }

    // Runs the message loop while a message of the test's own follows every reaper turn: each turn posts
    // the next one only when it runs, so the observer, posted behind a turn, sees the state that turn
    // left. `atEach` may act between turns (even destroy the runtime); it returns false to stop observing.
    void observeTurns(HostedPluginRuntime& target, const std::function<bool()>& atEach)
    {
        auto finished = std::make_shared<bool>(false);
        // The function refers to itself weakly, as a strong capture would be a cycle that is never
        // freed. The posted messages hold the strong reference, so it lives as long as one of them
        // is pending or running.
        auto observer = std::make_shared<std::function<void()>>();
        *observer = [&target, atEach, finished, weak = std::weak_ptr<std::function<void()>>(observer)]
        {
            // atEach may have destroyed the runtime: read nothing of it once it says to stop.
            if (!atEach())
            {
                *finished = true;
                return;
            }
            const auto state = Access::reaper(target);
            // atEach has already seen this state, so the last one it records is the empty queue
            // with no turn posted.
            if (state.turnPosted || state.queued > 0)
            {
                if (auto next = weak.lock())
                    juce::MessageManager::callAsync([next] { (*next)(); });
                return;
            }
            *finished = true;
        };
        // Callers retire their records first, so a reaper turn is already ahead of this message in
        // the queue and the first observation shows what that turn did.
        juce::MessageManager::callAsync([observer] { (*observer)(); });
        ASSERT_TRUE(runMessageLoopUntil([finished] { return *finished; }, 10000));
    }

    // Declared before the runtime so that JUCE's message system exists before the runtime is
    // constructed and until after it is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
};

// Follows two records through eight turns. In a record's four turns the runner stops, the instance
// is released, runner and instance are destroyed, and finally the node is dropped with a graph
// rebuild. A record lacking some parts still takes all four turns.
TEST_F(ChildRetirementTest, TwoRecordsTakeFourTurnsEachOldestFirstOneMessageAtATime)
{
    // The first as an unload leaves it; the second as a failed load leaves an instance: no node, no
    // runner, never prepared.
    auto first = makeChild(runtime, true, true, true);
    auto second = makeChild(runtime, false, false, false);
    const auto rebuildsBefore = Access::reaper(runtime).graphRebuilds;

    Access::retire(runtime, std::move(first.record));
    Access::retire(runtime, std::move(second.record));
    // Retiring only queues: a turn is posted, but the first child's thread still runs and nothing
    // has been released.
    EXPECT_EQ(reaperText(runtime, rebuildsBefore), "queued 2 phase 0 posted rebuilds 0");
    EXPECT_EQ(first.describe(), "runner running released 0 destroyed 0 wrapper destroyed 0");

    std::vector<std::string> turns;
    observeTurns(runtime,
                 [&]
                 {
                     turns.push_back(reaperText(runtime, rebuildsBefore) + " | " + first.describe() + " | " +
                                     second.describe());
                     return true;
                 });

    // One entry per turn. In the fourth the first record leaves the queue, so the count falls from
    // 2 to 1 and the phase returns to 0 for the second record. In the sixth the release turn
    // passes over the unprepared instance, which keeps "released 0" up to its destruction in the
    // seventh.
    const std::vector<std::string> expected{
        "queued 2 phase 1 posted rebuilds 0 | runner stopped released 0 destroyed 0 wrapper destroyed 0 | "
        "runner gone released 0 destroyed 0 ",
        "queued 2 phase 2 posted rebuilds 0 | runner stopped released 1 destroyed 0 wrapper destroyed 0 | "
        "runner gone released 0 destroyed 0 ",
        "queued 2 phase 3 posted rebuilds 0 | runner gone released 1 destroyed 1 wrapper destroyed 0 | "
        "runner gone released 0 destroyed 0 ",
        "queued 1 phase 0 posted rebuilds 1 | runner gone released 1 destroyed 1 wrapper destroyed 1 | "
        "runner gone released 0 destroyed 0 ",
        "queued 1 phase 1 posted rebuilds 1 | runner gone released 1 destroyed 1 wrapper destroyed 1 | "
        "runner gone released 0 destroyed 0 ",
        "queued 1 phase 2 posted rebuilds 1 | runner gone released 1 destroyed 1 wrapper destroyed 1 | "
        "runner gone released 0 destroyed 0 ",
        "queued 1 phase 3 posted rebuilds 1 | runner gone released 1 destroyed 1 wrapper destroyed 1 | "
        "runner gone released 0 destroyed 1 ",
        "queued 0 phase -1 idle rebuilds 2 | runner gone released 1 destroyed 1 wrapper destroyed 1 | "
        "runner gone released 0 destroyed 1 ",
    };
    EXPECT_EQ(turns, expected);
}

// Tears the runtime down with the first record at different phases. Steps already taken must not
// be repeated, and both records together cost one rebuild where separate turns would cost two.
TEST_F(ChildRetirementTest, ShutdownAndDestructionTakeEveryRemainingStepAtOnceWithOneRebuild)
{
    struct Case
    {
        const char* name;
        int turnsFirst; // reaper turns run before the teardown
        // False destroys the runtime without calling shutdown first.
        bool viaShutdown;
    };
    const Case cases[] = {
        {"shutdown before any turn", 0, true},
        {"shutdown after the first record's release", 2, true},
        {"shutdown with the first record's node left", 3, true},
        {"destruction after one turn", 1, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A runtime of its own for each case, since the teardown ends its use.
        auto target = std::make_unique<HostedPluginRuntime>();
        auto first = makeChild(*target, true, true, true);
        auto second = makeChild(*target, false, true, true);
        const auto rebuildsBefore = Access::reaper(*target).graphRebuilds;
        Access::retire(*target, std::move(first.record));
        Access::retire(*target, std::move(second.record));

        int turns = 0;
        if (c.turnsFirst > 0)
            observeTurns(*target,
                         [&]
                         {
                             // With turnsFirst 2, the first observation only counts and the second
                             // tears down, so exactly two turns have run by then.
                             if (++turns < c.turnsFirst)
                                 return true;
                             if (c.viaShutdown)
                             {
                                 // Runs between two turns while the next is already posted, which
                                 // is why the text still says "posted" with an empty queue.
                                 target->shutdown();
                                 EXPECT_EQ(reaperText(*target, rebuildsBefore),
                                           "queued 0 phase -1 posted rebuilds 1");
                             }
                             else
                             {
                                 // Nothing may read the runtime after this; returning false below
                                 // makes the observer stop before it does.
                                 target.reset();
                             }
                             return false;
                         });
        else
        {
            target->shutdown();
            // The turn posted by the retirements has not run, because no message loop ran in
            // between.
            EXPECT_EQ(reaperText(*target, rebuildsBefore), "queued 0 phase -1 posted rebuilds 1");
        }

        // Each prepared instance released exactly once, every part gone.
        EXPECT_EQ(first.describe(), "runner gone released 1 destroyed 1 wrapper destroyed 1");
        EXPECT_EQ(second.describe(), "runner gone released 1 destroyed 1 ");

        // The turn still posted finds the runtime closing or gone and does nothing.
        ASSERT_TRUE(runPostedMessages(3));
        // After a destruction the pointer is null, and the counters are all that can be checked.
        if (target != nullptr)
            EXPECT_EQ(reaperText(*target, rebuildsBefore), "queued 0 phase -1 posted rebuilds 1");
        // A late turn that repeated a step would show here, for example as "released 2".
        EXPECT_EQ(first.describe(), "runner gone released 1 destroyed 1 wrapper destroyed 1");
    }
}

// Follows an unload from the public call to the last destruction: the child is out of service when
// unloadChild returns, while its parts live on until the message loop runs.
TEST_F(ChildRetirementTest, UnloadRetiresTheInstalledChildrenAsOneRecord)
{
    auto wrapper = makeFake("Render");
    auto authoring = std::shared_ptr<FakeHostedInstance>(makeFake("Authoring"));
    const auto wrapperCounts = wrapper->counters();
    const auto authoringCounts = authoring->counters();
    const auto description = FakeHostedInstance::describe(authoring->options());
    auto installed = Access::installChildren(runtime, std::move(wrapper), authoring, description);
    // Drops the test's own reference; with it held, the destroyed count could not reach 1.
    authoring.reset();
    runtime.prepareToPlay(48000.0, 256, 2);
    installed.runner->start(48000.0, 2, HostedPluginRuntime::previewBlockSizeForRate(48000.0));
    ASSERT_TRUE(runtime.hasLoadedChild());
    ASSERT_EQ(authoringCounts->prepareToPlay.load(), 1);
    // A bare address is enough for the graph lookup, whereas a counted node reference would keep
    // the wrapper alive.
    const auto* node = installed.node.get();
    const std::weak_ptr<AuthoringPreviewRunner> runner = installed.runner;
    // Lets go of the strong references to node and runner, leaving the runtime as their owner.
    installed = {};
    const auto generation = runtime.getLoadGeneration();

    runtime.unloadChild();

    // Out of service at once, taken apart later.
    EXPECT_GT(runtime.getLoadGeneration(), generation);
    EXPECT_FALSE(runtime.hasLoadedChild());
    EXPECT_EQ(runtime.getRenderIdentity(), 0u);
    EXPECT_FALSE(runtime.getChildDescription().has_value());
    EXPECT_FALSE(Access::graphHoldsNode(runtime, node));
    {
        // The block ends this strong reference before the message loop runs; otherwise the runner
        // would outlive its retirement.
        const auto held = runner.lock();
        ASSERT_NE(held, nullptr);
        EXPECT_TRUE(held->isSuspended());
    }
    // Wrapper, instance and runner wait together as one record, and none of it has been released
    // or destroyed yet.
    EXPECT_EQ(Access::reaper(runtime).queued, 1);
    EXPECT_EQ(authoringCounts->releaseResources.load(), 0);
    EXPECT_EQ(authoringCounts->destroyed.load(), 0);

    // An empty queue means the reaper has finished with the record, though the graph may hold the
    // wrapper a little longer.
    ASSERT_TRUE(runMessageLoopUntil([&] { return Access::reaper(runtime).queued == 0; }, 5000));
    EXPECT_EQ(authoringCounts->releaseResources.load(), 1);
    EXPECT_EQ(authoringCounts->destroyed.load(), 1);
    EXPECT_EQ(runner.lock(), nullptr);
    // The graph's own render sequence lets go of the wrapper at its next rebuild or timer.
    EXPECT_TRUE(runMessageLoopUntil([&] { return wrapperCounts->destroyed.load() == 1; }, 2000));

    // Nothing left to unload: the generation still moves.
    const auto later = runtime.getLoadGeneration();
    // A second unload queues no record, so the reaper has nothing to do.
    runtime.unloadChild();
    EXPECT_GT(runtime.getLoadGeneration(), later);
    EXPECT_EQ(Access::reaper(runtime).queued, 0);
}

// The instance's own callback notes, at each lifecycle call, whether the runner's thread is
// running. This checks the order of the steps, which the counters alone could not show.
TEST_F(ChildRetirementTest, PreparationAndReleaseStopTheRunnerBeforeTouchingTheAuthoringInstance)
{
    FakeHostedInstance::Options options;
    options.name = "Authoring";
    // Shared with the instance, which the runtime outlives this test's locals with.
    struct Seen
    {
        std::vector<std::string> runnerWhenTouched;
        // Weak so that the callback stored with the child does not keep the runner alive. It is
        // empty until the children are installed, and calls made before that are not noted.
        std::weak_ptr<AuthoringPreviewRunner> watched;
    };
    const auto seen = std::make_shared<Seen>();
    options.onLifecycleCall = [seen](const char* call)
    {
        if (auto runner = seen->watched.lock())
            seen->runnerWhenTouched.push_back(std::string(call) +
                                              (runner->isThreadRunning() ? " running" : " stopped"));
    };
    auto authoring = std::make_shared<FakeHostedInstance>(options);
    const auto counts = authoring->counters();
    auto installed = Access::installChildren(runtime, makeFake("Render"), authoring,
                                             FakeHostedInstance::describe(authoring->options()));
    seen->watched = installed.runner;
    runtime.prepareToPlay(44100.0, 512, 2);
    // Started after the first preparation, so that the change of rate below meets a running
    // thread.
    installed.runner->start(44100.0, 2, 512);

    // The preparation's finalisation starts the runner again, at the new rate, once the authoring
    // instance is prepared.
    runtime.prepareToPlay(96000.0, 512, 2);
    EXPECT_TRUE(installed.runner->isThreadRunning());
    EXPECT_EQ(installed.runner->getPreviewSampleRate(), 96000.0);
    // The first preparation had nothing to release; the second released once and prepared again,
    // which gives 1 and 2.
    EXPECT_EQ(counts->releaseResources.load(), 1);
    EXPECT_EQ(counts->prepareToPlay.load(), 2);

    runtime.releaseResources();
    EXPECT_FALSE(installed.runner->isThreadRunning());
    EXPECT_FALSE(installed.runner->isEnabled());
    EXPECT_EQ(counts->releaseResources.load(), 2);
    // In order: the first preparation, the release and preparation for 96000, and the final
    // release.
    const std::vector<std::string> expected{"prepareToPlay stopped", "releaseResources stopped",
                                            "prepareToPlay stopped", "releaseResources stopped"};
    EXPECT_EQ(seen->runnerWhenTouched, expected);
}

// Each fake asks, from inside its lifecycle callbacks, which runtime is calling into it. Both ways
// out are covered, the reaper's turns and the drain at shutdown, including the destructor's
// callback.
TEST_F(ChildRetirementTest, EveryCallIntoARetiringChildIsMarkedAsTheRuntimes)
{
    // The instances' callbacks refer to this vector, so both instances must be gone before the
    // test returns. The wait and the shutdown below see to that.
    std::vector<std::string> calls;
    auto makeRecorded = [&](const std::string& name)
    {
        FakeHostedInstance::Options options;
        options.name = name;
        options.onLifecycleCall = [&calls, name, this](const char* call)
        {
            const bool marked = HostedPluginRuntime::getCurrentCallingRuntime() == &runtime;
            calls.push_back(name + " " + call + (marked ? "" : " UNMARKED"));
        };
        return std::make_shared<FakeHostedInstance>(options);
    };

    // Through the reaper's turns.
    auto authoring = makeRecorded("unloaded");
    Access::installChildren(runtime, std::make_unique<FakeHostedInstance>(FakeHostedInstance::Options{}),
                            authoring, FakeHostedInstance::describe(authoring->options()));
    // Leaves the runtime with the last references, so the destruction happens inside one of its
    // turns.
    authoring.reset();
    runtime.prepareToPlay(44100.0, 512, 2);
    runtime.unloadChild();
    ASSERT_TRUE(runMessageLoopUntil([&] { return Access::reaper(runtime).queued == 0; }, 5000));

    // Through the drain at shutdown.
    auto drained = makeRecorded("drained");
    drained->prepareToPlay(44100.0, 512);
    // Made outside the runtime, that call was noted as UNMARKED and would spoil the comparison.
    calls.pop_back(); // the test's own call
    // An instance alone, flagged as prepared, which leaves the drain one release and one
    // destruction to make.
    Access::retire(runtime, {nullptr, std::move(drained), nullptr, true});
    runtime.shutdown();

    const std::vector<std::string> expected{"unloaded prepareToPlay", "unloaded releaseResources",
                                            "unloaded destroyed", "drained releaseResources",
                                            "drained destroyed"};
    EXPECT_EQ(calls, expected);
}

} // namespace
} // namespace velkora
