// The knob under real JUCE input: presses, drags, the wheel, keys, double-clicks and accessibility, each
// judged by the gestures and values its owner would see.
#include "editor/knob/KnobTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// Sends synthetic mouse, wheel and key events to a knob in a window and judges the result by the
// value it ends on and by what its owner's callbacks recorded. Most tests go through a fixture
// whose recorder counts gesture starts and ends, keeps the reported values and notes a callback
// that came outside a gesture. Values are prepared without notification, so the record holds only
// what the input caused. The input keeps its own event time, which the tests move to separate
// clicks or to repeat an event.
constexpr int left = juce::ModifierKeys::leftButtonModifier;
constexpr int right = juce::ModifierKeys::rightButtonModifier;

// Steps of 25 up or down from any value.
double quarterSteps(double value, int direction)
{
    // The result moves on even from a value already on the grid: 30 goes up to 50 and down to 25,
    // while 50 goes up to 75 and down to 25.
    const auto next = direction > 0 ? std::floor(value / 25.0) * 25.0 + 25.0 : std::ceil(value / 25.0) * 25.0 - 25.0;
    // At an end of the range the step returns the value it was given: 100 upwards would be 125 and
    // is limited to 100.
    return juce::jlimit(0.0, 100.0, next);
}

juce::Point<int> offset(juce::Point<int> p, int dx, int dy)
{
    return p + juce::Point<int>(dx, dy);
}
} // namespace

