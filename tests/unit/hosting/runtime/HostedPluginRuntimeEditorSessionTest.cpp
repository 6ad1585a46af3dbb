// The editor session around the opening and closing of a child's editor: mounting its baseline, settling
// drift back to it, committing and finishing. The children are doubles installed and mapped as a finished
// load leaves them; the test thread is the message thread. Without a preparation the authoring instance
// renders nothing by itself, so a test says when "the preview rendered" (settleAuthoring); the finish
// tests prepare the runtime, whose pump then renders at once.
#include <hosting/runtime/HostedPluginRuntime.h>
#include <support/FakeHostedInstance.h>
#include <support/HostedPluginRuntimeTestAccess.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopConditions.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velkora
{
namespace
{
using Access = HostedPluginRuntimeTestAccess;
using Status = HostedPluginRuntime::EditorMountStatus;

constexpr std::uint64_t mountedBit = 1ull << 63;

// A latch a callback waits on while a test holds it.
class Gate
{
public:
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return opened; });
    }
    void waitUntilEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }
    void open()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        opened = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool opened = false;
};

class HostedPluginRuntimeEditorSessionTest : public ::testing::Test
{
protected:
    HostedPluginRuntimeEditorSessionTest()
    {
        runtime.onEditorSessionSettled = [this] { ++settledReports; };
    }
    ~HostedPluginRuntimeEditorSessionTest() override { runtime.shutdown(); }

    void install(FakeHostedInstance::Options options = defaultOptions())
    {
        ASSERT_TRUE(Access::installFakes(runtime, options));
        Access::settleAuthoring(runtime);
    }
    static FakeHostedInstance::Options defaultOptions()
    {
        FakeHostedInstance::Options options;
        options.parameters = {{"level", "Level", 0.5f}, {"tone", "Tone", 0.25f}};
        options.programs = {"Init", "Bright"};
        return options;
    }

    FakeHostedInstance& child() { return static_cast<FakeHostedInstance&>(*Access::authoringInstance(runtime)); }
    juce::MemoryBlock childState()
    {
        juce::MemoryBlock state;
        child().getStateInformation(state);
        return state;
    }

    // Settles again after the preview rendered what the last settle re-applied.
    Status settleRendered(std::uint64_t token)
    {
        Access::settleAuthoring(runtime);
        return runtime.settleEditorMountBaseline(token);
    }

    // Installs the default child and mounts a session that has settled once; mountState is the child's
    // state at mount. 0 when the mount failed.
    std::uint64_t mountSettled()
    {
        install();
        const auto token = runtime.mountEditorSession(false);
        mountState = childState();
        return token != 0 && settleRendered(token).baselineSettled ? token : 0;
    }

    // Mounts and then ends the session by a commit as the editor controller does: the first commit only
    // starts closing, the next settled status commits.
    void commitWholly(std::uint64_t token)
    {
        auto status = settleRendered(token);
        ASSERT_TRUE(status.baselineSettled);
        ASSERT_FALSE(runtime.commitEditorSession(token, status.editorRevision, status.authoringRevision));
        settleRendered(token);
        status = settleRendered(token);
        ASSERT_TRUE(status.baselineSettled);
        ASSERT_TRUE(runtime.commitEditorSession(token, status.editorRevision, status.authoringRevision));
    }

    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
    juce::MemoryBlock mountState;
    int settledReports = 0;
};

TEST_F(HostedPluginRuntimeEditorSessionTest, AMountDrainsTheEditsBeforeItAndTakesTheBaseline)
{
    install();
    child().reportProgramChange(1);
    child().reportValue(0, 0.75f); // an edit the track has not taken yet
    std::vector<HostedPluginRuntime::CapturedParameterChange> drained;
    runtime.onAuthoringChange = [&] { drained = runtime.drainCapturedParameterChanges(); };

    const auto token = runtime.mountEditorSession(false);
    ASSERT_NE(token, 0u);
    EXPECT_TRUE(runtime.isEditorSessionMounted());

    // The engine's handler drained while the mount let it; afterwards the drain stays closed.
    ASSERT_EQ(drained.size(), 1u);
    EXPECT_EQ(drained[0].parameterId, "level");
    EXPECT_FLOAT_EQ(drained[0].value, 0.75f);
    child().reportValue(1, 0.5f);
    EXPECT_TRUE(runtime.drainCapturedParameterChanges().empty());

    const auto slot = Access::editorBaselineSlot(runtime);
    ASSERT_TRUE(slot.present);
    EXPECT_EQ(slot.token, token);
    EXPECT_EQ(slot.reapplyCount, 0);
    ASSERT_NE(slot.baseline, nullptr);
    EXPECT_EQ(slot.baseline->instance, &child());
    EXPECT_EQ(slot.baseline->program, 1);
    EXPECT_EQ(slot.baseline->loadGeneration, runtime.getLoadGeneration());
    ASSERT_EQ(slot.baseline->values.size(), 2u);
    EXPECT_EQ(slot.baseline->values[0].parameterId, "level");
    EXPECT_FLOAT_EQ(slot.baseline->values[0].value, 0.75f);
    EXPECT_EQ(slot.baseline->values[1].parameterId, "tone");
    EXPECT_FLOAT_EQ(slot.baseline->values[1].value, 0.25f);
    EXPECT_EQ(Access::mountProgram(runtime), 1);

    // A second mount is refused and changes nothing.
    const auto word = Access::editorSessionWord(runtime);
    EXPECT_EQ(runtime.mountEditorSession(true), 0u);
    EXPECT_EQ(Access::editorSessionToken(runtime), token);
    EXPECT_EQ(Access::editorSessionWord(runtime), word);
    EXPECT_EQ(Access::editorBaselineSlot(runtime).baseline, slot.baseline);
}

