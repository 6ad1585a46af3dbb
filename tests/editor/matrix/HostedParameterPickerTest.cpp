// The hosted parameter picker in its call-out: its filter, the preselected parameter coming back, the keys
// it takes from the search field and the ones it passes on, and how a choice, LEARN CONTROL and Escape
// close the call-out (the callback after the close, never for Escape).
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/lookandfeel/LookAndFeel.h>
#include <editor/matrix/HostedParameterPicker.h>
#include <editor/menus/MenuCallout.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace velkora;
using namespace velkora::editortest;
using testing::ElementsAre;

namespace
{
// Each test opens the picker through open(), drives it with synthetic keys and clicks or direct
// calls, then reads back its rows, its selection and the recorded callbacks. The callbacks write
// into calls, and open() leaves the picker in shown, which search(), visibleIds() and selectedId()
// dereference, so a test has to open before it uses them. key() and type() run the posted messages
// before they return, so the checks after them see the filter already applied. The parameter list
// covers matches by name, matches by id and one entry whose name is empty.
std::vector<HostedModulationParameterInfo> synthParameters()
{
    return {{"osc-level", "Level", 0.5f}, {"flt-cutoff", "CUTOFF", 0.2f}, {"lfo-rate", "Rate", 0.1f},
            {"flt-res", "Resonance", 0.0f}, {"hp", "Highpass cut", 0.0f}, {"x-7", "", 0.0f}};
}

struct Calls
{
    std::vector<juce::String> chosen;
    int learns = 0;
};

// An anchor in a window of its own; the picker opens in a call-out on it, as a route row opens it.
class PickerFixture : public testing::Test
{
protected:
    // This body runs before the members are destroyed, so the call-out closes while the
    // look-and-feel, the anchor and the calls its callbacks write to still exist.
    ~PickerFixture() override
    {
        if (auto* box = findShownCallout())
            box->dismiss();
        waitUntilNoCallout();
    }

    // Returns null when no call-out came up or the picker is not found in it, so tests assert the
    // result before they go on.
    HostedParameterPicker* open(juce::String preselected = {},
                                std::vector<HostedModulationParameterInfo> parameters = synthParameters())
    {
        auto created = std::make_unique<HostedParameterPicker>(
            lookAndFeel, 1, std::move(parameters), std::move(preselected),
            [this](const HostedModulationParameterInfo& parameter)
{ calls.chosen.push_back(parameter.parameterId); },
            [this] { ++calls.learns; });
        // Taken before the move below, which leaves the unique_ptr empty; the focus request still
        // needs the address.
        auto* picker = created.get();
        focusAndPointAt(window.window(), centreInWindow(anchor));
        launchMenuCallout(std::move(created), anchor, anchor.getScreenBounds());
        HostedParameterPicker::focusSearchFieldAsync(picker);
        runMessageLoopUntil([] { return findShownCallout() != nullptr; }, messageLoopEventTimeoutMs);
        waitForFocusedCallout();
        // Looked up again by id in the call-out now on screen, so shown is replaced on every open
        // and never left at the picker of an earlier one.
        shown = findShownCallout() != nullptr
                    ? findById<HostedParameterPicker>(*findShownCallout(), "hosted-modulation-parameter-picker")
                    : nullptr;
        return shown;
    }

    juce::TextEditor& search() { return *findById<juce::TextEditor>(*shown, "hosted-modulation-parameter-search"); }
    // The search field posts its Return and text changes: they arrive with the next messages.
    bool key(const juce::KeyPress& keyPress)
    {
        // Needs an open call-out. The result is kept before the messages run, because a key such
        // as Escape closes the call-out while they do.
        const bool used = SyntheticInput(*findShownCallout()).key(keyPress);
        runMessageLoopUntilPostedMarkerRuns();
        return used;
    }
    void type(const juce::String& text)
    {
        // The second argument makes the field send its change message; without it the text would
        // change but the filter would not hear of it.
        search().setText(text, true);
        runMessageLoopUntilPostedMarkerRuns();
    }
    std::vector<std::string> visibleIds()
    {
        std::vector<std::string> ids;
        for (const auto& parameter : shown->getVisibleParameters())
            ids.push_back(parameter.parameterId.toStdString());
        return ids;
    }
    juce::String selectedId()
    {
        const int row = shown->getSelectedRow();
        const auto visible = shown->getVisibleParameters();
        // "-" stands for no selection, or a row past the filtered list, so an empty result can be
        // compared like any id.
        return row >= 0 && row < static_cast<int>(visible.size()) ? visible[static_cast<std::size_t>(row)].parameterId
                                                                  : juce::String("-");
    }

