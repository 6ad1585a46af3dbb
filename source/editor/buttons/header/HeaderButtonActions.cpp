/*
 * Maps click modifiers to a record action and refresh counters to blink phases, as pure functions
 * that hold no state.
 */
#include "editor/buttons/header/HeaderButtonActions.h"

namespace velkora
{
namespace
{
constexpr int floorMod(int value, int divisor) noexcept
{
    const int remainder = value % divisor;
    // C++ remainders take the sign of the value: -1 % 10 is -1, which becomes 9.
    return remainder < 0 ? remainder + divisor : remainder;
}
} // namespace

RecordClickAction recordClickAction(const juce::ModifierKeys& modifiers) noexcept
{
    // The mask clears only bit 8. Every other flag must match exactly, so Shift with the left
    // button gives none.
    switch (modifiers.getRawFlags() & 0x1F7)
    {
    case 0:
    case juce::ModifierKeys::leftButtonModifier:
        return RecordClickAction::plainClick;
    case juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier:
        return RecordClickAction::holdOrAltClick;
    case juce::ModifierKeys::rightButtonModifier:
        return RecordClickAction::rightClick;
    default:
        return RecordClickAction::none;
    }
}

bool playBlinkOn(int counter) noexcept
{
    return floorMod(counter, 10) < 5;
}

bool recordBlinkOn(int mode, int counter) noexcept
{
    const int phase = floorMod(counter, 30);
    // Phases 4 to 7 and 12 to 29 are dark.
    if (mode == 3)
        return phase <= 3 || (phase >= 8 && phase <= 11);
    return phase < 15;
}

} // namespace velkora
