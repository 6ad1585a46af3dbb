// The capture of a child's edits under reports from several threads at once: nothing is lost while the
// message thread drains, and detaching the listeners while reports keep coming frees nothing a callback
// still reads.
#include <hosting/runtime/HostedPluginRuntime.h>
#include <support/FakeHostedInstance.h>
#include <support/HostedPluginRuntimeTestAccess.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace velkora
{
namespace
{
using Access = HostedPluginRuntimeTestAccess;

constexpr int reportingThreads = 3;
constexpr int parametersPerThread = 2;
// Thread t owns indices 2t and 2t + 1, so thread 1 reports 2 and 3. No two threads share a
// parameter, which is what makes each one's last value predictable.
constexpr int capturedParameterCount = reportingThreads * parametersPerThread;

FakeHostedInstance::Options sixParameters()
{
    FakeHostedInstance::Options options;
    // Drops whatever parameters the options start with, so that list positions match the indices
    // in the ids.
    options.parameters.clear();
    for (int index = 0; index < capturedParameterCount; ++index)
        options.parameters.push_back({"p" + juce::String(index), "P" + juce::String(index), 0.0f});
    return options;
}

// Returns void because ASSERT_TRUE can only be used in a function that does.
void installSixParameterChild(HostedPluginRuntime& runtime)
{
    ASSERT_TRUE(Access::installFakes(runtime, sixParameters()));
}

// A drain may fold several edits of one parameter into one, so the test does not count changes. It
// checks that the last value each thread reported is the last one drained.
TEST(HostedParameterCaptureStress, NoEditIsLostWhileThreeThreadsReportAndTheMessageThreadDrains)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    HostedPluginRuntime runtime;
    runtime.onAuthoringChange = [] {};
    installSixParameterChild(runtime);
    // The step set here must come back as the tag of the drained changes.
    ASSERT_TRUE(runtime.setParameterCaptureStep(3));
    auto child = Access::authoringInstance(runtime);

    constexpr int editsPerParameter = 4000;
    // Runs from 1 / 4001 to 4000 / 4001, so it stays strictly between 0 and 1 and even the first
    // edit differs from the initial 0.
    const auto valueOfEdit = [](int edit) { return static_cast<float>(edit + 1) / (editsPerParameter + 1); };

    std::atomic<int> running{reportingThreads};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < reportingThreads; ++thread)
        threads.emplace_back(
            [&, thread]
            {
                auto* first = child->getParameters()[thread * parametersPerThread];
                auto* second = child->getParameters()[thread * parametersPerThread + 1];
                for (int edit = 0; edit < editsPerParameter; ++edit)
                {
                    // The first parameter climbs and the second falls, so a capture that kept the
                    // largest or the smallest value instead of the latest would fail on one of
                    // them.
                    first->setValueNotifyingHost(valueOfEdit(edit));
                    second->setValueNotifyingHost(valueOfEdit(editsPerParameter - 1 - edit));
                }
                --running;
            });

    std::array<float, capturedParameterCount> lastDrained{};
    std::array<int, capturedParameterCount> lastTag{};
    // A value that differs from the expected tag 3, so a parameter that was never drained fails
    // the tag check.
    lastTag.fill(-2);
    const auto drain = [&]
    {
        for (const auto& change : runtime.drainCapturedParameterChanges())
        {
            // Later changes overwrite earlier ones, which leaves the last drained value of each
            // parameter.
            lastDrained[static_cast<size_t>(change.index)] = change.value;
            lastTag[static_cast<size_t>(change.index)] = change.tag;
        }
    };
    while (running.load() > 0)
        drain();
    for (auto& thread : threads)
        thread.join();
    // Picks up edits reported after the loop's last drain. With the threads joined, nothing can
    // follow it.
    drain();

    for (int index = 0; index < capturedParameterCount; ++index)
    {
        SCOPED_TRACE(index);
        const bool first = index % parametersPerThread == 0;
        // Even indices must end at 4000 / 4001 and odd ones at 1 / 4001.
        EXPECT_FLOAT_EQ(lastDrained[static_cast<size_t>(index)],
                        valueOfEdit(first ? editsPerParameter - 1 : 0));
        EXPECT_EQ(lastTag[static_cast<size_t>(index)], 3);
    }
    // A drain takes what it returns, so an edit must not show up a second time.
    EXPECT_TRUE(runtime.drainCapturedParameterChanges().empty());
    runtime.shutdown();
}

