/*
 * Counts a component's repaint requests by installing a cached image that records each
 * invalidation and its area, while painting still goes straight to the component. The counter
 * reads and clears that record through a pointer to an image the component owns.
 */
#include "editor/harness/RepaintCounter.h"

namespace velkora::editortest
{

class RepaintCounter::Image : public juce::CachedComponentImage
{
public:
    explicit Image(juce::Component& owner) : component(owner) {}

    void paint(juce::Graphics& g) override { component.paintEntireComponent(g, true); }
    bool invalidateAll() override
    {
        ++repaints;
        areas.add(component.getLocalBounds());
        // True lets JUCE pass the repaint on to the screen as well.
        return true;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        ++repaints;
        // Two repaints of the same rectangle raise the count by 2 but leave the region as it was.
        areas.add(area);
        return true;
    }
    void releaseResources() override {}

    int repaints = 0;
    juce::RectangleList<int> areas;

private:
    juce::Component& component;
};

RepaintCounter::RepaintCounter(juce::Component& counted) : component(counted), image(new Image(counted))
{
    component.setVisible(true);
    component.setCachedComponentImage(image); // the component owns it from here
    image->repaints = 0;                      // installing it repaints
    image->areas.clear();
}

RepaintCounter::~RepaintCounter()
{
    // This deletes the image, so its pointer is dead from here on.
    component.setCachedComponentImage(nullptr);
}

int RepaintCounter::count() const noexcept
{
    return image->repaints;
}

const juce::RectangleList<int>& RepaintCounter::areas() const noexcept
{
    return image->areas;
}

void RepaintCounter::reset() noexcept
{
    image->repaints = 0;
    image->areas.clear();
}

} // namespace velkora::editortest
