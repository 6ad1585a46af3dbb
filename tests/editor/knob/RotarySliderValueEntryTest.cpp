// The knob's typed value entry: how it opens, and which ways of closing it apply the typed value.
#include "editor/harness/ServerInput.h"
#include "editor/knob/KnobTestSupport.h"

#include <gtest/gtest.h>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
void type(KnobFixture& f, const juce::String& text)
{
    for (auto c : text)
        f.input.key(juce::KeyPress(static_cast<int>(c), juce::ModifierKeys(), c));
}

void openWithCtrlClick(KnobFixture& f)
{
    f.input.holdKeys(juce::ModifierKeys::ctrlModifier);
    f.input.click(f.centre());
    f.input.holdKeys({});
    f.input.wait(600); // no double-click with what follows
}

juce::TextEditor& entryOf(KnobFixture& f)
{
    auto* entry = f.knob().getValueEntry();
    if (entry == nullptr)
        throw std::logic_error("no value entry");
    return *entry;
}
} // namespace

TEST(RotarySliderValueEntry, CtrlClickOpensItOverTheValueStripWithTheValueSelected)
{
    KnobFixture f;
    openWithCtrlClick(f);
    ASSERT_TRUE(f.knob().isValueEntryOpen());
    auto& entry = entryOf(f);
    EXPECT_EQ(findById(f.page, "knob-entry"), &entry);
    EXPECT_TRUE(entry.isVisible());
    EXPECT_TRUE(entry.hasKeyboardFocus(false));
    EXPECT_EQ(entry.getBounds(), juce::Rectangle<int>(0, 64, 64, 16));
    EXPECT_EQ(entry.getText(), "30.0");
    EXPECT_EQ(entry.getHighlightedRegion(), juce::Range<int>(0, 4));
    EXPECT_FLOAT_EQ(entry.getFont().getHeight(), 11.0f);
    EXPECT_EQ(entry.getTitle(), "VALUE");
    EXPECT_FALSE(entry.isMultiLine());
    EXPECT_EQ(entry.findColour(juce::TextEditor::focusedOutlineColourId), juce::Colour(0xffc39cffu));
    EXPECT_EQ(f.recorder.starts, 0) << "opening is no gesture";
}

TEST(RotarySliderValueEntry, TheTwoValueDisplayAndMultiChangeWhatItShows)
{
    KnobFixture f;
    f.knob().setComponentID({});
    f.knob().enableEffectiveValueDisplay();
    f.knob().setValueTextOverridden(true);
    f.knob().showValueEntry();
    auto& entry = entryOf(f);
    EXPECT_EQ(entry.getComponentID(), "rotary-value-entry");
    EXPECT_EQ(entry.getBounds(), f.knob().getLocalBounds());
    EXPECT_FLOAT_EQ(entry.getFont().getHeight(), 12.0f);
    EXPECT_EQ(entry.getText(), "");
    EXPECT_EQ(entry.getTextToShowWhenEmpty(), "MULTI");

    f.knob().closeValueEntry(false);
    f.knob().setEnabled(false);
    f.knob().showValueEntry();
    EXPECT_FALSE(f.knob().isValueEntryOpen()) << "a disabled knob takes no typed value";
}

TEST(RotarySliderValueEntry, ReturnAppliesADifferentValueOnceAndNothingElse)
{
    struct Case
    {
        const char* typed;
        bool overridden;
        std::vector<double> expectedValues;
    };
    const Case cases[]{
        {"42", false, {42.0}},
        {"", false, {}},        // nothing typed: the text left as it was shown
        {"30.0", false, {}},    // the shown text
        {"30", false, {}},      // another text for the shown value
        {"abc", false, {}},     // unparsable
        {"30", true, {30.0}},   // over "MULTI" the same value still applies to the selection
        {"", true, {}},         // "MULTI" left empty
        {"250", false, {100.0}}, // snapped into the range
    };
    for (const auto& c : cases)
    {
        KnobFixture f;
        f.knob().setValueTextOverridden(c.overridden);
        f.knob().grabKeyboardFocus();
        f.input.key(juce::KeyPress(juce::KeyPress::returnKey));
        ASSERT_TRUE(f.knob().isValueEntryOpen());
        if (juce::String(c.typed).isNotEmpty())
            type(f, c.typed);
        f.input.key(juce::KeyPress(juce::KeyPress::returnKey));
        KnobFixture::settle();

        EXPECT_FALSE(f.knob().isValueEntryOpen()) << c.typed;
        EXPECT_EQ(f.recorder.values, c.expectedValues) << c.typed << " overridden " << c.overridden;
        EXPECT_EQ(f.recorder.pairs(), c.expectedValues.empty() ? 0 : 1) << c.typed;
        EXPECT_FALSE(f.recorder.outsideGesture);
        if (!c.expectedValues.empty())
            EXPECT_FALSE(f.knob().isValueTextOverridden());
    }
}

