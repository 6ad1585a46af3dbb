// A click in the open window of Fixture Synth on a processor's first track that the child reports nothing
// for, seen only by the window's pointer poll as a press in a child's native window is. A click that
// changes nothing is no edit: the history, its redo entry and the saved child stay as they were, on its
// own, after a drag, after an undo, with a step focused and three times over. A click that changes the
// child's memo silently is one edit, whose undo brings the memo back in the window, in the instance that
// is heard and in the save. The test thread is the message thread.
#include "ChildOwnMoves.h"
#include "SavedChildParameter.h"

#include "support/HostedEditorPointer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

using namespace velkora;
using namespace velkora::testhost;

namespace
{

constexpr float draggedLevel = 0.75f;
constexpr int focusedStep = 3;

// The memo Fixture Synth keeps in a state block as the host holds it.
juce::String memoOf(const juce::MemoryBlock& hostState)
{
    const auto chunk = pluginChunkFromHostState(hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), static_cast<int>(chunk.getSize()));
    return xml != nullptr ? xml->getStringAttribute("memo") : juce::String("(unreadable)");
}

juce::String memoOf(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation(state);
    return memoOf(state);
}

// The memo of the first track's child in a saved project.
juce::String savedMemo(const juce::MemoryBlock& project)
{
    const auto read = StateReader::read(project.getData(), project.getSize(), nullptr, {});
    if (!read.has_value() || read->tracks.empty() || !read->tracks[0].state.childState.hasValue())
        return "(no child state)";
    return memoOf(read->tracks[0].state.childState->state);
}

// Fixture Synth on the first track with its window open on the display, and clicks in it.
class ChildWindow
{
public:
    ChildWindow()
    {
        if (!session.loaded)
            return;
        editor = session.engine->createCurrentEditor(0);
        if (editor != nullptr)
            window = std::make_unique<TestWindow>(*editor);
    }

    ~ChildWindow()
    {
        // The child's editor goes before the window it is shown in.
        editor.reset();
        window.reset();
    }

    bool shown() const { return editor != nullptr && editor->isShowing(); }

    // The child has settled and the engine holds what the window shows as the project's view of it.
    bool atRest()
    {
        return runMessageLoopUntilSettled([this]
                                          { return session.sync->childSettled() && session.sync->childViewReferenceHolds(); });
    }

    // A press in the window and its release; `whilePressed` runs once the poll has taken the press. Returns
    // once the press was confirmed as a change of the child's state, that change was synced and the
    // history had every chance to take a step.
    bool click(const std::function<void()>& whilePressed = {})
    {
        const auto changes = session.sync->changeCount();
        pressSeen = false;
        const auto previous = RealtimeModifiers::setMousePositionQueryForTests(&positionNotingThePress);
        ScopedRealtimePointer::hold(editor->getScreenBounds().getCentre());
        const bool seen = runMessageLoopUntil([] { return pressSeen.load(); }, generousWaitMs);
        if (seen && whilePressed)
            whilePressed();
        ScopedRealtimePointer::release();
        RealtimeModifiers::setMousePositionQueryForTests(previous);
        return seen &&
               runMessageLoopUntil([&] { return session.sync->changeCount() > changes; }, generousWaitMs) &&
               runMessageLoopUntilSettled([this] { return session.sync->childSettled(); }) &&
               letTimersRun(25, 3);
    }

    // The child changes its memo without telling anyone, as its "Quiet memo" button does; the host's write
    // of the fixture's command is the runtime's own, no edit of its own.
    std::function<void()> quietMemo()
    {
        return [this]
        {
            juce::AudioProcessorParameter* command = nullptr;
            for (auto* parameter : session.authoring->getParameters())
                if (parameter->getName(64) == "Command")
                    command = parameter;
            ASSERT_NE(command, nullptr);
            const auto before = memoOf(*session.authoring);
            HostedPluginRuntimeTestAccess::callAsRuntime(
                session.engine->getRuntime(),
                [command]
                {
                    command->setValueNotifyingHost(fixtures::fixtureCommandValue(fixtures::FixtureCommand::none));
                    command->setValueNotifyingHost(
                        fixtures::fixtureCommandValue(fixtures::FixtureCommand::memoSilently));
                });
            ASSERT_TRUE(runMessageLoopUntil([&] { return memoOf(*session.authoring) != before; }, generousWaitMs))
                << "the fixture did not change its memo";
        };
    }

    juce::AudioPluginInstance& renderChild()
    {
        return *HostedPluginRuntimeTestAccess::renderChild(session.engine->getRuntime());
    }

    const juce::ScopedJuceInitialiser_GUI juceInit;
    ScopedRealtimePointer pointer;
    ChildEditSession session;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<TestWindow> window;

private:
    // Asked by the poll only when it sees the buttons go down.
    static juce::Point<int> positionNotingThePress()
    {
        pressSeen = true;
        return {ScopedRealtimePointer::x.load(), ScopedRealtimePointer::y.load()};
    }
    static inline std::atomic<bool> pressSeen{false};
};

