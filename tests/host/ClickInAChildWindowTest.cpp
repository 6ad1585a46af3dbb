// A click in the open window of Fixture Synth on a processor's first track that the child reports nothing
// for, seen only by the window's pointer poll as a press in a child's native window is. A click that
// changes nothing is no edit: the history, its redo entry and the saved child stay as they were, on its
// own, after a drag, after an undo, with a step focused and three times over. Among such clicks, one that
// changes the child's memo silently is the one edit, whose undo brings the memo back in the window, in the
// instance that is heard and in the save. The test thread is the message thread.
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

constexpr float levelDraggedBeforeClicks = 0.75f;
constexpr int stepFocusedForClicks = 3;

juce::String childMemo(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation(state);
    return fixtureMemo(state);
}

// The memo of the first track's child in a saved project.
juce::String savedChildMemo(const juce::MemoryBlock& project)
{
    const auto read = StateReader::read(project.getData(), project.getSize(), nullptr, {});
    if (!read.has_value() || read->tracks.empty() || !read->tracks[0].state.childState.hasValue())
        return "(no child state)";
    return fixtureMemo(read->tracks[0].state.childState->state);
}

// Fixture Synth on the first track with its window open on the display, and clicks in it.
class ClickedChildWindow
{
public:
    ClickedChildWindow()
    {
        if (!session.loaded)
            return;
        editor = session.engine->createCurrentEditor(0);
        if (editor != nullptr)
            window = std::make_unique<TestWindow>(*editor);
    }

    ~ClickedChildWindow()
    {
        // The child's editor goes before the window it is shown in.
        editor.reset();
        window.reset();
    }

    bool shown() const { return editor != nullptr && editor->isShowing(); }

    // The child has settled and the engine holds what the window shows as the project's view of it.
    bool atRest()
    {
        return runMessageLoopUntilSettled(
            [this] { return session.sync->childSettled() && session.sync->childViewReferenceHolds(); });
    }

    // Once the child is at rest, a press in the window and its release; `whilePressed` runs once the poll
    // has taken the press. Returns once the press was confirmed as a change of the child's state and that
    // change was synced (where it is an edit, the history has marked it by then), and a further
    // confirmation would have come.
    bool click(const std::function<void()>& whilePressed = {})
    {
        if (!atRest())
            return false;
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

    // The child changes its memo without telling anyone, as its "Quiet memo" button does.
    std::function<void()> quietMemo()
    {
        return [this]
        {
            const auto before = childMemo(*session.authoring);
            childPerformsCommand(session, fixtures::FixtureCommand::memoSilently);
            ASSERT_TRUE(
                runMessageLoopUntil([&] { return childMemo(*session.authoring) != before; }, generousWaitMs))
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
struct UntouchedByClicks
{
    explicit UntouchedByClicks(ClickedChildWindow& child)
        : census(child.session.processor.getHistory().census()), savedChild(child.session.sync->savedChild()),
          revision(child.session.sync->identity().revision)
    {
    }

    void expectSameIn(ClickedChildWindow& child) const
    {
        const auto now = child.session.processor.getHistory().census();
        EXPECT_EQ(now.entryIds, census.entryIds) << "the history's entries";
        EXPECT_EQ(now.cursor, census.cursor) << "the entry in force";
        EXPECT_FALSE(child.session.processor.getEditScopeState().editedSinceCapture)
            << "an edit waits for its step";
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
        std::function<bool(ClickedChildWindow&)> before;
        int clicks;
        // What else holds after them.
        std::function<void(ClickedChildWindow&)> after;
    };
    const Case cases[] = {
        {"on its own", [](ClickedChildWindow&) { return true; }, 1, nullptr},
        {"after a drag",
         [](ClickedChildWindow& child)
         { return child.session.drag(child.session.levelIndex, levelDraggedBeforeClicks); },
         1, nullptr},
        {"after an undo of a drag",
         [](ClickedChildWindow& child)
         {
             return child.session.drag(child.session.levelIndex, levelDraggedBeforeClicks) &&
                    stepHistory(child.session, true);
         },
         1,
         [](ClickedChildWindow& child)
         {
             auto& session = child.session;
             ASSERT_TRUE(stepHistory(session, false)) << "the redo";
             ASSERT_TRUE(runMessageLoopUntilSettled([&session] { return session.sync->childSettled(); }));
             EXPECT_NEAR(session.authoringLevel().getValue(), levelDraggedBeforeClicks, levelTolerance)
                 << "in the window";
             // The render instance takes the baseline the audio thread writes for it with the host's blocks.
             const float sound = session.sounding();
             EXPECT_GT(sound, 0.0f) << "the sound";
             EXPECT_NEAR(session.renderParameter(session.levelIndex).getValue(), levelDraggedBeforeClicks,
                         levelTolerance)
                 << "where it is heard";
             const auto saved = savedChildParameter(session.saved(), session.levelId, "level");
             ASSERT_TRUE(saved.baseline.has_value());
             EXPECT_NEAR(*saved.baseline, levelDraggedBeforeClicks, levelTolerance) << "in the save";
         }},
        {"with a step focused",
         [](ClickedChildWindow& child) { return focusStep(child.session, stepFocusedForClicks); }, 1,
         [](ClickedChildWindow& child)
         {
             const auto locks = child.session.sync->locks().stepLocks(stepFocusedForClicks);
             EXPECT_TRUE(!locks.has_value() || locks->empty()) << "a lock was made";
         }},
        {"three times", [](ClickedChildWindow&) { return true; }, 3, nullptr},
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        ClickedChildWindow child;
        ASSERT_TRUE(child.session.loaded && child.shown());
        ASSERT_TRUE(each.before(child));
        ASSERT_TRUE(child.atRest());
        const UntouchedByClicks untouched(child);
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

TEST(ClickInAChildWindow, AmongClicksThatChangeNothingOneThatChangesTheChildSilentlyIsTheOneStepUndoTakesBack)
{
    ClickedChildWindow child;
    auto& session = child.session;
    ASSERT_TRUE(session.loaded && child.shown());
    ASSERT_TRUE(child.atRest());
    const auto memoBefore = childMemo(*session.authoring);
    ASSERT_EQ(savedChildMemo(session.saved()), memoBefore);
    const auto entryBefore = session.processor.getHistory().currentEntryId();

    ASSERT_TRUE(child.click());
    ASSERT_TRUE(child.click(child.quietMemo()));
    ASSERT_TRUE(child.click());
    const auto memoAfter = childMemo(*session.authoring);
    ASSERT_NE(memoAfter, memoBefore);
    ASSERT_TRUE(runMessageLoopUntil([&] { return !session.processor.getEditScopeState().editedSinceCapture; },
                                    generousWaitMs));
    EXPECT_TRUE(stepsPast(session, entryBefore, 1)) << "one step";
    EXPECT_EQ(childMemo(child.renderChild()), memoAfter) << "where it is heard";
    EXPECT_EQ(savedChildMemo(session.saved()), memoAfter) << "in the save";

    ASSERT_TRUE(stepHistory(session, true));
    ASSERT_TRUE(runMessageLoopUntilSettled([&session] { return session.sync->childSettled(); }));
    EXPECT_EQ(session.processor.getHistory().currentEntryId(), entryBefore);
    EXPECT_EQ(childMemo(*session.authoring), memoBefore) << "in the window";
    EXPECT_EQ(childMemo(child.renderChild()), memoBefore) << "where it is heard";
    EXPECT_EQ(savedChildMemo(session.saved()), memoBefore) << "in the save";
}
