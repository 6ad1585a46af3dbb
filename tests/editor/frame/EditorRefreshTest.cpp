// The editor's refresh tick: the matrix refreshed only while shown, the track list following the keyboard
// focus once per control (again once the focus went to a control outside the list), and the playhead trail
// fading over five ticks.
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/TestWindows.h"

#include <gtest/gtest.h>

using namespace velkora;
using namespace velkora::editortest;

TEST(EditorRefresh, TheMatrixIsRefreshedOnlyWhileItIsShown)
{
    EditorWindow window;
    auto& editor = window.editor();
    ASSERT_EQ(editor.getMatrixPanel().getNumRows(), 0);

    ASSERT_TRUE(window.processor().addUnassignedRoute().has_value());
    for (int i = 0; i < 3; ++i)
        window.tick();
    EXPECT_EQ(editor.getMatrixPanel().getNumRows(), 0) << "a hidden matrix is left alone";

    editor.setMatrixShown(true);
    EXPECT_EQ(editor.getMatrixPanel().getNumRows(), 1) << "showing it refreshes it";
    ASSERT_TRUE(window.processor().addUnassignedRoute().has_value());
    window.tick();
    EXPECT_EQ(editor.getMatrixPanel().getNumRows(), 2) << "and so does every tick while shown";
}

TEST(EditorRefresh, TheListScrollsToAFocusedControlOnceAndLetsTheUserScrollAway)
{
    EditorWindow window(ProjectSpec::withInstrumentTracks(10));
    auto& editor = window.editor();
    auto& viewport = editor.getTrackListViewport();
    ASSERT_EQ(viewport.getViewPositionY(), 0);
    ASSERT_LT(viewport.getViewHeight(), editor.getTrackListContent().getHeight());

    // A control of the last row, below the visible part of the list, takes the keyboard focus.
    auto& lastRow = *editor.sessionForTrack(9)->row;
    auto* control = findById(lastRow, "track-10-remove");
    ASSERT_NE(control, nullptr);
    control->setWantsKeyboardFocus(true);
    control->grabKeyboardFocus();
    ASSERT_TRUE(control->hasKeyboardFocus(false));
    window.tick();
    const auto shown = editor.getTrackListContent().getLocalArea(control, control->getLocalBounds());
    EXPECT_EQ(viewport.getViewPositionY(), shown.getBottom() - viewport.getViewHeight())
        << "scrolled just far enough";

    // The user scrolls back up by hand; the control keeps the focus and the list stays where the user left it.
    viewport.setViewPosition(0, 0);
    window.tick();
    window.tick();
    EXPECT_EQ(viewport.getViewPositionY(), 0);

    // A control above the view, newly focused, brings the list up to its top.
    viewport.setViewPosition(0, 500);
    auto* firstControl = findById(*editor.sessionForTrack(1)->row, "track-02-remove");
    firstControl->setWantsKeyboardFocus(true);
    firstControl->grabKeyboardFocus();
    window.tick();
    const int firstControlTop = 126 + firstControl->getY();
    EXPECT_EQ(viewport.getViewPositionY(), firstControlTop);

    // The focus that leaves the list for another control of the editor ends the following: the same control
    // taking the focus back later is followed again.
    viewport.setViewPosition(0, 500);
    auto* play = findById(editor, "editor-play");
    ASSERT_NE(play, nullptr);
    play->grabKeyboardFocus();
    ASSERT_TRUE(play->hasKeyboardFocus(false));
    window.tick();
    EXPECT_EQ(viewport.getViewPositionY(), 500);
    firstControl->grabKeyboardFocus();
    window.tick();
    EXPECT_EQ(viewport.getViewPositionY(), firstControlTop);
}

TEST(EditorRefresh, APlayheadTrailFadesOverFiveTicks)
{
    EditorWindow window(ProjectSpec::withInstrumentTracks(2));
    auto& row = *window.editor().sessionForTrack(1)->row;
    row.setPlayheadAndSynthFocus(4, -1, {});
    row.setPlayheadAndSynthFocus(5, -1, {});

    const auto framesOfStep4 = [&row]
    {
        for (const auto& entry : row.getPlayheadTrail().entries)
            if (entry.step == 4)
                return entry.frames;
        return -1;
    };
    ASSERT_EQ(framesOfStep4(), 5);
    for (int expected : {4, 3, 2, 1, 0, 0})
    {
        window.tick();
        EXPECT_EQ(framesOfStep4(), expected);
    }
}
