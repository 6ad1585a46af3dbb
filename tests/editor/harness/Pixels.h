#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora::editortest
{

// What a component paints, read back through a snapshot at scale 1. JUCE's software renderer draws it,
// so compare solid areas and pixels with each other, never anti-aliased edges with fixed values.
class Pixels
{
public:
    explicit Pixels(juce::Component& component);

    juce::Colour at(int x, int y) const { return image.getPixelAt(x, y); }
    juce::uint32 argbAt(int x, int y) const { return at(x, y).getARGB(); }
    // The brightest of red, green and blue.
    int brightnessAt(int x, int y) const;

    const juce::Image& getImage() const noexcept { return image; }

private:
    juce::Image image;
};

// How many pixels differ between two images of one size and lie outside `covered`: a change that a
// component's repaints missed, which the screen would keep showing stale.
int changedPixelsOutside(const juce::Image& before, const juce::Image& after, const juce::RectangleList<int>& covered);

} // namespace velkora::editortest