TEST(RotarySliderSetUp, RotaryDragNoTextBoxAndFocusOnlyFromTheKeyboard)
{
    KnobFixture f;
    EXPECT_EQ(f.knob().getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ(f.knob().getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_TRUE(f.knob().getWantsKeyboardFocus());

    f.input.click(f.centre());
    EXPECT_FALSE(f.knob().hasKeyboardFocus(true)) << "a click leaves the focus where it was";

    // Surrounding spaces, a leading plus and a decimal comma are all accepted by the built-in
    // number parser.
    EXPECT_DOUBLE_EQ(f.knob().getValueFromText(" +1,5 "), 1.5);
    EXPECT_DOUBLE_EQ(f.knob().getValueFromText("nonsense"), 30.0) << "unparsable text keeps the value";
    f.knob().setValueParser([](const juce::String&) { return std::optional<double>(INFINITY); });
    EXPECT_DOUBLE_EQ(f.knob().getValueFromText("12"), 30.0) << "a non-finite result keeps the value";
    // Ten per character cannot be confused with reading a number: "abcd" has four and gives 40.
    f.knob().setValueParser([](const juce::String& t) { return std::optional<double>(t.length() * 10.0); });
    EXPECT_DOUBLE_EQ(f.knob().getValueFromText("abcd"), 40.0);
    f.knob().setValueParser({});
    EXPECT_DOUBLE_EQ(f.knob().getValueFromText("12"), 12.0) << "an empty parser restores the number parser";
}

TEST(RotarySliderDrag, APressWithoutMovementIsOneEmptyGestureAndKeepsTheValue)
{
    KnobFixture f;
    // Press far off the knob's centre, where JUCE's own drag would read a new value.
    const auto edge = centreInWindow(f.knob()) + juce::Point<int>(28, 35);
    // An offset of (28, 35) is still inside the knob, whose half size is 32 by 40.
    f.input.click(edge);
    EXPECT_EQ(f.recorder.pairs(), 1);
    EXPECT_TRUE(f.recorder.values.empty());
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 30.0);
    EXPECT_FALSE(f.recorder.outsideGesture);
}

TEST(RotarySliderDrag, TwoHundredFiftyPixelsCoverTheRangeAndShiftATenth)
{
    struct Case
    {
        juce::ModifierKeys keys;
        double fineStep;
        int dx, dy;
        double from, expected;
    };
    // A plain pixel is 1/250 of the range, and with Shift a tenth of that, 0.0004. A fine step of
    // 0.0001 is smaller and takes over, so 250 pixels give 0.025 of the range, or 2.5. A fine step
    // of 0.01 is larger than 0.0004, so the tenth stays and the result is 10.
    const Case cases[]{
        {{}, 0.0, 0, -250, 0.0, 100.0},                                // up
        {{}, 0.0, 250, 0, 0.0, 100.0},                                 // right
        {{}, 0.0, -125, 0, 100.0, 50.0},                               // left
        {juce::ModifierKeys::shiftModifier, 0.0, 0, -250, 0.0, 10.0}, // fine
        {juce::ModifierKeys::shiftModifier, 0.0001, 0, -250, 0.0, 2.5},
        {juce::ModifierKeys::shiftModifier, 0.01, 0, -250, 0.0, 10.0}, // a coarser fine step is ignored
        {{}, 0.0001, 0, -125, 0.0, 50.0},                               // the fine step needs Shift
    };
    for (const auto& c : cases)
    {
        KnobFixture f;
        // Set silently, so the one gesture expected below is the drag's own.
        f.knob().setValue(c.from, juce::dontSendNotification);
        f.knob().setFineDragStep(c.fineStep);
        const auto start = f.centre();
        f.input.holdKeys(c.keys);
        f.input.drag(start, offset(start, c.dx, c.dy), 10);
        // The drag arrives in ten moves, so the sum is compared with a small tolerance.
        EXPECT_NEAR(f.knob().getValue(), c.expected, 1.0e-6) << c.dx << "," << c.dy << " fine " << c.fineStep;
        EXPECT_EQ(f.recorder.pairs(), 1);
        EXPECT_FALSE(f.recorder.outsideGesture);
    }
}

TEST(RotarySliderDrag, WithAStepFunctionADragNeverMovesAgainstTheMouse)
{
    KnobFixture f;
    f.knob().setStepFunction(quarterSteps);
    // The owner keeps the value on its own grid: any change lands on the next quarter above.
    f.knob().onValueChange = [&f]
    {
        // This handler replaces the recorder's, so the value has to be stored here, before the
        // owner moves it to the grid.
        f.recorder.values.push_back(f.knob().getValue());
        // Taking off 1.0e-9 first keeps a value that is already on the grid where it is: 50 stays
        // 50, while 30.4 becomes 50. Writing it silently keeps the handler from calling itself.
        f.knob().setValue(quarterSteps(f.knob().getValue() - 1.0e-9, 1), juce::dontSendNotification);
    };
    const auto start = f.centre();
    f.input.press(start);
    // At 250 pixels for the range, 40 pixels are 16 points, so the bare mouse position gets from
    // 30 only to 46. That stays below the 50 the owner snaps to, and a drag that followed it could
    // pull the value back down.
    for (int x = 1; x <= 40; ++x)
    {
        f.input.wait(SyntheticInput::stepMs);
        f.input.moveTo(offset(start, x, 0));
    }
    f.input.release(offset(start, 40, 0));

    ASSERT_FALSE(f.recorder.values.empty());
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 50.0);
    // Compares neighbours only, so the check above for an empty record is what keeps this loop
    // from passing without a single value.
    for (size_t i = 1; i < f.recorder.values.size(); ++i)
        EXPECT_GE(f.recorder.values[i], f.recorder.values[i - 1]) << "a rightward drag went down at " << i;
}

TEST(RotarySliderDrag, AnUnchangedStepThatThePredicateReportsLeavesMultiOnce)
{
    KnobFixture f;
    // One pixel is 0.4 of this range, far less than half the interval of 10, so the move below
    // still snaps to 50 and the value does not change.
    f.knob().setRange(0.0, 100.0, 10.0);
    f.knob().setValue(50.0, juce::dontSendNotification);
    f.knob().setValueTextOverridden(true);
    int asked = 0;
    // Answers true every time and counts the questions. That answer is what makes the unchanged 50
    // count as a change, so it is reported and the override text goes away.
    f.knob().setDragPredicate([&asked] { return ++asked > 0; });

    const auto start = f.centre();
    f.input.press(start);
    f.input.wait(SyntheticInput::stepMs);
    f.input.moveTo(offset(start, 1, 0));
    f.input.release(offset(start, 1, 0));

    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(f.knob().isValueTextOverridden());
    ASSERT_EQ(f.recorder.values.size(), 1u);
    EXPECT_DOUBLE_EQ(f.recorder.values[0], 50.0);
    EXPECT_EQ(f.recorder.pairs(), 1);
}

