#pragma once

#include <juce_graphics/juce_graphics.h>

namespace velkora
{

// Where the modulation matrix puts things: the panel's header band, list and add button, the two columns
// of 64-pixel rows, and the controls inside one row. The panel's column headers sit over the controls of
// a row as wide as their column, so both read the one row layout. Pure.
namespace matrixLayout
{
inline constexpr int rowHeight = 64;
inline constexpr int scrollBarThickness = 10;
inline constexpr int columnGap = 14;

struct PanelBounds
{
    juce::Rectangle<int> viewport;
    juce::Rectangle<int> addButton;
};
PanelBounds layOutPanel(int width, int height);

// The rows' container inside a viewport of this size: as tall as the viewport or the rows.
juce::Rectangle<int> containerBounds(juce::Rectangle<int> viewport, int rowCount);
// Row `index` in the container: left to right, then top to bottom.
juce::Rectangle<int> rowBounds(int index, int containerWidth);

// A band of this width split into the rows' two columns.
struct Columns
{
    juce::Range<int> left;
    juce::Range<int> right;
};
Columns splitColumns(int width);

struct RowBounds
{
    juce::Rectangle<int> source;
    juce::Rectangle<int> amount;
    juce::Rectangle<int> destination;
    juce::Rectangle<int> value; // the VALUE label, or APPLY and CANCEL side by side during a learn
    juce::Rectangle<int> apply;
    juce::Rectangle<int> cancel;
    juce::Rectangle<int> bypass;
    juce::Rectangle<int> remove;
};
RowBounds layOutRow(int width, int height);

// Where the panel writes "NO ROUTES ..." while it lists nothing.
juce::Rectangle<int> emptyMessageBounds(int width, int height);
} // namespace matrixLayout

} // namespace velkora
