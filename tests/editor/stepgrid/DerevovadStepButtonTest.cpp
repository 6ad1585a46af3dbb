// The step button under real JUCE input: clicks, two-button chords (the second button reaching it only
// through the chord poller, as with a real mouse), the 500 ms hold, paint drags, the press state the editor
// reads, and buttons deleted from inside their own callbacks.
#include "editor/harness/ScopedRealtimeButtons.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/stepgrid/DerevovadStepButton.h>
#include <support/AllocationCounter.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
constexpr int alt = juce::ModifierKeys::altModifier;
constexpr int left = juce::ModifierKeys::leftButtonModifier;
constexpr int right = juce::ModifierKeys::rightButtonModifier;
constexpr int middle = juce::ModifierKeys::middleButtonModifier;

using Action = StepClickAction;
using Phase = StepBrushPhase;

// Until the chord poller, if it runs, has looked at the buttons since the last input.
void letThePollerRun()
{
    ASSERT_TRUE(runMessageLoopUntilRunningTimersFired(MouseChordPoller::pollIntervalMs));
}

// A step button alone in a window, with what it reported.
struct StepFixture
{
    StepFixture()
    {
        button->stepIndex = 37;
        button->onStepAction = [this](Action a) { actions.push_back(a); };
        button->onBrush = [this](Phase phase, const juce::MouseEvent& e)
        {
            phases.push_back(phase);
            positions.push_back(e.position);
            return brushStarts;
        };
        button->onPressStateChanged = [this] { ++pressChanges; };
        holder.setSize(60, 60);
        // The window's keyboard focus lands here, not on the button: a focus change updates a button's
        // state from the real pointer, and it may arrive in the middle of a press.
        holder.setWantsKeyboardFocus(true);
        button->setBounds(10, 10, 40, 40);
        holder.addAndMakeVisible(*button);
        window = std::make_unique<ComponentWindow>(holder, 60, 60);
        input = std::make_unique<SyntheticInput>(window->window());
        pointAt(centre);
    }

    // JUCE's buttons ask the windowing system where the pointer is when a drag moves: the real pointer goes
    // where the user's would be.
    void pointAt(juce::Point<int> position) { editortest::pointAt(window->window(), position); }

    ~StepFixture() { input->holdKeys({}); }

    std::unique_ptr<DerevovadStepButton> button = std::make_unique<DerevovadStepButton>();
    juce::Component holder;
    std::unique_ptr<ComponentWindow> window;
    std::unique_ptr<SyntheticInput> input;
    const juce::Point<int> centre{30, 30};

    std::vector<Action> actions;
    std::vector<Phase> phases;
    std::vector<juce::Point<float>> positions;
    bool brushStarts = true;
    int pressChanges = 0;
};

} // namespace

TEST(DerevovadStepButton, IsAPlainButtonThatAsksForChordsAndNeverTogglesItself)
{
    StepFixture f;
    auto& button = *f.button;
    EXPECT_FALSE(button.isToggleable());
    EXPECT_EQ(button.getButtonText(), "");
    EXPECT_TRUE(button.getWantsKeyboardFocus());
    EXPECT_FALSE(button.getMouseClickGrabsKeyboardFocus());
    EXPECT_TRUE(static_cast<bool>(button.getProperties()["velkora-step-button-chords"]));
    EXPECT_TRUE(static_cast<bool>(button.getProperties()["velkoraSuppressInactiveOutline"]));
    EXPECT_EQ(DerevovadStepButton().stepIndex, -1);
    EXPECT_EQ(DerevovadStepButton().stepIndexAtPress, -1);

    f.input->click(f.centre);
    f.input->rightClick(f.centre);
    EXPECT_EQ(f.actions, (std::vector<Action>{Action::toggleTrigger, Action::showStepMenu}));
    EXPECT_FALSE(button.getToggleState());
    EXPECT_EQ(button.stepIndexAtPress, 37);
}