TEST(RotarySliderDrag, AltWithAMapperShowsTheMappedPositionWithoutReportingIt)
{
    KnobFixture f;
    f.knob().setValue(0.0, juce::dontSendNotification);
    std::vector<double> asked;
    f.knob().setDragValueMapper([&asked](double proportion) -> std::optional<double>
    {
        // The mapper is given the position the mouse alone would reach, as a proportion of the
        // range. Here 25 of 250 pixels from 0 give 0.1, and the returned 0.9 is shown as 90.
        asked.push_back(proportion);
        return 0.9;
    });

    const auto start = f.centre();
    f.input.holdKeys(juce::ModifierKeys::altModifier);
    f.input.press(start);
    f.input.wait(SyntheticInput::stepMs);
    f.input.moveTo(offset(start, 0, -25));
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 90.0);
    EXPECT_TRUE(f.recorder.values.empty()) << "the mapped value is shown, not reported";
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NEAR(asked[0], 0.1, 1.0e-9);

    // Without Alt the drag goes on from the mapped position.
    f.input.holdKeys({});
    f.input.wait(SyntheticInput::stepMs);
    f.input.moveTo(offset(start, 0, -50));
    f.input.release(offset(start, 0, -50));
    // The second 25 pixels add 10 to the mapped 90. Counted from where the press began, 50 pixels
    // would have given only 20.
    EXPECT_NEAR(f.knob().getValue(), 100.0, 1.0e-9);
    EXPECT_EQ(f.recorder.values.size(), 1u);
    EXPECT_EQ(f.recorder.pairs(), 1);
}

TEST(RotarySliderWheel, WithAStepFunctionSmallMovementsAccumulateAndADirectionChangeRestarts)
{
    KnobFixture f;
    // With four steps in the range, half a step is 0.125 of it.
    f.knob().setRange(0.0, 4.0, 1.0);
    f.knob().setValue(2.0, juce::dontSendNotification);
    f.knob().setStepFunction([](double v, int d) { return juce::jlimit(0.0, 4.0, v + d); });
    constexpr float notch = 0.195f; // what X11 sends for one notch

    for (int i = 0; i < 4; ++i)
        f.input.wheel(f.centre(), notch);
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 2.0) << "four notches are 0.117 of the range: not half a step yet";
    EXPECT_EQ(f.recorder.starts, 0);
    // The fifth notch brings the sum to 0.146 of the range, at 0.15 x 0.195 per notch, and so past
    // half a step.
    f.input.wheel(f.centre(), notch);
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 3.0);
    EXPECT_EQ(f.recorder.pairs(), 1);

    // Down four notches, up one: the upward notch restarts the count, so four more down are needed.
    for (int i = 0; i < 4; ++i)
        f.input.wheel(f.centre(), -notch);
    f.input.wheel(f.centre(), notch);
    for (int i = 0; i < 4; ++i)
        f.input.wheel(f.centre(), -notch);
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 3.0);
    // The fifth downward notch in a row since the restart. Had the count run on through the upward
    // notch, the eight downward ones before this would already have moved the value.
    f.input.wheel(f.centre(), -notch);
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 2.0);
    EXPECT_EQ(f.recorder.pairs(), 2);
    EXPECT_FALSE(f.recorder.outsideGesture);
}

