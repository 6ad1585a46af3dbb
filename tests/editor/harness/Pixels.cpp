#include "editor/harness/Pixels.h"

#include <algorithm>

namespace velkora::editortest
{

Pixels::Pixels(juce::Component& component)
    : image(component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f))
{
}

int Pixels::brightnessAt(int x, int y) const
{
    const auto colour = at(x, y);
    return std::max({colour.getRed(), colour.getGreen(), colour.getBlue()});
}

} // namespace velkora::editortest