TEST(DerevovadStepButton, SingleClicksSendTheActionOfTheirButtonAndKeys)
{
    struct Case
    {
        int button, keys;
        std::vector<Action> sent;
    };
    const Case cases[] = {
        {left, 0, {Action::toggleTrigger}},
        {left, ctrl, {Action::toggleLockEditStep}},
        {left, alt, {Action::selectStep}},
        {left, alt | shift, {Action::toggleSelection}},
        {left, shift, {Action::none}}, // sent, and the receiver ignores it
        {right, 0, {Action::showStepMenu}},
        {right, ctrl, {Action::clearParameterLocks}},
        {right, alt, {Action::clearStepValues}},
        {middle, 0, {Action::selectStep}},
        {middle, shift, {Action::toggleSelection}},
    };
    for (const auto& c : cases)
    {
        StepFixture f;
        f.input->holdKeys(juce::ModifierKeys(c.keys));
        f.input->click(f.centre, c.button);
        EXPECT_EQ(f.actions, c.sent) << "button " << c.button << ", keys " << c.keys;
        EXPECT_TRUE(f.phases.empty());
    }
}

TEST(DerevovadStepButton, ReturnTogglesTheFocusedStepAndWithAKeyHeldSendsNone)
{
    for (const int keys : {0, shift})
    {
        StepFixture f;
        f.button->grabKeyboardFocus();
        f.input->holdKeys(juce::ModifierKeys(keys));
        EXPECT_TRUE(f.input->key(juce::KeyPress(juce::KeyPress::returnKey)));
        runMessageLoopUntil([&f] { return !f.actions.empty(); }, messageLoopEventTimeoutMs);
        EXPECT_EQ(f.actions, std::vector<Action>{keys == 0 ? Action::toggleTrigger : Action::none}) << keys;
    }
}

TEST(DerevovadStepButton, TwoButtonsHeldTogetherSendOneChordActionOnRelease)
{
    struct Transition
    {
        bool press;
        int button;
    };
    struct Case
    {
        const char* name;
        int keys;
        std::vector<Transition> transitions;
        std::vector<Action> sent;
    };
    const Case cases[] = {
        {"left, right, right up, left up",
         0,
         {{true, left}, {true, right}, {false, right}, {false, left}},
         {Action::selectStep}},
        {"left, right, left up, right up",
         0,
         {{true, left}, {true, right}, {false, left}, {false, right}},
         {Action::selectStep}},
        {"right, left, left up, right up",
         0,
         {{true, right}, {true, left}, {false, left}, {false, right}},
         {Action::selectStep}},
        {"right, left, right up, left up",
         0,
         {{true, right}, {true, left}, {false, right}, {false, left}},
         {Action::selectStep}},
        {"Ctrl: left, right", ctrl, {{true, left}, {true, right}, {false, right}, {false, left}}, {}},
        {"Shift: left, right",
         shift,
         {{true, left}, {true, right}, {false, right}, {false, left}},
         {Action::toggleSelection}},
        // Later button changes in the same press are ignored: the first chord holds.
        {"left, right, middle",
         0,
         {{true, left}, {true, right}, {true, middle}, {false, middle}, {false, right}, {false, left}},
         {Action::selectStep}},
    };
    for (const auto& c : cases)
    {
        StepFixture f;
        f.input->holdKeys(juce::ModifierKeys(c.keys));
        for (const auto& t : c.transitions)
        {
            if (t.press)
                f.input->press(f.centre, t.button);
            else
                f.input->release(f.centre, t.button);
            f.input->wait(SyntheticInput::stepMs);
            letThePollerRun();
        }
        EXPECT_EQ(f.actions, c.sent) << c.name;
        EXPECT_TRUE(f.phases.empty()) << c.name;
        // The press began, the chord was seen, the press ended.
        EXPECT_EQ(f.pressChanges, 3) << c.name;
    }
}

