/*
 * Paints an undo or redo arrow through paintGlyphButton, choosing it by the kind given at
 * construction.
 */
#include "editor/buttons/header/HistoryButton.h"

#include "editor/buttons/drawing/ButtonGlyphs.h"
#include "editor/lookandfeel/LookAndFeel.h"

namespace velkora
{

HistoryButton::HistoryButton(int buttonKind, const juce::String& name) : juce::Button(name), kind(buttonKind)
{
    setTitle(name);
    setWantsKeyboardFocus(true);
    // A mouse click leaves the keyboard focus where it was, while keyboard navigation can still
    // reach the button.
    setMouseClickGrabsKeyboardFocus(false);
}

void HistoryButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    paintGlyphButton(g, *this, highlighted, down, kind == 0 ? ButtonGlyph::undo : ButtonGlyph::redo,
                     GlyphOrigin::glyphArea, LookAndFeel::selectionColour());
}

} // namespace velkora
