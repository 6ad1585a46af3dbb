#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora
{

// An action pinned above a call-out's list ("LEARN CONTROL"): its text in its own font, a faint accent
// wash under the pointer and a stronger one while pressed. It never takes the keyboard focus, which stays
// in the call-out's search field.
class PinnedMenuActionButton : public juce::Button
{
public:
    PinnedMenuActionButton(const juce::String& buttonText, juce::Font font);

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

private:
    juce::Font font;
};

} // namespace velkora
