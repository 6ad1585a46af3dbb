// The keyboard focus as the editor's window gets it back, tried as a user meets it in a host. A control that
// gets the focus back with its window, after the user scrolled away from it and worked in another program,
// is not followed again, so the list stays where the user left it and a click lands on the row under the
// pointer.
#include "editor/frame/FocusFollowFixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace velkora;
using namespace velkora::editortest;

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
        openAsAHostShowsIt();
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
        ASSERT_NO_FATAL_FAILURE(loseFocus(c.windowSwitch));
        ASSERT_NO_FATAL_FAILURE(regainFocus(c.windowSwitch));
        settle();
        EXPECT_EQ(viewport().getViewPositionY(), bottom) << "the list stays where the user left it";

        // A second trip, back at once to a click on a step of the last row; the list's refresh after it, and
        // a second click beside the first. From another program's window the click itself brings the window
        // back, through the display server, as the user's does.
        ASSERT_NO_FATAL_FAILURE(loseFocus(c.windowSwitch));
        if (c.windowSwitch == WindowSwitch::peerCalls)
        {
            ASSERT_NO_FATAL_FAILURE(regainFocus(c.windowSwitch));
            input->click(firstStep);
        }
        else
        {
            server.click(window->centreOnScreen(child(lastTrack, "step-01")));
            deliverQueuedReports(editor());
            EXPECT_TRUE(pan().hasKeyboardFocus(false)) << "the window gives the focus back to the knob";
        }
        EXPECT_TRUE(runMessageLoopUntil([this] { return processor().getEnabledSteps(lastTrack).contains(0); },
                                        messageLoopEventTimeoutMs));
        settle();
        EXPECT_EQ(viewport().getViewPositionY(), bottom) << "the list stays where the user left it";
        input->click(secondStep);
        EXPECT_TRUE(runMessageLoopUntil([this] { return processor().getEnabledSteps(lastTrack).contains(1); },
                                        messageLoopEventTimeoutMs))
            << "the second click lands on the same row";
        settle();
        EXPECT_EQ(editor().getNumTrackSessions(), focusTestTrackCount) << "no track was duplicated";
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

        closeAll();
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
        openAsAHostShowsIt();
        ASSERT_NO_FATAL_FAILURE(focusPan(FocusBy::valueEntry));
        ASSERT_TRUE(
            wheelListUntil(-1.0f, [this] { return viewport().getViewPositionY() == lowestViewTop(); }));
        settle();
        ASSERT_NO_FATAL_FAILURE(loseFocus(c.windowSwitch));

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
        closeAll();
    }
}
