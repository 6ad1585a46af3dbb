#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora
{

// A boxed track command of the row: 0 insert a track after this one, 1 remove it, 2 duplicate it; any other
// kind draws an empty box. Clicks go to onClick.
class TrackMutationButton : public juce::Button
{
public:
    TrackMutationButton(int kind, const juce::String& name);

    int getKind() const noexcept { return kind; }

protected:
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;

private:
    int kind;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TrackMutationButton)
};

} // namespace velkora