TEST_F(HostedPluginRuntimeEditorSessionTest, AMountIsRefusedWithoutAMappedAuthoringInstance)
{
    // Nothing loaded.
    EXPECT_EQ(runtime.mountEditorSession(false), 0u);
    EXPECT_FALSE(runtime.isEditorSessionMounted());
    EXPECT_EQ(Access::editorSessionToken(runtime), 0u);

    // An authoring instance whose parameters were never mapped.
    const auto options = defaultOptions();
    Access::installChildren(runtime, std::make_unique<FakeHostedInstance>(options),
                            std::make_shared<FakeHostedInstance>(options), FakeHostedInstance::describe(options));
    EXPECT_EQ(runtime.mountEditorSession(false), 0u);
    EXPECT_FALSE(runtime.isEditorSessionMounted());
    EXPECT_EQ(Access::editorSessionToken(runtime), 0u);
    EXPECT_FALSE(Access::editorBaselineSlot(runtime).present);
}

TEST_F(HostedPluginRuntimeEditorSessionTest, CallbacksInFlightBeyondTheWaitAbandonTheMountCompletely)
{
    install();
    // A gesture start reported on the child's own thread, held inside the engine's callback.
    Gate held;
    runtime.onStateChangeGesture = [&](bool, bool) { held.wait(); };
    std::thread reporter([&] { child().reportGesture(0, true); });
    held.waitUntilEntered();

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runtime.mountEditorSession(false), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));
    EXPECT_EQ(Access::editorSessionToken(runtime), 0u);
    EXPECT_FALSE(runtime.isEditorSessionMounted());
    EXPECT_FALSE(Access::editorBaselineSlot(runtime).present);

    // The long wait outlasts a callback that leaves after 60 ms.
    std::thread opener(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            held.open();
        });
    const auto token = runtime.mountEditorSession(true);
    opener.join();
    reporter.join();
    EXPECT_NE(token, 0u);
    EXPECT_TRUE(runtime.isEditorSessionMounted());
    // The gesture it saw open belongs to the time before the session.
    EXPECT_EQ((runtime.getParameterCaptureState() >> 32) & 0xffffu, 0u);
}

TEST_F(HostedPluginRuntimeEditorSessionTest, UnknownAndStaleTokensFindNothing)
{
    install();
    const auto committed = runtime.mountEditorSession(false);
    ASSERT_NE(committed, 0u);
    commitWholly(committed);

    const auto live = runtime.mountEditorSession(false);
    ASSERT_NE(live, 0u);

    struct Case
    {
        const char* what;
        std::uint64_t token;
    };
    const Case cases[] = {{"no token", 0}, {"never handed out", live + 100}, {"committed", committed}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto revision = Access::editorRevision(runtime);
        const auto changes = runtime.getAuthoringChangeCount();
        const auto status = runtime.settleEditorMountBaseline(c.token);
        EXPECT_FALSE(status.sessionCurrent);
        EXPECT_FALSE(status.baselineSettled);
        EXPECT_EQ(status.editorRevision, 0u);
        EXPECT_EQ(status.authoringRevision, 0u);
        EXPECT_FALSE(runtime.markEditorEdited(c.token));
        EXPECT_FALSE(runtime.commitEditorSession(c.token, revision, changes));
        EXPECT_TRUE(runtime.finishEditorSession(c.token));
        EXPECT_EQ(Access::editorRevision(runtime), revision);
        EXPECT_EQ(runtime.getAuthoringChangeCount(), changes);
    }
    EXPECT_TRUE(runtime.settleEditorMountBaseline(live).sessionCurrent);

    // The session does not outlive its child: the token of an unloaded child is stale too.
    runtime.unloadChild();
    EXPECT_FALSE(runtime.isEditorSessionMounted());
    EXPECT_FALSE(runtime.settleEditorMountBaseline(live).sessionCurrent);
    EXPECT_FALSE(runtime.markEditorEdited(live));
    EXPECT_TRUE(runtime.finishEditorSession(live));
    EXPECT_FALSE(Access::editorBaselineSlot(runtime).present);
    install();
    EXPECT_NE(runtime.mountEditorSession(false), 0u);
}

