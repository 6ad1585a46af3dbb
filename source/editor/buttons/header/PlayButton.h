#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora
{

// The editor header's PLY switch. It shows the play state the editor pushes and never toggles itself: the
// editor answers its onClick. While a start or stop waits for its bar line it blinks with the editor's
// blink phase, a pending start lit in the on phase and a pending stop in the off phase.
class PlayButton : public juce::Button
{
public:
    // Lit (playing) until the editor's first setPlayState.
    PlayButton();

    // Does nothing when all three equal what the button holds; otherwise stores them, sets the toggle
    // state to playing without notification and repaints.
    void setPlayState(bool playing, bool pending, bool blinkOn);

    bool isLit() const noexcept;
    bool isPlaying() const noexcept { return playing; }
    bool isPending() const noexcept { return pending; }
    bool isBlinkOn() const noexcept { return blinkOn; }

protected:
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;

private:
    bool playing = true;
    bool pending = false;
    bool blinkOn = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PlayButton)
};

} // namespace velkora
