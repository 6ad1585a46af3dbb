/*
 * Paints a flat button in two layers, first the pointer wash and then the text, which is dimmed
 * while disabled.
 */
#include "editor/matrix/PinnedMenuActionButton.h"

#include "editor/lookandfeel/LookAndFeel.h"

namespace velkora
{

PinnedMenuActionButton::PinnedMenuActionButton(const juce::String& buttonText, juce::Font fontToUse)
    : juce::Button(buttonText), font(std::move(fontToUse))
{
    setButtonText(buttonText);
    setTitle(buttonText);
    setMouseClickGrabsKeyboardFocus(false);
}

void PinnedMenuActionButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    if (highlighted || down)
        g.fillAll(LookAndFeel::accentColour().withAlpha(down ? 0.28f : 0.18f));
    g.setColour(isEnabled() ? LookAndFeel::textColour() : LookAndFeel::dimTextColour());
    g.setFont(font);
    // The text keeps 10 pixels clear at each side; a button 15 wide would give -5, which the clamp
    // turns into 0.
    g.drawText(getButtonText(),
               juce::Rectangle<int>(10, 2, std::max(0, getWidth() - 20), std::max(0, getHeight() - 4)),
               juce::Justification::centredLeft, false);
}

} // namespace velkora
