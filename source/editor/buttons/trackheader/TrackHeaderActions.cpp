/*
 * Reduces header button clicks to a small code and gives playback orders their names and their
 * successors in a cycle, all without stored state.
 */
#include "editor/buttons/trackheader/TrackHeaderActions.h"

namespace velkora
{

int headerClickCode(const juce::ModifierKeys& modifiers) noexcept
{
    const auto m = modifiers.getRawFlags() & 0x1F7;
    // Right must be tested first, as the mask below would turn it into 0. Left and right together
    // also end as 0.
    if (m == juce::ModifierKeys::rightButtonModifier)
        return 2;
    if ((m & ~juce::ModifierKeys::leftButtonModifier) == 0)
        return 1;
    return 0;
}

juce::String playbackModeName(PlaybackMode mode)
{
    switch (mode)
    {
    case PlaybackMode::reverse:
        return "Backward";
    case PlaybackMode::random:
        return "Random";
    case PlaybackMode::randomFixed:
        return "Random Fixed";
    case PlaybackMode::forward:
    default:
        return "Forward";
    }
}

PlaybackMode nextPlaybackMode(PlaybackMode mode) noexcept
{
    switch (mode)
    {
    case PlaybackMode::forward:
        return PlaybackMode::reverse;
    case PlaybackMode::reverse:
        return PlaybackMode::random;
    case PlaybackMode::random:
        return PlaybackMode::randomFixed;
    case PlaybackMode::randomFixed:
        return PlaybackMode::forward;
    // A stray value is named Forward by playbackModeName, so it advances as forward does.
    default:
        return PlaybackMode::reverse;
    }
}

} // namespace velkora
