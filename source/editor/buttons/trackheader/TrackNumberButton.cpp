/*
 * Draws a track's number as clickable text whose colour tells selection, hover and press. The
 * setters hold what the row last told the button, return early when nothing changed, and otherwise
 * refresh the texts and the painting that depend on it. Clicks are turned into an action code and
 * handed to the callback, so a click does not change the selection shown here by itself.
 */
#include "editor/buttons/trackheader/TrackNumberButton.h"

#include "editor/buttons/drawing/ButtonDrawing.h"
#include "editor/lookandfeel/LookAndFeel.h"

namespace velkora
{
namespace
{
constexpr float fontHeight = 17.0f;
constexpr float fontKerning = 0.04f;
constexpr float latencyDotSize = 4.0f;
} // namespace

TrackNumberButton::TrackNumberButton(int number, LookAndFeel& lookAndFeelToUse)
    : juce::Button("Track " + trackNumberText(number)), trackNumber(number), lookAndFeel(&lookAndFeelToUse)
{
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);
    setTitle(getName());
    updateDescription();
    setTooltip(settingsTooltip());
}

juce::String TrackNumberButton::settingsTooltip() const
{
    return "Show Track " + trackNumberText(trackNumber) + " settings; right-click for track menu";
}

void TrackNumberButton::setTrackNumber(int number)
{
    if (number == trackNumber)
        return;
    // Compared before trackNumber changes, since settingsTooltip builds its text from it: going
    // from 1 to 2, the old text must still name track 1 to be recognised. A tooltip set otherwise,
    // such as the latency notice, is kept.
    const bool ownTooltip = getTooltip() == settingsTooltip();
    trackNumber = number;
    setName("Track " + trackNumberText(number));
    setButtonText(getName());
    setTitle(getName());
    updateDescription();
    if (ownTooltip)
        setTooltip(settingsTooltip());
    repaint();
}

void TrackNumberButton::updateDescription()
{
    const auto nn = trackNumberText(trackNumber);
    // Track level is tested first, so it wins when both flags are set.
    if (trackLevel)
        setDescription("Track " + nn + " settings are selected in the inspector; right-click for the track menu");
    else if (trackSelected)
        setDescription("Track " + nn + " contains the selected step; right-click for the track menu");
    else
        setDescription("Select Track " + nn + " settings in the inspector; right-click for the track menu");
}

void TrackNumberButton::setSelectionState(bool selected, bool level)
{
    if (selected == trackSelected && level == trackLevel)
        return;
    trackSelected = selected;
    trackLevel = level;
    updateDescription();
    repaint();
}

void TrackNumberButton::setLatencyNotice(bool notice)
{
    if (notice == latencyNotice)
        return;
    latencyNotice = notice;
    setTooltip(notice ? "New instrument latency: delay alignment applies after the next transport Stop" : "");
    repaint();
}

juce::Colour TrackNumberButton::inkColour(bool highlighted, bool down) const
{
    const auto resting = trackLevel ? LookAndFeel::selectionColour() : LookAndFeel::textColour();
    // A disabled button ignores press, hover and focus; on an enabled one a press wins over hover.
    if (!isEnabled())
        return resting;
    if (down)
        return LookAndFeel::selectionPressedColour();
    if (highlighted || hasKeyboardFocus(true))
        return trackLevel ? LookAndFeel::selectionHoverColour() : LookAndFeel::textColour();
    return resting;
}

void TrackNumberButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    g.setColour(inkColour(highlighted, down));
    g.setFont(lookAndFeel->makeFont(fontHeight, fontKerning));
    g.drawText(trackNumberText(trackNumber), getLocalBounds().toFloat(), juce::Justification::centred, false);
    if (latencyNotice)
    {
        g.setColour(LookAndFeel::playheadColour());
        // Starting half the dot's 4 pixels left of the middle centres it; starting 5 above the
        // bottom edge leaves 1 pixel free beneath it.
        g.fillEllipse(static_cast<float>(getWidth()) / 2.0f - 2.0f, static_cast<float>(getHeight()) - 5.0f,
                      latencyDotSize, latencyDotSize);
    }
}

void TrackNumberButton::clicked(const juce::ModifierKeys& modifiers)
{
    // The code is cast unchecked, so the values of headerClickCode must match those of the enum.
    if (onClickAction)
        onClickAction(static_cast<TrackNumberClickAction>(headerClickCode(modifiers)));
}

} // namespace velkora
