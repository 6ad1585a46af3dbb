// Fixture Synth inside an editor session: a child that changes itself after every state it is given is
// fought only so long, and whatever it does during a session is gone once the session finishes. The
// fixture makes its changes on its own message thread, as its user or its editor would; the test thread
// is the message thread.
#include "HeadlessHost.h"
#include "fixtures/FixturePlugins/FixtureCommands.h"
#include "support/FixtureSynthLoad.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"

#include <hosting/runtime/HostedPluginRuntime.h>

#include <gtest/gtest.h>

#include <memory>

using namespace velkora;

namespace
{
using Access = HostedPluginRuntimeTestAccess;
using fixtures::FixtureCommand;

class FixtureEditorSessionTest : public ::testing::Test
{
protected:
    FixtureEditorSessionTest()
    {
        runtime.onEditorSessionSettled = [this] { ++settledReports; };
        loaded = loadFixtureSynth(runtime);
        if (loaded)
            runtime.prepareToPlay(48000.0, 256, 2);
    }
    ~FixtureEditorSessionTest() override { runtime.shutdown(); }

    // The plug-in's own state, as XML.
    std::unique_ptr<juce::XmlElement> fixtureState()
    {
        const auto chunk = testhost::pluginChunkFromHostState(runtime.captureAuthoringState());
        return juce::AudioProcessor::getXmlFromBinary(chunk.getData(), static_cast<int>(chunk.getSize()));
    }
    float tone() { return runtime.getAuthoringParameterValue("Tone").value_or(-1.0f); }

    // Writes "command" as a host would; the fixture acts on it on its own message thread.
    void perform(FixtureCommand command)
    {
        auto authoring = Access::authoringInstance(runtime);
        for (auto* parameter : authoring->getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
                if (hosted->getName(32) == "Command")
                    hosted->setValueNotifyingHost(fixtures::fixtureCommandValue(command));
    }

    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
    bool loaded = false;
    int settledReports = 0;
};

TEST_F(FixtureEditorSessionTest, EndlessDriftIsReappliedEightTimesAndThenAccepted)
{
    ASSERT_TRUE(loaded);
    // With "drift" set, every state the fixture is given moves its "tone" a moment later.
    auto state = fixtureState();
    ASSERT_NE(state, nullptr);
    state->setAttribute("drift", true);
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary(*state, chunk);
    const float toneBefore = tone();
    ASSERT_TRUE(runtime.applyAuthoringState(testhost::hostStateFromPluginChunk(chunk)));
    ASSERT_TRUE(runMessageLoopUntil([&] { return tone() != toneBefore; }, 5000));

    const auto token = runtime.mountEditorSession(false);
    ASSERT_NE(token, 0u);
    const auto mountState = fixtureState();
    // Moves the child as its user would; the command alternates, since the fixture acts on a new one only.
    int moves = 0;
    const auto moveChild = [&]
    {
        const auto before = fixtureState();
        perform(++moves % 2 != 0 ? FixtureCommand::toneWithoutGesture : FixtureCommand::levelGestureWithValue);
        return runMessageLoopUntil([&] { return !fixtureState()->isEquivalentTo(before.get(), false); }, 5000);
    };
    const auto reapplies = [&] { return Access::editorBaselineSlot(runtime).reapplyCount; };
    const auto driftArrives = [&](std::uint64_t revision)
    { return runMessageLoopUntil([&] { return Access::editorRevision(runtime) != revision; }, 500); };
    ASSERT_TRUE(moveChild());

    // Settle as often as drift comes back: each re-apply brings the next drift. A drift that lands while
    // the re-apply still runs is undone by its values, so the child is moved again then.
    for (int settle = 0; settle < 40 && reapplies() < 8; ++settle)
        if (!driftArrives(runtime.settleEditorMountBaseline(token).editorRevision))
            ASSERT_TRUE(moveChild());
    ASSERT_EQ(reapplies(), 8);
    while (driftArrives(runtime.settleEditorMountBaseline(token).editorRevision))
    {
    }

    // From here on the child's own moves stand.
    ASSERT_TRUE(moveChild());
    const auto moved = fixtureState();
    auto status = runtime.settleEditorMountBaseline(token);
    EXPECT_FALSE(driftArrives(status.editorRevision));
    status = runtime.settleEditorMountBaseline(token);
    EXPECT_TRUE(status.baselineSettled);
    EXPECT_EQ(reapplies(), 8);
    EXPECT_TRUE(fixtureState()->isEquivalentTo(moved.get(), false));
    EXPECT_FALSE(moved->isEquivalentTo(mountState.get(), false));
}

TEST_F(FixtureEditorSessionTest, WhatTheChildDidDuringTheSessionIsGoneOnceItFinished)
{
    ASSERT_TRUE(loaded);
    perform(FixtureCommand::memoWithReport);
    ASSERT_TRUE(runMessageLoopUntil([&] { return fixtureState()->getStringAttribute("memo") == "memo 1"; }, 5000));

    const auto token = runtime.mountEditorSession(false);
    ASSERT_NE(token, 0u);
    const auto mountState = fixtureState();
    const auto mountHostState = runtime.captureAuthoringState();

    // One drift the child reports, and a memo it changes without a word.
    const float mountTone = tone();
    perform(FixtureCommand::toneWithoutGesture);
    ASSERT_TRUE(runMessageLoopUntil([&] { return tone() != mountTone; }, 5000));
    perform(FixtureCommand::memoSilently);
    ASSERT_TRUE(runMessageLoopUntil([&] { return fixtureState()->getStringAttribute("memo") == "memo 2"; }, 5000));

    EXPECT_FALSE(runtime.finishEditorSession(token));
    ASSERT_TRUE(runMessageLoopUntil([&] { return settledReports > 0; }, 5000));

    EXPECT_FALSE(runtime.isEditorSessionMounted());
    EXPECT_EQ(Access::mountProgram(runtime), -1);
    const auto after = fixtureState();
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(after->isEquivalentTo(mountState.get(), false))
        << after->toString().toStdString() << "\n" << mountState->toString().toStdString();
    // The restore baseline is the state the session mounted with.
    const auto window = Access::window(runtime);
    EXPECT_EQ(testhost::pluginChunkFromHostState(window.baselineState),
              testhost::pluginChunkFromHostState(mountHostState));
    EXPECT_EQ(window.expectedProgram, mountState->getIntAttribute("program"));
    EXPECT_EQ(settledReports, 1);
}

} // namespace
