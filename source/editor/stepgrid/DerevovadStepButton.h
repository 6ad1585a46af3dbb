#pragma once

#include "editor/stepgrid/MouseChordPoller.h"
#include "editor/stepgrid/StepClickAction.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace velkora
{

// One step of a track row's grid. It holds no model state: it turns each press (the buttons, keys,
// movement and how long it lasts) into one step action, or into a paint drag across steps, and reports
// them through the row's callbacks. Its toggle state shows the step's trigger; only the row sets it.
//
// A press is one of: a click (the action of the release's buttons and keys), a chord (a middle button, or
// left and right together, decided when first seen and sent on release), a hold (a plain or Shift left
// press kept still for 500 ms: select at once, the release sends nothing) or a paint drag (a plain or
// Alt + Shift left press moved 3 pixels: begin, move per drag event, end on release). Message thread only.
class DerevovadStepButton : public juce::TextButton, public juce::Timer
{
public:
    DerevovadStepButton();
    ~DerevovadStepButton() override;

    static constexpr int holdMs = 500;
    static constexpr float dragThreshold = 3.0f;

    std::function<void(StepClickAction)> onStepAction;
    // For begin the result says whether painting starts; move and end follow only a begin that said yes.
    std::function<bool(StepBrushPhase, const juce::MouseEvent&)> onBrush;
    // Told whenever the press state changes: a press starts or ends, a chord is seen, painting starts.
    std::function<void()> onPressStateChanged;

    // The absolute step shown (page x 32 + slot), which the row sets; -1 until then.
    int stepIndex = -1;
    // stepIndex as it was at the press; -1 before the first.
    int stepIndexAtPress = -1;

    // A plain left press in progress that is neither painting nor a chord, on an enabled button.
    bool isHeldWithPlainLeftPress() const;
    // Takes a held plain left press for a MIDI key: its release then sends nothing. False when there is no
    // such press.
    bool claimHeldPress();

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void modifierKeysChanged(const juce::ModifierKeys&) override;
    void timerCallback() override;

protected:
    using juce::Button::clicked;
    void clicked(const juce::ModifierKeys&) override;

private:
    void recordChord(const juce::ModifierKeys& flags);
    int pressFlags() const noexcept;
    bool isPaintPress(const juce::MouseEvent& e, float distance) const;

    std::optional<juce::MouseEvent> pressEvent;
    bool pressed = false;
    bool brushing = false;
    bool chordRecorded = false;
    StepClickAction chordAction = StepClickAction::none;
    bool holdFired = false;
    bool pressClaimed = false;

    juce::SharedResourcePointer<MouseChordPoller> chordPoller;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DerevovadStepButton)
};

} // namespace velkora
