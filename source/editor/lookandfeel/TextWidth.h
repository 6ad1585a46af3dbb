#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace velkora
{

// The width of a text in a font, rounded up to whole pixels: what the layouts that size a component to
// its text give it.
inline int textWidthInFont(const juce::Font& font, const juce::String& text)
{
    return static_cast<int>(std::ceil(font.getStringWidthFloat(text)));
}

} // namespace velkora