TEST(DerevovadStepButton, ChordsReachOnlyComponentsThatAskAndThePollerStopsWithThePress)
{
    struct Listener : juce::Component
    {
        std::vector<int> changes;
        void modifierKeysChanged(const juce::ModifierKeys& m) override { changes.push_back(m.getRawFlags()); }
    };
    DerevovadStepButton keepsThePollerAlive;
    juce::SharedResourcePointer<MouseChordPoller> poller;

    for (const bool asks : {false, true})
    {
        Listener listener;
        listener.getProperties().set(velkoraStepButtonChords, asks);
        ComponentWindow window(listener, 40, 40);
        SyntheticInput input(window.window());
        input.holdKeys(juce::ModifierKeys(shift));
        input.press({20, 20}, left);
        letThePollerRun();
        EXPECT_EQ(poller->isPolling(), asks);
        input.press({20, 20}, right);
        letThePollerRun();
        input.release({20, 20}, right);
        letThePollerRun();
        input.release({20, 20}, left);
        letThePollerRun();
        input.holdKeys({});
        EXPECT_FALSE(poller->isPolling());
        if (asks)
            EXPECT_EQ(listener.changes, (std::vector<int>{shift | left | right, shift | left}));
        else
            EXPECT_TRUE(listener.changes.empty());
    }
}

TEST(DerevovadStepButton, AMiddleClickReleasedOutsideTheButtonSendsNothing)
{
    StepFixture f;
    f.input->press(f.centre, middle);
    f.pointAt({2, 2});
    f.input->moveTo({2, 2});
    f.input->release({2, 2}, middle);
    EXPECT_TRUE(f.actions.empty());
    EXPECT_TRUE(f.phases.empty());
}

TEST(DerevovadStepButton, AHeldLeftPressSelectsAtFiveHundredMillisecondsAndItsReleaseSendsNothing)
{
    // Released before the hold: the timer still runs, armed for 500 ms, and the release toggles.
    {
        StepFixture f;
        f.input->press(f.centre);
        EXPECT_TRUE(f.button->isTimerRunning());
        EXPECT_EQ(f.button->getTimerInterval(), 500);
        f.input->wait(499);
        f.input->release(f.centre);
        EXPECT_EQ(f.actions, std::vector<Action>{Action::toggleTrigger});
        EXPECT_FALSE(f.button->isTimerRunning());
    }
    // The hold fires while the left button is still down: select at once, with Shift toggle the selection.
    for (const int keys : {0, shift})
    {
        StepFixture f;
        f.input->holdKeys(juce::ModifierKeys(keys));
        f.input->press(f.centre);
        f.input->wait(500);
        f.button->timerCallback();
        EXPECT_EQ(f.actions, std::vector<Action>{keys == 0 ? Action::selectStep : Action::toggleSelection});
        EXPECT_FALSE(f.button->isTimerRunning());
        f.input->release(f.centre);
        EXPECT_EQ(f.actions.size(), 1u);
    }
    // The windowing system says the button is already up (its release is still on the way): nothing.
    {
        StepFixture f;
        f.input->press(f.centre);
        {
            ScopedRealtimeButtons up(0);
            f.button->timerCallback();
        }
        EXPECT_TRUE(f.actions.empty());
        f.input->release(f.centre);
        EXPECT_EQ(f.actions, std::vector<Action>{Action::toggleTrigger});
    }
    // Only plain and Shift left presses arm the hold.
    for (const int keys : {ctrl, alt, alt | shift})
    {
        StepFixture f;
        f.input->holdKeys(juce::ModifierKeys(keys));
        f.input->press(f.centre);
        EXPECT_FALSE(f.button->isTimerRunning()) << keys;
        f.input->release(f.centre);
    }
}

