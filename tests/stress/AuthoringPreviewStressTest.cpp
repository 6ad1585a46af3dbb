// The preview thread's turns while the message thread applies states and parameter values to the
// authoring instance and the audio thread publishes the host's position: every turn shows the child a
// position as it was published, and once the editor is gone every change is settled.
#include <hosting/runtime/HostedPluginRuntime.h>
#include <support/CountedHostPosition.h>
#include <support/FakeHostedInstance.h>
#include <support/HostedPluginRuntimeTestAccess.h>
#include <support/StressRun.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velkora
{
namespace
{
using Access = HostedPluginRuntimeTestAccess;

// This thread edits and dispatches, `audio` publishes positions, and the preview runner drives the
// authoring child, whose process callback only counts what it sees. The counts are judged once the
// other threads have stopped.
TEST(AuthoringPreviewStress, TurnsRunWhileTheMessageThreadEditsAndTheAudioThreadPublishes)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    HostedPluginRuntime runtime;
    runtime.onAuthoringChange = [&runtime] { runtime.drainCapturedParameterChanges(); };
    runtime.onPersistentStateChanged = [](bool, int, bool) {};
    runtime.onStateChangeGesture = [](bool, bool) {};

    // Declared after runtime and so destroyed before it. The child's callback refers to them,
    // which is why the runner is stopped and the runtime shut down before the test ends.
    std::atomic<int> turns{0};
    std::atomic<int> positionsShown{0};
    std::atomic<int> tornPositions{0};
    FakeHostedInstance::Options options;
    options.parameters = {{"level", "Level", 0.5f}, {"tone", "Tone", 0.5f}};
    auto authoringOptions = options;
    // Set on the copy alone, so the instance built from options counts nothing.
    authoringOptions.onProcessBlock = [&](FakeHostedInstance& fake, juce::AudioBuffer<float>&)
    {
        // Blocks processed outside a preview turn of this runtime are not counted.
        if (HostedPluginRuntime::getCurrentPreviewRuntime() != &runtime)
            return;
        ++turns;
        const auto* head = fake.getPlayHead();
        const auto position =
            head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();
        if (!position)
            return;
        ++positionsShown;
        const auto bpm = position->getBpm();
        const auto ppq = position->getPpqPosition();
        const auto samples = position->getTimeInSamples();
        // A missing field counts as torn, and the short circuit keeps an empty one from being
        // dereferenced. The three values are checked together, so that a mix of two publishes
        // shows.
        if (!bpm || !ppq || !samples || !isCountedHostPosition(*bpm, *ppq, *samples))
            ++tornPositions;
    };
    ASSERT_TRUE(Access::installLoaded(runtime, std::make_unique<FakeHostedInstance>(options),
                                      std::make_unique<FakeHostedInstance>(authoringOptions),
                                      FakeHostedInstance::describe(options))
                    .success);
    runtime.prepareToPlay(44100.0, 128, 2);
    const auto runner = Access::previewRunner(runtime);
    ASSERT_NE(runner, nullptr);
    // The count is raised before the signal, so the woken thread finds a visible editor.
    runner->getActivity()->visibleEditors = 1;
    runner->getActivity()->wake.signal();

    // Taken before and after tone is set to 0.9, so that applying them in turn changes something.
    const auto firstState = runtime.captureAuthoringState();
    ASSERT_TRUE(runtime.setAuthoringParameterValue("tone", 0.9f));
    const auto secondState = runtime.captureAuthoringState();
    ASSERT_FALSE(firstState.isEmpty());

    std::atomic<bool> running{true};
    std::thread audio(
        [&]
        {
            // Once a block, as a host calls it, though at a far faster pace than real blocks.
            for (int step = 1; running.load(); ++step)
            {
                runtime.publishHostPosition(countedHostPosition(step));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });

    const StressRun run(std::chrono::milliseconds(1500));
    for (int round = 0; run.keepGoing(turns.load() > 10 && positionsShown.load() > 10); ++round)
    {
        switch (round % 4)
        {
        // Rounds 0, 8 and 16 apply the first state, rounds 4, 12 and 20 the second.
        case 0:
            runtime.applyAuthoringState(round % 8 == 0 ? firstState : secondState);
            break;
        case 1:
            runtime.setAuthoringParameterValue("level", static_cast<float>(round % 100) / 100.0f);
            break;
        case 2:
            // Index 1 is tone, second in the options. Round 54 lands here and gives 4 / 50 = 0.08.
            runtime.applyAuthoringParameterValues({{1, static_cast<float>(round % 50) / 50.0f}}, false);
            break;
        default:
            runtime.drainCapturedParameterChanges();
            runtime.pumpAuthoringPreview();
            break;
        }
        // The loop occupies the message thread, so messages queued for it get their turn here.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    running = false;
    audio.join();

    // Without an editor the message thread's pump settles what the last turns left.
    runner->getActivity()->visibleEditors = 0;
    runner->getActivity()->wake.signal();
    // At most 100 passes of about 5 ms, so a change that never settles fails the check below after
    // about half a second instead of hanging the test.
    for (int attempt = 0; attempt < 100 && !runtime.isAuthoringSettled(); ++attempt)
    {
        runtime.pumpAuthoringPreview();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    // Stopped before the turn numbers are compared, so that no new turn begins between the two
    // reads.
    runner->stop();

    EXPECT_GT(turns.load(), 10);
    EXPECT_GT(positionsShown.load(), 10);
    EXPECT_EQ(tornPositions.load(), 0);
    EXPECT_TRUE(runtime.isAuthoringSettled());
    EXPECT_EQ(Access::completedPreviewTurn(runtime), Access::previewTurn(runtime));
    runtime.shutdown();
}

} // namespace
} // namespace velkora
