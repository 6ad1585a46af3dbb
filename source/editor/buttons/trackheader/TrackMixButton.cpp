/*
 * A captioned on/off button that keeps its state in juce::Button's own toggle state, which
 * setActive writes and paintButton reads back to choose its colours.
 */
#include "editor/buttons/trackheader/TrackMixButton.h"

#include "editor/buttons/drawing/ButtonDrawing.h"

namespace velkora
{

TrackMixButton::TrackMixButton(const juce::String& captionText, const juce::String& name, juce::Colour colour)
    : juce::Button(name), caption(captionText), activeColour(colour)
{
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);
    setToggleable(true);
    setTitle(name);
}

void TrackMixButton::setActive(bool active)
{
    if (active == getToggleState())
        return;
    // Set without notification, so that showing a state from outside does not come back as a
    // click.
    setToggleState(active, juce::dontSendNotification);
    repaint();
}

void TrackMixButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const bool on = getToggleState();
    paintCaptionBox(g, *this, caption, on ? SurfaceColours::coloured(activeColour) : SurfaceColours::plain(), on,
                    highlighted, down);
}

} // namespace velkora
