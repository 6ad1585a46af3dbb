#pragma once

#include "engine/steps/StepTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace velkora
{

// What the inspector's option buttons report, and the mode names they show.

// Clicks and wheel turns of the step speed button. Nothing here stops at the ends of the speed table: the
// inspector does.
enum class StepSpeedClickAction : std::uint8_t
{
    none = 0,     // a click with modifier keys or another button
    openMenu = 1, // plain left click, plain right click or the Return key
    slower = 2,   // one wheel step down
    faster = 3,   // one wheel step up
};

// Clicks of the sample playback mode button; the mode is passed alongside.
enum class SamplePlaybackModeClickAction : std::uint8_t
{
    none = 0,          // a modified click
    setMode = 1,       // plain click: set the mode passed alongside
    openMenu = 2,      // right click
    resetOverride = 3, // Alt-click: the step's own mode goes back to the track's
};

enum class NoteModeClickAction : std::uint8_t
{
    modifiedClick = 0, // ignored
    plainClick = 1,    // the next note mode
    rightClick = 2,    // the note mode menu
};

// "ONE SHOT", "GATE", "LOOP FORWARD", "LOOP FORWARD & BACKWARD"; any other value reads as ONE SHOT.
juce::String samplePlaybackModeName(SamplePlaybackMode mode);
// One shot, gate, loop forward, loop forward and backward, then one shot again.
SamplePlaybackMode nextSamplePlaybackMode(SamplePlaybackMode mode) noexcept;

// The note mode a track of this kind can play: slide only on instrument tracks; anything else is retrig.
NotePlaybackMode validNotePlaybackMode(NotePlaybackMode mode, bool sampleTrack) noexcept;
// "RETRIG", "TIE", "SLIDE" of the mode made valid for the track kind.
juce::String notePlaybackModeName(NotePlaybackMode mode, bool sampleTrack);
// Retrig, tie, slide (instrument tracks) or retrig, tie (sample tracks), then retrig again.
NotePlaybackMode nextNotePlaybackMode(NotePlaybackMode mode, bool sampleTrack) noexcept;

// The output and speed buttons' test: the left button alone, or nothing but possibly the right button (a
// plain right click, or the Return key, which carries no button). The command key (8) is ignored.
bool isPlainOptionClick(const juce::ModifierKeys& modifiers) noexcept;

// The sample playback mode button's click: right alone opens the menu, Alt alone or with the left button
// resets the step's override, anything besides the left button does nothing, and a plain click (or
// Return) sets the next mode.
SamplePlaybackModeClickAction samplePlaybackModeClickAction(const juce::ModifierKeys& modifiers) noexcept;

// Tells the component's accessibility handler, if it has one, that its title changed.
void announceTitleChange(juce::Component& component);

} // namespace velkora
