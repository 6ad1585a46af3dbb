// The track list following the keyboard focus, tried as a user meets it in a host: a control that gets the
// focus back with its window, after the user scrolled away from it and worked in another program, is not
// followed again, so the list stays where the user left it and a click lands on the row under the pointer.
#include "editor/frame/TrackRowsEditorFixture.h"

#include <editor/knob/RotarySlider.h>

#include <gtest/gtest.h>

#include <memory>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
constexpr int trackCount = 40;
constexpr int focusedTrack = 29; // track 30
constexpr int lastTrack = 39;

// How PAN of track 30 came to hold the keyboard focus.
enum class FocusBy
{
    valueEntry, // Ctrl + click, "L10", Return: the knob keeps the focus after its entry closes
    tab,        // Tab from the control before it, while its row is below the view
};

// How the editor's window loses the focus and gets it back.
enum class WindowSwitch
{
    peerCalls,    // the peer's own focus loss and gain, as the X11 peer calls them
    otherProgram, // a window of another client takes the input focus, then gives it back
};

class FocusFollowFixture : public TrackRowsEditorFixture
{
protected:
    juce::Viewport& viewport() { return editor().getTrackListViewport(); }
    RotarySlider& pan() { return child<RotarySlider>(focusedTrack, "pan"); }
    int lowestViewTop() { return editor().getTrackListContent().getHeight() - viewport().getViewHeight(); }
    bool showsWhole(int track) { return viewport().getViewArea().contains(row(track).getBounds()); }
    static bool nothingFocused() { return juce::Component::getCurrentlyFocusedComponent() == nullptr; }

    void focusPan(FocusBy by)
    {
        if (by == FocusBy::valueEntry)
        {
            ASSERT_TRUE(wheelListUntil(-1.0f, [this] { return showsWhole(focusedTrack); }));
            settle();
            input->holdKeys(juce::ModifierKeys::commandModifier);
            input->click(centreInWindow(pan()));
            input->holdKeys({});
            ASSERT_TRUE(pan().isValueEntryOpen());
            type("L10");
            // The entry hears its Return from a message it posts itself.
            input->key(juce::KeyPress(juce::KeyPress::returnKey));
            ASSERT_TRUE(
                runMessageLoopUntil([this] { return !pan().isValueEntryOpen(); }, messageLoopEventTimeoutMs));
            ASSERT_EQ(processor().getTrackPan(focusedTrack), -10);
            ASSERT_TRUE(pan().hasKeyboardFocus(false)) << "the knob keeps the focus its entry had";
            settle();
            return;
        }

        // The control before PAN takes the focus with no tick between, so that only PAN is followed.
        ASSERT_FALSE(viewport().getViewArea().intersects(row(focusedTrack).getBounds()));
        auto* before = pan().createKeyboardFocusTraverser()->getPreviousComponent(&pan());
        ASSERT_NE(before, nullptr);
        before->grabKeyboardFocus();
        ASSERT_TRUE(before->hasKeyboardFocus(false));
        ASSERT_TRUE(input->key(juce::KeyPress(juce::KeyPress::tabKey)));
        ASSERT_TRUE(pan().hasKeyboardFocus(false));
        settle();
        const auto shown = editor().getTrackListContent().getLocalArea(&pan(), pan().getLocalBounds());
        EXPECT_EQ(viewport().getViewPositionY(), shown.getBottom() - viewport().getViewHeight())
            << "a control below the view scrolls in, just far enough";
    }

    // The window loses the keyboard focus, the refresh runs while it is away, and it gets the focus back.
    void loseFocus(WindowSwitch how, std::unique_ptr<OtherProgramWindow>& other)
    {
        if (how == WindowSwitch::peerCalls)
            editor().getPeer()->handleFocusLoss();
        else
        {
            if (other == nullptr)
                other = std::make_unique<OtherProgramWindow>();
            other->takeFocusFrom(editor());
        }
        ASSERT_TRUE(runMessageLoopUntil(nothingFocused, messageLoopEventTimeoutMs));
        settle();
    }

    void regainFocus(WindowSwitch how, OtherProgramWindow* other)
    {
        if (how == WindowSwitch::peerCalls)
            editor().getPeer()->handleFocusGain();
        else
            other->giveFocusBack(editor());
        ASSERT_TRUE(
            runMessageLoopUntil([this] { return pan().hasKeyboardFocus(false); }, messageLoopEventTimeoutMs))
            << "the window gives the focus back to the knob";
    }
};
} // namespace