    LookAndFeel lookAndFeel;
    juce::Component anchor;
    ComponentWindow window{anchor, 200, 40};
    // Not owned: the picker was moved into the call-out, so this pointer is of use only while that
    // call-out is open.
    HostedParameterPicker* shown = nullptr;
    Calls calls;
};
} // namespace

TEST_F(PickerFixture, ShowsTitleSizeAndTheFocusedSearchField)
{
    auto* picker = open();
    ASSERT_NE(picker, nullptr);
    // open() passes track index 1, and the title counts from one with two digits, hence 02.
    EXPECT_EQ(picker->getTitleText(), "TRACK 02  /  SYNTH PARAMETER");
    EXPECT_EQ(picker->getWidth(), 470);
    EXPECT_EQ(picker->getHeight(), 384);
    EXPECT_TRUE(search().hasKeyboardFocus(true));
    EXPECT_EQ(search().getTextToShowWhenEmpty(), "SEARCH NAME OR PARAMETER ID");
    auto* learn = findById<juce::Button>(*picker, "hosted-modulation-parameter-learn");
    ASSERT_NE(learn, nullptr);
    EXPECT_EQ(learn->getButtonText(), "LEARN CONTROL");
    EXPECT_FALSE(learn->getMouseClickGrabsKeyboardFocus());
    // An empty name lists the id (for accessibility, the name: empty).
    EXPECT_EQ(picker->getNumRows(), 6);
    // Row 5 is "x-7", whose name is empty; row 6 is one past the last of the six rows and gives an
    // empty name too.
    EXPECT_EQ(picker->getNameForRow(5), "");
    EXPECT_EQ(picker->getNameForRow(6), "");
    EXPECT_EQ(selectedId(), "osc-level");
}

TEST_F(PickerFixture, FiltersByNameOrIdIgnoringCaseAndBringsThePreselectionBack)
{
    ASSERT_NE(open("flt-res"), nullptr);
    EXPECT_EQ(selectedId(), "flt-res");

    struct Case
    {
        const char* text;
        std::vector<std::string> ids;
        const char* selected;
    };
    // The cases run in order on one picker, so each starts from the filter of the one before. With
    // "cut" the preselected "flt-res" is not listed and the first row is selected; the next case
    // lists it again and the selection returns to it.
    const Case cases[] = {
        {"cut", {"flt-cutoff", "hp"}, "flt-cutoff"},  // CUTOFF and "Highpass cut"; the preselection is gone
        {"  ", {"osc-level", "flt-cutoff", "lfo-rate", "flt-res", "hp", "x-7"}, "flt-res"}, // spaces: all
        {" FLT ", {"flt-cutoff", "flt-res"}, "flt-res"},                                  // the id, trimmed
        {"x-7", {"x-7"}, "x-7"},
        {"nothing", {}, "-"},
        {"", {"osc-level", "flt-cutoff", "lfo-rate", "flt-res", "hp", "x-7"}, "flt-res"},
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.text);
        type(each.text);
        EXPECT_EQ(visibleIds(), each.ids);
        EXPECT_EQ(selectedId(), each.selected);
    }

    // Return with nothing found chooses nothing and keeps the picker open.
    type("nothing");
    key(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(calls.chosen.empty());
    EXPECT_NE(findShownCallout(), nullptr);
}

