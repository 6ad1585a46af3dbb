/*
 * Turns the kind fixed at construction into a glyph on each paint and passes it to the shared
 * glyph painter.
 */
#include "editor/buttons/trackheader/TrackMutationButton.h"

#include "editor/buttons/drawing/ButtonGlyphs.h"

namespace velkora
{

TrackMutationButton::TrackMutationButton(int mutationKind, const juce::String& name)
    : juce::Button(name), kind(mutationKind)
{
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);
    setTitle(name);
}

void TrackMutationButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    // Stays empty for a kind without a glyph, so the painter has to accept a missing one.
    std::optional<ButtonGlyph> glyph;
    if (kind == 0)
        glyph = ButtonGlyph::insert;
    else if (kind == 1)
        glyph = ButtonGlyph::remove;
    else if (kind == 2)
        glyph = ButtonGlyph::duplicate;
    paintGlyphButton(g, *this, highlighted, down, glyph, GlyphOrigin::box);
}

} // namespace velkora
