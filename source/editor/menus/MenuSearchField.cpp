/*
 * Applies one shared set of colours, font and text placement to a text field owned by the caller.
 */
#include "editor/menus/MenuSearchField.h"

#include "editor/lookandfeel/LookAndFeel.h"

namespace velkora
{

void styleMenuSearchField(juce::TextEditor& field, const juce::Font& font, const juce::String& placeholder)
{
    field.setTextToShowWhenEmpty(placeholder, LookAndFeel::dimTextColour());
    field.setColour(juce::TextEditor::backgroundColourId, LookAndFeel::surfaceColour());
    field.setColour(juce::TextEditor::textColourId, LookAndFeel::textColour());
    field.setColour(juce::TextEditor::outlineColourId, LookAndFeel::lineColour());
    field.setColour(juce::TextEditor::focusedOutlineColourId, LookAndFeel::accentColour());
    // The value is read as alpha, red, green, blue: alpha 0x52 is 82 of 255, so the background
    // shows through the selection.
    field.setColour(juce::TextEditor::highlightColourId, juce::Colour(0x52c39cffu));
    field.setColour(juce::TextEditor::highlightedTextColourId, LookAndFeel::textColour());
    field.setColour(juce::CaretComponent::caretColourId, LookAndFeel::accentColour());
    // Text already in the field keeps its font, so style the field before filling it.
    field.setFont(font);
    field.setIndents(4, 0);
    field.setJustification(juce::Justification::centredLeft);
}

} // namespace velkora
