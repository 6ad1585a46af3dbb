#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace velkora
{

// What the editor's layout depends on besides its size: the widths of three texts in their fonts
// (rounded up) and which body is shown.
struct EditorLayoutInput
{
    int width = 0;
    int height = 0;
    int titleTextWidth = 0;
    int accentTextWidth = 0;
    int scaleTextWidth = 1;
    bool matrixShown = false;
};

// Every child's place in the editor. The header hands its width out in a fixed order (title block,
// OUTPUT block, MOD block, MOD MATRIX toggle), so a narrow editor shrinks the later parts to nothing
// rather than giving anything a negative size. Body rectangles of the hidden panels are computed all the
// same; the editor leaves those panels where they were.
struct EditorLayout
{
    static constexpr int margin = 18;
    static constexpr int modColumns = 8;
    static constexpr int modColumnWidth = 59;
    static constexpr int modKnobHeight = 57;
    static constexpr int outputKnobWidth = 74;
    static constexpr int trackRowHeight = 118;
    static constexpr int trackRowPitch = 126;
    static constexpr int trackListScrollBarThickness = 10;

    juce::Rectangle<int> header;
    juce::Rectangle<int> title, accent, tempo, scale;
    juce::Rectangle<int> outputLabel, outputKnob;
    int transportSize = 0;
    juce::Rectangle<int> play, playMode, record, skip;
    std::array<juce::Rectangle<int>, modColumns> modLabels{}, modKnobs{};
    juce::Rectangle<int> matrixToggle;
    juce::Rectangle<int> undo, redo, help;
    juce::Rectangle<int> matrix;
    juce::Rectangle<int> inspector;
    juce::Rectangle<int> trackList;
};

EditorLayout computeEditorLayout(const EditorLayoutInput& input) noexcept;

// The width of the track rows in a list viewport this wide: room is left for its scroll bar.
int trackRowWidth(int viewportWidth, int scrollBarThickness) noexcept;
// The height of the track list content holding this many rows.
int trackListHeight(int rows) noexcept;
// Where the row of the track at this index sits in the content of a list viewport this wide.
juce::Rectangle<int> trackRowBounds(int index, int viewportWidth, int scrollBarThickness) noexcept;

} // namespace velkora