TEST_F(HostedPluginRuntimeEditorSessionTest, DriftIsReappliedOnceAndSettlesAfterThePreviewRendered)
{
    const auto token = mountSettled();
    ASSERT_NE(token, 0u);
    auto status = runtime.settleEditorMountBaseline(token);

    // The child moves a value and its program on its own.
    child().reportValue(0, 0.9f);
    child().reportProgramChange(1);
    EXPECT_EQ(Access::editorRevision(runtime), status.editorRevision + 2);

    const auto reapplied = runtime.settleEditorMountBaseline(token);
    EXPECT_TRUE(reapplied.sessionCurrent);
    EXPECT_FALSE(reapplied.baselineSettled); // not rendered yet
    EXPECT_EQ(Access::editorBaselineSlot(runtime).reapplyCount, 1);
    EXPECT_EQ(childState(), mountState);
    EXPECT_FLOAT_EQ(runtime.getAuthoringParameters()[0].value, 0.5f);

    // Once rendered, the next settle re-applies nothing and reports the current revisions as settled.
    const auto stateWrites = child().counters()->setStateInformation.load();
    status = settleRendered(token);
    EXPECT_TRUE(status.baselineSettled);
    EXPECT_EQ(status.editorRevision, Access::editorRevision(runtime));
    EXPECT_EQ(status.authoringRevision, runtime.getAuthoringChangeCount());
    EXPECT_EQ(Access::editorBaselineSlot(runtime).reapplyCount, 1);
    EXPECT_EQ(child().counters()->setStateInformation.load(), stateWrites);

    // The session's own edit is drift too: the next settle re-imposes the baseline.
    child().parameter("tone")->setValue(0.8f); // silently, as an editor might
    ASSERT_TRUE(runtime.markEditorEdited(token));
    EXPECT_FALSE(runtime.settleEditorMountBaseline(token).baselineSettled);
    EXPECT_EQ(childState(), mountState);
    EXPECT_EQ(Access::editorBaselineSlot(runtime).reapplyCount, 2);
}

TEST_F(HostedPluginRuntimeEditorSessionTest, ACommitWithoutAFinishFailsOnceThenSucceedsWithFreshRevisions)
{
    const auto token = mountSettled();
    ASSERT_NE(token, 0u);
    auto status = runtime.settleEditorMountBaseline(token);
    ASSERT_TRUE(status.baselineSettled);
    // Stale revisions fail without starting to close.
    EXPECT_FALSE(runtime.commitEditorSession(token, status.editorRevision + 1, status.authoringRevision));
    EXPECT_EQ(Access::editorRevision(runtime), status.editorRevision);

    EXPECT_FALSE(runtime.commitEditorSession(token, status.editorRevision, status.authoringRevision));
    EXPECT_EQ(Access::editorRevision(runtime), status.editorRevision + 1);
    EXPECT_EQ(runtime.getAuthoringChangeCount(), status.authoringRevision + 1);
    EXPECT_TRUE(runtime.isEditorSessionMounted());
    EXPECT_EQ(runtime.mountEditorSession(false), 0u); // closing
    // The old revisions no longer commit.
    Access::settleAuthoring(runtime);
    EXPECT_FALSE(runtime.commitEditorSession(token, status.editorRevision, status.authoringRevision));

    runtime.settleEditorMountBaseline(token);
    status = settleRendered(token);
    ASSERT_TRUE(status.baselineSettled);
    EXPECT_TRUE(runtime.commitEditorSession(token, status.editorRevision, status.authoringRevision));

    // Nothing of the session stays behind, and the baseline is the restore baseline now.
    EXPECT_FALSE(runtime.isEditorSessionMounted());
    EXPECT_EQ(Access::editorSessionToken(runtime), 0u);
    EXPECT_EQ(Access::mountProgram(runtime), -1);
    EXPECT_FALSE(Access::editorBaselineSlot(runtime).present);
    EXPECT_EQ(Access::editorRevision(runtime), status.editorRevision);
    const auto window = Access::window(runtime);
    EXPECT_EQ(window.baselineState, mountState);
    EXPECT_EQ(window.baselineInstance, &child());
    EXPECT_EQ(window.expectedProgram, 0);
    EXPECT_EQ(settledReports, 0); // only a finish reports
    // The child's edits are the track's again.
    child().reportValue(1, 0.6f);
    EXPECT_EQ(runtime.drainCapturedParameterChanges().size(), 1u);
    EXPECT_NE(runtime.mountEditorSession(false), 0u);
}

