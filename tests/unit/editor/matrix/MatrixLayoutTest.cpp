// The modulation matrix's layout arithmetic: the panel's strips, the two columns of rows and the
// controls of a row, at the editor's sizes and at the narrow ends.
#include "editor/matrix/MatrixLayout.h"

#include <gtest/gtest.h>

using namespace velkora;
using namespace velkora::matrixLayout;

TEST(MatrixLayout, PanelStripsAndTheAddButton)
{
    const auto wide = layOutPanel(1564, 300);
    EXPECT_EQ(wide.viewport, juce::Rectangle<int>(14, 36, 1536, 218));
    EXPECT_EQ(wide.addButton, juce::Rectangle<int>(16, 260, 128, 26));

    // Narrower than the button: it moves left with the inner width.
    EXPECT_EQ(layOutPanel(128, 300).addButton.getX(), 14 + (100 - 128) / 2);
    // Too short for the strips: everything collapses to zero heights, never negative ones.
    const auto flat = layOutPanel(10, 20);
    EXPECT_EQ(flat.viewport, juce::Rectangle<int>(14, 12, 0, 0));
}

TEST(MatrixLayout, RowsFillTwoColumnsLeftToRightThenDown)
{
    const auto viewport = juce::Rectangle<int>(14, 36, 1536, 100);
    const auto container = containerBounds(viewport, 3);
    EXPECT_EQ(container.getWidth(), 1524);
    EXPECT_EQ(container.getHeight(), 128) << "two lines for three rows";
    EXPECT_EQ(containerBounds(viewport, 0).getHeight(), 100);

    EXPECT_EQ(rowBounds(0, 1524), juce::Rectangle<int>(0, 0, 755, 64));
    EXPECT_EQ(rowBounds(1, 1524), juce::Rectangle<int>(769, 0, 755, 64));
    EXPECT_EQ(rowBounds(2, 1524), juce::Rectangle<int>(0, 64, 755, 64));
    // An odd width gives the right column the spare pixel.
    EXPECT_EQ(rowBounds(1, 1525).getWidth(), 756);
}

TEST(MatrixLayout, RowControlsFromTheLeftAndTheRight)
{
    const auto row = layOutRow(755, 64);
    EXPECT_EQ(row.source, juce::Rectangle<int>(2, 4, 96, 56));
    EXPECT_EQ(row.amount, juce::Rectangle<int>(108, 4, 84, 56));
    EXPECT_EQ(row.remove, juce::Rectangle<int>(723, 18, 28, 28));
    EXPECT_EQ(row.bypass, juce::Rectangle<int>(643, 18, 72, 28));
    // X0 202, Q 551, P = 551 - 118 = 433: VALUE 150 at the right of P, the destination the rest less 8.
    EXPECT_EQ(row.value, juce::Rectangle<int>(485, 4, 150, 56));
    EXPECT_EQ(row.destination, juce::Rectangle<int>(202, 4, 275, 56));
    EXPECT_EQ(row.apply, juce::Rectangle<int>(485, 4, 73, 56));
    EXPECT_EQ(row.cancel, juce::Rectangle<int>(562, 4, 73, 56));

    // Narrow rows give up the right-hand controls' room first and never go negative.
    const auto narrow = layOutRow(150, 64);
    EXPECT_EQ(narrow.source.getWidth(), 96);
    EXPECT_EQ(narrow.amount.getWidth(), 40);
    EXPECT_EQ(narrow.destination.getWidth(), 0);
    EXPECT_EQ(narrow.value.getWidth(), 0);
    const auto empty = layOutRow(0, 0);
    EXPECT_EQ(empty.source, juce::Rectangle<int>(2, 4, 0, 0));
}

TEST(MatrixLayout, ColumnsAndTheEmptyMessage)
{
    const auto columns = splitColumns(1524);
    EXPECT_EQ(columns.left, juce::Range<int>(0, 755));
    EXPECT_EQ(columns.right, juce::Range<int>(769, 1524));
    EXPECT_EQ(emptyMessageBounds(1564, 300), juce::Rectangle<int>(24, 72, 1516, 160));
    EXPECT_EQ(emptyMessageBounds(40, 40), juce::Rectangle<int>(24, 24, 0, 0));
}
