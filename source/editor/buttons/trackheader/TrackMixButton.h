#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora
{

// The row's solo or mute button: its caption in a box that takes the active colour while on. A click does
// not toggle it (the row's onClick decides); only setActive changes what it shows.
class TrackMixButton : public juce::Button
{
public:
    TrackMixButton(const juce::String& caption, const juce::String& name, juce::Colour activeColour);

    void setActive(bool active);

    const juce::String& getCaption() const noexcept { return caption; }
    juce::Colour getActiveColour() const noexcept { return activeColour; }

protected:
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;

private:
    juce::String caption;
    juce::Colour activeColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TrackMixButton)
};

} // namespace velkora