TEST_F(HostedPluginRuntimeEditorSessionTest, ACommitThatMeetsACallbackInFlightPutsTheSessionBack)
{
    install();
    const auto token = runtime.mountEditorSession(false);
    auto status = settleRendered(token);
    ASSERT_FALSE(runtime.commitEditorSession(token, status.editorRevision, status.authoringRevision));
    runtime.settleEditorMountBaseline(token);
    status = settleRendered(token);
    ASSERT_TRUE(status.baselineSettled);

    Access::enterListenerCallback(runtime);
    EXPECT_FALSE(runtime.commitEditorSession(token, status.editorRevision, status.authoringRevision));
    Access::leaveListenerCallback(runtime);
    EXPECT_TRUE(runtime.isEditorSessionMounted());
    EXPECT_EQ(Access::editorSessionToken(runtime), token);
    EXPECT_EQ(runtime.getAuthoringChangeCount(), status.authoringRevision + 1);

    status = settleRendered(token);
    ASSERT_TRUE(status.baselineSettled);
    EXPECT_TRUE(runtime.commitEditorSession(token, status.editorRevision, status.authoringRevision));
}

TEST_F(HostedPluginRuntimeEditorSessionTest, TheEditorRevisionWrapsWithinItsFortyEightBits)
{
    install();
    Access::setEditorRevision(runtime, (1ull << 48) - 1);
    const auto token = runtime.mountEditorSession(false);
    ASSERT_NE(token, 0u);
    Access::enterListenerCallback(runtime);

    ASSERT_TRUE(runtime.markEditorEdited(token));
    EXPECT_EQ(Access::editorSessionWord(runtime), mountedBit | (1ull << 48));
    Access::leaveListenerCallback(runtime);

    // The wrapped revision is drift like any other.
    runtime.settleEditorMountBaseline(token);
    EXPECT_EQ(Access::editorBaselineSlot(runtime).reapplyCount, 1);
    const auto status = settleRendered(token);
    EXPECT_TRUE(status.baselineSettled);
    EXPECT_EQ(status.editorRevision, 0u);
}

TEST_F(HostedPluginRuntimeEditorSessionTest, AFinishCompletesByItselfAfterItsGracePeriod)
{
    install();
    runtime.prepareToPlay(44100.0, 512, 2);
    const auto token = runtime.mountEditorSession(false);
    ASSERT_NE(token, 0u);
    ASSERT_TRUE(runtime.settleEditorMountBaseline(token).baselineSettled);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(runtime.finishEditorSession(token));
    EXPECT_FALSE(runtime.finishEditorSession(token)); // within the grace period
    EXPECT_FALSE(runtime.completePendingEditorFinish());
    EXPECT_EQ(runtime.mountEditorSession(false), 0u);

    ASSERT_TRUE(runMessageLoopUntil([&] { return settledReports > 0; }, 2000));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(19));
    EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
    EXPECT_FALSE(runtime.isEditorSessionMounted());
    EXPECT_EQ(Access::mountProgram(runtime), -1);

    EXPECT_TRUE(runtime.finishEditorSession(token));
    EXPECT_TRUE(runtime.completePendingEditorFinish());
    // A second report would come from the finish's grace timer (at most 20 ms, armed again at most as
    // long): it has come round since.
    ASSERT_TRUE(letTimersRun(20, 3));
    EXPECT_EQ(settledReports, 1);
}

TEST_F(HostedPluginRuntimeEditorSessionTest, AFinishUndoesWhatTheChildDidAsItsEditorClosed)
{
    auto options = defaultOptions();
    install(options);
    runtime.prepareToPlay(44100.0, 512, 2);
    child().reportProgramChange(1);
    const auto token = runtime.mountEditorSession(false);
    ASSERT_NE(token, 0u);
    mountState = childState();

    // A change the child makes without a word as its editor goes: only the finish knows to undo it.
    ASSERT_FALSE(runtime.finishEditorSession(token));
    child().parameter("level")->setValue(0.1f);

    // The caller's own retry meets the pending finish and completes it once the grace period is over.
    ASSERT_TRUE(runMessageLoopUntil([&] { return runtime.completePendingEditorFinish(); }, 2000));
    EXPECT_EQ(settledReports, 1);
    EXPECT_EQ(childState(), mountState);
    EXPECT_FALSE(runtime.isEditorSessionMounted());
    const auto window = Access::window(runtime);
    EXPECT_EQ(window.baselineState, mountState);
    EXPECT_EQ(window.expectedProgram, 1);
}

} // namespace
} // namespace velkora
