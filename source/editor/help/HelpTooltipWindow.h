#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velkora
{

// The popup that shows help cards for the components inside its scope while help is on. It stands on the
// desktop by itself, lets every click through and shows a card after the pointer has rested 450 ms. The
// components' own tooltips serve accessibility only and are never shown here. Message thread only.
class HelpTooltipWindow : public juce::TooltipWindow
{
public:
    static constexpr int delayMs = 450;

    // `isHelpEnabled`, when set, decides whether help is on; otherwise the window's own flag does, which
    // starts off.
    explicit HelpTooltipWindow(juce::Component* scope, std::function<bool()> isHelpEnabled = {});
    ~HelpTooltipWindow() override;

    // Stores the flag and hides a card that is showing.
    void setHelpEnabled(bool enabled);
    // What decides whether cards show: the function when set, else the flag.
    bool isHelpOn() const;

    // The card for a component strictly inside the scope, while help is on, no mouse button is held and no
    // modal component blocks it; else the empty string.
    juce::String getTipFor(juce::Component& component) override;

private:
    juce::Component::SafePointer<juce::Component> scope;
    std::function<bool()> isHelpEnabled;
    bool helpEnabled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HelpTooltipWindow)
};

} // namespace velkora
