// The child's editor as the runtime hands it out: the component around the child's own editor, the
// count of visible editors the preview thread follows, and the pointer gestures that become state changes
// when the child reports nothing itself. Windows go on the virtual display; presses are fed through the
// window's peer as the X11 peer would feed them, and the real-time pointer query is the test's.
#include "support/ChildLoadRecord.h"
#include "support/FakeHostedInstance.h"
#include "support/HostedEditorPointer.h"
#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/MessageLoop.h"
#include "support/MessageLoopConditions.h"
#include "support/ScopedHostingClock.h"

#include <hosting/runtime/HostedPluginRuntime.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

using namespace velkora;

namespace
{
using Access = HostedPluginRuntimeTestAccess;

struct PersistentReport
{
    bool gestureFree = false;
    int tag = 0;
    bool needsStateCopy = false;
};

class HostedEditorComponentTest : public ::testing::Test
{
protected:
    HostedEditorComponentTest()
    {
        runtime->onPersistentStateChanged = [this](bool gestureFree, int tag, bool needsStateCopy) {
            reports.push_back({gestureFree, tag, needsStateCopy});
        };
    }

    ~HostedEditorComponentTest() override
    {
        runtime.reset();
        runMessageLoopUntil([] { return false; }, 20);
    }

    static FakeHostedInstance::Options withEditor()
    {
        FakeHostedInstance::Options options;
        options.hasEditor = true;
        return options;
    }

    std::shared_ptr<juce::AudioPluginInstance> install(const FakeHostedInstance::Options& options)
    {
        EXPECT_TRUE(Access::installFakes(*runtime, options));
        return Access::authoringInstance(*runtime);
    }

    FakeHostedInstance& authoringFake()
    {
        return dynamic_cast<FakeHostedInstance&>(*Access::authoringInstance(*runtime));
    }

    // Reports that ask for a whole-state copy: the pointer gesture's, or a state report of the child.
    int stateCopies() const
    {
        int count = 0;
        for (const auto& report : reports)
            count += report.needsStateCopy ? 1 : 0;
        return count;
    }

    // Lets the pointer poll (120 Hz) and every confirmation already due (20 ms after a gesture's end)
    // come round, however slowly the machine runs them.
    static void settle()
    {
        EXPECT_TRUE(letTimersRun(20, 3));
    }

    int visibleEditors() { return Access::previewRunner(*runtime)->getActivity()->visibleEditors.load(); }

