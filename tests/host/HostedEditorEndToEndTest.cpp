// A press in the shown editor of a real child on a processor's track, end to end: Fixture Synth loaded from
// its file, its editor from the track engine wrapped and shown on the virtual display, a press held and
// released where only the wrapper's pointer poll sees it. A state change the child makes without telling
// anyone becomes one persistent-state change shortly after the release and reaches the track's saved child;
// a change the child reports itself adds none. The test thread is the message thread.
#include "HeadlessHost.h"
#include "support/HostedEditorPointer.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"
#include "support/MessageLoopConditions.h"
#include "support/ProcessorBlockTestSupport.h"
#include "support/SavedProcessorState.h"
#include "support/TrackEngineSyncTestAccess.h"

#include <processor/state/StateContainer.h>
#include <processor/state/StateRoot.h>
#include <processor/state/elements/TrackStateElement.h>

#include "fixtures/FixturePlugins/FixtureCommands.h"
#include "HostRenderSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace velkora;

namespace
{

using velkora::testhost::rate;
using velkora::testhost::blockSize;

// At least the confirmation delay after a press and the engine service's interval.
constexpr int confirmationRoundMs = 25;

class HostedEditorEndToEndTest : public ::testing::Test
{
protected:
    HostedEditorEndToEndTest()
    {
        processor.setPlayHead(&playHead);
        playHead.sampleRate = rate;
        processor.prepareToPlay(rate, blockSize);
    }

    ~HostedEditorEndToEndTest() override
    {
        // The child's editor window goes before the window it is embedded in.
        editor.reset();
        window.reset();
        runMessageLoopUntil([] { return false; }, 100);
        processor.releaseResources();
    }

    // Fixture Synth from its file on the first track, its editor shown, and the reports the load and the
    // opening cause let pass.
    bool loadAndShow()
    {
        const auto stamp = processor.getTopologyStamp();
        if (!processor.loadTrackPluginFromFile(0, stamp, juce::File(VELKORA_FIXTURE_SYNTH_BUNDLE)) ||
            !runMessageLoopUntil([&] { return !processor.getHostedEditorStatus(0, stamp).busy; }, 30000) ||
            !processor.getHostedEditorStatus(0, stamp).childLoaded)
            return false;
        engine = processor.getTrackRuntime(0)->engine.get();
        access = std::make_unique<TrackEngineSyncTestAccess>(*engine);
        // The child's echoes of the load pass while the window the load opened for them is open.
        if (!runMessageLoopUntilSettled([this] { return isSettled(); }))
            return false;

        editor = engine->createCurrentEditor(0);
        if (editor == nullptr)
            return false;
        window = std::make_unique<TestWindow>(*editor);
        if (!editor->isShowing())
            return false;
        return runMessageLoopUntilSettled([this] { return isSettled(); });
    }

    bool isSettled() { return access->childSettled() && access->syncedCount() == access->changeCount(); }

    juce::AudioPluginInstance& authoring()
    {
        return *HostedPluginRuntimeTestAccess::authoringInstance(engine->getRuntime());
    }

    juce::AudioProcessorParameter* parameterNamed(const juce::String& name)
    {
        for (auto* parameter : authoring().getParameters())
            if (parameter->getName(64) == name)
                return parameter;
        return nullptr;
    }

    juce::String authoringMemo()
    {
        juce::MemoryBlock chunk;
        authoring().getStateInformation(chunk);
        return testhost::fixtureMemo(chunk);
    }

    // The memo in the track's CHILD_STATE of the processor's saved state.
    juce::String savedMemo()
    {
        const auto parsed = fixtures::readSavedState(processor);
        if (!parsed.has_value())
            return "(unreadable)";
        const auto* track = parsed->root->getChildByName("TRACK");
        if (track == nullptr || track->getChildByName("CHILD_STATE") == nullptr)
            return "(no child state)";
        const auto read = readTrackState(*track, StateRoot::writtenSchemaVersion, nullptr);
        if (!read.has_value() || !read->childState.hasValue())
            return "(no child state read)";
        return testhost::fixtureMemo(read->childState->state);
    }

    struct Press
    {
        double releasedAt = 0.0;            // real time of the release
        std::uint64_t changesAtRelease = 0; // the engine's change count then
    };

