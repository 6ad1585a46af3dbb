#pragma once

#include "engine/steps/StepTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace velkora
{

// What the track header buttons report, as the row passes it on to the editor.

// Clicks of the number, page and playback-order buttons.
enum class TrackNumberClickAction : std::uint8_t
{
    modifiedClick = 0, // any other click; ignored
    plainClick = 1,    // select the track for the inspector
    rightClick = 2,    // the track menu at the button
};

enum class TrackPageClickAction : std::uint8_t
{
    modifiedClick = 0, // ignored
    plainClick = 1,    // show this page and hold it
    rightClick = 2,    // the page menu
};

enum class PlaybackModeClickAction : std::uint8_t
{
    modifiedClick = 0, // ignored
    plainClick = 1,    // the next playback order
    rightClick = 2,    // the playback-order menu
};

// What the row makes of the other buttons' clicks and menus.
enum class TrackAction : std::uint8_t
{
    chooseSource = 0, // choose the track's instrument or sample
    openEditor = 1,   // open the hosted instrument's editor window
};

enum class TrackMutationAction : std::uint8_t
{
    addInstrumentTrackAfter = 0,
    addSampleTrackAfter = 1,
    removeTrack = 2,
    duplicateTrack = 3,
};

enum class TrackMixAction : std::uint8_t
{
    toggleSolo = 0,
    toggleMute = 1,
};

enum class PatternShiftDirection : std::uint8_t
{
    left = 0,
    right = 1,
};

// The FILL menu's entries in order; the value is the menu id.
enum class PatternFillPreset : std::uint8_t
{
    everyFourth = 1,
    everyEighth = 2,
    odd = 3,
    even = 4,
    all = 5,
    random = 6,
};

// The click code of a number, page or playback-order button: 2 for the right button alone, 1 for the left
// button alone or for the Return key (no button), 0 for anything else, Shift + right included. The
// separate command key (8) is ignored.
int headerClickCode(const juce::ModifierKeys& modifiers) noexcept;

// "Forward", "Backward", "Random", "Random Fixed"; any other value reads as forward.
juce::String playbackModeName(PlaybackMode mode);
// Forward, backward, random, random fixed, then forward again; any other value reads as forward.
PlaybackMode nextPlaybackMode(PlaybackMode mode) noexcept;

} // namespace velkora