TEST(RotarySliderWheel, TheSameEventTwiceStepsOnceAndOtherWheelsFollowTheirAxisAndDirection)
{
    KnobFixture f;
    f.knob().setRange(0.0, 100.0, 1.0);
    f.knob().setValue(50.0, juce::dontSendNotification);
    f.knob().setStepFunction([](double v, int d) { return v + d; });

    f.input.wheel(f.centre(), 0.195f);
    // One notch is 0.15 x 0.195 x 100 = 2.925 points, which rounds to three steps of 1.
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 53.0);
    f.input.wait(-SyntheticInput::stepMs); // the next event carries the previous one's time
    f.input.wheel(f.centre(), 0.195f);
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 53.0);

    juce::MouseWheelDetails reversed{};
    reversed.deltaY = 0.195f;
    // The reversed flag turns the same positive delta into a downward movement, three steps back
    // from 53.
    reversed.isReversed = true;
    f.input.wheel(f.centre(), reversed);
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 50.0);

    juce::MouseWheelDetails sideways{};
    sideways.deltaX = -0.4f; // larger than deltaY: a leftward push counts upward
    sideways.deltaY = 0.1f;
    sideways.isSmooth = true;
    f.input.wheel(f.centre(), sideways);
    // Only the larger axis counts: 0.15 x 0.4 x 100 is six steps, from 50 to 56.
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 56.0);
    // Three events moved the value, so there are three gestures, however many steps each event
    // took; the repeated event opened none.
    EXPECT_EQ(f.recorder.pairs(), 3);
}

TEST(RotarySliderWheel, WithoutAStepFunctionJucesWheelMovesTheValueInOneGesture)
{
    KnobFixture f;
    f.input.wheel(f.centre(), 0.2f);
    EXPECT_NEAR(f.knob().getValue(), 33.0, 1.0e-6); // 0.15 x 0.2 of the range
    EXPECT_EQ(f.recorder.pairs(), 1);
    EXPECT_FALSE(f.recorder.outsideGesture);

    f.knob().setScrollWheelEnabled(false);
    f.input.wheel(f.centre(), 0.2f);
    EXPECT_NEAR(f.knob().getValue(), 33.0, 1.0e-6);
}

