#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora
{

class LookAndFeel;

// How the small custom buttons of the track rows, the editor header and the inspector draw: an 18 x 18
// box centred in the button, a surface colour for its state, and text or pixel glyphs in an ink colour.

// The three colours of a surface. A state changes the colour only while the button is enabled, and
// pressed wins over highlighted.
struct SurfaceColours
{
    juce::Colour normal, highlighted, pressed;

    juce::Colour pick(bool enabled, bool highlighted, bool down) const noexcept;

    // 0xff1c1c1c, hovered 0xff2a2a2a, pressed 0xff383838.
    static SurfaceColours plain() noexcept;
    // A shown page, a follow toggle that is on: 0xfff2f2f2, 0xffe0e0e0, 0xffc9c9c9.
    static SurfaceColours latched() noexcept;
    // An active colour: itself, brighter by 0.1, darker by 0.14.
    static SurfaceColours coloured(juce::Colour active) noexcept;
};

constexpr int buttonBoxSize = 18;
constexpr int buttonGlyphSize = 16;

// The box's top-left corner, centred in a button of this size (integer division truncating toward zero;
// a smaller button gets a box that overhangs it).
juce::Point<int> buttonBoxCorner(int width, int height) noexcept;
juce::Rectangle<int> buttonBox(int width, int height) noexcept;
// The 16 x 16 glyph area's top-left corner, centred the same way.
juce::Point<int> buttonGlyphCorner(int width, int height) noexcept;

// Ink on a plain surface (0xfff2f2f2) or on a latched or coloured one (black), with the disabled alpha.
juce::Colour standardInk(bool onLitSurface, bool enabled) noexcept;
// A disabled button's ink: its alpha times 0.32, rounded to the nearest integer (255 gives 82).
juce::Colour disabledInk(juce::Colour ink) noexcept;

// Fills the area, inset half a pixel and one pixel smaller, as a rounded rectangle of corner size 2; with
// withFocusRing, strokes it 2 pixels wide in focusColour while the keyboard focus is on or in the button.
void drawSurfaceBox(juce::Graphics& g, juce::Button& button, juce::Rectangle<int> area, juce::Colour fill,
                    juce::Colour focusColour, bool withFocusRing);

// The pixel font of the plug-in's look-and-feel when the component uses it, else JUCE's default font, at
// the height.
juce::Font buttonFont(const juce::Component& component, float height);

// A box with a caption centred in it, in buttonFont at 13 pixels and the standard ink: the follow, solo and
// mute buttons. litSurface: the latched or coloured surface is showing.
void paintCaptionBox(juce::Graphics& g, juce::Button& button, const juce::String& caption,
                     const SurfaceColours& surface, bool litSurface, bool highlighted, bool down);

// The editor header's PLY and REC: no box and no focus ring, the whole bounds are the surface, coloured in
// the active colour when lit and plain when not, with the caption centred at 13 pixels in black when lit
// and in unlitInk when not (at 0.32 of its alpha when disabled).
void paintLampButton(juce::Graphics& g, juce::Button& button, const juce::String& caption, juce::Colour activeColour,
                     bool lit, juce::Colour unlitInk, bool highlighted, bool down);

// The inspector's wide option buttons: the plain surface over the whole bounds with the light focus ring,
// then the text on one line, fitted and centred in the bounds inset by insetX left and right and 2 top and
// bottom, in buttonFont at 12 pixels. A disabled button draws it in optionButtonDisabledInk instead of ink.
void paintOptionTextButton(juce::Graphics& g, juce::Button& button, const juce::String& text,
                           juce::Colour ink, int insetX, bool highlighted, bool down);
// Grey 0xa0a0a0 at alpha 115, whatever the ink would be otherwise.
juce::Colour optionButtonDisabledInk() noexcept;

// A track number with at least two digits: 1 reads "01", 123 reads "123".
juce::String trackNumberText(int trackNumber);

} // namespace velkora
