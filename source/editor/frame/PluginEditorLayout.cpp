// Where the editor puts its children, and what it paints itself.
#include "editor/frame/EditorLayout.h"
#include "editor/frame/PluginEditor.h"
#include "editor/lookandfeel/TextWidth.h"

#include <algorithm>

namespace velkora
{
namespace
{
constexpr float frameCornerSize = 3.0f;
constexpr float frameThickness = 1.0f;
constexpr int frameInset = 8;
// Fewer rows than this move in the shown list: a few round trips to the X server cost less than hiding it.
constexpr int minimumRowsMovedHidden = 8;
} // namespace

void PluginEditor::paint(juce::Graphics& g)
{
    g.fillAll(LookAndFeel::backgroundColour());
    g.setColour(LookAndFeel::outlineColour());
    const auto frame = juce::Rectangle<int>(frameInset, frameInset, std::max(0, getWidth() - 2 * frameInset),
                                            std::max(0, getHeight() - 2 * frameInset));
    g.drawRoundedRectangle(frame.toFloat(), frameCornerSize, frameThickness);
}

void PluginEditor::resized()
{
    EditorLayoutInput input;
    input.width = getWidth();
    input.height = getHeight();
    input.titleTextWidth = textWidthInFont(titleLabel.getFont(), titleLabel.getText());
    input.accentTextWidth = textWidthInFont(accentLabel.getFont(), accentLabel.getText());
    input.scaleTextWidth = scaleButton.preferredWidth();
    input.matrixShown = matrixShown;
    const auto layout = computeEditorLayout(input);

    titleLabel.setBounds(layout.title);
    accentLabel.setBounds(layout.accent);
    bpmLabel.setBounds(layout.tempo);
    scaleButton.setBounds(layout.scale);
    outputLabel.setBounds(layout.outputLabel);
    outputKnob.setBounds(layout.outputKnob);
    playButton.setBounds(layout.play);
    playModeButton.setBounds(layout.playMode);
    recordButton.setBounds(layout.record);
    skipButton.setBounds(layout.skip);
    for (std::size_t i = 0; i < modKnobs.size(); ++i)
    {
        modLabels[i].setBounds(layout.modLabels[i]);
        modKnobs[i].setBounds(layout.modKnobs[i]);
    }
    matrixToggle.setBounds(layout.matrixToggle);
    undoButton.setBounds(layout.undo);
    redoButton.setBounds(layout.redo);
    helpButton.setBounds(layout.help);

    // The hidden body keeps its bounds until it is shown again.
    if (matrixShown)
        matrixPanel.setBounds(layout.matrix);
    else
    {
        inspector.setBounds(layout.inspector);
        trackListViewport.setBounds(layout.trackList);
    }
    layoutTrackRows();
}

void PluginEditor::layoutTrackRows()
{
    const int viewportWidth = trackListViewport.getWidth();
    const int thickness = trackListViewport.getScrollBarThickness();
    const int rows = static_cast<int>(trackSessions.size());
    trackListContent.setSize(trackRowWidth(viewportWidth, thickness), trackListHeight(rows));

    // Resizing a row in the shown list asks the X server, once per control of the row, whether it shows:
    // seconds for a few hundred rows. There a row out of view only takes its place, and gets its size
    // when the viewport scrolls it in; out of sight every row is laid out, which costs nothing.
    // A renumbered row out of view waits in the same way for the texts that name its new number.
    const bool listShown = trackListContent.isShowing();
    const auto view = trackListViewport.getViewArea();
    const auto inView = [&](int i)
    { return !listShown || trackRowBounds(i, viewportWidth, thickness).intersects(view); };
    const auto target = [&](int i)
    {
        const auto bounds = trackRowBounds(i, viewportWidth, thickness);
        const auto& row = *trackSessions[static_cast<std::size_t>(i)].row;
        return inView(i) ? bounds : bounds.withSize(row.getWidth(), row.getHeight());
    };

    // Moving a row in the shown list asks the X server too, once per row: an edit near the top of a big
    // project moves every row below it. The list is hidden while they move, unless it holds the keyboard
    // focus, which hiding would take away (an open value entry). Nothing shows it in between.
    int moving = 0;
    for (int i = 0; i < rows; ++i)
        if (trackSessions[static_cast<std::size_t>(i)].row != nullptr &&
            trackSessions[static_cast<std::size_t>(i)].row->getBounds() != target(i))
            ++moving;
    const bool hideWhileMoving =
        listShown && moving > minimumRowsMovedHidden && !trackListContent.hasKeyboardFocus(true);
    if (hideWhileMoving)
        trackListContent.setVisible(false);
    for (int i = 0; i < rows; ++i)
        if (auto& row = trackSessions[static_cast<std::size_t>(i)].row)
        {
            row->setBounds(target(i));
            if (inView(i))
                row->describeTrackNumber();
        }
    if (hideWhileMoving)
        trackListContent.setVisible(true);
}

} // namespace velkora
