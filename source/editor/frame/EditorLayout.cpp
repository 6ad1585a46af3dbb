#include "editor/frame/EditorLayout.h"

#include <algorithm>
#include <limits>

namespace velkora
{
namespace
{
constexpr int headerHeight = 82;
constexpr int titleBlockWidth = 320;
constexpr int titleRowHeight = 30;
constexpr int titleAccentGap = 7;
constexpr int tempoHeight = 18;
constexpr int scaleHeight = 18;
constexpr int outputBlockWidth = 96;
constexpr int captionHeight = 16;
constexpr int modBlockGap = 18;
constexpr int toggleGap = 16;
constexpr int transportStartGap = 25;
constexpr int bodyGap = 6;
constexpr int inspectorHeight = 96;
constexpr int inspectorGap = 10;
constexpr int historyHeight = 28;
constexpr int historyWidth = 116;
constexpr int historyButtonWidth = 28;
constexpr int historyGap = 4;
constexpr int helpWidth = 52;
constexpr int matrixBottomGap = 10;
constexpr int trackListBottomGap = 12;

// Takes up to `wanted` from what is left and returns it.
int take(int& left, int wanted) noexcept
{
    const int taken = std::clamp(wanted, 0, std::max(0, left));
    left -= taken;
    return taken;
}
} // namespace

EditorLayout computeEditorLayout(const EditorLayoutInput& input) noexcept
{
    constexpr int m = EditorLayout::margin;
    EditorLayout layout;
    const int aw = std::max(0, input.width - 2 * m);
    const int ah = std::max(0, input.height - 2 * m);

    const int hh = std::min(headerHeight, ah);
    layout.header = {m, m, aw, hh};
    const int cy = m + hh / 2;

    // Title block: the title as wide as its text, the accent after a small gap, tempo and scale below.
    const int d = std::min(aw, titleBlockWidth);
    const int tr = std::min(hh, titleRowHeight);
    const int e = std::min(d, std::max(0, input.titleTextWidth));
    const int g7 = std::min(d - e, titleAccentGap);
    layout.title = {m, m, e, tr};
    layout.accent = {m + e + g7, m, d - e - g7, tr};
    const int bh = std::min(hh - tr, tempoHeight);
    layout.tempo = {m, m + tr, d, bh};
    const int sh = std::min(hh - tr - bh, scaleHeight);
    layout.scale = {m, m + tr + bh, std::min(d, std::max(1, input.scaleTextWidth)), sh};

    // OUTPUT block at the header's right.
    const int rw = std::min(aw - d, outputBlockWidth);
    const int x0 = m + aw - rw;
    const int lh = std::min(hh, captionHeight);
    layout.outputLabel = {x0, m, rw, lh};
    // Knobs shrink only where the header has less room than they need, below the host's size limits: a
    // knob never reaches over its neighbours or out of the header.
    const int kh = hh - lh;
    const int kw = std::min(rw, EditorLayout::outputKnobWidth);
    layout.outputKnob = {x0 + (rw - kw) / 2, m + lh, kw, kh};

    // The transport squares follow the knob's size and start after the accent's text.
    const int u = std::max(0, std::min(kw, kh - std::min(kh, captionHeight)) - 6);
    layout.transportSize = u;
    const int xa = layout.accent.getX() + std::max(0, input.accentTextWidth) + transportStartGap;
    const int ty = cy - u / 2;
    layout.play = {xa, ty, u, u};
    layout.playMode = {xa + u + 6, ty, u, u};
    layout.record = {xa + 2 * u + 20, ty, u, u};
    layout.skip = {xa + 3 * u + 26, ty, u, u};

    // MOD block, right-aligned in the middle after the gap before the OUTPUT block.
    int middle = aw - d - rw;
    take(middle, modBlockGap);
    const int bw = std::min(middle, EditorLayout::modColumns * EditorLayout::modColumnWidth);
    const int knobHeight = std::min(EditorLayout::modKnobHeight, kh);
    const int knobY = m + lh + (kh - knobHeight) / 2;
    int x = m + d + (middle - bw);
    int blockLeft = bw;
    for (int i = 0; i < EditorLayout::modColumns; ++i)
    {
        const int cw = take(blockLeft, EditorLayout::modColumnWidth);
        layout.modLabels[static_cast<std::size_t>(i)] = {x, m, cw, lh};
        const int knobWidth = std::min(cw, EditorLayout::modColumnWidth);
        layout.modKnobs[static_cast<std::size_t>(i)] = {x + (cw - knobWidth) / 2, knobY, knobWidth,
                                                        knobWidth > 0 ? knobHeight : 0};
        x += cw;
    }

    // The toggle, right-aligned in what is left of the MOD block after its gap.
    int r = middle - bw;
    take(r, toggleGap);
    const int toggleSize = u < 1 ? 0 : std::min(r, u);
    layout.matrixToggle = {m + d + r - toggleSize, cy - u / 2, toggleSize, u < 1 ? 0 : u};

    // Body and the history box below it at the right.
    const int belowHeader = ah - hh;
    const int bt = m + hh + std::min(belowHeader, bodyGap);
    const int bh2 = belowHeader - std::min(belowHeader, bodyGap);

    const int hb = std::min(ah, historyHeight);
    int boxLeft = std::min(aw, historyWidth);
    const int x1 = m + aw - boxLeft;
    const int y1 = m + ah - hb;
    const int undoWidth = take(boxLeft, historyButtonWidth);
    layout.undo = {x1, y1, undoWidth, hb};
    const int redoX = x1 + undoWidth + take(boxLeft, historyGap);
    const int redoWidth = take(boxLeft, historyButtonWidth);
    layout.redo = {redoX, y1, redoWidth, hb};
    const int helpX = redoX + redoWidth + take(boxLeft, historyGap);
    layout.help = {helpX, y1, take(boxLeft, helpWidth), hb};

    layout.matrix = {m, bt, aw, std::max(0, y1 - matrixBottomGap - bt)};
    const int ih = std::min(bh2, inspectorHeight);
    layout.inspector = {m, bt, aw, ih};
    const int lt = bt + ih + std::min(bh2 - ih, inspectorGap);
    layout.trackList = {m, lt, aw, std::max(0, std::max(lt, y1 - trackListBottomGap) - lt)};
    return layout;
}

int trackRowWidth(int viewportWidth, int scrollBarThickness) noexcept
{
    return std::max(1, viewportWidth - scrollBarThickness - 2);
}

int trackListHeight(int rows) noexcept
{
    if (rows <= 0)
        return 0;
    const auto height = static_cast<long long>(rows) * EditorLayout::trackRowPitch -
                        (EditorLayout::trackRowPitch - EditorLayout::trackRowHeight);
    return static_cast<int>(std::min<long long>(height, std::numeric_limits<int>::max()));
}

juce::Rectangle<int> trackRowBounds(int index, int viewportWidth, int scrollBarThickness) noexcept
{
    return {0, index * EditorLayout::trackRowPitch, trackRowWidth(viewportWidth, scrollBarThickness),
            EditorLayout::trackRowHeight};
}

} // namespace velkora
