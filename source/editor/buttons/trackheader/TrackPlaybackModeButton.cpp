/*
 * Shows the track's playback order as a glyph and spells out the current and the next order in its
 * texts. A click does not advance the order here: it goes to the callback as an action, and the
 * display follows when setPlaybackMode is called. The texts are built from the stored track number
 * and mode, so both setters store first and rebuild afterwards.
 */
#include "editor/buttons/trackheader/TrackPlaybackModeButton.h"

#include "editor/buttons/drawing/ButtonDrawing.h"
#include "editor/buttons/drawing/ButtonGlyphs.h"

#include <algorithm>

namespace velkora
{

TrackPlaybackModeButton::TrackPlaybackModeButton(int number)
    : juce::Button("Playback mode"), trackNumber(std::max(number, 1))
{
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);
    updateTexts();
}

void TrackPlaybackModeButton::updateTexts()
{
    const auto nn = trackNumberText(trackNumber);
    const auto current = playbackModeName(mode);
    const auto next = playbackModeName(nextPlaybackMode(mode));
    setTitle("Track " + nn + " playback mode: " + current);
    setDescription("Track " + nn + " plays steps " + current + "; press to select " + next +
                   "; right-click to choose a mode");
    setTooltip("Playback mode: " + current + " - Track " + nn + " (next: " + next + "; right-click: menu)");
}

void TrackPlaybackModeButton::setTrackNumber(int number)
{
    number = std::max(number, 1);
    if (number == trackNumber)
        return;
    trackNumber = number;
    updateTexts();
}

void TrackPlaybackModeButton::setPlaybackMode(PlaybackMode newMode)
{
    // Corrected before the comparison, so an out-of-range value while forward is shown counts as
    // unchanged.
    if (static_cast<int>(newMode) > static_cast<int>(PlaybackMode::randomFixed))
        newMode = PlaybackMode::forward;
    const bool changed = newMode != mode;
    mode = newMode;
    updateTexts();
    if (!changed)
        return;
    repaint();
    // The title is rebuilt before this event, so a screen reader that asks for it finds the new
    // one. The handler can be null, hence the test.
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent(juce::AccessibilityEvent::titleChanged);
}

void TrackPlaybackModeButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    // Forward also serves a mode that none of the tests below match.
    ButtonGlyph glyph = ButtonGlyph::forward;
    if (mode == PlaybackMode::reverse)
        glyph = ButtonGlyph::reverse;
    else if (mode == PlaybackMode::random)
        glyph = ButtonGlyph::random;
    else if (mode == PlaybackMode::randomFixed)
        glyph = ButtonGlyph::randomFixed;
    paintGlyphButton(g, *this, highlighted, down, glyph, GlyphOrigin::glyphArea);
}

void TrackPlaybackModeButton::clicked(const juce::ModifierKeys& modifiers)
{
    if (onClickAction)
        onClickAction(static_cast<PlaybackModeClickAction>(headerClickCode(modifiers)));
}

} // namespace velkora
