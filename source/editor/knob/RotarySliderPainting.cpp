// How the knob draws itself: the arc knob with its caption and value strip, or the two-value surface.
#include "editor/knob/RotarySlider.h"

#include "editor/lookandfeel/LookAndFeel.h"
#include "editor/values/ValueText.h"

namespace velkora
{
namespace
{
constexpr float arcStartAngle = juce::MathConstants<float>::pi * 1.25f; // 7:30, clockwise from 12 o'clock
// Three quarters of a turn, so the track ends at 4:30 and leaves its gap at the bottom.
constexpr float arcSweep = juce::MathConstants<float>::pi * 1.5f;
constexpr float arcThickness = 2.0f;
constexpr float minimumArcSpan = 0.0001f;

const juce::Colour trackArcColour{0xff242424u};
const juce::Colour discColour{0xff1c1c1cu};
const juce::Colour hoveredDiscColour{0xff2a2a2au};
const juce::Colour pressedSurfaceColour{0xff383838u};
const juce::Colour focusOutlineColour{0xfff2f2f2u};
const juce::Colour captionColour{0xfff2f2f2u};
const juce::Colour disabledTextColour{0x73a0a0a0u};

void strokeArc(juce::Graphics& g, float centreX, float centreY, float radius, float from, float to)
{
    juce::Path arc;
    arc.addCentredArc(centreX, centreY, radius, radius, 0.0f, from, to, true);
    g.strokePath(arc, juce::PathStrokeType(arcThickness, juce::PathStrokeType::curved,
                                           juce::PathStrokeType::rounded));
}

int roundedToEven(float value)
{
    return static_cast<int>(roundHalfEven(value));
}
} // namespace

// Under a look-and-feel of another class the knob still gets a font of the asked height, in JUCE's
// default typeface.
juce::Font RotarySlider::makeKnobFont(float height) const
{
    if (auto* style = dynamic_cast<LookAndFeel*>(&getLookAndFeel()))
        return style->makeFont(height, 0.0f);
    return juce::Font(height);
}

void RotarySlider::paint(juce::Graphics& g)
{
    if (twoValueDisplay)
        paintTwoValueDisplay(g);
    else
        paintKnob(g);
}

void RotarySlider::paintKnob(juce::Graphics& g)
{
    const auto width = static_cast<float>(getWidth());
    const auto strip = valueStripBounds();
    const auto above = static_cast<float>(getHeight() - strip.getHeight());

    // The knob is the largest square that fits above the value strip, centred there, with 3 pixels
    // free on each side. For a 60 by 80 knob with a 14-pixel strip, above is 66, size 60, diameter
    // 54, x0 3 and y0 6, which puts the centre at (30, 33).
    const float size = std::min(width, above);
    const float diameter = std::max(size - 6.0f, 0.0f);
    const float x0 = (width - size) / 2.0f + 3.0f;
    const float y0 = (above - size) / 2.0f + 3.0f;
    const float radius = diameter / 2.0f;
    const float centreX = x0 + radius, centreY = y0 + radius;

    // Goes through the slider's own proportion, so a skewed range bends the arc as it bends the
    // drag. A proportion of 0.5 gives 2 pi, which is 12 o'clock.
    const auto angleOf = [this](double value)
    { return arcStartAngle + arcSweep * static_cast<float>(valueToProportionOfLength(value)); };
    // The arc follows effectiveValue while one is set and the slider's own value otherwise.
    const float valueAngle = angleOf(effectiveValue.value_or(getValue()));

    g.setColour(trackArcColour);
    strokeArc(g, centreX, centreY, radius - 1.0f, arcStartAngle, arcStartAngle + arcSweep);

    float from = arcStartAngle, to = valueAngle;
    if (bipolarArc)
    {
        // From the range's point nearest zero: its start or end when zero lies outside it.
        const auto origin = getMinimum() > 0.0 ? getMinimum() : (getMaximum() < 0.0 ? getMaximum() : 0.0);
        // Either end may be the smaller angle, so the two are sorted. With a linear range of -12
        // to 12 and a value of -6, the origin lies at 2 pi and the value at 1.625 pi, and the arc
        // runs from the value up to the origin.
        const float originAngle = angleOf(origin);
        from = std::min(valueAngle, originAngle);
        to = std::max(valueAngle, originAngle);
    }
    // At the start of the range, or at the origin of a bipolar arc, the span is zero and only the
    // track shows.
    if (to - from > minimumArcSpan)
    {
        g.setColour(arcColour);
        strokeArc(g, centreX, centreY, radius - 1.0f, from, to);
    }

    // Ten pixels less in diameter and five of offset keep the disc concentric with the arcs.
    const float discDiameter = std::max(diameter - 10.0f, 0.0f);
    g.setColour(hoverHighlight && isMouseOverOrDragging() ? hoveredDiscColour : discColour);
    g.fillEllipse(x0 + 5.0f, y0 + 5.0f, discDiameter, discDiameter);

    if (caption.isNotEmpty())
    {
        // The caption's square sits 3 pixels inside the disc's bounding box on each side: a
        // diameter of 54 gives a disc of 44 and a side of 38. On a tiny knob the side stops at 0.
        // Long captions may be squeezed to 65 percent of their width.
        const int side = std::max(roundedToEven(diameter - 10.0f) - 6, 0);
        g.setColour(captionColour);
        g.setFont(makeKnobFont(11.0f));
        g.drawFittedText(caption, {roundedToEven(x0 + 5.0f) + 3, roundedToEven(y0 + 5.0f) + 3, side, side},
                         juce::Justification::centred, 1, 0.65f);
    }

    g.setColour(valueTextColour);
    g.setFont(makeKnobFont(11.0f));
    g.drawFittedText(getValueDisplayText(), strip, juce::Justification::centred, 1);
}

void RotarySlider::paintTwoValueDisplay(juce::Graphics& g)
{
    const auto surface = juce::Rectangle<float>(0.5f, 0.5f, static_cast<float>(std::max(getWidth() - 1, 0)),
                                                static_cast<float>(std::max(getHeight() - 1, 0)));
    const bool lit = isEnabled() && hoverHighlight;
    // Pressed is tested first, because isMouseOverOrDragging also holds while the button is down
    // and would hide the pressed colour.
    g.setColour(lit && isMouseButtonDown() ? pressedSurfaceColour
                                           : (lit && isMouseOverOrDragging() ? hoveredDiscColour : discColour));
    g.fillRoundedRectangle(surface, 2.0f);

    // Passing true counts children as well, so the outline stays while the inline value entry, a
    // child of the knob, has the focus.
    if (hasKeyboardFocus(true))
    {
        g.setColour(focusOutlineColour);
        g.drawRoundedRectangle(surface, 2.0f, 2.0f);
    }

    g.setColour(isEnabled() ? valueTextColour : disabledTextColour);
    g.setFont(makeKnobFont(12.0f));
    g.drawFittedText(getValueDisplayText(),
                     {6, 2, std::max(getWidth() - 12, 0), std::max(getHeight() - 4, 0)},
                     juce::Justification::centred, 1);
}

} // namespace velkora