// What a click may not change: the history's entries and its place among them, the saved child and its
// revision.
struct Untouched
{
    explicit Untouched(ChildWindow& child)
        : census(child.session.processor.getHistory().census()), savedChild(child.session.sync->savedChild()),
          revision(child.session.sync->identity().revision)
    {
    }

    void expectSameIn(ChildWindow& child) const
    {
        const auto now = child.session.processor.getHistory().census();
        EXPECT_EQ(now.entryIds, census.entryIds) << "the history's entries";
        EXPECT_EQ(now.cursor, census.cursor) << "the entry in force";
        const auto saved = child.session.sync->savedChild();
        ASSERT_TRUE(saved.hasValue() && savedChild.hasValue());
        EXPECT_TRUE(saved->state == savedChild->state) << "the saved child";
        EXPECT_EQ(child.session.sync->identity().revision, revision) << "the saved child's revision";
    }

    HistoryStore::Census census;
    SavedChildState savedChild;
    std::uint64_t revision;
};

} // namespace

TEST(ClickInAChildWindow, AClickThatChangesNothingIsNoEditAndKeepsTheRedo)
{
    struct Case
    {
        const char* name;
        // Brings the project to where the clicks come.
        std::function<bool(ChildWindow&)> before;
        int clicks;
        // What else holds after them.
        std::function<void(ChildWindow&)> after;
    };
    const Case cases[] = {
        {"on its own", [](ChildWindow&) { return true; }, 1, nullptr},
        {"after a drag", [](ChildWindow& child) { return child.session.drag(child.session.levelIndex, draggedLevel); },
         1, nullptr},
        {"after an undo of a drag",
         [](ChildWindow& child)
         {
             return child.session.drag(child.session.levelIndex, draggedLevel) && stepHistory(child.session, true);
         },
         1,
         [](ChildWindow& child)
         {
             auto& session = child.session;
             ASSERT_TRUE(stepHistory(session, false)) << "the redo";
             ASSERT_TRUE(runMessageLoopUntilSettled([&session] { return session.sync->childSettled(); }));
             EXPECT_NEAR(session.authoringLevel().getValue(), draggedLevel, levelTolerance) << "in the window";
             EXPECT_NEAR(session.renderParameter(session.levelIndex).getValue(), draggedLevel, levelTolerance)
                 << "where it is heard";
             const auto saved = savedChildParameter(session.saved(), session.levelId, "level");
             ASSERT_TRUE(saved.baseline.has_value());
             EXPECT_NEAR(*saved.baseline, draggedLevel, levelTolerance) << "in the save";
         }},
        {"with a step focused", [](ChildWindow& child) { return focusStep(child.session, focusedStep); }, 1,
         [](ChildWindow& child)
         {
             const auto locks = child.session.sync->locks().stepLocks(focusedStep);
             EXPECT_TRUE(!locks.has_value() || locks->empty()) << "a lock was made";
         }},
        {"three times", [](ChildWindow&) { return true; }, 3, nullptr},
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        ChildWindow child;
        ASSERT_TRUE(child.session.loaded && child.shown());
        ASSERT_TRUE(each.before(child));
        ASSERT_TRUE(child.atRest());
        const Untouched untouched(child);
        const auto changes = child.session.sync->changeCount();

        for (int click = 0; click < each.clicks; ++click)
            ASSERT_TRUE(child.click()) << "click " << click;
        EXPECT_EQ(child.session.sync->changeCount(), changes + static_cast<std::uint64_t>(each.clicks))
            << "each click was confirmed";
        untouched.expectSameIn(child);
        if (each.after)
            each.after(child);
    }
}

TEST(ClickInAChildWindow, AClickThatChangesTheChildSilentlyIsOneEditThatUndoTakesBack)
{
    ChildWindow child;
    auto& session = child.session;
    ASSERT_TRUE(session.loaded && child.shown());
    ASSERT_TRUE(child.atRest());
    const auto memoBefore = memoOf(*session.authoring);
    ASSERT_EQ(savedMemo(session.saved()), memoBefore);
    const auto entryBefore = session.processor.getHistory().currentEntryId();

    ASSERT_TRUE(child.click(child.quietMemo()));
    const auto memoAfter = memoOf(*session.authoring);
    ASSERT_NE(memoAfter, memoBefore);
    ASSERT_TRUE(runMessageLoopUntil([&] { return stepsPast(session, entryBefore, 1); }, generousWaitMs))
        << "one step";
    EXPECT_EQ(memoOf(child.renderChild()), memoAfter) << "where it is heard";
    EXPECT_EQ(savedMemo(session.saved()), memoAfter) << "in the save";

    ASSERT_TRUE(stepHistory(session, true));
    ASSERT_TRUE(runMessageLoopUntilSettled([&session] { return session.sync->childSettled(); }));
    EXPECT_EQ(session.processor.getHistory().currentEntryId(), entryBefore);
    EXPECT_EQ(memoOf(*session.authoring), memoBefore) << "in the window";
    EXPECT_EQ(memoOf(child.renderChild()), memoBefore) << "where it is heard";
    EXPECT_EQ(savedMemo(session.saved()), memoBefore) << "in the save";
}