TEST_F(FocusFollowFixture, TheFocusComingBackWithItsWindowLeavesTheListWhereTheUserScrolledIt)
{
    struct Case
    {
        const char* name;
        FocusBy focusBy;
        WindowSwitch windowSwitch;
    };
    const Case cases[] = {
        {"value entry, peer's focus calls", FocusBy::valueEntry, WindowSwitch::peerCalls},
        {"value entry, another program's window", FocusBy::valueEntry, WindowSwitch::otherProgram},
        {"Tab, peer's focus calls", FocusBy::tab, WindowSwitch::peerCalls},
        {"Tab, another program's window", FocusBy::tab, WindowSwitch::otherProgram},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        open(trackCount);
        std::unique_ptr<OtherProgramWindow> other;
        ASSERT_NO_FATAL_FAILURE(focusPan(c.focusBy));

        // The user scrolls to the bottom of the list by hand: the knob keeps the focus, the list stays.
        const int bottom = lowestViewTop();
        ASSERT_TRUE(
            wheelListUntil(-1.0f, [this, bottom] { return viewport().getViewPositionY() == bottom; }));
        settle();
        ASSERT_EQ(viewport().getViewPositionY(), bottom);
        ASSERT_TRUE(pan().hasKeyboardFocus(false));
        const auto firstStep = centreOf(lastTrack, "step-01");
        const auto secondStep = centreOf(lastTrack, "step-02");

        // A trip to another window and back, as a window manager makes one on every switch.
        ASSERT_NO_FATAL_FAILURE(loseFocus(c.windowSwitch, other));
        ASSERT_NO_FATAL_FAILURE(regainFocus(c.windowSwitch, other.get()));
        settle();
        EXPECT_EQ(viewport().getViewPositionY(), bottom) << "the list stays where the user left it";

        // A second trip, back at once to a click on a step of the last row; the list's refresh after it, and
        // a second click beside the first.
        ASSERT_NO_FATAL_FAILURE(loseFocus(c.windowSwitch, other));
        ASSERT_NO_FATAL_FAILURE(regainFocus(c.windowSwitch, other.get()));
        input->click(firstStep);
        EXPECT_TRUE(runMessageLoopUntil([this] { return processor().getEnabledSteps(lastTrack).contains(0); },
                                        messageLoopEventTimeoutMs));
        settle();
        EXPECT_EQ(viewport().getViewPositionY(), bottom) << "the list stays where the user left it";
        input->click(secondStep);
        EXPECT_TRUE(runMessageLoopUntil([this] { return processor().getEnabledSteps(lastTrack).contains(1); },
                                        messageLoopEventTimeoutMs))
            << "the second click lands on the same row";
        settle();
        EXPECT_EQ(editor().getNumTrackSessions(), trackCount) << "no track was duplicated";
        for (int track = 0; track < lastTrack; ++track)
            EXPECT_TRUE(processor().getEnabledSteps(track).isEmpty()) << "track " << track + 1;

        // Focus that moves on to another control is followed as before: Tab goes back up the list to it.
        ASSERT_TRUE(pan().hasKeyboardFocus(false));
        ASSERT_TRUE(input->key(juce::KeyPress(juce::KeyPress::tabKey)));
        auto* next = juce::Component::getCurrentlyFocusedComponent();
        ASSERT_NE(next, &pan());
        ASSERT_TRUE(next != nullptr && editor().getTrackListContent().isParentOf(next));
        settle();
        EXPECT_EQ(viewport().getViewPositionY(),
                  editor().getTrackListContent().getLocalArea(next, next->getLocalBounds()).getY());

        input.reset();
        other.reset();
        window.reset();
        settle();
    }
}

TEST_F(FocusFollowFixture, TheEditorClosesCleanlyWhileItsWindowIsAwayFromTheFocusedKnob)
{
    struct Case
    {
        const char* name;
        WindowSwitch windowSwitch;
        EditorWindow::CloseOrder closeOrder;
    };
    const Case cases[] = {
        {"peer's focus loss, taken off the screen first", WindowSwitch::peerCalls,
         EditorWindow::CloseOrder::offScreenFirst},
        {"peer's focus loss, closed while showing", WindowSwitch::peerCalls,
         EditorWindow::CloseOrder::whileShowing},
        {"another program's window, closed while showing", WindowSwitch::otherProgram,
         EditorWindow::CloseOrder::whileShowing},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        open(trackCount);
        std::unique_ptr<OtherProgramWindow> other;
        ASSERT_NO_FATAL_FAILURE(focusPan(FocusBy::valueEntry));
        ASSERT_TRUE(
            wheelListUntil(-1.0f, [this] { return viewport().getViewPositionY() == lowestViewTop(); }));
        settle();
        ASSERT_NO_FATAL_FAILURE(loseFocus(c.windowSwitch, other));

        input.reset();
        window->closeEditor(c.closeOrder);
        settle();
        EXPECT_TRUE(nothingFocused());
        EXPECT_EQ(processor().getTrackPan(focusedTrack), -10);
        if (other != nullptr)
        {
            other.reset(); // the focus goes back to the display's root, with no window of ours to take it
            settle();
            EXPECT_TRUE(nothingFocused());
        }
        window.reset();
        settle();
    }
}