    ScopedRealtimePointer pointer;
    std::unique_ptr<HostedPluginRuntime> runtime = std::make_unique<HostedPluginRuntime>();
    std::vector<PersistentReport> reports;
};

TEST_F(HostedEditorComponentTest, TheChildsEditorIsWrappedAtItsSizeAndAChildWithoutOneGetsAGenericEditor)
{
    struct Case
    {
        bool childHasEditor;
        bool expectGeneric;
    };
    for (const auto& each : {Case{true, false}, Case{false, true}})
    {
        SCOPED_TRACE(each.childHasEditor ? "own editor" : "no editor");
        runtime = std::make_unique<HostedPluginRuntime>();
        auto options = withEditor();
        options.hasEditor = each.childHasEditor;
        auto authoring = install(options);

        auto editor = runtime->createCurrentEditor(0);
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(editor->getNumChildComponents(), 1);
        auto* inner = editor->getChildComponent(0);
        EXPECT_EQ(dynamic_cast<juce::GenericAudioProcessorEditor*>(inner) != nullptr, each.expectGeneric);
        EXPECT_TRUE(inner->isVisible());
        EXPECT_EQ(editor->getWidth(), inner->getWidth());
        EXPECT_EQ(editor->getHeight(), inner->getHeight());
        if (!each.expectGeneric)
        {
            EXPECT_EQ(editor->getWidth(), 120);
            EXPECT_EQ(editor->getHeight(), 40);
            // The child shows one editor at a time.
            EXPECT_EQ(runtime->createCurrentEditor(0), nullptr);

            // The inner editor's new size becomes the wrapper's, and the wrapper's its own.
            inner->setSize(200, 70);
            EXPECT_EQ(editor->getBounds().getWidth(), 200);
            EXPECT_EQ(editor->getBounds().getHeight(), 70);
            editor->setSize(150, 60);
            EXPECT_EQ(inner->getBounds(), juce::Rectangle<int>(0, 0, 150, 60));
        }
        editor.reset();
        EXPECT_EQ(authoring->getActiveEditor(), nullptr);
    }
}

TEST_F(HostedEditorComponentTest, AnEditorIsRefusedWithoutAChildWhileASessionIsMountedOrForAStaleToken)
{
    EXPECT_EQ(runtime->createCurrentEditor(0), nullptr);

    auto authoring = install(withEditor());
    const auto counters = authoringFake().counters();
    const auto changes = runtime->getAuthoringChangeCount();
    const auto statesRead = counters->getStateInformation.load();

    Access::setEditorSessionMounted(*runtime, true);
    EXPECT_EQ(runtime->createCurrentEditor(0), nullptr);
    Access::setEditorSessionMounted(*runtime, false);
    EXPECT_EQ(runtime->createCurrentEditor(12345), nullptr);

    EXPECT_EQ(authoring->getActiveEditor(), nullptr);
    EXPECT_EQ(runtime->getAuthoringChangeCount(), changes);
    EXPECT_EQ(counters->getStateInformation.load(), statesRead);
    EXPECT_EQ(counters->setStateInformation.load(), 0);
}

TEST_F(HostedEditorComponentTest,
       WithASessionTheEditorOpensOnlyForItsCleanMountedSessionAndLeavesTheChildToIt)
{
    auto options = withEditor();
    options.onEditorCreated = [](FakeHostedInstance& fake)
    { fake.parameter("level")->setValueNotifyingHost(0.9f); };
    auto authoring = install(options);
    runtime->prepareToPlay(44100.0, 512, 2);
    const auto token = runtime->mountEditorSession(false);
    ASSERT_NE(token, 0u);
    const auto baselineBefore = Access::window(*runtime).generation;

    // Without a token, or with one that names no session, nothing is made while the session is mounted.
    EXPECT_EQ(runtime->createCurrentEditor(0), nullptr);
    EXPECT_EQ(runtime->createCurrentEditor(token + 1), nullptr);
    EXPECT_EQ(authoring->getActiveEditor(), nullptr);

    auto editor = runtime->createCurrentEditor(token);
    ASSERT_NE(editor, nullptr);
    // The session's settling undoes what the child did, not the editor's making; the restore baseline
    // waits for the session's commit.
    EXPECT_FLOAT_EQ(authoringFake().parameter("level")->getValue(), 0.9f);
    EXPECT_EQ(Access::window(*runtime).generation, baselineBefore);
    editor.reset();

    // A session that is finishing opens no editor.
    EXPECT_FALSE(runtime->finishEditorSession(token));
    EXPECT_EQ(runtime->createCurrentEditor(token), nullptr);
}

TEST_F(HostedEditorComponentTest, WhatMakingTheEditorDidToTheChildIsUndoneAndBecomesTheRestoreBaseline)
{
    auto options = withEditor();
    options.programs = {"Init", "Other"};
    // A child that moves a parameter and switches its program while its editor is made.
    options.onEditorCreated = [](FakeHostedInstance& fake)
    {
        fake.parameter("level")->setValueNotifyingHost(0.9f);
        fake.setCurrentProgram(1);
    };
    auto authoring = install(options);
    authoringFake().parameter("tone")->setValueNotifyingHost(0.3f);
    juce::MemoryBlock before;
    authoring->getStateInformation(before);

    auto editor = runtime->createCurrentEditor(0);
    ASSERT_NE(editor, nullptr);

    EXPECT_FLOAT_EQ(authoringFake().parameter("level")->getValue(), 0.5f);
    EXPECT_FLOAT_EQ(authoringFake().parameter("tone")->getValue(), 0.3f);
    EXPECT_EQ(authoring->getCurrentProgram(), 0);
    juce::MemoryBlock after;
    authoring->getStateInformation(after);
    EXPECT_EQ(after, before);

    // The restore baseline is the state before the editor, and its window is open on it.
    const auto window = Access::window(*runtime);
    EXPECT_EQ(window.baselineState, before);
    EXPECT_EQ(window.baselineInstance, authoring.get());
    EXPECT_EQ(window.expectedProgram, 0);
    EXPECT_FALSE(window.invalidated);
    const auto table = runtime->getAuthoringParameters();
    ASSERT_EQ(table.size(), 2u);
    // The child's late report of the value put back echoes it.
    const auto changes = runtime->getAuthoringChangeCount();
    authoringFake().reportValue(table[0].index, 0.5f);
    EXPECT_EQ(runtime->getAuthoringChangeCount(), changes);
    EXPECT_FALSE(Access::window(*runtime).invalidated);
}

TEST_F(HostedEditorComponentTest, TheWrapperKeepsTheInstanceAliveUntilItGoes)
{
    auto authoring = install(withEditor());
    const auto counters = authoringFake().counters();
    auto editor = runtime->createCurrentEditor(0);
    ASSERT_NE(editor, nullptr);

    authoring.reset();
    runtime->unloadChild();
    EXPECT_TRUE(runMessageLoopUntil([&] { return Access::reaper(*runtime).queued == 0; }, generousWaitMs));
    settle();
    EXPECT_EQ(Access::reaper(*runtime).queued, 0);
    EXPECT_EQ(counters->destroyed.load(), 0);

    // The last reference goes through the message loop like every child's.
    editor.reset();
    EXPECT_TRUE(runMessageLoopUntil([&] { return counters->destroyed.load() == 1; }, 3000));
}

TEST_F(HostedEditorComponentTest, TheWrapperCountsItselfOnlyWhileShownInAVisibleWindow)
{
    install(withEditor());
    auto editor = runtime->createCurrentEditor(0);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(visibleEditors(), 0);

    // Its own window does not count: it is shown inside one.
    editor->setVisible(true);
    editor->addToDesktop(0);
    settle();
    EXPECT_EQ(visibleEditors(), 0);
    editor->removeFromDesktop();

    {
        TestWindow window(*editor);
        EXPECT_EQ(visibleEditors(), 1);
        window.hide();
        EXPECT_EQ(visibleEditors(), 0);
        window.show();
        EXPECT_EQ(visibleEditors(), 1);
        window.holder.removeChildComponent(editor.get());
        EXPECT_EQ(visibleEditors(), 0);
        window.holder.addAndMakeVisible(*editor);
        EXPECT_EQ(visibleEditors(), 1);

        editor.reset();
        EXPECT_EQ(visibleEditors(), 0);
    }
}

TEST_F(HostedEditorComponentTest, AClickTheChildReportsNothingForBecomesOneStateChangeAfterTheRelease)
{
    install(withEditor());
    ASSERT_TRUE(runtime->setParameterCaptureStep(5));
    auto editor = runtime->createCurrentEditor(0);
    ASSERT_NE(editor, nullptr);
    TestWindow window(*editor);

    // A press ends the restore window the editor's opening left open.
    ASSERT_FALSE(Access::window(*runtime).invalidated);
    window.press({30, 20});
    EXPECT_TRUE(Access::window(*runtime).invalidated);
    window.release({30, 20});
    EXPECT_EQ(stateCopies(), 0);

    ASSERT_TRUE(runMessageLoopUntil([this] { return stateCopies() > 0; }, generousWaitMs));
    settle();
    ASSERT_EQ(stateCopies(), 1);
    const auto& report = reports.back();
    EXPECT_TRUE(report.gestureFree);
    EXPECT_EQ(report.tag, 5);
    EXPECT_TRUE(report.needsStateCopy);
}

TEST_F(HostedEditorComponentTest, TwoClicksWithinTheConfirmationDelayGiveOneStateChange)
{
    install(withEditor());
    auto editor = runtime->createCurrentEditor(0);
    ASSERT_NE(editor, nullptr);
    TestWindow window(*editor);

    // The delay runs on the hosting clock, held still here: the second click ends inside it however long
    // the machine takes between the two.
    ScopedHostingClock clock;
    for (std::uint64_t click = 1; click <= 2; ++click)
    {
        window.press({30, 20});
        window.release({30, 20});
        ASSERT_TRUE(
            runMessageLoopUntil([&] { return Access::pointerGestureSerial(*runtime) == click; }, generousWaitMs));
        settle();
        EXPECT_EQ(stateCopies(), 0) << "confirmed before its delay ran out, after click " << click;
    }
    clock.advance(HostedPluginRuntime::pointerGestureConfirmationMs - 1);
    settle();
    EXPECT_EQ(stateCopies(), 0);
    clock.advance(1);
    ASSERT_TRUE(runMessageLoopUntil([this] { return stateCopies() > 0; }, generousWaitMs));
    settle();
    EXPECT_EQ(stateCopies(), 1);
}

TEST_F(HostedEditorComponentTest, AClickDuringWhichTheChildReportsAChangeGivesNoStateChangeOfItsOwn)
{
    install(withEditor());
    auto editor = runtime->createCurrentEditor(0);
    ASSERT_NE(editor, nullptr);
    TestWindow window(*editor);

    window.press({30, 20});
    authoringFake().reportValue(0, 0.8f);
    window.release({30, 20});
    settle();
    EXPECT_EQ(stateCopies(), 0);
    EXPECT_EQ(Access::pointerGestureSerial(*runtime), 0u);
}

TEST_F(HostedEditorComponentTest, APressHeldWhereNoEventsComeIsSeenByThePollAndEndsAtItsRelease)
{
    install(withEditor());
    auto editor = runtime->createCurrentEditor(0);
    ASSERT_NE(editor, nullptr);
    TestWindow window(*editor);
    const auto inside = editor->getScreenBounds().getCentre();
    const auto outside = editor->getScreenBounds().getBottomRight() + juce::Point<int>(20, 20);

    // Outside the editor a press is none of its business.
    ScopedRealtimePointer::hold(outside);
    settle();
    ScopedRealtimePointer::release();
    settle();
    EXPECT_EQ(stateCopies(), 0);

    ScopedRealtimePointer::hold(inside);
    settle();
    EXPECT_EQ(stateCopies(), 0);
    ScopedRealtimePointer::release();
    ASSERT_TRUE(runMessageLoopUntil([this] { return stateCopies() > 0; }, generousWaitMs));
    settle();
    EXPECT_EQ(stateCopies(), 1);

    // The gesture began at the press: a change the child reports while it is held covers it.
    ScopedRealtimePointer::hold(inside);
    settle();
    authoringFake().reportValue(0, 0.1f);
    ScopedRealtimePointer::release();
    settle();
    EXPECT_EQ(stateCopies(), 1);
}

TEST_F(HostedEditorComponentTest, AGestureStillOpenWhenTheWrapperGoesIsDropped)
{
    install(withEditor());
    for (const bool released : {false, true})
    {
        SCOPED_TRACE(released ? "released, finish posted" : "held");
        auto editor = runtime->createCurrentEditor(0);
        ASSERT_NE(editor, nullptr);
        {
            TestWindow window(*editor);
            window.press({30, 20});
            if (released)
                window.release({30, 20});
            editor.reset();
        }
        juce::ModifierKeys::currentModifiers = {};
        settle();
        EXPECT_EQ(stateCopies(), 0);
        EXPECT_EQ(Access::pointerGestureSerial(*runtime), 0u);
    }
}

TEST_F(HostedEditorComponentTest, AGestureEndAddsNothingOnceSomethingElseHappenedMeanwhile)
{
    struct Case
    {
        const char* name;
        // Runs right after the gesture end; true: a state change is still expected.
        std::function<void(HostedPluginRuntime&, juce::AudioPluginInstance&)> meanwhile;
        bool confirmed;
    };
    FakeHostedInstance other(FakeHostedInstance::Options{});
    const std::vector<Case> cases{
        {"nothing", [](auto&, auto&) {}, true},
        {"another gesture ended",
         [](HostedPluginRuntime& rt, juce::AudioPluginInstance& instance)
         { rt.notifyHostedEditorPointerGestureCompleted(rt.getExternalChangeEpoch(), &instance); },
         true},
        {"a session mounted",
         [](HostedPluginRuntime& rt, auto&) { Access::setEditorSessionMounted(rt, true); }, false},
        {"a state report came",
         [](HostedPluginRuntime& rt, auto&) { rt.emitPersistentStateChanged(true, -1, true); }, false},
        {"the child went", [](HostedPluginRuntime& rt, auto&) { rt.unloadChild(); }, false},
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        runtime = std::make_unique<HostedPluginRuntime>();
        runtime->onPersistentStateChanged = [this](bool gestureFree, int tag, bool needsStateCopy) {
            reports.push_back({gestureFree, tag, needsStateCopy});
        };
        auto authoring = install(withEditor());
        reports.clear();

        runtime->notifyHostedEditorPointerGestureCompleted(runtime->getExternalChangeEpoch(),
                                                           authoring.get());
        each.meanwhile(*runtime, *authoring);
        const auto reportsBefore = stateCopies();
        settle();
        EXPECT_EQ(stateCopies() - reportsBefore, each.confirmed ? 1 : 0);
        Access::setEditorSessionMounted(*runtime, false);
    }

    // A stale epoch, or an instance that is not the authoring one, adds nothing either.
    reports.clear();
    runtime = std::make_unique<HostedPluginRuntime>();
    runtime->onPersistentStateChanged = [this](bool gestureFree, int tag, bool needsStateCopy) {
        reports.push_back({gestureFree, tag, needsStateCopy});
    };
    install(withEditor());
    runtime->notifyHostedEditorPointerGestureCompleted(runtime->getExternalChangeEpoch() + 1, nullptr);
    settle();
    runtime->notifyHostedEditorPointerGestureCompleted(runtime->getExternalChangeEpoch(), &other);
    settle();
    EXPECT_EQ(stateCopies(), 0);
}

// The fixture bundles: a child with no editor of its own, and one whose editor making moves a parameter.
class FixtureHostedEditorTest : public ::testing::Test
{
protected:
    bool load(const char* bundle)
    {
        const auto found = runtime->scanPluginFile(bundle);
        if (found.size() != 1)
            return false;
        const auto record = startChildLoad(*runtime, found[0]);
        return waitForChildLoad(*record, 30000) && record->result.success;
    }

