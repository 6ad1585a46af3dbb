#include "editor/stepgrid/MouseChordPoller.h"

#include "editor/stepgrid/StepClickAction.h"
#include "hosting/seams/RealtimeModifiers.h"

namespace velkora
{

MouseChordPoller::MouseChordPoller()
{
    juce::Desktop::getInstance().addGlobalMouseListener(this);
}

MouseChordPoller::~MouseChordPoller()
{
    juce::Desktop::getInstance().removeGlobalMouseListener(this);
    stopTimer();
}

void MouseChordPoller::mouseDown(const juce::MouseEvent& e)
{
    // Global listeners hear a press after the component has, so the press is already under way.
    auto* component = e.eventComponent;
    if (component == nullptr ||
        !static_cast<bool>(component->getProperties().getWithDefault(velkoraStepButtonChords, false)))
        return;
    pressed = component;
    source.emplace(e.source);
    lastButtons = e.mods.getRawFlags() & anyMouseButtonMask;
    startTimer(pollIntervalMs);
}

void MouseChordPoller::stop()
{
    stopTimer();
    pressed = nullptr;
    source.reset();
    lastButtons = 0;
}

void MouseChordPoller::timerCallback()
{
    if (pressed == nullptr || !source || !source->isDragging())
        return stop();

    const auto now = RealtimeModifiers::get().getRawFlags();
    const auto buttons = now & anyMouseButtonMask;
    if (buttons == 0)
        return stop();
    if (buttons == lastButtons)
        return;
    lastButtons = buttons;

    const auto keys =
        (source->getCurrentModifiers().getRawFlags() | juce::ModifierKeys::currentModifiers.getRawFlags()) &
        ~anyMouseButtonMask;
    // The call may delete the last component holding this poller, and with it the poller.
    const juce::WeakReference<MouseChordPoller> self(this);
    pressed->modifierKeysChanged(juce::ModifierKeys(now | keys));
    if (self != nullptr && pressed == nullptr)
        stop();
}

} // namespace velkora