TEST_F(PickerFixture, UpAndDownAreClampedAndTakenOnlyWithoutModifiers)
{
    ASSERT_NE(open(), nullptr);
    // Leaves two rows, "flt-cutoff" and "flt-res", so one Up at the start and a second Down reach
    // both ends.
    type("flt");
    EXPECT_EQ(selectedId(), "flt-cutoff");
    EXPECT_TRUE(key(juce::KeyPress(juce::KeyPress::upKey)));
    EXPECT_EQ(selectedId(), "flt-cutoff");
    EXPECT_TRUE(key(juce::KeyPress(juce::KeyPress::downKey)));
    EXPECT_EQ(selectedId(), "flt-res");
    EXPECT_TRUE(key(juce::KeyPress(juce::KeyPress::downKey)));
    EXPECT_EQ(selectedId(), "flt-res");

    // Shift + Up goes to the search field, which selects its text instead.
    search().setCaretPosition(3);
    // The caret stands after the third letter, so extending the selection upwards covers all of
    // "flt".
    key(juce::KeyPress(juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ(selectedId(), "flt-res");
    EXPECT_EQ(search().getHighlightedText(), "flt");
    // With Shift, Ctrl or Alt held, Down and Escape are not the picker's: nothing moves, nothing closes.
    for (const int modifier : {juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier,
                               juce::ModifierKeys::altModifier})
    {
        SCOPED_TRACE(modifier);
        // Called directly on the picker with the field as the origin: false is the answer that
        // lets JUCE offer the key to others.
        for (const int code : {juce::KeyPress::downKey, juce::KeyPress::escapeKey})
            EXPECT_FALSE(shown->keyPressed(juce::KeyPress(code, modifier, 0), &search()));
        runMessageLoopUntilPostedMarkerRuns();
        EXPECT_EQ(selectedId(), "flt-res");
        EXPECT_NE(findShownCallout(), nullptr);
    }
    // Typed letters still reach the field.
    key(juce::KeyPress('x', juce::ModifierKeys(), 'x'));
    // "flt" was still highlighted, so the letter replaces it: "x", not "fltx".
    EXPECT_EQ(search().getText(), "x");
    EXPECT_EQ(visibleIds(), (std::vector<std::string>{"x-7"}));
}

TEST_F(PickerFixture, EscapeClosesTheCalloutWithoutACallback)
{
    ASSERT_NE(open(), nullptr);
    EXPECT_TRUE(key(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_TRUE(waitUntilNoCallout());
    EXPECT_TRUE(calls.chosen.empty());
    EXPECT_EQ(calls.learns, 0);
}

TEST_F(PickerFixture, AChoiceClosesTheCalloutAndThenCallsBack)
{
    struct Case
    {
        const char* how;
        juce::String expected;
    };
    for (const auto& each : {Case{"search return", "lfo-rate"}, Case{"list return", "flt-res"}})
    {
        SCOPED_TRACE(each.how);
        // Both cases share the fixture, so the choice recorded by the first must not count for the
        // second.
        calls = {};
        auto* picker = open();
        ASSERT_NE(picker, nullptr);
        if (juce::String(each.how) == "search return")
        {
            // Only "lfo-rate" contains this text, so Return has a single row to choose.
            type("rate");
            key(juce::KeyPress(juce::KeyPress::returnKey));
        }
        else
        {
            // The list is unfiltered here: row 3 is the fourth parameter, "flt-res".
            picker->returnKeyPressed(3);
        }
        // In the list case no messages run between the call and this check, so the callback has to
        // arrive within returnKeyPressed itself.
        EXPECT_THAT(calls.chosen, ElementsAre(each.expected));
        // The next case opens a new picker, and open() takes whichever call-out it finds, so the
        // old one must be gone first.
        EXPECT_TRUE(waitUntilNoCallout());
    }
}

TEST_F(PickerFixture, LearnControlClosesTheCalloutAndCallsTheLearnCallbackOnly)
{
    auto* picker = open();
    ASSERT_NE(picker, nullptr);
    auto& learn = *findById<juce::Button>(*picker, "hosted-modulation-parameter-learn");
    SyntheticInput input(*findShownCallout());
    input.click(centreInWindow(learn));
    EXPECT_EQ(calls.learns, 1);
    EXPECT_TRUE(calls.chosen.empty());
    EXPECT_TRUE(waitUntilNoCallout());
}