TEST(DerevovadStepButton, MovingThreePixelsEndsTheHoldAndStartsAPaintDragWhenTheEditorAgrees)
{
    const juce::Point<float> start(30.0f, 30.0f);
    // 2.9 pixels: still a hold, at 600 ms.
    {
        StepFixture f;
        f.input->press(f.centre);
        f.input->moveToSubpixel(start + juce::Point<float>(2.9f, 0.0f));
        EXPECT_TRUE(f.button->isTimerRunning());
        f.input->wait(600);
        f.button->timerCallback();
        f.input->release(f.centre);
        EXPECT_EQ(f.actions, std::vector<Action>{Action::selectStep});
        EXPECT_TRUE(f.phases.empty());
    }
    // 3.0 pixels before 500 ms: a paint drag, begin with the press event and move with the current one.
    {
        StepFixture f;
        f.input->press(f.centre);
        f.input->moveToSubpixel(start + juce::Point<float>(3.0f, 0.0f));
        EXPECT_FALSE(f.button->isTimerRunning());
        f.input->moveTo({40, 30});
        f.input->release({40, 30});
        EXPECT_EQ(f.phases, (std::vector<Phase>{Phase::begin, Phase::move, Phase::move, Phase::end}));
        ASSERT_EQ(f.positions.size(), 4u);
        EXPECT_EQ(f.positions[0], juce::Point<float>(20.0f, 20.0f)); // the press, in the button's coordinates
        EXPECT_EQ(f.positions[1], juce::Point<float>(23.0f, 20.0f));
        EXPECT_EQ(f.positions[2], juce::Point<float>(30.0f, 20.0f));
        EXPECT_TRUE(f.actions.empty());
        EXPECT_EQ(f.pressChanges, 3); // press, painting, release
    }
    // begin refused: asked again at each drag, and the release over the button still toggles.
    {
        StepFixture f;
        f.brushStarts = false;
        f.input->press(f.centre);
        f.input->moveTo({34, 30});
        f.input->moveTo({36, 30});
        f.input->release({36, 30});
        EXPECT_EQ(f.phases, (std::vector<Phase>{Phase::begin, Phase::begin}));
        EXPECT_EQ(f.actions, std::vector<Action>{Action::toggleTrigger});
    }
    // Alt + Shift paints too (the editor paints the selection).
    {
        StepFixture f;
        f.input->holdKeys(juce::ModifierKeys(alt | shift));
        f.input->drag(f.centre, {40, 30});
        EXPECT_EQ(f.phases.front(), Phase::begin);
        EXPECT_EQ(f.phases.back(), Phase::end);
        EXPECT_TRUE(f.actions.empty());
    }
    // Shift pressed during a plain left drag: the drag's keys differ from the press's, so no painting; the
    // release carries Shift + left, which is none.
    {
        StepFixture f;
        f.input->press(f.centre);
        f.input->holdKeys(juce::ModifierKeys(shift));
        f.input->moveTo({40, 30});
        f.input->release({40, 30});
        EXPECT_TRUE(f.phases.empty());
        EXPECT_EQ(f.actions, std::vector<Action>{Action::none});
    }
    // A chord seen first rules painting out.
    {
        StepFixture f;
        f.input->press(f.centre);
        f.input->press(f.centre, right);
        letThePollerRun();
        f.input->moveTo({40, 30});
        f.input->release({40, 30}, right);
        f.input->release({40, 30});
        EXPECT_TRUE(f.phases.empty());
        EXPECT_EQ(f.actions, std::vector<Action>{Action::selectStep});
    }
}

TEST(DerevovadStepButton, APaintDragWhoseReleaseWasLostEndsAtTheNextPress)
{
    StepFixture f;
    f.input->press(f.centre);
    f.input->moveTo({40, 30});
    ASSERT_EQ(f.phases, (std::vector<Phase>{Phase::begin, Phase::move}));
    // The release never arrives; the next press comes straight to the button.
    const auto& source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent press(source, {5.0f, 5.0f}, juce::ModifierKeys(left), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 f.button.get(), f.button.get(), juce::Time::getCurrentTime(), {5.0f, 5.0f},
                                 juce::Time::getCurrentTime(), 1, false);
    f.button->mouseDown(press);
    EXPECT_EQ(f.phases.back(), Phase::end);
    EXPECT_EQ(f.positions.back(), juce::Point<float>(5.0f, 5.0f));
    f.input->release({40, 30});
}

