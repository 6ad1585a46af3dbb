/*
 * Computes the inspector's child rectangles from left to right: context column, track block, then
 * waveform and knobs. Each part takes its width from what the previous ones left, and the knob
 * positions are offsets from x through f, k and v, so moving one of these shifts all that hangs on
 * it.
 */
#include "editor/inspector/InspectorLayout.h"

#include <algorithm>

namespace velkora
{
namespace
{
// A knob column: the caption over the knob, 96 wide so that it may overlap its neighbours' captions.
InspectorLayout::Cell knobCell(int x)
{
    return {{x, 7, 96, 16}, {x + 11, 23, 74, 66}};
}

// One column of the two-column track block; row 0 is the upper one.
InspectorLayout::Cell blockCell(int x, int row)
{
    // Row 0 ends at 46, leaving 4 pixels before row 1 at 50.
    const int y = row == 0 ? 7 : 50;
    return {{x, y, 104, 14}, {x + 15, y + 15, 74, 24}};
}
} // namespace

InspectorLayout computeInspectorLayout(int width, int height, bool sampleTrack, bool stepShown) noexcept
{
    InspectorLayout layout;
    const int innerWidth = std::max(0, width - 24);
    const int innerHeight = std::max(0, height - 14);
    const int c = std::min(innerWidth, 70);
    const int hu = innerHeight / 2;
    layout.contextWidth = c;
    layout.upperHeight = hu;
    layout.trackContext = {12, 7, c, hu};
    layout.selectionContext = {12, 7 + hu, c, innerHeight - hu};

    // Column and gap are each capped by the width still free, so r can't fall below zero.
    const int gap = std::min(innerWidth - c, 10);
    const int x = 12 + c + gap;
    const int r = innerWidth - c - gap;
    // The waveform only gets width beyond 985: r of 1100 gives 115, and it stops growing at 300.
    const int d = std::clamp(r - 985, 0, 300);
    layout.controlX = x;
    layout.remainingWidth = r;
    layout.waveformWidth = d;

    layout.output = blockCell(x, 0);
    layout.trackLength = blockCell(x + 104, 0);
    layout.speed = blockCell(x, 1);
    layout.noteMode = blockCell(x + 104, 1);

    const bool s = sampleTrack, p = stepShown;
    // With a step shown, PROB moves to the start of the track block's 208 pixels and the rest
    // closes up.
    layout.probability = knobCell(x + (p ? 0 : 208));
    const int f = p ? 76 : 295;
    // On sample tracks the 26 covers the mode button: 2 pixels of gap and 24 of width, ending
    // where START's column begins.
    const int k = s ? f + 26 + d : (p ? 76 : 284);
    // VELOCITY follows five 76-pixel columns on sample tracks, two on instrument tracks.
    const int v = s ? 380 : 152;

    layout.start = knobCell(x + k + (s ? 0 : 228));
    layout.length = knobCell(x + k + 76);
    layout.placesFades = s;
    if (s)
    {
        layout.fadeIn = knobCell(x + k + 152);
        layout.fadeOut = knobCell(x + k + 228);
    }
    layout.note = knobCell(x + k + (s ? 304 : 0));
    layout.velocity = knobCell(x + k + v);
    layout.lowCut = knobCell(x + k + v + 112);
    layout.highCut = knobCell(x + k + v + 188);

    layout.divider = {x + k + v + 104, 7, 1, 82};
    layout.waveform = {x + f, 11, d, 74};
    layout.samplePlaybackModeButton = {x + f + d + 2,
                                       layout.waveform.getY() + layout.waveform.getHeight() / 2 - 12, 24, 24};
    return layout;
}

} // namespace velkora
