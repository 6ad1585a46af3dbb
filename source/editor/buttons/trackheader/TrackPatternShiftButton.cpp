/*
 * An arrow button whose direction is fixed at construction and decides both its texts and its
 * glyph; the shift itself is left to whoever receives the click.
 */
#include "editor/buttons/trackheader/TrackPatternShiftButton.h"

#include "editor/buttons/drawing/ButtonDrawing.h"
#include "editor/buttons/drawing/ButtonGlyphs.h"

#include <algorithm>

namespace velkora
{

TrackPatternShiftButton::TrackPatternShiftButton(bool shiftsRight, int trackNumber)
    : juce::Button("Shift pattern"), right(shiftsRight)
{
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);
    // Builds the first texts, which read the direction, so that member has to be set before this
    // call.
    setTrackNumber(trackNumber);
}

void TrackPatternShiftButton::setTrackNumber(int trackNumber)
{
    // A number below 1 is shown as 1; nothing is stored or compared, so each call rebuilds the
    // three texts.
    const auto nn = trackNumberText(std::max(trackNumber, 1));
    const juce::String direction = right ? "right" : "left";
    setTitle("Shift Track " + nn + " pattern " + direction);
    setDescription("Shift Track " + nn + " pattern " + direction + " by one step; " +
                   (right ? "the last step of the pattern's pages wraps to step 01"
                          : "step 01 wraps to the last step of the pattern's pages"));
    setTooltip("Shift pattern " + direction + " 1 step - Track " + nn);
}

void TrackPatternShiftButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    paintGlyphButton(g, *this, highlighted, down, right ? ButtonGlyph::shiftRight : ButtonGlyph::shiftLeft,
                     GlyphOrigin::glyphArea);
}

} // namespace velkora
