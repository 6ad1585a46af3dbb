#pragma once

#include "editor/buttons/options/OptionButtonActions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velkora
{

// The inspector's sample playback mode button: a line glyph of the mode in an outlined box, green while
// the shown step carries its own mode, and a "mixed" glyph when the selected steps differ. A plain click
// sets the next mode (ONE SHOT when mixed), a right click asks for the menu, an Alt-click resets the
// step's own mode.
class SamplePlaybackModeButton : public juce::Button
{
public:
    SamplePlaybackModeButton();

    // Modes above 3 are stored as ONE SHOT. Rebuilds the texts on every call and repaints when something
    // changed.
    void setModeState(SamplePlaybackMode mode, bool hasOverride, bool mixed);
    SamplePlaybackMode getMode() const noexcept { return mode; }
    bool hasModeOverride() const noexcept { return hasOverride; }
    bool isMixed() const noexcept { return mixed; }

    void
    setOnClickAction(std::function<void(SamplePlaybackModeClickAction, SamplePlaybackMode)> callback) noexcept
    {
        onClickAction = std::move(callback);
    }

protected:
    using juce::Button::clicked;
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;
    void clicked(const juce::ModifierKeys&) override;

private:
    void updateTexts();

    SamplePlaybackMode mode = SamplePlaybackMode::oneShot;
    bool hasOverride = false;
    bool mixed = false;
    std::function<void(SamplePlaybackModeClickAction, SamplePlaybackMode)> onClickAction;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SamplePlaybackModeButton)
};

} // namespace velkora
