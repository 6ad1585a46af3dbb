/*
 * Shows the name of a track's source as plain text and keeps title, description, tooltip and help
 * note in step with it. The button text is the only copy of the name, so setSourceText stores it
 * there before updateTexts reads it back. A problem text changes the tooltip and the help note but
 * not the painted name, and it stays through a new source or track number until setProblemText
 * replaces it.
 */
#include "editor/buttons/trackheader/TrackPluginButton.h"

#include "editor/buttons/drawing/ButtonDrawing.h"
#include "editor/help/HelpText.h"
#include "editor/lookandfeel/LookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace velkora
{
namespace
{
constexpr float fontHeight = 13.0f;
} // namespace

TrackPluginButton::TrackPluginButton(int number, LookAndFeel& lookAndFeelToUse)
    : juce::Button("Choose instrument"), trackNumber(std::max(number, 1)), lookAndFeel(&lookAndFeelToUse)
{
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);
    // Starts with the placeholder name and builds the first texts.
    setSourceText({});
}

void TrackPluginButton::setTrackNumber(int number)
{
    number = std::max(number, 1);
    if (number == trackNumber)
        return;
    trackNumber = number;
    updateTexts();
}

void TrackPluginButton::updateTexts()
{
    const auto shown = getButtonText();
    const auto nn = trackNumberText(trackNumber);
    setTitle("Choose instrument for Track " + nn);
    setDescription("Choose or replace the hosted instrument for Track " + nn + "; current: " + shown);
    updateTooltip();
}

void TrackPluginButton::setSourceText(const juce::String& sourceText)
{
    const auto shown = sourceText.isEmpty() ? juce::String("NO INSTRUMENT") : sourceText.toUpperCase();
    setButtonText(shown);
    updateTexts();
    repaint();
}

void TrackPluginButton::setProblemText(const juce::String& newProblemText)
{
    if (newProblemText == problemText)
        return;
    problemText = newProblemText;
    updateTooltip();
}

void TrackPluginButton::updateTooltip()
{
    const auto nn = trackNumberText(trackNumber);
    const auto shown = getButtonText();
    if (problemText.isEmpty())
    {
        setTooltip("Choose or replace instrument - Track " + nn + " (current: " + shown + ")");
        // Removed so that the note of an earlier problem does not outlast it.
        getProperties().remove(helpNoteProperty);
        return;
    }
    setTooltip(problemText + " - Track " + nn + " still plays " + shown + "; click to choose another instrument");
    // The help card tells it too, the tooltip being the card while help is on.
    getProperties().set(helpNoteProperty,
                        "The last instrument chosen did not load: " + problemText + " " + shown + " still plays.");
}

int TrackPluginButton::preferredWidth() const
{
    // Measures with the same font height and kerning as paintButton; if they differed, the width
    // would not match the drawn name. Rounding up turns 80.2 into 81.
    return static_cast<int>(std::ceil(lookAndFeel->makeFont(fontHeight, 0.0f).getStringWidthFloat(getButtonText())));
}

void TrackPluginButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    auto ink = LookAndFeel::dimTextColour();
    // A disabled button keeps the dim ink whatever the mouse or focus does; otherwise a press wins
    // over hover.
    if (isEnabled())
    {
        if (down)
            ink = LookAndFeel::selectionColour();
        else if (highlighted || hasKeyboardFocus(true))
            ink = LookAndFeel::textColour();
    }
    g.setColour(ink);
    g.setFont(lookAndFeel->makeFont(fontHeight, 0.0f));
    g.drawFittedText(getButtonText(), getLocalBounds(), juce::Justification::centredLeft, 1, 0.0f);
}

} // namespace velkora
