#include "editor/trackrow/TrackRowLayout.h"

#include <algorithm>

namespace velkora
{
namespace
{
constexpr int gridLeft = 50;
constexpr int stepTop = 32;
constexpr int stepHeight = 58;
constexpr int stepGap = 3;
// The 31 gaps of the grid: 3 between steps and 3 more after every fourth.
constexpr int gridGaps = 114;
constexpr int headerTop = 94;
constexpr int headerButton = 24;
constexpr int fillWidth = 44;
constexpr int sourceRowTop = 8;
constexpr int sourceButtonTop = 12;
constexpr int sourceButtonHeight = 16;
constexpr int pageButtonPitch = 26;
} // namespace

int trackRowRoom(int width) noexcept
{
    return std::max(0, width - 181);
}

int pageStripWidth(int pageCount) noexcept
{
    return pageCount > 1 ? pageCount * pageButtonPitch + 30 : 0;
}

TrackRowLayout layoutTrackRow(const TrackRowLayoutInput& input) noexcept
{
    TrackRowLayout layout;
    const int a = trackRowRoom(input.width);
    const int c = pageStripWidth(input.pageCount);

    layout.number = {0, stepTop, 40, stepHeight};

    // The header line, each button placed a gap right of the one before.
    int x = gridLeft;
    auto next = [&x](int gapBefore, int width)
    {
        x += gapBefore;
        const juce::Rectangle<int> r(x, headerTop, width, headerButton);
        x += width;
        return r;
    };
    layout.insert = next(0, headerButton);
    layout.remove = next(2, headerButton);
    layout.duplicate = next(2, headerButton);
    layout.solo = next(8, headerButton);
    layout.mute = next(2, headerButton);
    layout.playbackMode = next(8, headerButton);
    layout.shiftLeft = next(8, headerButton);
    layout.shiftRight = next(2, headerButton);
    layout.fill = next(2, fillWidth);

    layout.volume = {a + 60, 33, 59, 57};
    layout.pan = {a + 119, 33, 59, 57};

    layout.follow = {a - c + 50, 0, headerButton, headerButton};
    for (int i = 0; i < TrackRowLayout::pageButtonCount; ++i)
        layout.pages[static_cast<size_t>(i)] = {a - c + 82 + pageButtonPitch * i, 0, headerButton,
                                                headerButton};

    // The source line: the folder buttons on a browsable sample track, the open-editor button on an
    // instrument track, nothing before the name otherwise.
    int nameX = gridLeft, room = a;
    if (input.sampleTrack && input.hasSourceFolder)
    {
        layout.previousSample = {50, sourceRowTop, headerButton, headerButton};
        layout.nextSample = {76, sourceRowTop, headerButton, headerButton};
        nameX = gridLeft + std::min(a, 55);
        room = a - std::min(a, 55);
    }
    else if (!input.sampleTrack)
    {
        layout.openEditor = {50, sourceRowTop, headerButton, headerButton};
        nameX = gridLeft + std::min(a, 29);
        room = a - std::min(a, 29);
    }
    const int reserved = c > 0 ? c + 4 : 0;
    const int sourceWidth =
        std::min({std::max(0, input.sourceTextWidth), std::max(0, room - reserved), room});
    layout.source = {nameX, sourceButtonTop, sourceWidth, sourceButtonHeight};

    // The grid: n pixels of buttons shared out, the first n mod 32 one pixel wider.
    const int n = std::max(TrackRowLayout::stepCount, a - gridGaps);
    const int base = n / TrackRowLayout::stepCount;
    const int wider = n % TrackRowLayout::stepCount;
    x = gridLeft;
    for (int slot = 0; slot < TrackRowLayout::stepCount; ++slot)
    {
        const int w = base + (slot < wider ? 1 : 0);
        layout.steps[static_cast<size_t>(slot)] = {x, stepTop, w, stepHeight};
        x += w + stepGap + ((slot + 1) % 4 == 0 ? stepGap : 0);
    }
    return layout;
}

} // namespace velkora
