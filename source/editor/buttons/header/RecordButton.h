#pragma once

#include "editor/buttons/header/HeaderButtonActions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velkora
{

// The editor header's REC button. It shows the recorder state the editor pushes (0 no recorder, 1 live
// recording armed, 2 live recording, 3 the step recorder, captioned "STP") and reports clicks as
// RecordClickAction; a plain left press held for half a second reports holdOrAltClick at once, and its
// release then reports nothing.
class RecordButton : public juce::Button, public juce::Timer
{
public:
    RecordButton();
    ~RecordButton() override;

    // Does nothing when both equal what the button holds; otherwise stores them, sets the toggle state to
    // mode != 0 without notification and repaints.
    void setRecordState(int mode, bool blinkOn);

    // Mode 1, or modes 2 and 3 in the on phase.
    bool isLit() const noexcept;
    // "STP" for the step recorder, else "REC".
    juce::String captionText() const;
    int getMode() const noexcept { return mode; }
    bool isBlinkOn() const noexcept { return blinkOn; }
    // The current press already acted through its hold.
    bool isHeld() const noexcept { return held; }

    void moveAssignRecordClickCallback(std::function<void(RecordClickAction)> callback) noexcept
    {
        onClickAction = std::move(callback);
    }
    void setOnClickAction(std::function<void(RecordClickAction)> callback) noexcept
    {
        moveAssignRecordClickCallback(std::move(callback));
    }

    void mouseDown(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    // The hold's half second ran out.
    void timerCallback() override;

    static constexpr int holdMilliseconds = 500;

protected:
    using juce::Button::clicked;
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;
    void clicked(const juce::ModifierKeys&) override;

private:
    int mode = 0;
    bool blinkOn = true;
    bool held = false;
    std::function<void(RecordClickAction)> onClickAction;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RecordButton)
};

} // namespace velkora
