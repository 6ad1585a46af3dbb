#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora
{

// The look of every menu's search field: a one-line field on the surface colour, outlined in the accent
// while it has the focus, its text left-aligned and centred vertically, the placeholder in dim grey.
void styleMenuSearchField(juce::TextEditor& field, const juce::Font& font, const juce::String& placeholder);

} // namespace velkora