    // A press held inside the editor and seen only by the poll, then its release. The fixture is told to
    // perform `what` at the moment the poll takes the press as begun: the host's write of "command" is an
    // edit of its own and comes before the gesture, while the fixture acts later, on its own message
    // thread, with the press still held. The press is released once `childActed` holds.
    Press pressWhileChildDoes(fixtures::FixtureCommand what, const std::function<bool()>& childActed)
    {
        auto* command = parameterNamed("Command");
        EXPECT_NE(command, nullptr);
        if (command == nullptr)
            return {};
        command->setValueNotifyingHost(fixtures::fixtureCommandValue(fixtures::FixtureCommand::none));

        atPressSeen = [command, what]
        { command->setValueNotifyingHost(fixtures::fixtureCommandValue(what)); };
        const auto previous = RealtimeModifiers::setMousePositionQueryForTests(&positionWhenPressSeen);
        ScopedRealtimePointer::hold(editor->getScreenBounds().getCentre());
        EXPECT_TRUE(runMessageLoopUntil([] { return atPressSeen == nullptr; }, generousWaitMs))
            << "the poll did not see the press";
        EXPECT_TRUE(runMessageLoopUntil(childActed, generousWaitMs)) << "the fixture did not act during the press";
        atPressSeen = nullptr;
        ScopedRealtimePointer::release();
        const Press press{juce::Time::getMillisecondCounterHiRes(), access->changeCount()};
        RealtimeModifiers::setMousePositionQueryForTests(previous);
        return press;
    }

    // Asked by the poll only when it sees buttons go down: runs `atPressSeen` once there.
    static inline std::function<void()> atPressSeen;
    static juce::Point<int> positionWhenPressSeen()
    {
        if (auto action = std::exchange(atPressSeen, nullptr))
            action();
        return {ScopedRealtimePointer::x.load(), ScopedRealtimePointer::y.load()};
    }

    const juce::ScopedJuceInitialiser_GUI juceInit;
    ScopedRealtimePointer pointer;
    PluginProcessor processor;
    TestPlayHead playHead;
    TrackEngine* engine = nullptr;
    std::unique_ptr<TrackEngineSyncTestAccess> access;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<TestWindow> window;
};

} // namespace

TEST_F(HostedEditorEndToEndTest, ASilentChangeDuringAPressBecomesOneStateChangeThatReachesTheSavedChild)
{
    ASSERT_TRUE(loadAndShow());
    const auto memoBefore = authoringMemo();
    ASSERT_EQ(savedMemo(), memoBefore);

    const auto press = pressWhileChildDoes(fixtures::FixtureCommand::memoSilently,
                                           [&] { return authoringMemo() != memoBefore; });
    const auto memoAfter = authoringMemo();
    ASSERT_NE(memoAfter, memoBefore) << "the fixture did not change its memo during the press";

    ASSERT_TRUE(
        runMessageLoopUntil([&] { return access->changeCount() > press.changesAtRelease; }, generousWaitMs));
    const auto reportedAfter = juce::Time::getMillisecondCounterHiRes() - press.releasedAt;
    // The confirmation waits 20 ms after the poll saw the release (the timer may round a millisecond).
    EXPECT_GE(reportedAfter, 18.0);

    ASSERT_TRUE(runMessageLoopUntil([&] { return access->syncedCount() >= access->changeCount(); }, 5000));
    // A second confirmation would come from the pointer poll, the 20 ms confirmation delay or the engine
    // service: each has come round more than once.
    ASSERT_TRUE(letTimersRun(confirmationRoundMs, 4));
    EXPECT_EQ(access->changeCount(), press.changesAtRelease + 1);
    EXPECT_EQ(testhost::fixtureMemo(access->savedChild()->state), memoAfter);
    EXPECT_EQ(savedMemo(), memoAfter);
}

TEST_F(HostedEditorEndToEndTest, AGestureTheChildReportsDuringThePressAddsNoStateChange)
{
    ASSERT_TRUE(loadAndShow());
    auto* level = parameterNamed("Level");
    ASSERT_NE(level, nullptr);
    const auto levelBefore = level->getValue();
    const auto gesturesBefore = HostedPluginRuntimeTestAccess::pointerGestureSerial(engine->getRuntime());

    const auto press = pressWhileChildDoes(fixtures::FixtureCommand::levelGestureWithValue,
                                           [&] { return level->getValue() != levelBefore; });
    ASSERT_NE(level->getValue(), levelBefore) << "the fixture did not move its level during the press";

    // A confirmation would follow the poll's sight of the release by 20 ms; the engine service runs every
    // 25 ms: each has come round more than once.
    ASSERT_TRUE(letTimersRun(confirmationRoundMs, 4));
    EXPECT_EQ(access->changeCount(), press.changesAtRelease);
    EXPECT_EQ(HostedPluginRuntimeTestAccess::pointerGestureSerial(engine->getRuntime()), gesturesBefore);
}
