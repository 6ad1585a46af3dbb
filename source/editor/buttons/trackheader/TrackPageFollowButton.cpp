/*
 * Draws an "F" box lit from juce::Button's toggle state, the one record of following; the track
 * number is not stored but goes straight into the accessible title.
 */
#include "editor/buttons/trackheader/TrackPageFollowButton.h"

#include "editor/buttons/drawing/ButtonDrawing.h"
#include "editor/lookandfeel/LookAndFeel.h"

#include <algorithm>

namespace velkora
{

TrackPageFollowButton::TrackPageFollowButton(int trackNumber) : juce::Button("Follow the playing page")
{
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);
    setToggleable(true);
    setTrackNumber(trackNumber);
    setTooltip("Follow the playing page; click a page to hold it until the transport stops");
}

void TrackPageFollowButton::setTrackNumber(int trackNumber)
{
    // Numbers below 1 read as track 1.
    setTitle("Track " + trackNumberText(std::max(trackNumber, 1)) + " follow the playing page");
}

void TrackPageFollowButton::setFollowing(bool following)
{
    if (following == getToggleState())
        return;
    // Set without notification, so the change does not reach the row's onClick as if the user had
    // clicked.
    setToggleState(following, juce::dontSendNotification);
    repaint();
}

void TrackPageFollowButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    paintCaptionBox(g, *this, "F", getToggleState() ? SurfaceColours::latched() : SurfaceColours::plain(),
                    getToggleState(), highlighted, down);
}

} // namespace velkora
