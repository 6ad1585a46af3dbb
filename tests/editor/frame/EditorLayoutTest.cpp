// Where the editor puts its children: the opening size, the track list with many rows, sizes far below
// the host's limits, and the body switching between the track list and the modulation matrix.
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/frame/EditorLayout.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// Bounds of the component with this id in the editor's own coordinates, however deep it is nested.
// A missing id is reported and gives an empty rectangle, so the caller's comparison fails as well
// instead of crashing.
juce::Rectangle<int> boundsOf(PluginEditor& editor, const juce::String& id)
{
    auto* component = findById(editor, id);
    if (component == nullptr)
    {
        ADD_FAILURE() << "no component " << id;
        return {};
    }
    return editor.getLocalArea(component->getParentComponent(), component->getBounds());
}

// Walks the whole tree below the component, not just its direct children. The where text names the
// size under test, since an id alone would not tell which resize failed.
void expectNoNegativeSize(juce::Component& component, const juce::String& where)
{
    for (auto* child : component.getChildren())
    {
        EXPECT_GE(child->getWidth(), 0) << where << ": " << child->getComponentID();
        EXPECT_GE(child->getHeight(), 0) << where << ": " << child->getComponentID();
        expectNoNegativeSize(*child, where);
    }
}
} // namespace

TEST(EditorLayout, AtTheOpeningSizeEveryPartSitsWhereTheDesignPutsIt)
{
    EditorWindow window;
    auto& editor = window.editor();
    ASSERT_EQ(editor.getBounds().getWidth(), 1600);
    ASSERT_EQ(editor.getHeight(), 388);

    struct Case
    {
        const char* id;
        juce::Rectangle<int> bounds;
    };
    // The numbers hang together from the right margin: OUTPUT ends at 1486 + 96 = 1582, which is
    // 18 short of 1600. The eight MOD cells of 59 run from 996 to 1468, 18 before OUTPUT, and the
    // toggle ends at 980, 16 before MOD.
    for (const auto& c : {Case{"output-label", {1486, 18, 96, 16}}, Case{"output", {1497, 34, 74, 66}},
                          Case{"modulation-source-1", {996, 38, 59, 57}},
                          Case{"modulation-source-2", {1055, 38, 59, 57}},
                          Case{"modulation-source-8", {996 + 7 * 59, 38, 59, 57}},
                          Case{"modulation-source-label-1", {996, 18, 59, 16}},
                          Case{"modulation-matrix-toggle", {936, 37, 44, 44}},
                          Case{"history-undo", {1466, 342, 28, 28}}, Case{"history-redo", {1498, 342, 28, 28}},
                          Case{"editor-help-toggle", {1530, 342, 52, 28}}})
        EXPECT_EQ(boundsOf(editor, c.id), c.bounds) << c.id;

    // The transport squares follow the output knob: 44 wide, 6, 14 and 6 apart, on the header's centre line.
    const auto play = boundsOf(editor, "editor-play");
    EXPECT_EQ(play.getWidth(), 44);
    // The header's centre line is at 59 and half of a 44 square is 22, so the top is at 37, the
    // same as the matrix toggle's.
    EXPECT_EQ(play.getY(), 59 - 22);
    EXPECT_EQ(boundsOf(editor, "editor-play-mode").getX(), play.getRight() + 6);
    EXPECT_EQ(boundsOf(editor, "editor-record").getX(), play.getRight() + 6 + 44 + 14);
    EXPECT_EQ(boundsOf(editor, "editor-record-skip").getX(), play.getRight() + 6 + 44 + 14 + 44 + 6);
    // The title is as wide as its text, and the transport starts 25 after the accent's text.
    auto* accent = findById<juce::Label>(editor, "title-brand-accent");
    ASSERT_NE(accent, nullptr);
    // The text width is fractional, so it is rounded up to whole pixels before it is compared with
    // integer bounds.
    const int accentText = static_cast<int>(std::ceil(accent->getFont().getStringWidthFloat(accent->getText())));
    EXPECT_EQ(play.getX(), accent->getX() + accentText + 25);
    EXPECT_EQ(accent->getX(), boundsOf(editor, "title-brand-name").getRight() + 7);

    // The body is the window width less 18 on both sides: 1600 - 36 = 1564.
    EXPECT_EQ(editor.getInspector().getBounds(), juce::Rectangle<int>(18, 106, 1564, 96));
    const auto& list = editor.getTrackListViewport();
    EXPECT_EQ(list.getBounds(), juce::Rectangle<int>(18, 212, 1564, 118)) << "exactly one row of 118";
    // A row is 12 narrower than the viewport, the same 1552 as in the ten-track test, where the
    // vertical scroll bar shows.
    EXPECT_EQ(editor.sessionForTrack(0)->row->getBounds(), juce::Rectangle<int>(0, 0, 1552, 118));
}

