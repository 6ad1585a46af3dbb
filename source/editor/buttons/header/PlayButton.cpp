/*
 * Shows a play state pushed in through setPlayState, which stores it and asks for a repaint;
 * paintButton then derives the lamp from isLit.
 */
#include "editor/buttons/header/PlayButton.h"

#include "editor/buttons/drawing/ButtonDrawing.h"
#include "editor/lookandfeel/LookAndFeel.h"

namespace velkora
{

PlayButton::PlayButton() : juce::Button("Play")
{
    setTitle("PLAY");
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);
    setClickingTogglesState(false);
    setToggleable(true);
    // Matches the initial playing = true, without telling listeners.
    setToggleState(true, juce::dontSendNotification);
}

void PlayButton::setPlayState(bool newPlaying, bool newPending, bool newBlinkOn)
{
    if (newPlaying == playing && newPending == pending && newBlinkOn == blinkOn)
        return;
    // The blink phase moves on every refresh; the button is drawn again only when its picture changes.
    const bool pictureChanges = newPlaying != playing || newPending != pending;
    // Read before the fields are overwritten, since isLit works from them.
    const bool wasLit = isLit();
    playing = newPlaying;
    pending = newPending;
    blinkOn = newBlinkOn;
    setToggleState(playing, juce::dontSendNotification);
    if (pictureChanges || isLit() != wasLit)
        repaint();
}

bool PlayButton::isLit() const noexcept
{
    // While pending, the lamp is lit when playing and blinkOn agree: playing true lights in the on
    // phase, playing false in the off phase.
    return pending ? playing == blinkOn : playing;
}

void PlayButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    // Keeps the caption in the play colour through the dark half of a blink.
    const auto unlitInk = playing || pending ? LookAndFeel::playheadColour() : LookAndFeel::dimTextColour();
    paintLampButton(g, *this, "PLY", LookAndFeel::playheadColour(), isLit(), unlitInk, highlighted, down);
}

} // namespace velkora
