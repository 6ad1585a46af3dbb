/*
 * Tells whether a key press carries modifiers, so that a menu can decide to take the key or leave
 * it to others.
 */
#include "editor/menus/MenuKeys.h"

namespace velkora
{

bool hasNoShiftCtrlOrAlt(const juce::KeyPress& key) noexcept
{
    const auto modifiers = key.getModifiers();
    return !modifiers.isShiftDown() && !modifiers.isCtrlDown() && !modifiers.isAltDown() &&
           !modifiers.isCommandDown();
}

bool hasNoModifierAtAll(const juce::KeyPress& key) noexcept
{
    return key.getModifiers().withoutMouseButtons() == juce::ModifierKeys();
}

} // namespace velkora
