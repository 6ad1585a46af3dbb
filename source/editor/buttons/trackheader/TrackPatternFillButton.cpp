/*
 * A captioned box whose texts name its track; the number itself is not stored, so setTrackNumber
 * rebuilds title, description and tooltip on every call, and the constructor uses it for the first
 * set.
 */
#include "editor/buttons/trackheader/TrackPatternFillButton.h"

#include "editor/buttons/drawing/ButtonDrawing.h"
#include "editor/lookandfeel/LookAndFeel.h"

#include <algorithm>

namespace velkora
{
namespace
{
constexpr float fontHeight = 11.0f;
// Grey at alpha 82: the disabled caption.
constexpr juce::uint32 disabledCaptionInk = 0x52a0a0a0u;
} // namespace

TrackPatternFillButton::TrackPatternFillButton(int trackNumber, LookAndFeel& lookAndFeelToUse)
    : juce::Button("Fill pattern"), lookAndFeel(&lookAndFeelToUse)
{
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);
    setTrackNumber(trackNumber);
}

void TrackPatternFillButton::setTrackNumber(int trackNumber)
{
    const auto nn = trackNumberText(std::max(trackNumber, 1));
    setTitle("Fill Track " + nn + " pattern");
    setDescription("Replace Track " + nn +
                   " enabled steps with a quick pattern; per-step settings and synth locks are preserved");
    setTooltip("Fill pattern - Track " + nn);
}

void TrackPatternFillButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const bool enabled = isEnabled();
    // Half the spare width and height goes on each side to centre the box: in a button 50 wide,
    // the 40-wide box starts at x = 5.
    const juce::Rectangle<int> box((getWidth() - boxWidth) / 2, (getHeight() - buttonBoxSize) / 2, boxWidth,
                                   buttonBoxSize);
    drawSurfaceBox(g, *this, box, SurfaceColours::plain().pick(enabled, highlighted, down), LookAndFeel::textColour(),
                   true);
    g.setColour(enabled ? LookAndFeel::textColour() : juce::Colour(disabledCaptionInk));
    g.setFont(lookAndFeel->makeFont(fontHeight, 0.0f));
    // Insets of 4 on both sides leave 32 of the 40 pixels for the caption; a change of boxWidth
    // needs this width changed with it.
    g.drawFittedText("FILL", {box.getX() + 4, box.getY() + 1, 32, 16}, juce::Justification::centred, 1, 0.0f);
}

} // namespace velkora
