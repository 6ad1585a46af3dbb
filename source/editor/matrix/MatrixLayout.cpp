/*
 * Integer arithmetic that turns sizes into rectangles for the matrix panel, its two-column grid
 * and the controls in a row. Fixed bands are taken first and the flexible part gets what is left,
 * while the add, remove and bypass buttons keep their size even when their slot shrinks. Nothing
 * is kept between calls.
 */
#include "editor/matrix/MatrixLayout.h"

#include <algorithm>

namespace velkora::matrixLayout
{
namespace
{
// Takes up to `wanted` pixels from what is left.
int take(int& left, int wanted)
{
    const auto taken = std::min(wanted, left);
    left -= taken;
    return taken;
}
} // namespace

// At 800 x 600 the header takes 28 and the bottom band 38 of the inner 584, so the viewport is 772
// x 518 at (14, 36) and the button sits at (16, 560).
PanelBounds layOutPanel(int width, int height)
{
    const auto innerWidth = std::max(0, width - 28);
    const auto innerHeight = std::max(0, height - 16);
    const auto header = std::min(28, innerHeight);
    const auto rest = innerHeight - header;
    const auto bottom = std::min(38, rest);

    PanelBounds bounds;
    bounds.viewport = {14, 8 + header, innerWidth, rest - bottom};
    bounds.addButton = {14 + (std::min(innerWidth, 132) - 128) / 2, 8 + header + (rest - bottom) + (bottom - 26) / 2,
                        128, 26};
    return bounds;
}

juce::Rectangle<int> containerBounds(juce::Rectangle<int> viewport, int rowCount)
{
    // Two rows share a line, rounded up: five rows make three lines, 192 pixels.
    const auto lines = (std::max(0, rowCount) + 1) / 2;
    return {0, 0, std::max(1, viewport.getWidth() - scrollBarThickness - 2),
            std::max(viewport.getHeight(), lines * rowHeight)};
}

Columns splitColumns(int width)
{
    // An odd pixel goes to the right: a width of 513 gives columns of 249 and 250 around the gap.
    const auto usable = std::max(0, width - columnGap);
    const auto leftWidth = usable / 2;
    return {{0, leftWidth}, {leftWidth + columnGap, leftWidth + columnGap + usable - leftWidth}};
}

juce::Rectangle<int> rowBounds(int index, int containerWidth)
{
    const auto columns = splitColumns(containerWidth);
    const auto& column = index % 2 == 0 ? columns.left : columns.right;
    return {column.getStart(), (index / 2) * rowHeight, column.getLength(), rowHeight};
}

RowBounds layOutRow(int width, int height)
{
    RowBounds bounds;
    const auto controlHeight = std::max(0, height - 8);
    auto left = std::max(0, width - 4);
    auto x = 2;

    const auto sourceWidth = take(left, 96);
    bounds.source = {x, 4, sourceWidth, controlHeight};
    x += sourceWidth + take(left, 10);
    const auto amountWidth = take(left, 84);
    bounds.amount = {x, 4, amountWidth, controlHeight};
    x += amountWidth + take(left, 10);

    // The rest, from the right: remove, BYPASS, then VALUE; the destination takes what remains.
    const auto restX = x;
    // After each take, restX + left is the left edge of the slot just taken. In a 500 x 64 row
    // restX is 202, remove lands at 468 and bypass at 388; of the 178 pixels remaining, value gets
    // 89 and destination 81 plus a gap of 8.
    const auto buttonY = 4 + (controlHeight - 28) / 2;
    const auto removeSlot = take(left, 32);
    bounds.remove = {restX + left + (removeSlot - 28) / 2, buttonY, 28, 28};
    take(left, 6);
    const auto bypassSlot = take(left, 72);
    bounds.bypass = {restX + left + (bypassSlot - 72) / 2, buttonY, 72, 28};
    take(left, 8);

    const auto rest = left;
    const auto valueWidth = std::min(rest, std::min(150, rest / 2));
    bounds.value = {restX + rest - valueWidth, 4, valueWidth, controlHeight};
    const auto applyWidth = std::min(valueWidth, std::max(1, (valueWidth - 4) / 2));
    const auto applyGap = std::min(4, valueWidth - applyWidth);
    bounds.apply = bounds.value.withWidth(applyWidth);
    bounds.cancel = bounds.value.withTrimmedLeft(applyWidth + applyGap);
    const auto destinationArea = rest - valueWidth;
    bounds.destination = {restX, 4, destinationArea - std::min(8, destinationArea), controlHeight};
    return bounds;
}

juce::Rectangle<int> emptyMessageBounds(int width, int height)
{
    // At height 300 the message runs from y 72 to 232.
    const auto extent = std::max(0, height - 48);
    const auto top = std::min(48, extent);
    const auto below = extent - top;
    return {24, 24 + top, std::max(0, width - 48), below - std::min(44, below)};
}

} // namespace velkora::matrixLayout