// Each round installs a new child in the same runtime, detaches the listeners in the middle of the
// reports and lets the threads go on calling. The change count must then stand still and no
// captured edit may remain.
TEST(HostedParameterCaptureStress, DetachingWhileThreeThreadsReportLeavesNoCallbackOnFreedSlots)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    HostedPluginRuntime runtime;
    runtime.onPersistentStateChanged = [](bool, int, bool) {};
    runtime.onStateChangeGesture = [](bool, bool) {};

    constexpr int rounds = 25;
    for (int round = 0; round < rounds; ++round)
    {
        installSixParameterChild(runtime);
        // Held until the round ends, so the raw processor pointer passed to the callbacks stays
        // valid after the detach.
        auto child = Access::authoringInstance(runtime);
        auto* processor = child.get();
        const auto stateChange =
            juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged(true);

        std::atomic<bool> stop{false};
        std::atomic<int> iterations{0};
        std::vector<std::thread> threads;
        // The child's threads report straight into the listener callbacks, as its parameters would.
        for (int thread = 0; thread < reportingThreads; ++thread)
            threads.emplace_back(
                [&, thread]
                {
                    int edit = 0;
                    // Tested only between passes, so a thread that begins a gesture also ends it.
                    // The detach can still fall between the two calls.
                    while (!stop.load())
                    {
                        // Thread 2 alternates between indices 4 and 5.
                        const int index = thread * parametersPerThread + (edit % parametersPerThread);
                        const float value = static_cast<float>(edit % 100) / 100.0f;
                        runtime.parameterGestureChanged(index, true);
                        // Reported once inside the gesture and again after it has ended, so both
                        // cases meet the detach.
                        runtime.parameterValueChanged(index, value);
                        runtime.parameterGestureChanged(index, false);
                        runtime.parameterValueChanged(index, value);
                        runtime.audioProcessorParameterChanged(processor, index, value);
                        if (edit % 16 == 0)
                            runtime.audioProcessorChanged(processor, stateChange);
                        ++edit;
                        ++iterations;
                    }
                });

        // A total of 600 passes over the three threads, not 200 from each. It makes sure that
        // reports are under way when the detach comes.
        while (iterations.load() < 200 * reportingThreads)
            std::this_thread::yield();
        Access::detachParameterListeners(runtime);
        // Read while the threads are still calling. A callback that went on counting after the
        // detach returned would move the number and fail the comparison below.
        const auto changesAtDetach = runtime.getAuthoringChangeCount();

        // Callbacks that come after the detach return at once.
        const auto seen = iterations.load();
        // Waits for 300 more passes. At most three were already in progress when seen was read, so
        // nearly all of them start after the detach.
        while (iterations.load() < seen + 100 * reportingThreads)
            std::this_thread::yield();
        stop = true;
        // The threads must be gone before the next round, since they refer to this round's locals
        // and child.
        for (auto& thread : threads)
            thread.join();

        EXPECT_EQ(runtime.getAuthoringChangeCount(), changesAtDetach) << round;
        // A gesture cut in two by the detach must leave nothing behind: bits 32 to 47 of the
        // capture state and the top 16 bits of the session word have to be zero.
        EXPECT_EQ((runtime.getParameterCaptureState() >> 32) & 0xffffu, 0u) << round;
        EXPECT_EQ(Access::editorSessionWord(runtime) >> 48, 0u) << round;
        EXPECT_TRUE(runtime.drainCapturedParameterChanges().empty());
    }
    runtime.shutdown();
}

} // namespace
} // namespace velkora
