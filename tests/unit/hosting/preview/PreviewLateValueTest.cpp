// A child that applies a gesture's value only in its next processBlock, as some plug-ins do: the value
// arrives during a preview turn after the gesture has ended, and the turn decides whether it is still
// the user's edit. The test thread is the message thread (the child's editor); the preview thread makes
// one turn each time the test shows the editor.
#include <hosting/runtime/HostedPluginRuntime.h>

#include "support/FakeHostedInstance.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoopConditions.h"
#include "support/ScopedHostingClock.h"
#include "support/CapturedParameterWords.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <thread>

namespace velkora
{
namespace
{
using Access = HostedPluginRuntimeTestAccess;

using velkora::fixtures::tagOf;
using velkora::fixtures::valueOf;

class PreviewLateValueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        runtime.onPersistentStateChanged = [](bool, int, bool) {};
        runtime.onStateChangeGesture = [](bool, bool) {};

        FakeHostedInstance::Options renderOptions;
        renderOptions.parameters = {{"level", "Level", 0.5f}, {"tone", "Tone", 0.5f}};
        auto options = renderOptions;
        options.onProcessBlock = [this](FakeHostedInstance& fake, juce::AudioBuffer<float>&)
        {
            // Only the preview thread's turns; the runtime's own single-sample renders are not turns.
            if (juce::Thread::getCurrentThread() != runner.get())
                return;
            if (const float value = valueForThisTurn.exchange(-1.0f); value >= 0.0f)
                fake.reportValue(0, value);
            runner->getActivity()->visibleEditors = 0; // one turn per showing
        };
        ASSERT_TRUE(Access::installLoaded(runtime, std::make_unique<FakeHostedInstance>(renderOptions),
                                          std::make_unique<FakeHostedInstance>(options),
                                          FakeHostedInstance::describe(options))
                        .success);
        runner = Access::previewRunner(runtime);
        ASSERT_NE(runner, nullptr);
        runtime.prepareToPlay(44100.0, 512, 2);
        ASSERT_TRUE(runner->isThreadRunning());
    }
    ~PreviewLateValueTest() override { runtime.shutdown(); }

    FakeHostedInstance& child()
    {
        return static_cast<FakeHostedInstance&>(*Access::authoringInstance(runtime));
    }

    // Shows the editor for exactly one preview turn, in which the child applies `value` (none below 0).
    void previewTurn(float value = -1.0f)
    {
        const auto completed = Access::completedPreviewTurn(runtime);
        valueForThisTurn = value;
        runner->getActivity()->visibleEditors = 1;
        runner->getActivity()->wake.signal();
        waitWithoutMessagesUntil([&] { return Access::completedPreviewTurn(runtime) != completed; });
        ASSERT_EQ(Access::completedPreviewTurn(runtime), completed + 1);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
    std::shared_ptr<AuthoringPreviewRunner> runner;
    std::atomic<float> valueForThisTurn{-1.0f};
};

TEST_F(PreviewLateValueTest, AValueInTheTurnAfterAValuelessGestureIsTheGesturesEditAndALaterOneIsNot)
{
    struct Case
    {
        const char* what;
        int turnsBeforeTheValue;
        bool captured;
    };
    const Case cases[] = {
        {"the value in the next turn", 0, true},
        {"the value two turns later", 1, false},
    };

    // The preview paces its turns by the real clock; the one here only decides the late value's wait,
    // and the turns come before it runs out.
    ScopedHostingClock clock;
    float value = 0.5f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(runtime.setParameterCaptureStep(5));
        const auto changes = runtime.getAuthoringChangeCount();

        // The editor's gesture ends before the child has applied its value.
        child().reportGesture(0, true);
        child().reportGesture(0, false);
        EXPECT_EQ(Access::renderWord(runtime, 0), 0u);
        // Meanwhile the capture step holds: the value may still come.
        EXPECT_FALSE(runtime.setParameterCaptureStep(6));
        clock.advance(249.0);
        EXPECT_FALSE(runtime.setParameterCaptureStep(6));

        for (int turn = 0; turn < c.turnsBeforeTheValue; ++turn)
            previewTurn();
        value += 0.1f;
        previewTurn(value);

        const auto word = Access::renderWord(runtime, 0);
        const auto drained = runtime.drainCapturedParameterChanges();
        if (c.captured)
        {
            // The gesture's edit, for the step it was made on, counted as a change to settle.
            EXPECT_EQ(tagOf(word), 5);
            EXPECT_FLOAT_EQ(valueOf(word), value);
            ASSERT_EQ(drained.size(), 1u);
            EXPECT_EQ(drained[0].tag, 5);
            EXPECT_FLOAT_EQ(drained[0].value, value);
            EXPECT_GT(runtime.getAuthoringChangeCount(), changes);
        }
        else
        {
            // Too late for the gesture: the preview's own render moved it, nothing is captured.
            EXPECT_EQ(word, 0u);
            EXPECT_TRUE(drained.empty());
            EXPECT_EQ(runtime.getAuthoringChangeCount(), changes);
        }
        // Either way the table follows the child.
        EXPECT_FLOAT_EQ(runtime.getAuthoringParameters()[0].value, value);

        // The awaited turn has completed, so the step moves although the 250 ms have not passed.
        EXPECT_TRUE(runtime.setParameterCaptureStep(6));
        ASSERT_TRUE(runtime.setParameterCaptureStep(-1));
    }
}

} // namespace
} // namespace velkora