TEST(RotarySliderValueEntry, EscapeKeepsTheValueAndTheFocusLossAfterItDoesNotCommit)
{
    KnobFixture f;
    openWithCtrlClick(f);
    type(f, "77");
    f.input.key(juce::KeyPress(juce::KeyPress::escapeKey));
    KnobFixture::settle();
    EXPECT_FALSE(f.knob().isValueEntryOpen());
    f.page.neighbour.grabKeyboardFocus();
    KnobFixture::settle();
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 30.0);
    EXPECT_TRUE(f.recorder.values.empty());

    // Opened again, it shows the value, not what was typed before.
    f.knob().showValueEntry();
    EXPECT_EQ(entryOf(f).getText(), "30.0");
}

TEST(RotarySliderValueEntry, FocusMovingElsewhereCommits)
{
    KnobFixture f;
    openWithCtrlClick(f);
    type(f, "64");
    f.input.click(centreInWindow(f.page.neighbour));
    f.page.neighbour.grabKeyboardFocus();
    KnobFixture::settle();
    EXPECT_FALSE(f.knob().isValueEntryOpen());
    EXPECT_EQ(f.recorder.values, (std::vector<double>{64.0}));
    EXPECT_EQ(f.recorder.pairs(), 1);
}

TEST(RotarySliderValueEntry, APressOnTheKnobCommitsBeforeThePressIsHandled)
{
    KnobFixture f;
    openWithCtrlClick(f);
    type(f, "64");
    std::vector<int> order; // value 1, start 2, end 3
    f.knob().onValueChange = [&order] { order.push_back(1); };
    f.knob().onDragStart = [&order] { order.push_back(2); };
    f.knob().onDragEnd = [&order] { order.push_back(3); };

    f.input.click(f.centre());
    KnobFixture::settle();
    EXPECT_FALSE(f.knob().isValueEntryOpen());
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 64.0);
    // The typed value's own gesture, then the press's empty one; no commit after that.
    EXPECT_EQ(order, (std::vector<int>{2, 1, 3, 2, 3}));
}

TEST(RotarySliderValueEntry, WhileOpenTheWheelAndArrowsLeaveTheKnobAlone)
{
    KnobFixture f;
    f.knob().setStepFunction([](double v, int d) { return v + d; });
    f.knob().showValueEntry();
    f.input.wheel(f.centre(), 0.5f);
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 30.0);
    f.input.key(juce::KeyPress(juce::KeyPress::upKey)); // to the focused entry, not the knob
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 30.0);
    EXPECT_TRUE(f.knob().isValueEntryOpen());
}

TEST(RotarySliderValueEntry, OpenedByThePressThatBringsItsWindowBackItKeepsTheFocus)
{
    // The neighbour held the focus when the window left; the window hands the focus back once JUCE hears
    // from the server that it has it, which is after the press that brought it back. In a host, the VST 3
    // client's component focuses the neighbour again during that press, before the knob hears it.
    enum class Then
    {
        typeAndReturn,
        typeAndLeaveTheWindow,    // a focus loss commits as it always does
        doubleClickTypeAndReturn, // a Ctrl + double-click read in one go: the second press reopens the entry
    };
    struct Case
    {
        const char* name;
        WindowForm form;
        Then then;
    };
    const Case cases[] = {
        {"own window, Return", WindowForm::ownWindow, Then::typeAndReturn},
        {"own window, the window left", WindowForm::ownWindow, Then::typeAndLeaveTheWindow},
        {"own window, double-click", WindowForm::ownWindow, Then::doubleClickTypeAndReturn},
        {"in a host, Return", WindowForm::inHostFrame, Then::typeAndReturn},
        {"in a host, the window left", WindowForm::inHostFrame, Then::typeAndLeaveTheWindow},
        {"in a host, double-click", WindowForm::inHostFrame, Then::doubleClickTypeAndReturn},
    };
    // Each case on its own: a failed assertion ends only its case.
    const auto tryCase = [](const Case& c)
    {
        KnobFixture f(c.form);
        auto& window = f.window.window();
        f.page.neighbour.grabKeyboardFocus();
        OtherProgramWindow other;
        other.takeFocusFrom(window);
        ASSERT_TRUE(
            runMessageLoopUntil([] { return juce::Component::getCurrentlyFocusedComponent() == nullptr; },
                                messageLoopEventTimeoutMs));

        ServerInput server;
        server.ctrlClick(f.window.toScreen(f.centre()), c.then == Then::doubleClickTypeAndReturn ? 2 : 1);
        deliverQueuedReports(window);
        server.releaseCtrl();
        deliverQueuedReports(window);
        ASSERT_TRUE(f.knob().isValueEntryOpen());
        EXPECT_TRUE(entryOf(f).hasKeyboardFocus(false));
        EXPECT_FALSE(f.page.neighbour.hasKeyboardFocus(false));

        server.type("64");
        if (c.then == Then::typeAndLeaveTheWindow)
            other.takeFocusFrom(window);
        else
            server.pressReturn();
        deliverQueuedReports(window);
        KnobFixture::settle();
        EXPECT_FALSE(f.knob().isValueEntryOpen());
        EXPECT_EQ(f.recorder.values, (std::vector<double>{64.0}));
        EXPECT_EQ(f.recorder.pairs(), 1);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        tryCase(c);
    }
}
