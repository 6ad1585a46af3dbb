#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace velkora
{

// What one gesture on a step button asks the editor to do with the step.
enum class StepClickAction : std::uint8_t
{
    none = 0,
    clearStepValues = 1,     // clear every internal override of the step
    clearParameterLocks = 2, // clear the step's hosted-instrument parameter locks
    showStepMenu = 3,
    toggleLockEditStep = 4, // the step becomes (or stops being) the parameter-lock edit step
    toggleTrigger = 5,
    selectStep = 6,      // the step alone, for the inspector
    toggleSelection = 7, // add the step to the selection, or remove it
};

// The phases of a paint drag across steps.
enum class StepBrushPhase : std::uint8_t
{
    begin = 0,
    move = 1,
    end = 2,
};

// Decisions look at Shift, Ctrl, Alt and the five mouse buttons; the separate command key (8) of other
// platforms is dropped.
constexpr int stepDecisionMask = 0x1F7;
constexpr int anyMouseButtonMask = 0x1F0;

// The action of a click, or of a chord, made with these buttons and keys. Every combination is an exact
// match; anything the table does not name (a Shift + left click, a back button) is none.
StepClickAction stepClickActionForModifiers(const juce::ModifierKeys& modifiers) noexcept;

// A middle button, or left and right together: two-button gestures that decide at once.
bool isStepChord(const juce::ModifierKeys& modifiers) noexcept;

} // namespace velkora
