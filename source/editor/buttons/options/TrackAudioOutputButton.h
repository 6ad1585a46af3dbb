#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velkora
{

// The inspector's OUTPUT button: the track's output bus ("MAIN", "OUT 3"), marked " !" while that bus is
// unavailable. A plain left or right click (or Return) asks the inspector for the output menu.
class TrackAudioOutputButton : public juce::Button
{
public:
    TrackAudioOutputButton();

    // bus 0 is the main bus, n >= 1 the extra output n; a negative bus reads as 0. Texts, repaint and the
    // accessibility title change only when the pair changed.
    void setOutput(int bus, bool available);
    int getBus() const noexcept { return bus; }
    bool isAvailable() const noexcept { return available; }

    // "MAIN" or "OUT " + bus, followed by " !" while unavailable: what the button shows.
    juce::String getShownText() const;

    void setOnOutputClick(std::function<void()> callback) noexcept { onOutputClick = std::move(callback); }

protected:
    using juce::Button::clicked;
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;
    void clicked(const juce::ModifierKeys&) override;

private:
    juce::String outputName() const;
    void updateTexts();

    int bus = 0;
    bool available = false;
    std::function<void()> onOutputClick;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TrackAudioOutputButton)
};

} // namespace velkora
