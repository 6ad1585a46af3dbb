#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace velkora
{

// A component that carries this property as true is told of every change of the mouse buttons held during
// its press, through modifierKeysChanged.
inline const juce::Identifier velkoraStepButtonChords{"velkora-step-button-chords"};

// Delivers mouse-button chords to pressed components that ask for them. JUCE's mouse dispatch ignores a
// second button pressed while another is held, and JUCE is not to be changed; so while a button is held
// on a component with velkoraStepButtonChords, this polls the real-time button state (every 10 ms, on the
// message thread) and, whenever the held buttons change and at least one is still down, calls the
// component's modifierKeysChanged with the new buttons and the keys held at the press and now. It sends
// no mouse-down or mouse-up and leaves JUCE's own button state alone, so a chord is decided on release;
// only a second button held for less than one poll can go unseen.
//
// One poller serves the whole process: hold it through juce::SharedResourcePointer<MouseChordPoller>. It
// watches presses through a global mouse listener for as long as any holder exists. Message thread only.
class MouseChordPoller : private juce::MouseListener, private juce::Timer
{
public:
    MouseChordPoller();
    ~MouseChordPoller() override;

    static constexpr int pollIntervalMs = 10;

    // Whether a press on a chord component is being watched.
    bool isPolling() const noexcept { return isTimerRunning(); }

private:
    void mouseDown(const juce::MouseEvent&) override;
    void timerCallback() override;
    void stop();

    juce::Component::SafePointer<juce::Component> pressed;
    std::optional<juce::MouseInputSource> source;
    int lastButtons = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE(MouseChordPoller)
    JUCE_DECLARE_NON_COPYABLE(MouseChordPoller)
};

} // namespace velkora
