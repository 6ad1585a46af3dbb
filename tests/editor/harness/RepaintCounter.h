#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora::editortest
{

// Counts the repaints a component asks for, whether or not it is on screen: it stands in as the
// component's cached image, which JUCE tells of every repaint of a visible component. It paints the
// component as usual. Makes the component visible; must not outlive it, and removes itself when destroyed.
class RepaintCounter
{
public:
    explicit RepaintCounter(juce::Component& component);
    ~RepaintCounter();

    int count() const noexcept;
    // What the repaints asked for, in the component's coordinates (the whole component for a full one).
    const juce::RectangleList<int>& areas() const noexcept;
    void reset() noexcept;

private:
    class Image;
    juce::Component& component;
    Image* image;
};

} // namespace velkora::editortest
