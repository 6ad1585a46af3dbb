/*
 * Paints the surface, ink and text that the small buttons share. A painter picks a fill from a
 * SurfaceColours for the button's state, hands it to drawSurfaceBox, then sets ink and font and
 * draws the text on top. That order matters, because drawSurfaceBox leaves the graphics context's
 * colour at the fill or the focus colour. Nothing is kept between calls: the enabled state is read
 * from the button at each paint.
 */
#include "editor/buttons/drawing/ButtonDrawing.h"

#include "editor/lookandfeel/LookAndFeel.h"

#include <algorithm>

namespace velkora
{
namespace
{
constexpr float boxCornerSize = 2.0f;
constexpr float focusRingThickness = 2.0f;
constexpr float disabledInkAlpha = 0.32f;
constexpr float captionFontHeight = 13.0f;
constexpr float optionFontHeight = 12.0f;
constexpr int optionTextInsetY = 2;
} // namespace

juce::Colour SurfaceColours::pick(bool enabled, bool isHighlighted, bool down) const noexcept
{
    if (!enabled)
        return normal;
    if (down)
        return pressed;
    return isHighlighted ? highlighted : normal;
}

SurfaceColours SurfaceColours::plain() noexcept
{
    // Hover and press each lighten the grey by 0x0e per channel, while the near-white latched set
    // darkens instead, so both show a visible change.
    return {juce::Colour(0xff1c1c1cu), juce::Colour(0xff2a2a2au), juce::Colour(0xff383838u)};
}

SurfaceColours SurfaceColours::latched() noexcept
{
    return {juce::Colour(0xfff2f2f2u), juce::Colour(0xffe0e0e0u), juce::Colour(0xffc9c9c9u)};
}

SurfaceColours SurfaceColours::coloured(juce::Colour active) noexcept
{
    return {active, active.brighter(0.1f), active.darker(0.14f)};
}

juce::Point<int> buttonBoxCorner(int width, int height) noexcept
{
    // A 25 wide button gives (25 - 18) / 2 = 3; a 10 wide one gives -4, so the box starts left of
    // the button.
    return {(width - buttonBoxSize) / 2, (height - buttonBoxSize) / 2};
}

juce::Rectangle<int> buttonBox(int width, int height) noexcept
{
    const auto corner = buttonBoxCorner(width, height);
    return {corner.x, corner.y, buttonBoxSize, buttonBoxSize};
}

juce::Point<int> buttonGlyphCorner(int width, int height) noexcept
{
    // Worked out from the button, not from the box: at width 24 this gives 4 and the box corner 3,
    // but at width 17 both are 0.
    return {(width - buttonGlyphSize) / 2, (height - buttonGlyphSize) / 2};
}

juce::Colour disabledInk(juce::Colour ink) noexcept
{
    // Scales the ink's own alpha, so an already translucent ink fades in proportion: 128 gives
    // 40.96, rounded to 41.
    const auto alpha = juce::roundToInt(static_cast<float>(ink.getAlpha()) * disabledInkAlpha);
    // The uint8 cast selects the overload that takes 0 to 255; the float one expects a share from
    // 0 to 1.
    return ink.withAlpha(static_cast<juce::uint8>(alpha));
}

juce::Colour standardInk(bool onLitSurface, bool enabled) noexcept
{
    const auto ink = onLitSurface ? LookAndFeel::blackColour() : LookAndFeel::textColour();
    return enabled ? ink : disabledInk(ink);
}

void drawSurfaceBox(juce::Graphics& g, juce::Button& button, juce::Rectangle<int> area, juce::Colour fill,
                    juce::Colour focusColour, bool withFocusRing)
{
    // An 18 wide area at x 3 becomes 17 wide from 3.5, so the outline runs through the centres of
    // the edge pixels. max keeps an empty area at width 0 instead of -1.
    const juce::Rectangle<float> inset(static_cast<float>(area.getX()) + 0.5f,
                                       static_cast<float>(area.getY()) + 0.5f,
                                       static_cast<float>(std::max(0, area.getWidth() - 1)),
                                       static_cast<float>(std::max(0, area.getHeight() - 1)));
    g.setColour(fill);
    g.fillRoundedRectangle(inset, boxCornerSize);
    if (withFocusRing && button.hasKeyboardFocus(true))
    {
        g.setColour(focusColour);
        g.drawRoundedRectangle(inset, boxCornerSize, focusRingThickness);
    }
}

juce::Font buttonFont(const juce::Component& component, float height)
{
    // makeFont belongs to this program's LookAndFeel, so the cast first checks that the component
    // is using one.
    if (const auto* ours = dynamic_cast<const LookAndFeel*>(&component.getLookAndFeel()))
        return ours->makeFont(height, 0.0f);
    return juce::Font(height);
}

void paintCaptionBox(juce::Graphics& g, juce::Button& button, const juce::String& caption,
                     const SurfaceColours& surface, bool litSurface, bool highlighted, bool down)
{
    const bool enabled = button.isEnabled();
    const auto box = buttonBox(button.getWidth(), button.getHeight());
    drawSurfaceBox(g, button, box, surface.pick(enabled, highlighted, down), LookAndFeel::textColour(), true);
    g.setColour(standardInk(litSurface, enabled));
    g.setFont(buttonFont(button, captionFontHeight));
    g.drawText(caption, box.toFloat(), juce::Justification::centred, false);
}

void paintLampButton(juce::Graphics& g, juce::Button& button, const juce::String& caption, juce::Colour activeColour,
                     bool lit, juce::Colour unlitInk, bool highlighted, bool down)
{
    const bool enabled = button.isEnabled();
    const auto surface = lit ? SurfaceColours::coloured(activeColour) : SurfaceColours::plain();
    drawSurfaceBox(g, button, button.getLocalBounds(), surface.pick(enabled, highlighted, down), {}, false);
    const auto ink = lit ? LookAndFeel::blackColour() : unlitInk;
    // The unlit ink comes from the caller, so the fading is applied here and not through
    // standardInk.
    g.setColour(enabled ? ink : disabledInk(ink));
    g.setFont(buttonFont(button, captionFontHeight));
    g.drawText(caption, button.getLocalBounds().toFloat(), juce::Justification::centred, false);
}

void paintOptionTextButton(juce::Graphics& g, juce::Button& button, const juce::String& text,
                           juce::Colour ink, int insetX, bool highlighted, bool down)
{
    const bool enabled = button.isEnabled();
    drawSurfaceBox(g, button, button.getLocalBounds(),
                   SurfaceColours::plain().pick(enabled, highlighted, down), LookAndFeel::textColour(), true);
    g.setColour(enabled ? ink : optionButtonDisabledInk());
    g.setFont(buttonFont(button, optionFontHeight));
    // A minimum scale of 0 makes JUCE use its default limit for squeezing text. A 100 x 20 button
    // with insetX 4 leaves 92 x 16 for the line.
    g.drawFittedText(text, button.getLocalBounds().reduced(insetX, optionTextInsetY),
                     juce::Justification::centred, 1, 0.0f);
}

juce::Colour optionButtonDisabledInk() noexcept
{
    return LookAndFeel::dimTextColour().withAlpha(static_cast<juce::uint8>(115));
}

juce::String trackNumberText(int trackNumber)
{
    // Padding only adds characters: 0 gives "00", and text of two or more characters passes
    // unchanged.
    return juce::String(trackNumber).paddedLeft('0', 2);
}

} // namespace velkora
