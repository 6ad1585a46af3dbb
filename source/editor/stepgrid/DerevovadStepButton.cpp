/*
 * Turns the mouse presses on a step button into click, chord, hold or paint-drag callbacks.
 * mouseDown resets the press state and may start the hold timer; key changes, drags and the timer
 * then set flags that the other paths test, so that one gesture keeps another from acting. mouseUp
 * clears those flags only after the base class has had its chance to call clicked. A callback may
 * delete the button, so the mouse handlers check a SafePointer before touching members again.
 */
#include "editor/stepgrid/DerevovadStepButton.h"

#include "editor/lookandfeel/LookAndFeel.h"
#include "editor/values/ValueText.h"

namespace velkora
{
namespace
{
constexpr int plainLeft = juce::ModifierKeys::leftButtonModifier;
constexpr int shiftLeft = plainLeft | juce::ModifierKeys::shiftModifier;
constexpr int altShiftLeft = shiftLeft | juce::ModifierKeys::altModifier;

// Drops the bits outside the mask, so the exact comparisons with plainLeft and the other constants
// are not upset by unrelated flags.
int decisionFlags(const juce::ModifierKeys& modifiers) noexcept
{
    return modifiers.getRawFlags() & stepDecisionMask;
}
} // namespace

DerevovadStepButton::DerevovadStepButton()
{
    // Accessibility reports a plain button; the trigger state is told by the description.
    setToggleable(false);
    setClickingTogglesState(false);
    setWantsKeyboardFocus(true);
    // The button can take focus by keyboard, but a click leaves the focus where it was.
    setMouseClickGrabsKeyboardFocus(false);
    getProperties().set(velkoraStepButtonChords, true);
    getProperties().set(velkoraSuppressInactiveOutline, true);
}

DerevovadStepButton::~DerevovadStepButton()
{
    stopTimer();
}

int DerevovadStepButton::pressFlags() const noexcept
{
    // Without a stored press the result is 0, which matches none of the flag constants.
    return pressEvent ? decisionFlags(pressEvent->mods) : 0;
}

bool DerevovadStepButton::isHeldWithPlainLeftPress() const
{
    return pressed && !brushing && !chordRecorded && isEnabled() && pressEvent &&
           stepClickActionForModifiers(pressEvent->mods) == StepClickAction::toggleTrigger;
}

bool DerevovadStepButton::claimHeldPress()
{
    if (!isHeldWithPlainLeftPress())
        return false;
    // From here until release, clicked sends nothing, no chord is recorded and no paint drag
    // begins. Asking again during the same press still returns true.
    pressClaimed = true;
    return true;
}

void DerevovadStepButton::recordChord(const juce::ModifierKeys& buttonsAndKeys)
{
    // The first chord of a press is kept; later key changes do not replace it, and clicked sends
    // it on release.
    if (!pressed || brushing || pressClaimed || chordRecorded || !isEnabled() || !isStepChord(buttonsAndKeys))
        return;
    chordAction = stepClickActionForModifiers(buttonsAndKeys);
    chordRecorded = true;
    if (onPressStateChanged)
        onPressStateChanged();
}

void DerevovadStepButton::mouseDown(const juce::MouseEvent& e)
{
    const juce::Component::SafePointer<DerevovadStepButton> self(this);
    if (brushing)
    {
        // A paint drag whose release never arrived ends here.
        brushing = false;
        if (onBrush)
            onBrush(StepBrushPhase::end, e);
        if (self == nullptr)
            return;
    }

    chordAction = StepClickAction::none;
    chordRecorded = pressClaimed = holdFired = false;
    stepIndexAtPress = stepIndex;
    // A juce::MouseEvent cannot be assigned, so the stored event is rebuilt in place.
    pressEvent.emplace(e);
    pressed = true;

    recordChord(e.mods);
    if (self == nullptr)
        return;

    const auto m = decisionFlags(e.mods);
    // Only exactly left or shift+left can become a hold; other presses also stop a timer still
    // running from before.
    if (isEnabled() && !chordRecorded && (m == plainLeft || m == shiftLeft))
        startTimer(holdMs);
    else
        stopTimer();

    if (onPressStateChanged)
        onPressStateChanged();
    if (self == nullptr)
        return;
    juce::TextButton::mouseDown(e);
}

void DerevovadStepButton::modifierKeysChanged(const juce::ModifierKeys& buttonsAndKeys)
{
    recordChord(buttonsAndKeys);
}

bool DerevovadStepButton::isPaintPress(const juce::MouseEvent& e, float distance) const
{
    const auto m = pressFlags();
    // The drag must still carry the flags of the press, so changing a decision key before the
    // brush begins prevents painting.
    return !chordRecorded && !pressClaimed && !holdFired && pressed && onBrush && isEnabled() &&
           (m == plainLeft || m == altShiftLeft) && decisionFlags(e.mods) == m && distance >= dragThreshold;
}

void DerevovadStepButton::mouseDrag(const juce::MouseEvent& e)
{
    const juce::Component::SafePointer<DerevovadStepButton> self(this);
    // Done first, so that isPaintPress below sees a chord recorded by this same event.
    modifierKeysChanged(e.mods);
    if (self == nullptr)
        return;

    const auto distance = pressEvent ? e.position.getDistanceFrom(pressEvent->position) : 0.0f;
    // Moving this far ends the hold even when no painting follows, as with shift+left.
    if (pressed && distance >= dragThreshold)
        stopTimer();

    juce::TextButton::mouseDrag(e);
    if (self == nullptr)
        return;

    if (!brushing && isPaintPress(e, distance))
    {
        // A copy: the callback may delete this button, and with it the stored event.
        const auto start = *pressEvent;
        const bool started = onBrush(StepBrushPhase::begin, start);
        if (self == nullptr)
            return;
        // If the receiver answers false, brushing stays off and the next qualifying drag event
        // asks again.
        brushing = started;
        if (brushing)
        {
            stopTimer();
            if (onPressStateChanged)
                onPressStateChanged();
            if (self == nullptr)
                return;
        }
    }

    // The event that begins a brush also sends a move: begin gets the press position, move the
    // current one.
    if (brushing && onBrush)
        onBrush(StepBrushPhase::move, e);
}

void DerevovadStepButton::mouseUp(const juce::MouseEvent& e)
{
    const juce::Component::SafePointer<DerevovadStepButton> self(this);
    stopTimer();
    // Must run before the flags below are cleared, because clicked reads them to decide what to
    // send.
    juce::TextButton::mouseUp(e); // calls clicked when released over the button
    if (self == nullptr)
        return;

    pressed = chordRecorded = pressClaimed = holdFired = false;
    chordAction = StepClickAction::none;

    if (brushing)
    {
        brushing = false;
        if (onBrush)
            onBrush(StepBrushPhase::end, e);
        if (self == nullptr)
            return;
    }

    if (onPressStateChanged)
        onPressStateChanged();
}

void DerevovadStepButton::clicked(const juce::ModifierKeys& modifiers)
{
    if (brushing || pressClaimed || holdFired || !onStepAction)
        return;
    if (chordRecorded)
    {
        // A chord that maps to none still uses up the click, so nothing is sent.
        if (chordAction != StepClickAction::none)
            onStepAction(chordAction);
        return;
    }
    // none is sent too; the receiver ignores it.
    onStepAction(stepClickActionForModifiers(modifiers));
}

void DerevovadStepButton::timerCallback()
{
    // JUCE timers repeat, so stopping here limits a press to one hold.
    stopTimer();
    if (!pressed || brushing || chordRecorded || !isEnabled() || !isLeftMouseButtonHeld())
        return;
    // Set before the callback, which may delete the button; it makes clicked ignore the coming
    // release.
    holdFired = true;
    if (onStepAction)
        onStepAction(pressEvent && pressEvent->mods.isShiftDown() ? StepClickAction::toggleSelection
                                                                   : StepClickAction::selectStep);
}

} // namespace velkora
