/*
 * Takes one snapshot of a component when constructed, so later paints do not show in it, and
 * counts the pixels that differ between two images outside a given region.
 */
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

int changedPixelsOutside(const juce::Image& before, const juce::Image& after, const juce::RectangleList<int>& covered)
{
    // The loops follow the size of the first image, and jassert checks the sizes in debug builds
    // only.
    jassert(before.getBounds() == after.getBounds());
    int missed = 0;
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            if (before.getPixelAt(x, y) != after.getPixelAt(x, y) && !covered.containsPoint({x, y}))
                ++missed;
    return missed;
}

} // namespace velkora::editortest
