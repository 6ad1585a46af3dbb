/*
 * Shows one page of a track's steps as a numbered box and describes it in words. The three page
 * flags come in together through setPageState, which refreshes both the texts and the painting; a
 * click only reaches the callback and does not change the flags by itself. Track number and page
 * index are clamped at construction, and the index then stays fixed for the button's life.
 */
#include "editor/buttons/trackheader/TrackPageButton.h"

#include "editor/buttons/drawing/ButtonDrawing.h"
#include "editor/lookandfeel/LookAndFeel.h"

#include <algorithm>

namespace velkora
{
namespace
{
constexpr float fontHeight = 13.0f;
constexpr int stepsPerPage = 32;
// Ink of a page beyond the track's length, at alpha 140: grey on the plain surface, black when shown.
constexpr juce::uint32 beyondInkPlain = 0x8ca0a0a0u;
constexpr juce::uint32 beyondInkShown = 0x8c000000u;
constexpr float playingRingCornerSize = 3.0f;
constexpr float playingRingThickness = 2.0f;
} // namespace

TrackPageButton::TrackPageButton(int number, int index, LookAndFeel& lookAndFeelToUse)
    : juce::Button("Track page"), trackNumber(std::max(number, 1)), pageIndex(std::max(index, 0)),
      lookAndFeel(&lookAndFeelToUse)
{
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);
    updateTexts();
}

void TrackPageButton::updateTexts()
{
    const auto nn = trackNumberText(trackNumber);
    const auto page = juce::String(pageIndex + 1);
    // Page index 0 gives 1-32, index 1 gives 33-64.
    const auto steps = juce::String(pageIndex * stepsPerPage + 1) + "-" + juce::String(pageIndex * stepsPerPage + stepsPerPage);
    setTitle("Track " + nn + " page " + page);

    auto description = "Show steps " + steps + " of Track " + nn;
    // The flags are tested independently, so several of these clauses can follow one another.
    if (shown)
        description << "; currently shown";
    if (playing)
        description << "; contains the playing step";
    if (beyondLength)
        description << "; beyond TR LENGTH, so playback skips it";
    description << "; while the transport plays, holds this page until it stops; right-click for the page menu";
    setDescription(description);
    setTooltip("Page " + page + " (steps " + steps + ") - Track " + nn + " (right-click: menu)");
}

void TrackPageButton::setTrackNumber(int number)
{
    // Clamped before the comparison, so 0 on track 1 counts as no change. No repaint follows,
    // because the track number appears in the texts and not in the drawing.
    number = std::max(number, 1);
    if (number == trackNumber)
        return;
    trackNumber = number;
    updateTexts();
}

void TrackPageButton::setPageState(bool isShown, bool isPlaying, bool isBeyondLength)
{
    if (isShown == shown && isPlaying == playing && isBeyondLength == beyondLength)
        return;
    shown = isShown;
    playing = isPlaying;
    beyondLength = isBeyondLength;
    updateTexts();
    repaint();
}

juce::Colour TrackPageButton::inkColour() const
{
    if (!beyondLength)
        return standardInk(shown, isEnabled());
    // These inks are translucent already; a disabled button passes them through disabledInk as
    // well.
    const juce::Colour ink(shown ? beyondInkShown : beyondInkPlain);
    return isEnabled() ? ink : disabledInk(ink);
}

void TrackPageButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto box = buttonBox(getWidth(), getHeight());
    const auto surface = shown ? SurfaceColours::latched() : SurfaceColours::plain();
    drawSurfaceBox(g, *this, box, surface.pick(isEnabled(), highlighted, down), LookAndFeel::textColour(), true);

    g.setColour(inkColour());
    g.setFont(lookAndFeel->makeFont(fontHeight, 0.0f));
    g.drawText(juce::String(pageIndex + 1), box.toFloat(), juce::Justification::centred, false);

    if (playing)
    {
        g.setColour(LookAndFeel::playheadColour());
        // The ring lies 2 pixels outside the box, so it shows in full only if the button's bounds
        // leave room around the box.
        g.drawRoundedRectangle(box.expanded(2).toFloat(), playingRingCornerSize, playingRingThickness);
    }
}

void TrackPageButton::clicked(const juce::ModifierKeys& modifiers)
{
    // The cast is unchecked: the codes of headerClickCode must match the enum's values.
    if (onClickAction)
        onClickAction(static_cast<TrackPageClickAction>(headerClickCode(modifiers)));
}

} // namespace velkora
