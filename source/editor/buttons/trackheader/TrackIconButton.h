#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora
{

// A boxed icon of the row: 0 opens the hosted instrument's editor, 1 and 2 step to the previous and next
// sample of the source folder; any other kind draws an empty box. Clicks go to onClick.
class TrackIconButton : public juce::Button
{
public:
    TrackIconButton(int kind, const juce::String& name);

    int getKind() const noexcept { return kind; }

protected:
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;

private:
    int kind;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TrackIconButton)
};

} // namespace velkora
