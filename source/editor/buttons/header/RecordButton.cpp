#include "editor/buttons/header/RecordButton.h"

#include "editor/buttons/drawing/ButtonDrawing.h"
#include "editor/lookandfeel/LookAndFeel.h"
#include "editor/values/ValueText.h"

namespace velkora
{

RecordButton::RecordButton() : juce::Button("Record")
{
    setTitle("REC");
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);
    setClickingTogglesState(false);
    setToggleable(true);
}

RecordButton::~RecordButton()
{
    stopTimer();
}

void RecordButton::setRecordState(int newMode, bool newBlinkOn)
{
    if (newMode == mode && newBlinkOn == blinkOn)
        return;
    // The blink phase moves on every refresh; the button is drawn again only when its picture changes.
    const bool modeChanges = newMode != mode;
    const bool wasLit = isLit();
    mode = newMode;
    blinkOn = newBlinkOn;
    setToggleState(mode != 0, juce::dontSendNotification);
    if (modeChanges || isLit() != wasLit)
        repaint();
}

bool RecordButton::isLit() const noexcept
{
    return mode == 1 || ((mode == 2 || mode == 3) && blinkOn);
}

juce::String RecordButton::captionText() const
{
    return mode == 3 ? "STP" : "REC";
}

void RecordButton::mouseDown(const juce::MouseEvent& e)
{
    held = false;
    // Only a plain left press can become a hold.
    if (isEnabled() && (e.mods.getRawFlags() & 0x1F7) == juce::ModifierKeys::leftButtonModifier)
        startTimer(holdMilliseconds);
    else
        stopTimer();
    juce::Button::mouseDown(e);
}

void RecordButton::timerCallback()
{
    stopTimer();
    // The last event may be old news: ask whether the left button is really still down.
    if (getState() != buttonDown || !isEnabled() || !isLeftMouseButtonHeld())
        return;
    held = true;
    if (onClickAction)
        onClickAction(RecordClickAction::holdOrAltClick);
}

void RecordButton::mouseUp(const juce::MouseEvent& e)
{
    stopTimer();
    // The click this release makes may delete the button.
    const juce::Component::SafePointer<RecordButton> alive(this);
    juce::Button::mouseUp(e);
    if (alive != nullptr)
        held = false;
}

void RecordButton::clicked(const juce::ModifierKeys& modifiers)
{
    if (held || !onClickAction)
        return;
    onClickAction(recordClickAction(modifiers));
}

void RecordButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto unlitInk = mode == 0 ? LookAndFeel::dimTextColour() : LookAndFeel::muteColour();
    paintLampButton(g, *this, captionText(), LookAndFeel::muteColour(), isLit(), unlitInk, highlighted, down);
}

} // namespace velkora
