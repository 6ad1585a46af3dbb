#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velkora
{

// The track list's viewport. It tells its owner whenever another part of the list comes into view (a
// scroll, a new size), so that rows laid out only while in view get their layout as they scroll in.
class TrackListViewport : public juce::Viewport
{
public:
    std::function<void()> onVisibleAreaChanged;

    void visibleAreaChanged(const juce::Rectangle<int>& newVisibleArea) override;
};

} // namespace velkora