TEST(EditorLayout, TenTracksScrollInAListOfRowsOneHundredAndTwentySixApart)
{
    EditorWindow window(ProjectSpec::withInstrumentTracks(10));
    auto& editor = window.editor();
    ASSERT_EQ(editor.getHeight(), 900);
    // Ten rows of 118 with 8 between them and none after the last: 9 * 126 + 118 = 1252.
    EXPECT_EQ(editor.getTrackListContent().getHeight(), 1252);
    for (int i = 0; i < 10; ++i)
    {
        auto* row = editor.sessionForTrack(i)->row.get();
        EXPECT_EQ(row->getBounds(), juce::Rectangle<int>(0, i * 126, 1552, 118)) << "row " << i;
        EXPECT_EQ(row->getTrackNumber(), i + 1);
        EXPECT_EQ(row->getParentComponent(), &editor.getTrackListContent());
    }
    EXPECT_TRUE(editor.getTrackListViewport().getVerticalScrollBar().isVisible());
    EXPECT_FALSE(editor.getTrackListViewport().getHorizontalScrollBar().isVisible());
}

TEST(EditorLayout, ANarrowEditorHandsTheHeaderOutInOrderAndNothingGetsANegativeSize)
{
    EditorWindow window(ProjectSpec::withInstrumentTracks(2));
    auto& editor = window.editor();
    // The side margins take 36 of the width, so 36 leaves nothing for the header and the smaller
    // sizes would go below zero wherever a width is subtracted without a clamp.
    for (const auto& size : {juce::Point<int>{600, 300}, juce::Point<int>{400, 120}, juce::Point<int>{200, 60},
                             juce::Point<int>{36, 36}, juce::Point<int>{10, 5}, juce::Point<int>{0, 0}})
    {
        const auto where = size.toString();
        editor.setSize(size.x, size.y); // a plain setSize skips the host's limits
        expectNoNegativeSize(editor, where);
    }

    // The pure layout, where the order shows: title block first, then OUTPUT, the gap and MOD, the toggle.
    struct Case
    {
        int width;
        int titleBlock, outputBlock, modBlock, toggle;
    };
    // Each width is the 36 of margins plus what is left to hand out. In the second case 380 gives
    // the title its full 320 and OUTPUT the remaining 60. In the fourth, MOD has its full 472 (8 *
    // 59), and after the gap of 16 the toggle gets the last 20 of its 44.
    for (const auto& c : {Case{36 + 200, 200, 0, 0, 0}, Case{36 + 380, 320, 60, 0, 0},
                          Case{36 + 320 + 96 + 18 + 100, 320, 96, 100, 0},
                          Case{36 + 320 + 96 + 18 + 472 + 16 + 20, 320, 96, 472, 20},
                          Case{1564 + 36, 320, 96, 472, 44}})
    {
        // The text widths are given as plain numbers, so these cases do not depend on the fonts of
        // the machine.
        EditorLayoutInput input;
        input.width = c.width;
        input.height = 388;
        input.titleTextWidth = 100;
        input.accentTextWidth = 150;
        const auto layout = computeEditorLayout(input);
        // The title block's width is read from the tempo field, which is expected to span all of
        // it.
        EXPECT_EQ(layout.tempo.getWidth(), c.titleBlock) << c.width;
        EXPECT_EQ(layout.outputLabel.getWidth(), c.outputBlock) << c.width;
        // The MOD block has no rectangle of its own here, so it is measured from the first label's
        // left edge to the last one's right edge.
        EXPECT_EQ(layout.modLabels.back().getRight() - layout.modLabels.front().getX(), c.modBlock) << c.width;
        EXPECT_EQ(layout.matrixToggle.getWidth(), c.toggle) << c.width;
    }
}

TEST(EditorLayout, ShowingAndHidingTheMatrixPutsTheInspectorAndTheListBack)
{
    EditorWindow window(ProjectSpec::withInstrumentTracks(3));
    auto& editor = window.editor();
    window.hostResize(1700, 700);
    // Taken after the resize, because the bounds must come back to those of this size and not of
    // the opening size.
    const auto inspectorBefore = editor.getInspector().getBounds();
    const auto listBefore = editor.getTrackListViewport().getBounds();

    auto* toggle = findById<juce::Button>(editor, "modulation-matrix-toggle");
    ASSERT_NE(toggle, nullptr);
    SyntheticInput input(editor);
    input.click(centreInWindow(*toggle));
    ASSERT_TRUE(editor.isMatrixShown());
    EXPECT_TRUE(toggle->getToggleState());
    EXPECT_TRUE(editor.getMatrixPanel().isVisible());
    EXPECT_FALSE(editor.getInspector().isVisible());
    EXPECT_FALSE(editor.getTrackListViewport().isVisible());
    // The matrix takes the body down to 10 above the history box.
    EXPECT_EQ(editor.getMatrixPanel().getBounds(), juce::Rectangle<int>(18, 106, 1664, 654 - 10 - 106));

    input.click(centreInWindow(*toggle));
    EXPECT_FALSE(editor.isMatrixShown());
    EXPECT_FALSE(toggle->getToggleState());
    EXPECT_FALSE(editor.getMatrixPanel().isVisible());
    EXPECT_TRUE(editor.getInspector().isVisible());
    EXPECT_EQ(editor.getInspector().getBounds(), inspectorBefore);
    EXPECT_EQ(editor.getTrackListViewport().getBounds(), listBefore);
}
