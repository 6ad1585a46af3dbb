#pragma once

#include "engine/steps/Scales.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace velkora
{

class LookAndFeel;

// The editor header's global scale: its name as plain text ("F#-MIN-PENT", or "SCALE" without one), yellow
// under the pointer. Clicks go to onClick, which opens the scale menu. Its component id is "global-scale".
class ScaleSelectorButton : public juce::Button
{
public:
    // The look-and-feel makes the button's font and must outlive it.
    explicit ScaleSelectorButton(LookAndFeel& lookAndFeel);

    // Rebuilds the text, title, description and tooltip and repaints, on every call.
    void setScale(std::optional<ScaleSelection> scale);
    bool hasScaleSelected() const noexcept { return hasScale; }

    // The text's width in the button's font, rounded up, at least 1: the editor sizes the button with it.
    int preferredWidth() const;

protected:
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;

private:
    juce::Font font() const;

    LookAndFeel* lookAndFeel;
    bool hasScale = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ScaleSelectorButton)
};

} // namespace velkora
