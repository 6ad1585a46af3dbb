/*
 * Turns a glyph name into pixels at a given origin, and paints whole buttons around such glyphs.
 * paintGlyphButton draws the box first, sets the ink, and then calls drawButtonGlyph, which relies
 * on the colour already set in the graphics context. Apart from duplicate, each glyph is a list of
 * bars (x, y, width, height) and 2 x 2 dots (top-left corner) that fill joins into one region.
 */
#include "editor/buttons/drawing/ButtonGlyphs.h"

#include "editor/buttons/drawing/ButtonDrawing.h"
#include "editor/lookandfeel/LookAndFeel.h"

#include <initializer_list>

namespace velkora
{
namespace
{
using Bar = juce::Rectangle<int>;
using Dot = juce::Point<int>;

// With origin (3, 3), a dot at {11, 7} covers x 14 to 15 and y 10 to 11.
constexpr int dotSize = 2;

// Filled as one region, so that where pieces overlap a translucent (disabled) ink is not laid twice.
void fill(juce::Graphics& g, juce::Point<int> origin, std::initializer_list<Bar> bars,
          std::initializer_list<Dot> dots = {})
{
    juce::RectangleList<int> region;
    for (const auto& bar : bars)
        region.add(bar + origin);
    for (const auto& dot : dots)
        region.add(Bar(dot.x, dot.y, dotSize, dotSize) + origin);
    g.fillRectList(region);
}
} // namespace

void drawButtonGlyph(juce::Graphics& g, ButtonGlyph glyph, juce::Point<int> origin)
{
    // There is no default, so an enumerator without a case here draws nothing.
    switch (glyph)
    {
    case ButtonGlyph::openEditor:
        fill(g, origin, {{3, 5, 2, 10}, {3, 13, 10, 2}, {4, 5, 6, 2}, {11, 3, 4, 2}, {13, 3, 2, 4}, {9, 5, 4, 2}},
             {{11, 7}, {9, 9}});
        break;
    case ButtonGlyph::previousSample:
        fill(g, origin, {}, {{5, 8}, {7, 6}, {7, 10}, {9, 4}, {9, 12}});
        break;
    case ButtonGlyph::nextSample:
        // Mirrors previousSample in an 18 wide grid: a dot at x moves to 16 - x, so 5 becomes 11.
        fill(g, origin, {}, {{11, 8}, {9, 6}, {9, 10}, {7, 4}, {7, 12}});
        break;
    case ButtonGlyph::insert:
        fill(g, origin, {{4, 8, 10, 2}, {8, 4, 2, 10}});
        break;
    case ButtonGlyph::remove:
        fill(g, origin, {{4, 8, 10, 2}});
        break;
    case ButtonGlyph::duplicate:
    {
        // Two outlines, not filled.
        const auto at = origin.toFloat();
        g.drawRect(juce::Rectangle<float>(3.0f, 3.0f, 8.0f, 8.0f) + at, 2.0f);
        g.drawRect(juce::Rectangle<float>(8.0f, 8.0f, 8.0f, 8.0f) + at, 2.0f);
        break;
    }
    case ButtonGlyph::shiftLeft:
        fill(g, origin, {}, {{9, 3}, {7, 5}, {5, 7}, {7, 9}, {9, 11}});
        break;
    case ButtonGlyph::shiftRight:
        // Mirrors shiftLeft in a 16 wide grid, where a dot at x moves to 14 - x. The pairs forward
        // and reverse, and undo and redo, follow the same rule; their bars move to 16 - x - width,
        // so a bar at 2 of width 9 lands at 5. Change both halves of a pair together.
        fill(g, origin, {}, {{5, 3}, {7, 5}, {9, 7}, {7, 9}, {5, 11}});
        break;
    case ButtonGlyph::forward:
        fill(g, origin, {{2, 7, 9, 2}}, {{8, 3}, {10, 5}, {12, 7}, {10, 9}, {8, 11}});
        break;
    case ButtonGlyph::reverse:
        fill(g, origin, {{5, 7, 9, 2}}, {{6, 3}, {4, 5}, {2, 7}, {4, 9}, {6, 11}});
        break;
    case ButtonGlyph::random:
        // Dots along the diagonals step by one pixel and so overlap: {5, 3} and {6, 4} share pixel
        // (6, 4). The lower half repeats the upper one with y replaced by 14 - y.
        fill(g, origin, {{1, 3, 4, 2}, {1, 11, 4, 2}},
             {{5, 3}, {5, 11}, {6, 4}, {6, 10}, {7, 5}, {7, 9}, {8, 6}, {8, 8}, {9, 7}, {10, 8}, {10, 6}, {11, 9},
              {11, 5}, {12, 10}, {12, 4}, {12, 1}, {14, 3}, {12, 5}, {12, 9}, {14, 11}, {12, 13}});
        break;
    case ButtonGlyph::randomFixed:
        fill(g, origin, {{2, 2, 12, 2}, {2, 12, 12, 2}, {2, 4, 2, 8}, {12, 4, 2, 8}}, {{5, 5}, {9, 4}, {6, 9}, {10, 9}});
        break;
    case ButtonGlyph::undo:
        fill(g, origin, {{2, 7, 10, 2}, {12, 7, 2, 5}}, {{2, 5}, {4, 3}, {4, 9}, {6, 11}, {10, 5}, {10, 12}});
        break;
    case ButtonGlyph::redo:
        fill(g, origin, {{4, 7, 10, 2}, {2, 7, 2, 5}}, {{12, 5}, {10, 3}, {10, 9}, {8, 11}, {4, 5}, {4, 12}});
        break;
    }
}

void paintGlyphButton(juce::Graphics& g, juce::Button& button, bool highlighted, bool down,
                      std::optional<ButtonGlyph> glyph, GlyphOrigin origin, juce::Colour focusColour)
{
    const bool enabled = button.isEnabled();
    const auto width = button.getWidth(), height = button.getHeight();
    drawSurfaceBox(g, button, buttonBox(width, height), SurfaceColours::plain().pick(enabled, highlighted, down),
                   focusColour, true);
    // Without a glyph, the box and its focus ring have still been painted.
    if (!glyph)
        return;
    g.setColour(standardInk(false, enabled));
    // The origin has to suit the grid of the glyph: insert spans 4 to 13, centred in 18 pixels,
    // while undo spans 2 to 13, centred in 16.
    drawButtonGlyph(g, *glyph,
                    origin == GlyphOrigin::box ? buttonBoxCorner(width, height) : buttonGlyphCorner(width, height));
}

} // namespace velkora
