#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace velkora
{

// The pixel-art glyphs of the header buttons, drawn in the current colour as filled integer rectangles
// relative to an origin (a button's box or glyph corner).
enum class ButtonGlyph
{
    openEditor,
    previousSample,
    nextSample,
    insert,
    remove,
    duplicate,
    shiftLeft,
    shiftRight,
    forward,
    reverse,
    random,
    randomFixed,
    undo,
    redo,
};

void drawButtonGlyph(juce::Graphics& g, ButtonGlyph glyph, juce::Point<int> origin);

// Where a glyph's coordinates start: the 18 x 18 box's corner or the 16 x 16 glyph area's.
enum class GlyphOrigin
{
    box,
    glyphArea,
};

// A whole glyph button: the plain box with its focus ring (light unless another colour is given), then the
// glyph (if any) in the standard ink.
void paintGlyphButton(juce::Graphics& g, juce::Button& button, bool highlighted, bool down,
                      std::optional<ButtonGlyph> glyph, GlyphOrigin origin,
                      juce::Colour focusColour = juce::Colour(0xfff2f2f2u));

} // namespace velkora
