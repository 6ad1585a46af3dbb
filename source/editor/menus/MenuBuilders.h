#pragma once

#include "engine/steps/Scales.h"
#include "engine/steps/StepTypes.h"
#include "engine/timing/TimingTables.h"
#include "processor/editing/StepRandomizer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace velkora
{

// The editor's command menus. Each builder takes the state to show and returns a new pop-up menu whose
// command ids start at 1; the caller presents it and interprets the id it gets back.

// What the track number's menu shows.
struct TrackMenuState
{
    bool hasEnabledSteps = false;
    bool hasInternalParams = false; // some step carries internal step overrides
    bool hasSynthParams = false;    // some step carries hosted-instrument parameter locks
    std::uint8_t clipboardKind = 0; // the track clipboard holds: 0 track parameters, 1 steps
    bool canPaste = false;
    int midiInputChannel = 0; // 0 off, 1 to 16
};

// What a step's context menu shows.
struct StepMenuState
{
    bool stepEnabled = false;
    bool stepSelected = false; // part of the editor's step selection on this track
    bool trackHasChild = false;
    bool hasInternalParams = false;
    bool hasSynthParams = false;
    std::uint8_t clipboardKind = 0; // the step clipboard holds: 0 everything, 1 internal, 2 synth parameters
    bool canPaste = false;
};

// A randomise command of a knob's menu.
struct RandomizeMenuCommand
{
    StepRandomizationScope scope = StepRandomizationScope::allSteps;
    StepRandomizationConstraint constraint = StepRandomizationConstraint::none;
    StepNoteRandomizationRange range = 0;

    bool operator==(const RandomizeMenuCommand&) const = default;
};

// Out-of-range current values fall back: a speed to "1/16", an order to FORWARD, a note mode to RETRIG,
// a sample mode to ONE SHOT.
juce::PopupMenu makeStepSpeedMenu(StepSpeed current);
juce::PopupMenu makeNoteModeMenu(NotePlaybackMode current, bool sampleTrack);
juce::PopupMenu makePlaybackModeMenu(PlaybackMode current);
juce::PopupMenu makePatternFillMenu();
juce::PopupMenu makeRandomizeMenu(StepParameterKind kind, bool scaleSet);
juce::PopupMenu makeTrackMenu(const TrackMenuState& state);
juce::PopupMenu makeStepMenu(const StepMenuState& state);
juce::PopupMenu makeMidiInputMenu(int currentChannel);
juce::PopupMenu makeSamplePlaybackModeMenu(SamplePlaybackMode current, bool mixedModes);
// One item per bus (at least MAIN), then NEW OUTPUT, which is disabled when no further bus can be
// claimed. A bus whose availability flag is false or missing is listed as unavailable.
juce::PopupMenu makeAudioOutputMenu(int currentBus, int busCount, const std::vector<bool>& busAvailable,
                                    bool canAddOutput);
juce::PopupMenu makeScaleMenu(std::optional<ScaleSelection> current);
// Recorder state: 0 idle, 1 recording, 2 recording steps.
juce::PopupMenu makeRecorderMenu(int recorderState);

// The randomise command of ids 1 to 12; nothing for any other id.
std::optional<RandomizeMenuCommand> decodeRandomizeMenuCommand(int id) noexcept;

// "SCALE" without a (valid) scale, else root and short family name, such as "C-MAJ" or "F#-MIN-PENT".
juce::String scaleButtonText(std::optional<ScaleSelection> scale);
// The family's full and short names; empty out of range.
juce::String scaleFamilyName(int family);
juce::String scaleFamilyShortName(int family);

} // namespace velkora
