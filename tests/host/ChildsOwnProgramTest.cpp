// Fixture Synth loading a program itself ("Init" to "Bright": level 0.75, tone 1.0) after the plug-in's undo
// then redo put two values of "level" on it, with its window open (its edit calls, and the host's reading of
// all its values again, on the message thread) and closed (from its own message thread). The program is kept
// whole at any delay, whether its level lands on the older value put, the newest or one nobody put: the
// program and its values agree in the child's window, the instance that is heard, the sound, the save and a
// reload, and it is one undo step, whose undo brings back the program and the values before it together. The
// hosting clock stands still from the way back on and moves only as the test moves it.
#include "ChildOwnMoves.h"
#include "SavedChildParameter.h"

#include "support/HostedEditorPointer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace velkora;
using namespace velkora::testhost;

namespace
{

constexpr int initProgram = 0;
constexpr int brightProgram = 1;
constexpr float brightLevel = 0.75f;
constexpr float brightTone = 1.0f;

// What a project holds of the child: its program and two values.
struct ChildView
{
    int program;
    float level;
    float tone;
};

// The program Fixture Synth keeps in a saved child state.
std::optional<int> savedProgram(const juce::MemoryBlock& chunk)
{
    const auto read = StateReader::read(chunk.getData(), chunk.getSize(), nullptr, {});
    if (!read.has_value() || read->tracks.empty() || !read->tracks[0].state.childState.hasValue())
        return std::nullopt;
    const auto own = pluginChunkFromHostState(read->tracks[0].state.childState->state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(own.getData(), static_cast<int>(own.getSize()));
    if (xml == nullptr || !xml->hasAttribute("program"))
        return std::nullopt;
    return xml->getIntAttribute("program");
}

// The plug-in's undo (or redo), with the hosting clock moving on as the messages turn: the step waits for the
// child's window's instance, whose renders follow that clock.
bool stepHistoryWithClock(ChildEditSession& session, ScopedHostingClock& clock, bool back)
{
    const auto from = session.processor.getHistory().currentEntryId();
    return (back ? session.processor.undo() : session.processor.redo()) &&
           settleWithClock(clock, [&] { return session.processor.getHistory().currentEntryId() != from; });
}

class ProgramOfItsOwn
{
public:
    explicit ProgramOfItsOwn(bool windowOpen)
    {
        if (!session.loaded)
            return;
        loadedSound = session.sounding();
        if (windowOpen)
        {
            editor = session.engine->createCurrentEditor(0);
            if (editor == nullptr)
                return;
            window = std::make_unique<TestWindow>(*editor);
            if (!editor->isShowing() ||
                !runMessageLoopUntilSettled([this] { return session.sync->childSettled(); }))
                return;
        }
        ready = true;
    }

    ~ProgramOfItsOwn()
    {
        editor.reset();
        window.reset();
    }

    // The window, the instance that is heard, the sound and the save hold `view`.
    void expectEverywhere(const ChildView& view, const char* what)
    {
        SCOPED_TRACE(what);
        auto& render = *HostedPluginRuntimeTestAccess::renderChild(session.engine->getRuntime());
        EXPECT_EQ(session.authoring->getCurrentProgram(), view.program) << "the window's program";
        EXPECT_NEAR(session.authoringLevel().getValue(), view.level, levelTolerance) << "the window's level";
        EXPECT_NEAR(session.authoringParameter(session.toneIndex).getValue(), view.tone, levelTolerance)
            << "the window's tone";
        EXPECT_EQ(render.getCurrentProgram(), view.program) << "the heard program";
        EXPECT_NEAR(session.sounding(), loadedSound * view.level / loadedLevel, 1.0e-3f) << "the sound";
        EXPECT_NEAR(session.renderParameter(session.levelIndex).getValue(), view.level, levelTolerance)
            << "the heard level";
        EXPECT_NEAR(session.renderParameter(session.toneIndex).getValue(), view.tone, levelTolerance)
            << "the heard tone";

        const auto saved = session.saved();
        EXPECT_EQ(savedProgram(saved), std::optional<int>(view.program)) << "the saved program";
        const auto level = savedChildParameter(saved, session.levelId, "level");
        const auto tone = savedChildParameter(saved, session.toneId, "tone");
        ASSERT_TRUE(level.baseline.has_value() || level.inChildState.has_value());
        ASSERT_TRUE(tone.baseline.has_value() || tone.inChildState.has_value());
        EXPECT_NEAR(level.baseline.value_or(level.inChildState.value_or(-1.0f)), view.level, levelTolerance)
            << "the saved level";
        EXPECT_NEAR(tone.baseline.value_or(tone.inChildState.value_or(-1.0f)), view.tone, levelTolerance)
            << "the saved tone";
    }

    // A reload of the save holds `view`.
    void expectReloaded(ScopedHostingClock& clock, const ChildView& view)
    {
        const auto saved = session.saved();
        PluginProcessor reopened;
        reopened.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        ASSERT_TRUE(
            settleWithClock(clock, [&] { return reopened.getTrackStatusText(0) == "Loaded Fixture Synth"; }));
        auto& runtime = reopened.getTrackRuntime(0)->engine->getRuntime();
        const auto authoring = HostedPluginRuntimeTestAccess::authoringInstance(runtime);
        ASSERT_NE(authoring, nullptr);
        EXPECT_EQ(authoring->getCurrentProgram(), view.program) << "reloaded program";
        const auto level = authoringParameterNamed(runtime, "Level");
        const auto tone = authoringParameterNamed(runtime, "Tone");
        ASSERT_TRUE(level.has_value() && tone.has_value());
        EXPECT_NEAR(level->value, view.level, levelTolerance) << "reloaded level";
        EXPECT_NEAR(tone->value, view.tone, levelTolerance) << "reloaded tone";
    }

    ChildEditSession session;
    bool ready = false;
    float loadedSound = 0.0f;

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<TestWindow> window;
};

// "level" dragged to two values in turn; undo puts the first back, redo the second.
struct Landing
{
    const char* what;
    float firstDrag;
    float secondDrag;
};
constexpr Landing onTheOlderValuePut{"the program's level is the older value put", brightLevel, 0.25f};
constexpr Landing onTheNewestValuePut{"the program's level is the newest value put", 0.25f, brightLevel};
constexpr Landing onAValueNobodyPut{"the program's level is a value nobody put", 0.3f, 0.6f};

void runLanding(bool windowOpen, const Landing& landing)
{
    for (const double afterMs : {100.0, 2000.0, 6000.0})
    {
        SCOPED_TRACE(testing::Message() << (windowOpen ? "its window open, " : "its window closed, ")
                                        << landing.what << ", " << afterMs << " ms after undo then redo");
        ProgramOfItsOwn test(windowOpen);
        ASSERT_TRUE(test.ready) << test.session.processor.getTrackStatusText(0);
        auto& session = test.session;
        ASSERT_TRUE(session.drag(session.levelIndex, landing.firstDrag));
        ASSERT_TRUE(session.drag(session.levelIndex, landing.secondDrag));

        ScopedHostingClock clock(juce::Time::getMillisecondCounterHiRes());
        ASSERT_TRUE(stepHistoryWithClock(session, clock, true) &&
                    stepHistoryWithClock(session, clock, false));
        ASSERT_TRUE(settleWithClock(clock, [&] { return session.sync->childSettled(); }));
        clock.advance(afterMs);
        ASSERT_TRUE(runPostedMessages(1));
        const ChildView before{initProgram, landing.secondDrag, loadedTone};
        test.expectEverywhere(before, "before the program");
        const auto landed = session.processor.getHistory().currentEntryId();

        // As its own program menu would.
        childPerformsCommand(session, fixtures::FixtureCommand::nextProgram);
        const ChildView bright{brightProgram, brightLevel, brightTone};
        ASSERT_TRUE(settleWithClock(clock,
                                    [&]
                                    {
                                        return session.authoring->getCurrentProgram() == brightProgram &&
                                               session.sync->childSettled() &&
                                               session.sync->syncedCount() == session.sync->changeCount();
                                    }));
        // Whatever the history makes of it has been made: its deferred capture runs on real time.
        ASSERT_TRUE(letTimersRun(100, 5));
        ASSERT_TRUE(settleWithClock(clock, [&] { return session.sync->childSettled(); }));
        EXPECT_TRUE(stepsPast(session, landed, 1)) << "one undo step";
        test.expectEverywhere(bright, "the program");
        test.expectReloaded(clock, bright);

        ASSERT_TRUE(stepHistoryWithClock(session, clock, true));
        ASSERT_TRUE(settleWithClock(clock, [&] { return session.sync->childSettled(); }));
        EXPECT_EQ(session.processor.getHistory().currentEntryId(), landed) << "its undo is one step";
        test.expectEverywhere(before, "its undo");
    }
}

} // namespace

TEST(ChildsOwnProgram, WindowOpenLandingOnTheOlderValuePut)
{
    runLanding(true, onTheOlderValuePut);
}
TEST(ChildsOwnProgram, WindowOpenLandingOnTheNewestValuePut)
{
    runLanding(true, onTheNewestValuePut);
}
TEST(ChildsOwnProgram, WindowOpenLandingOnAValueNobodyPut)
{
    runLanding(true, onAValueNobodyPut);
}
TEST(ChildsOwnProgram, WindowClosedLandingOnTheOlderValuePut)
{
    runLanding(false, onTheOlderValuePut);
}
TEST(ChildsOwnProgram, WindowClosedLandingOnTheNewestValuePut)
{
    runLanding(false, onTheNewestValuePut);
}
TEST(ChildsOwnProgram, WindowClosedLandingOnAValueNobodyPut)
{
    runLanding(false, onAValueNobodyPut);
}
