/*
 * Turns raw modifier flags into click decisions, and playback modes into display names and
 * successors. The functions hold no state: a button passes in its stored mode or the modifiers of
 * a click and acts on the result. Note modes go through validNotePlaybackMode before they are
 * named or advanced, so the name shown and the next mode agree on what the track kind allows.
 */
#include "editor/buttons/options/OptionButtonActions.h"

namespace velkora
{
namespace
{
constexpr int clickFlagMask = 0x1F7;
constexpr int left = juce::ModifierKeys::leftButtonModifier;
constexpr int right = juce::ModifierKeys::rightButtonModifier;
constexpr int alt = juce::ModifierKeys::altModifier;
} // namespace

juce::String samplePlaybackModeName(SamplePlaybackMode mode)
{
    switch (mode)
    {
    case SamplePlaybackMode::gate:
        return "GATE";
    case SamplePlaybackMode::loopForward:
        return "LOOP FORWARD";
    case SamplePlaybackMode::loopPingPong:
        return "LOOP FORWARD & BACKWARD";
    case SamplePlaybackMode::oneShot:
    default:
        return "ONE SHOT";
    }
}

SamplePlaybackMode nextSamplePlaybackMode(SamplePlaybackMode mode) noexcept
{
    switch (mode)
    {
    case SamplePlaybackMode::oneShot:
        return SamplePlaybackMode::gate;
    case SamplePlaybackMode::gate:
        return SamplePlaybackMode::loopForward;
    case SamplePlaybackMode::loopForward:
        return SamplePlaybackMode::loopPingPong;
    // Both loopPingPong and a value outside the enum land here: the cycle closes, and a stray
    // value joins it at ONE SHOT.
    default:
        return SamplePlaybackMode::oneShot;
    }
}

NotePlaybackMode validNotePlaybackMode(NotePlaybackMode mode, bool sampleTrack) noexcept
{
    const auto last = sampleTrack ? NotePlaybackMode::tie : NotePlaybackMode::slide;
    // The range test relies on slide ranking above tie in the enum: slide on a sample track
    // exceeds the limit and becomes retrig.
    return static_cast<int>(mode) <= static_cast<int>(last) ? mode : NotePlaybackMode::retrig;
}

juce::String notePlaybackModeName(NotePlaybackMode mode, bool sampleTrack)
{
    switch (validNotePlaybackMode(mode, sampleTrack))
    {
    case NotePlaybackMode::tie:
        return "TIE";
    case NotePlaybackMode::slide:
        return "SLIDE";
    case NotePlaybackMode::retrig:
    default:
        return "RETRIG";
    }
}

NotePlaybackMode nextNotePlaybackMode(NotePlaybackMode mode, bool sampleTrack) noexcept
{
    switch (validNotePlaybackMode(mode, sampleTrack))
    {
    case NotePlaybackMode::retrig:
        return NotePlaybackMode::tie;
    case NotePlaybackMode::tie:
        return sampleTrack ? NotePlaybackMode::retrig : NotePlaybackMode::slide;
    default:
        return NotePlaybackMode::retrig;
    }
}

bool isPlainOptionClick(const juce::ModifierKeys& modifiers) noexcept
{
    const auto m = modifiers.getRawFlags() & clickFlagMask;
    // Left and right held together fail both tests, so that chord is not plain.
    return m == left || (m & ~right) == 0;
}

SamplePlaybackModeClickAction samplePlaybackModeClickAction(const juce::ModifierKeys& modifiers) noexcept
{
    const auto m = modifiers.getRawFlags() & clickFlagMask;
    if (m == right)
        return SamplePlaybackModeClickAction::openMenu;
    if (m == alt || m == (alt | left))
        return SamplePlaybackModeClickAction::resetOverride;
    // Right and Alt must be tested before this line, since it turns leftovers into none: Shift +
    // left leaves the Shift bit, Alt + right leaves both bits.
    if ((m & ~left) != 0)
        return SamplePlaybackModeClickAction::none;
    return SamplePlaybackModeClickAction::setMode;
}

// Call it after setTitle, so that whoever reacts to the event reads the new title.
void announceTitleChange(juce::Component& component)
{
    if (auto* handler = component.getAccessibilityHandler())
        handler->notifyAccessibilityEvent(juce::AccessibilityEvent::titleChanged);
}

} // namespace velkora
