/*
 * Picks a glyph from the kind fixed at construction on each paint and hands it, with the hover and
 * press flags, to the shared glyph painter.
 */
#include "editor/buttons/trackheader/TrackIconButton.h"

#include "editor/buttons/drawing/ButtonGlyphs.h"

namespace velkora
{

TrackIconButton::TrackIconButton(int iconKind, const juce::String& name) : juce::Button(name), kind(iconKind)
{
    setWantsKeyboardFocus(true);
    // A mouse click leaves the keyboard focus where it was.
    setMouseClickGrabsKeyboardFocus(false);
    setTitle(name);
}

void TrackIconButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    std::optional<ButtonGlyph> glyph;
    if (kind == 0)
        glyph = ButtonGlyph::openEditor;
    else if (kind == 1)
        glyph = ButtonGlyph::previousSample;
    else if (kind == 2)
        glyph = ButtonGlyph::nextSample;
    paintGlyphButton(g, *this, highlighted, down, glyph, GlyphOrigin::box);
}

} // namespace velkora
