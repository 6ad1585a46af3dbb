/*
 * Shows the chosen scale as a bare text button. setScale refreshes the label, the accessible texts
 * and the ink choice together, and font serves both measuring and painting, so preferredWidth fits
 * what is drawn. The LookAndFeel is held by pointer and must outlive the button's use of it.
 */
#include "editor/buttons/header/ScaleSelectorButton.h"

#include "editor/lookandfeel/LookAndFeel.h"
#include "editor/lookandfeel/TextWidth.h"
#include "editor/menus/MenuBuilders.h"

#include <algorithm>
#include <cmath>

namespace velkora
{
namespace
{
constexpr float fontHeight = 12.0f;
constexpr juce::uint8 disabledAlpha = 115;
} // namespace

ScaleSelectorButton::ScaleSelectorButton(LookAndFeel& lookAndFeelToUse)
    : juce::Button("Global scale"), lookAndFeel(&lookAndFeelToUse)
{
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);
    setComponentID("global-scale");
    // Fills in the label, title and tooltip for the state without a scale.
    setScale(std::nullopt);
}

void ScaleSelectorButton::setScale(std::optional<ScaleSelection> scale)
{
    hasScale = scale.has_value();
    const auto label = scaleButtonText(scale);
    setButtonText(label);
    setTitle("Global scale: " + label);
    setDescription("Choose the global musical scale used by Velkora sequencing tools");
    setTooltip("Choose global scale; current: " + label);
    // JUCE repaints on a changed button text, but hasScale affects the ink too.
    repaint();
}

juce::Font ScaleSelectorButton::font() const
{
    return lookAndFeel->makeFont(fontHeight, 0.0f);
}

int ScaleSelectorButton::preferredWidth() const
{
    // An empty label still gets a width of 1.
    return std::max(1, textWidthInFont(font(), getButtonText()));
}

void ScaleSelectorButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    // No surface: the text alone.
    auto ink = hasScale ? LookAndFeel::textColour() : LookAndFeel::dimTextColour();
    // Disabled is tested first, so it wins over down and highlighted and only fades the ink chosen
    // above.
    if (!isEnabled())
        ink = ink.withAlpha(disabledAlpha);
    else if (down)
        ink = juce::Colour(0xffd4b208u);
    else if (highlighted)
        ink = LookAndFeel::playheadColour();
    g.setColour(ink);
    g.setFont(font());
    g.drawFittedText(getButtonText(), getLocalBounds(), juce::Justification::centredLeft, 1, 0.0f);
}

} // namespace velkora
