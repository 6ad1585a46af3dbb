#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora
{

// A component that shows one track and knows whether it is a sample track (the track rows and the
// inspector). Help cards choose their words by the nearest one above the hovered component.
class SampleTrackContext
{
public:
    virtual ~SampleTrackContext() = default;
    virtual bool isShowingSampleTrack() const = 0;
};

// Whether the component is inside a sample track's context: the nearest SampleTrackContext among the
// component and its parents decides; without one it is an instrument context.
bool isSampleTrackContext(const juce::Component* component);

} // namespace velkora
