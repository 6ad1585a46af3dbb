/*
 * Holds the help cards of the inspector's controls and picks one by component id. The lookup is a
 * chain of exact id tests, each returning a finished card, with the empty string at the end for an
 * id that belongs elsewhere. Long or shared passages are constants, and the general sentences on
 * knobs and right-clicks come from HelpText.cpp. The sample track flag chooses between two
 * wordings in the cards whose control means something different on each kind of track.
 */
#include "editor/help/HelpText.h"

namespace velkora
{
namespace
{
// The note-length ladder of instrument tracks.
const char* const instrumentLengthHelp =
    "Sets how long each note is held. Up to 100% the note stays inside its step: 100% lasts until the next "
    "step begins and 50% releases halfway through it. Beyond that the value counts steps, 16 values for every "
    "doubling from 1 to 128 steps, and then INF, which holds the note until the next enabled step or until "
    "Stop. When a long note reaches the next enabled step, it ends there with RETRIG, carries on with TIE when "
    "the pitch is the same, or glides into the new note with SLIDE.\n\n"
    "Alt-drag snaps to musical durations from 1/256 to 4/1 (at most 128 steps), which follow the DAW tempo. "
    "Typed entry takes steps such as 1.5, fractions such as 3/16 (three steps at SPEED 1/16) or INF; a bare "
    "number counts as steps while the knob shows steps, and a typed length beyond one step snaps to the "
    "nearest sixteenth of a step. Modulation acts within one step and leaves longer lengths unchanged. A step "
    "plays the track value unless it has its own green override.";

// Inserted in the middle of both fade cards, which explains its edges: the leading space follows
// the sentence "fade is off.", and the closing blank line sets the knob sentences apart. Keep both
// when editing.
const char* const fadeHelpTail =
    " When FADE IN and FADE OUT overlap, both attenuations apply. Looping samples apply the fade on every pass, "
    "including reverse passes. Changes update a playing sample live; a TIE chain uses the first step's fade "
    "settings.\n\n";
} // namespace

// The ids tested are all different, so the order of the tests does not affect the result.
// `sampleTrack` changes the NOTE MODE, NOTE, LENGTH and VELOCITY cards; the others ignore it, so
// START or a fade returns its card whatever the flag says.
juce::String inspectorHelpText(const juce::String& id, bool sampleTrack)
{
    // A control and its "-label" twin share one card.
    const auto is = [&id](const char* control) { return id == control || id == juce::String(control) + "-label"; };
    // Held as juce::String so that they can be joined to literals with +, which two const char
    // pointers do not allow. Neither text starts or ends with a space, so each card has to supply
    // the separator.
    const juce::String knob(knobHandlingHelp), rightClick(stepValueRightClickHelp);

    // Leaves out the shared right-click sentence, which speaks of overridden step values, because
    // this length belongs to the whole track. The card describes its own right-click menu instead.
    if (is("inspector-pattern-length"))
        return makeHelpCard("TR LENGTH",
                            "Sets this track's playing length from 1 to 256 steps. Steps beyond the length remain "
                            "stored but do not play. Drag the value tile to adjust it. Right-click opens modulation "
                            "options. When modulation changes the length, the tile shows the base value followed "
                            "by > and the playing value. " +
                                knob);
    // The counterpart of the MAIN OUTPUT card in EditorHelpText.cpp, which says that tracks on
    // separate OUT buses bypass its knob. Both cards state the same routing rule and have to
    // change together. The knob sentences are absent because the output is chosen by a click.
    if (is("inspector-audio-output"))
        return makeHelpCard(
            "TRACK OUTPUT",
            "Chooses where this track sends its audio: MAIN or a separate stereo OUT. Click to choose; NEW OUTPUT "
            "requests another output when the host supports it.\n\nA separate OUT is not also mixed into MAIN and "
            "is not affected by the global OUTPUT knob. Enable and route that output in your DAW to hear it. This "
            "is a track setting, not a per-step parameter.");
    // The step duration described here is the unit of the instrument LENGTH card. A typed 3/16 is
    // three steps at SPEED 1/16, as that card says, and would be one and a half steps at 1/8.
    if (is("inspector-step-speed"))
        return makeHelpCard(
            "SPEED",
            "Sets the duration of every sequencer step on this track, relative to the DAW tempo. 1/16 is a "
            "sixteenth note; a larger fraction makes the sequence slower. Choices run from 4/1 to 1/64, including "
            "dotted and triplet values.\n\nLeft- or right-click opens the same speed and modulation menu. The "
            "mouse wheel moves through nearby choices. This is a track-wide setting, not a separate step value.");
    // The sample text explains RETRIG and TIE, the instrument text also SLIDE. The sample text
    // lists the values a tie takes from its first step; the VELOCITY card and fadeHelpTail repeat
    // that rule for their own values, so a change to it touches all three. Wrapping the choice in
    // juce::String lets the shared ending be added with +.
    if (is("inspector-note-mode"))
        return makeHelpCard(
            "NOTE MODE",
            juce::String(sampleTrack
                             ? "RETRIG starts the sample again on every enabled step. TIE lets consecutive enabled "
                               "steps with the same PITCH continue one voice without restarting. A rest or "
                               "different PITCH breaks the tie. START, LENGTH, FADE IN, FADE OUT, VELOCITY and "
                               "sample mode come from the first step of the tie. If a non-looping sample ends "
                               "early, TIE does not restart it."
                             : "RETRIG attacks every enabled step. TIE connects consecutive notes of the same "
                               "pitch when the previous note reaches the step boundary. SLIDE sends the new note "
                               "before releasing the old one; actual glide depends on the instrument's "
                               "legato/portamento settings.") +
                "\n\nClick to cycle; right-click to choose a mode. This setting applies to the whole track.");
    // Compared directly instead of through `is`, so a "-label" form of this id gets no card here
    // and the search goes on to the parent. The loop modes described here are the ones the LENGTH,
    // PITCH and fade texts refer to.
    if (id == "inspector-sample-playback-mode")
        return makeHelpCard(
            "SAMPLE MODE",
            "ONE SHOT plays the selected region once and may ring beyond the step. GATE plays once but stops at "
            "the end of the step. LOOP FORWARD repeats the region; LOOP FORWARD & BACKWARD travels back and forth "
            "inside it. Both loop modes stop at the step end, or at the end of a TIE chain.\n\nClick to cycle; "
            "right-click to choose. You can set a different mode for a selected step. Alt-click clears its "
            "override. Changes also update an already-playing sample.");
    // Another direct comparison without a label twin. "Overlapping fades multiply" is the same
    // rule that fadeHelpTail words as both attenuations applying: where each fade stands at one
    // half, the sample plays at a quarter of its level.
    if (id == "inspector-sample-waveform")
        return makeHelpCard(
            "SAMPLE WAVEFORM",
            "Shows the original audio file, the START/end markers and the FADE IN/OUT envelope inside that "
            "region. Overlapping fades multiply. The yellow line shows playback position. The display follows "
            "the selected track or step and live modulation; mixed selections hide markings that have no single "
            "value.\n\nHold the left mouse button and drag up to zoom in, or down to zoom out, around the point "
            "where you pressed. The mouse wheel zooms around the pointer. Drag horizontally to move through a "
            "zoomed view. Double-click to show the whole file.\n\nZoom and pan only change the view: they do not "
            "change audio, create Undo/Redo entries or get saved in the project. Each track keeps its view while "
            "this editor is open; a different sample resets it. Use the knobs to edit START, LENGTH and fades. "
            "Drop a file on the sample track or click its name to load it; the audio is stored inside the DAW "
            "project.");
    // The title changes with the track kind as well as the text, because the same control is a
    // transposition for samples and a MIDI note for instruments. The sample figures follow from
    // equal temperament: +12 semitones is a speed ratio of 2 to the power 12/12, hence twice as
    // fast. The right-click paragraph is written out here because a selected step offers no
    // randomisation, so the shared sentence is not added.
    if (is("inspector-note"))
        return makeHelpCard(
            sampleTrack ? "PITCH" : "NOTE",
            juce::String(
                sampleTrack
                    ? "Transposes the sample in semitones. At 0 it plays at its original pitch; +12 plays an "
                      "octave higher and twice as fast. This is playback-speed change, not time stretching. Loop "
                      "modes update pitch and DAW-aligned phase live; ONE SHOT and GATE use the new pitch on the "
                      "next attack.\n\nWith steps selected, press a key on a MIDI keyboard to set their PITCH "
                      "relative to C4: C4 is 0, D4 is +2. A step held down with the left mouse button takes the "
                      "key alone and switches on. Any MIDI channel works. While REC is on, keys record instead, "
                      "but a step held down with the left mouse button still takes the key (see REC)."
                    : "Chooses the MIDI note sent to the instrument. A selected step can have its own note; green "
                      "means a step override. SCALE enables in-scale randomisation, including limited octave "
                      "ranges, but does not retune existing notes.\n\nWith steps selected, press a key on a MIDI "
                      "keyboard to set their NOTE. A step held down with the left mouse button takes the key's "
                      "note alone and switches on. Any MIDI channel works. While REC is on, keys record instead, "
                      "but a step held down with the left mouse button still takes the key (see REC).") +
                "\n\nAt track level, right-click can randomise all or active steps. Choosing SCALE enables "
                "in-scale options, including 1-4 octave spans around the track value. For a selected step, "
                "right-click offers clearing its override and modulation, not randomisation. " +
                knob);
    // The two kinds of track measure length differently: samples as a share of the whole file,
    // instruments in steps. The instrument ladder has 16 values per doubling, and 1 to 128 is
    // seven doublings, which makes 112 values above one step before INF. For samples the file end
    // still limits the region: START 75% with LENGTH 50% leaves the last 25% of the file to play.
    if (is("inspector-length"))
        return makeHelpCard(
            "LENGTH",
            juce::String(
                sampleTrack
                    ? "Sets the size of the source region from START, as a percentage of the whole file. It "
                      "cannot extend past the file end. PITCH then changes how fast that region plays. Hold Shift "
                      "while dragging for fine adjustment that accounts for the file duration, with up to 1 "
                      "millisecond of source audio per pixel on long files.\n\nAlt-drag snaps to musical lengths "
                      "such as 1/4 or 1/1; after 4/1 the grid continues 5/1, 6/1 and so on through the available "
                      "audio. A snapped length follows the DAW tempo and compensates for PITCH: 1/1 is one "
                      "four-beat pass. In forward/backward mode the return trip takes another pass. Editing a "
                      "running loop keeps its phase aligned to the DAW."
                    : instrumentLengthHelp) +
                "\n\n" + knob + " " + rightClick);
    // The range starts at 1 because MIDI treats a Note On with velocity 0 as a Note Off. The
    // sample text uses the same range so that the control reads alike on both tracks, with 127 as
    // the source level and not a boost.
    if (is("inspector-velocity"))
        return makeHelpCard(
            "VELOCITY",
            juce::String(sampleTrack
                             ? "Controls sample loudness from 1 to 127; 127 preserves the source level. Lower "
                               "values are quieter. Changes update a playing voice smoothly. A TIE chain uses the "
                               "first step's velocity."
                             : "Sets MIDI Note On velocity from 1 to 127. Higher values usually sound louder or "
                               "brighter, depending on the instrument patch. The instrument decides how to "
                               "respond.") +
                "\n\nSelect a step to set its own velocity. With multiple steps selected, editing assigns the same "
                "value to all of them. " +
                rightClick + " " + knob);
    // One text serves both kinds of track, which is why it names SLIDE although the sample wording
    // of NOTE MODE does not. The promise of repeatable decisions is also made by the SNC / TRG
    // card in EditorHelpText.cpp, where the choices repeat after each restart, so the two must
    // agree.
    if (is("inspector-probability"))
        return makeHelpCard(
            "PROB",
            "Sets the chance that an enabled step will play when the transport reaches it. At 100%, it always "
            "plays. At 0%, it always skips. Other values make a repeatable decision for each visit, so playback "
            "stays stable when you stop, restart, seek, or change the audio buffer size.\n\nA skipped step "
            "behaves like a disabled step: it breaks TIE and SLIDE. Parameter locks and tone changes keep "
            "following their normal step timeline. Select a step to give it its own probability. With multiple "
            "steps selected, editing assigns the same value to all of them. " +
                rightClick + " " + knob);
    // START and LENGTH share the Alt-drag grid but treat PITCH differently. At +12 the sample runs
    // twice as fast, so a length snapped to 1/1 has to cover twice as much source audio to last as
    // long, while a START offset of 1/1 stays where it is.
    if (is("inspector-start"))
        return makeHelpCard(
            "START",
            "Moves the beginning of the playback region through the original file. The value is a percentage of "
            "the whole file, before PITCH. LENGTH sets the region size; the file end limits it. Hold Shift while "
            "dragging for fine adjustment that accounts for the file duration, with up to 1 millisecond of source "
            "audio per pixel on long files.\n\nAlt-drag snaps START to a musical offset at the DAW tempo. After "
            "4/1 the grid continues 5/1, 6/1 and so on through the file. This offset follows tempo changes but is "
            "independent of PITCH. Editing a running loop recalculates its DAW-aligned phase, so restarting "
            "transport at the same place gives the same rhythm.\n\n" +
                knob + " " + rightClick);
    // The juce::String around fadeHelpTail is required: the literal before it and the constant are
    // both const char pointers, and + needs a string object on one side. The percentage is of the
    // selected region and not of the file, so the fade's duration changes with LENGTH.
    if (is("inspector-fade-in"))
        return makeHelpCard("FADE IN",
                            "Sets a linear fade-in from 0 to 100% of the selected sample region. At 0%, the extra "
                            "fade is off." +
                                juce::String(fadeHelpTail) + knob + " " + rightClick);
    // Mirrors the FADE IN card and shares its tail, so a rule common to both fades belongs in
    // fadeHelpTail. As an example of the overlap it describes, a fade-in of 60% covers 0 to 60% of
    // the region and a fade-out of 60% covers 40 to 100%, so both act between 40 and 60%.
    if (is("inspector-fade-out"))
        return makeHelpCard("FADE OUT",
                            "Sets a linear fade-out from 0 to 100% of the selected sample region. At 0%, the extra "
                            "fade is off." +
                                juce::String(fadeHelpTail) + knob + " " + rightClick);
    // OFF sits at the left end because a high-pass filter removes less the lower its cutoff is.
    // The shared right-click sentence is not used, since it also offers randomising, which this
    // card does not mention.
    if (is("inspector-low-cut"))
        return makeHelpCard("LOW CUT",
                            "High-pass cutoff for the track or selected step, 20 Hz to 20 kHz; OFF at the left end "
                            "disables it. Right-click modulates a track value or clears an overridden step. " +
                                knob);
    // The mirror image of LOW CUT: a low-pass filter removes less the higher its cutoff is, so OFF
    // is at the right end. The rest of the wording matches that card and should be edited along
    // with it.
    if (is("inspector-high-cut"))
        return makeHelpCard("HIGH CUT",
                            "Low-pass cutoff for the track or selected step, 20 Hz to 20 kHz; OFF at the right end "
                            "disables it. Right-click modulates a track value or clears an overridden step. " +
                                knob);
    // cardForComponent takes the empty string as a cue to try the track row and editor registries
    // with the same id, and after them the parent component.
    return {};
}

} // namespace velkora