    ~FixtureHostedEditorTest() override
    {
        runtime.reset();
        runMessageLoopUntil([] { return false; }, 50);
    }

    ScopedRealtimePointer pointer;
    std::unique_ptr<HostedPluginRuntime> runtime = std::make_unique<HostedPluginRuntime>();
};

TEST_F(FixtureHostedEditorTest, FixtureMonoGetsAGenericEditor)
{
    ASSERT_TRUE(load(VELKORA_FIXTURE_MONO_BUNDLE));
    auto editor = runtime->createCurrentEditor(0);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->getNumChildComponents(), 1);
    EXPECT_NE(dynamic_cast<juce::GenericAudioProcessorEditor*>(editor->getChildComponent(0)), nullptr);
    editor.reset();
}

TEST_F(FixtureHostedEditorTest, FixtureSynthWithTheDriftFlagKeepsItsPreOpenStateAsTheRestoreBaseline)
{
    ASSERT_TRUE(load(VELKORA_FIXTURE_SYNTH_BUNDLE));
    auto authoring = Access::authoringInstance(*runtime);
    juce::MemoryBlock chunk;
    authoring->getStateInformation(chunk);
    auto flagged = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), static_cast<int>(chunk.getSize()));
    ASSERT_NE(flagged, nullptr);
    flagged->setAttribute("drift", true);
    juce::AudioProcessor::copyXmlToBinary(*flagged, chunk);
    ASSERT_TRUE(runtime->applyAuthoringState(chunk));
    // The drift a state load makes comes and goes before the editor is made.
    runMessageLoopUntil([] { return false; }, 200);

    juce::MemoryBlock before;
    authoring->getStateInformation(before);
    std::vector<float> valuesBefore;
    for (const auto& entry : runtime->getAuthoringParameters())
        valuesBefore.push_back(entry.value);

    auto editor = runtime->createCurrentEditor(0);
    ASSERT_NE(editor, nullptr);

    juce::MemoryBlock after;
    authoring->getStateInformation(after);
    EXPECT_EQ(after, before);
    const auto table = runtime->getAuthoringParameters();
    ASSERT_EQ(table.size(), valuesBefore.size());
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].mapped)
            EXPECT_NEAR(authoring->getParameters()[table[i].index]->getValue(), valuesBefore[i], 1.0e-6f)
                << table[i].name;
    const auto window = Access::window(*runtime);
    EXPECT_EQ(window.baselineState, before);
    EXPECT_EQ(window.baselineInstance, authoring.get());

    editor.reset();
    runMessageLoopUntil([] { return false; }, 50);
}

} // namespace
