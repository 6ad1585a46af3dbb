// Fixture Synth, a real VST 3 child, as the preview thread renders its authoring instance: nothing while
// no editor is shown, turns at the pace of its blocks while one is, with the host's published position,
// and an edit made to the instance settled by those turns rather than by the message thread.
#include "support/FixtureSynthLoad.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"

#include <hosting/runtime/HostedPluginRuntime.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace velkora;

namespace
{

using Access = HostedPluginRuntimeTestAccess;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class FixturePreviewTest : public ::testing::Test
{
protected:
    FixturePreviewTest()
    {
        loaded = loadFixtureSynth(runtime);
    }
    ~FixturePreviewTest() override { runtime.shutdown(); }

    HostedPluginRuntime runtime;
    bool loaded = false;
};

TEST_F(FixturePreviewTest, ItsAuthoringInstanceIsRenderedWhileAnEditorIsShownAndItsEditsSettleThere)
{
    ASSERT_TRUE(loaded);
    runtime.prepareToPlay(44100.0, 256, 2);
    const auto runner = Access::previewRunner(runtime);
    ASSERT_NE(runner, nullptr);
    ASSERT_TRUE(runner->isThreadRunning());
    EXPECT_EQ(runner->getPreviewBlockSize(), 512); // 10 ms at 44100 Hz, rounded up to a power of two

    const auto turnsHidden = Access::previewTurn(runtime);
    sleepMs(300);
    EXPECT_EQ(Access::previewTurn(runtime), turnsHidden);

    juce::AudioPlayHead::PositionInfo position;
    position.setIsPlaying(true);
    position.setBpm(128.0);
    position.setPpqPosition(16.0);
    position.setTimeSignature(juce::AudioPlayHead::TimeSignature{3, 4});
    position.setTimeInSamples(441000);
    runtime.publishHostPosition(position);

    runner->getActivity()->visibleEditors = 1;
    runner->getActivity()->wake.signal();
    ASSERT_TRUE(runtime.setAuthoringParameterValue("Level", 0.75f));
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return runtime.isAuthoringSettled() && Access::previewTurn(runtime) > turnsHidden; }, 5000));
    EXPECT_NEAR(*runtime.getAuthoringParameterValue("Level"), 0.75f, 1e-6f);

    // About 86 turns a second; loose bounds for a busy machine.
    const auto shownFrom = Access::previewTurn(runtime);
    runMessageLoopUntil([] { return false; }, 1000);
    const auto shownTurns = Access::previewTurn(runtime) - shownFrom;
    EXPECT_GE(shownTurns, 30u);
    EXPECT_LE(shownTurns, 100u);

    runner->getActivity()->visibleEditors = 0;
    sleepMs(50);
    const auto turnsWhenHidden = Access::previewTurn(runtime);
    sleepMs(300);
    EXPECT_EQ(Access::previewTurn(runtime), turnsWhenHidden);
}

} // namespace