TEST(DerevovadStepButton, AClaimedPressSendsNothingOnReleaseButAHoldStillSelects)
{
    {
        StepFixture f;
        EXPECT_FALSE(f.button->isHeldWithPlainLeftPress());
        EXPECT_FALSE(f.button->claimHeldPress());
        f.input->press(f.centre);
        EXPECT_TRUE(f.button->isHeldWithPlainLeftPress());
        EXPECT_TRUE(f.button->claimHeldPress());
        EXPECT_TRUE(f.button->isHeldWithPlainLeftPress()); // claiming does not end the hold
        f.input->release(f.centre);
        EXPECT_TRUE(f.actions.empty());
        EXPECT_FALSE(f.button->isHeldWithPlainLeftPress());
    }
    {
        StepFixture f;
        f.input->press(f.centre);
        ASSERT_TRUE(f.button->claimHeldPress());
        f.button->timerCallback();
        f.input->release(f.centre);
        EXPECT_EQ(f.actions, std::vector<Action>{Action::selectStep});
    }
    // Not a plain left press, or a chord, or a disabled button: nothing to claim.
    {
        StepFixture f;
        f.input->holdKeys(juce::ModifierKeys(shift));
        f.input->press(f.centre);
        EXPECT_FALSE(f.button->claimHeldPress());
        f.input->release(f.centre);
    }
    {
        StepFixture f;
        f.input->press(f.centre);
        f.input->press(f.centre, right);
        letThePollerRun();
        EXPECT_FALSE(f.button->isHeldWithPlainLeftPress());
        f.input->release(f.centre, right);
        f.input->release(f.centre);
    }
    {
        StepFixture f;
        f.input->press(f.centre);
        f.holder.setEnabled(false);
        EXPECT_FALSE(f.button->isHeldWithPlainLeftPress());
        f.holder.setEnabled(true);
        f.input->release(f.centre);
    }
}

TEST(DerevovadStepButton, AButtonDeletedInsideItsCallbacksIsLeftAlone)
{
    // Deleted by begin: no move, no press-state call after it, and the rest of the drag is harmless.
    {
        StepFixture f;
        f.button->onBrush = [&f](Phase phase, const juce::MouseEvent&)
        {
            f.phases.push_back(phase);
            f.button.reset();
            return true;
        };
        f.input->press(f.centre);
        const int changesBefore = f.pressChanges;
        f.input->moveTo({40, 30});
        f.input->release({40, 30});
        EXPECT_EQ(f.button, nullptr);
        EXPECT_EQ(f.phases, std::vector<Phase>{Phase::begin});
        EXPECT_EQ(f.pressChanges, changesBefore);
    }
    // Deleted by the click action (the editor rebuilt the rows): no press-state call afterwards.
    {
        StepFixture f;
        f.button->onStepAction = [&f](Action a)
        {
            f.actions.push_back(a);
            f.button.reset();
        };
        f.input->press(f.centre);
        f.input->release(f.centre);
        EXPECT_EQ(f.button, nullptr);
        EXPECT_EQ(f.actions, std::vector<Action>{Action::toggleTrigger});
        EXPECT_EQ(f.pressChanges, 1);
    }
    // Deleted by the hold's action and by the end of a paint drag.
    {
        StepFixture f;
        f.button->onStepAction = [&f](Action) { f.button.reset(); };
        f.input->press(f.centre);
        f.button->timerCallback();
        EXPECT_EQ(f.button, nullptr);
        f.input->release(f.centre);
    }
    {
        StepFixture f;
        f.button->onBrush = [&f](Phase phase, const juce::MouseEvent&)
        {
            f.phases.push_back(phase);
            if (phase == Phase::end)
                f.button.reset();
            return true;
        };
        f.input->drag(f.centre, {40, 30});
        EXPECT_EQ(f.button, nullptr);
        EXPECT_EQ(f.phases.back(), Phase::end);
        EXPECT_EQ(f.pressChanges, 2); // press and painting; nothing after the end deleted it
    }
    // Deleted by a chord's press-state call: the poller, which that button alone held, goes with it and is
    // not touched after its callback (its freed memory is poisoned, so a stale read faults).
    {
        StepFixture f;
        const FreedMemoryPoison poison;
        f.input->press(f.centre);
        f.button->onPressStateChanged = [&f] { f.button.reset(); };
        f.input->press(f.centre, right);
        letThePollerRun();
        EXPECT_EQ(f.button, nullptr);
        f.input->release(f.centre, right);
        f.input->release(f.centre);
        EXPECT_FALSE(juce::SharedResourcePointer<MouseChordPoller>()->isPolling());
    }
}

TEST(DerevovadStepButton, NothingHappensOnADisabledButton)
{
    StepFixture f;
    f.button->setEnabled(false);
    f.input->click(f.centre);
    f.input->drag(f.centre, {40, 30});
    f.input->click(f.centre, middle);
    EXPECT_TRUE(f.actions.empty());
    EXPECT_TRUE(f.phases.empty());
    EXPECT_FALSE(f.button->isTimerRunning());
}
