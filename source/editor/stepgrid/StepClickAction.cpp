#include "editor/stepgrid/StepClickAction.h"

namespace velkora
{

StepClickAction stepClickActionForModifiers(const juce::ModifierKeys& modifiers) noexcept
{
    switch (modifiers.getRawFlags() & stepDecisionMask)
    {
    case 0:  // keyboard activation
    case 16: // left
        return StepClickAction::toggleTrigger;
    case 18: // Ctrl + left
        return StepClickAction::toggleLockEditStep;
    case 20: // Alt + left
    case 48: // left + right
    case 64: // middle
        return StepClickAction::selectStep;
    case 21: // Alt + Shift + left
    case 49: // Shift + left + right
    case 65: // Shift + middle
        return StepClickAction::toggleSelection;
    case 32: // right
        return StepClickAction::showStepMenu;
    case 34: // Ctrl + right
        return StepClickAction::clearParameterLocks;
    case 36: // Alt + right
        return StepClickAction::clearStepValues;
    default:
        return StepClickAction::none;
    }
}

bool isStepChord(const juce::ModifierKeys& modifiers) noexcept
{
    const auto flags = modifiers.getRawFlags();
    constexpr int leftAndRight = juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::rightButtonModifier;
    return (flags & juce::ModifierKeys::middleButtonModifier) != 0 || (flags & leftAndRight) == leftAndRight;
}

} // namespace velkora