TEST(RotarySliderKeys, ArrowsStepOneGestureEachAndReturnOpensTheEntryOnlyWithoutModifiers)
{
    KnobFixture f;
    // Keys reach the knob only while it has the keyboard focus.
    f.knob().grabKeyboardFocus();
    ASSERT_TRUE(f.knob().hasKeyboardFocus(false));

    EXPECT_TRUE(f.input.key(juce::KeyPress(juce::KeyPress::upKey)));
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 31.0) << "1% of the range without an interval";
    f.knob().setRange(0.0, 100.0, 5.0);
    f.knob().setValue(30.0, juce::dontSendNotification);
    EXPECT_TRUE(f.input.key(juce::KeyPress(juce::KeyPress::leftKey)));
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 25.0) << "the interval";
    f.knob().setStepFunction(quarterSteps);
    EXPECT_TRUE(f.input.key(juce::KeyPress(juce::KeyPress::rightKey)));
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 50.0) << "the step function";
    EXPECT_TRUE(f.input.key(juce::KeyPress(juce::KeyPress::downKey)));
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 25.0);
    // Four arrow keys so far, each with its own gesture and one reported value.
    EXPECT_EQ(f.recorder.pairs(), 4);
    EXPECT_EQ(f.recorder.values.size(), 4u);

    f.input.key(juce::KeyPress(juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 25.0) << "Shift + arrow is not the knob's step";

    f.input.key(juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_FALSE(f.knob().isValueEntryOpen());
    EXPECT_TRUE(f.input.key(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_TRUE(f.knob().isValueEntryOpen());

    // At the end of the range a step that cannot move is no gesture.
    f.knob().setValue(100.0, juce::dontSendNotification);
    f.knob().closeValueEntry(false);
    // The focus has to be on the knob again, or the key would not arrive and the unchanged count
    // would prove nothing.
    f.knob().grabKeyboardFocus();
    f.input.key(juce::KeyPress(juce::KeyPress::upKey));
    EXPECT_EQ(f.recorder.pairs(), 4);
}

TEST(RotarySliderPress, AltRightClearsTheLockAndRightWithoutAMenuIsANormalPress)
{
    KnobFixture f;
    // Only the callback is installed and no lock context is given, so there is no menu to take the
    // right button.
    f.knob().setClearLockCallback([&f] { ++f.recorder.clears; });

    f.input.holdKeys(juce::ModifierKeys::altModifier);
    f.input.rightClick(f.centre());
    EXPECT_EQ(f.recorder.clears, 1);
    EXPECT_EQ(f.recorder.starts, 0) << "the press was swallowed";
    f.input.holdKeys({});
    // Keeps the drag below from counting as the second press of a double-click.
    f.input.wait(600);

    const auto start = f.centre();
    f.input.drag(start, offset(start, 0, -50), 4, right);
    EXPECT_EQ(f.recorder.clears, 1);
    // 50 of 250 pixels are 20 points, added to the starting 30.
    EXPECT_NEAR(f.knob().getValue(), 50.0, 1.0e-9) << "a right drag without a menu drags";
    EXPECT_EQ(f.recorder.pairs(), 1);

    // Alt + Shift + right is no exact match: a normal press.
    f.input.wait(600);
    f.input.holdKeys(juce::ModifierKeys::altModifier | juce::ModifierKeys::shiftModifier);
    f.input.rightClick(f.centre());
    EXPECT_EQ(f.recorder.clears, 1);
    // The drag before and this click; the Alt + right press opened no gesture.
    EXPECT_EQ(f.recorder.pairs(), 2);
}

TEST(RotarySliderPress, CtrlLeftOpensTheEntryAndItsDragDoesNothing)
{
    KnobFixture f;
    const auto start = f.centre();
    f.input.holdKeys(juce::ModifierKeys::ctrlModifier);
    f.input.drag(start, offset(start, 0, -100), 4, left);
    EXPECT_TRUE(f.knob().isValueEntryOpen());
    // An ordinary drag over 100 pixels would have added 40.
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 30.0);
    EXPECT_EQ(f.recorder.starts, 0);
}

TEST(RotarySliderDoubleClick, TwoPressPairsThenTheClearLockCallback)
{
    KnobFixture f;
    // The return value differs from the current 30, so a reset that ran in spite of the lock
    // callback would be seen.
    f.knob().setDoubleClickReturnValue(true, 0.0);
    std::vector<int> order; // 1 start, 2 end, 3 clear
    // These replace the recorder's handlers: its counters could not show the order between the
    // gestures and the clear.
    f.knob().onDragStart = [&order] { order.push_back(1); };
    f.knob().onDragEnd = [&order] { order.push_back(2); };
    f.knob().setClearLockCallback([&order] { order.push_back(3); });

    f.input.doubleClick(f.centre());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2, 3}));
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 30.0) << "the lock is cleared instead of the reset";
}

TEST(RotarySliderDoubleClick, WithoutALockItResetsAndLeavesMultiEvenWhenTheValueStays)
{
    KnobFixture f;
    f.knob().setDoubleClickReturnValue(true, 0.0);
    f.input.doubleClick(f.centre());
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 0.0);
    // Two presses without movement and the reset, which brings a gesture of its own.
    EXPECT_EQ(f.recorder.pairs(), 3);
    EXPECT_EQ(f.recorder.values, (std::vector<double>{0.0}));

    // Already at the reset value, with "MULTI" shown: the reset still applies to the selection.
    f.input.wait(600);
    f.knob().setValueTextOverridden(true);
    f.input.doubleClick(f.centre());
    EXPECT_FALSE(f.knob().isValueTextOverridden());
    // The second 0.0 is reported although the value did not change, because the owner has to apply
    // it to the whole selection.
    EXPECT_EQ(f.recorder.values, (std::vector<double>{0.0, 0.0}));
    // Two presses, JUCE's reset (empty, the value stays) and the override's own.
    EXPECT_EQ(f.recorder.pairs(), 7);
    EXPECT_FALSE(f.recorder.outsideGesture);
}

TEST(RotarySliderSteppedChange, AnEqualValueDoesNothingUnlessTheTextIsOverridden)
{
    KnobFixture f;
    // The return value tells whether the step was applied; an equal value opens no gesture either.
    EXPECT_FALSE(f.knob().applySteppedValue(30.0));
    EXPECT_EQ(f.recorder.starts, 0);

    EXPECT_TRUE(f.knob().applySteppedValue(130.0));
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 100.0) << "snapped into the range";

    f.knob().setValueTextOverridden(true);
    // The same value as before, but with the override text shown it has to be reported once more.
    EXPECT_TRUE(f.knob().applySteppedValue(100.0));
    EXPECT_FALSE(f.knob().isValueTextOverridden());
    EXPECT_EQ(f.recorder.values, (std::vector<double>{100.0, 100.0}));
    EXPECT_EQ(f.recorder.pairs(), 2);
}

TEST(RotarySliderAccessibility, ASliderWhoseStepsFollowTheStepFunctionAndWhoseTextIsParsed)
{
    KnobFixture f;
    f.knob().setRange(0.0, 100.0, 1.0);
    f.knob().setValue(30.0, juce::dontSendNotification);
    f.knob().setTooltip("Volume");
    // JUCE gives a component a handler only once it sits in a window on the desktop, which the
    // fixture provides.
    auto* handler = f.knob().getAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::slider);
    EXPECT_EQ(handler->getHelp(), "Volume");
    auto* value = handler->getValueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getRange().getInterval(), 1.0);

    f.knob().setStepFunction(quarterSteps);
    // 31 is exactly one interval above 30, so it is read as a request for a step, and the step
    // function takes 30 to 50.
    value->setValue(31.0); // one default step up: the step function decides
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 50.0);
    // 62 is not one interval away from 50, so the step function is left out.
    value->setValue(62.0); // any other value is taken as it is
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 62.0);
    EXPECT_EQ(value->getCurrentValueAsString(), "62.0");

    f.knob().setValueParser([](const juce::String& t) { return parsePercentText(t); });
    value->setValueAsString("12 %");
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 12.0);
    value->setValueAsString("twelve");
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 12.0);
    // The changes to 50, 62 and 12 have a gesture each; the text that could not be parsed opened
    // none.
    EXPECT_EQ(f.recorder.pairs(), 3);
}

TEST(RotarySliderLifetime, AKnobDestroyedMidDragCallsNothingOnceItsOwnerDetachedIt)
{
    auto page = std::make_unique<KnobPage>();
    ComponentWindow window(*page, 400, 400);
    SyntheticInput input(window.window());
    KnobRecorder recorder;
    auto knob = std::make_unique<RotarySlider>();
    knob->setRange(0.0, 100.0, 0.0);
    page->addAndMakeVisible(*knob);
    knob->setBounds(200, 100, 64, 80);
    recorder.attach(*knob);

    input.press(centreInWindow(*knob));
    input.wait(SyntheticInput::stepMs);
    // Leaves the gesture open, with one start and no end, so that the knob is destroyed in the
    // middle of it.
    input.moveTo(centreInWindow(*knob) + juce::Point<int>(0, -20));
    ASSERT_EQ(recorder.starts, 1);
    ASSERT_EQ(recorder.ends, 0);

    // The owner's destructor: detach, then let the knob go.
    KnobRecorder::detach(*knob);
    // The move may already have reported values, so the counts are taken here and compared rather
    // than expected to be zero.
    const auto endsBefore = recorder.ends;
    const auto valuesBefore = recorder.values.size();
    knob.reset();
    // The button comes up where the knob used to be, and nothing may reach the recorder any more.
    input.release(juce::Point<int>(230, 100));
    EXPECT_EQ(recorder.ends, endsBefore);
    EXPECT_EQ(recorder.values.size(), valuesBefore);
}
