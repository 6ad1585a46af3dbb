/*
 * Picks the help card for a track row control from the text of its component id. After the prefix
 * check the id runs through a chain of suffix and substring tests, and the first match returns its
 * card, so the order of the tests is part of the result. Nothing is stored between calls: the same
 * id and track kind give the same card. The wording restates what the controls do, so a changed
 * click or drag gesture needs a changed text here too.
 */
#include "editor/help/HelpText.h"

namespace velkora
{

// The sampleTrack flag changes the words of three cards only: the track number, the sound source
// name and the step. The other cards read the same for both kinds of track. An empty result means
// that there is no card for this id.
juce::String trackRowHelpText(const juce::String& id, bool sampleTrack)
{
    // Endings such as "-open" or "-volume" are general enough to occur on other components too.
    // Without this test, an id from another part of the editor with the same ending would get a
    // track row card.
    if (!hasTrackIdPrefix(id))
        return {};
    // Held as a juce::String so that a plain literal can be joined in front of it with +. It is
    // built after the prefix check, so an id that is turned away costs no string.
    const juce::String knob(knobHandlingHelp);

    // Tested in this order: "-page-follow" before "-page-", and both before "-step-".
    if (id.endsWith("-number"))
        return makeHelpCard(
            "TRACK",
            juce::String("Click selects this track for inspector editing. Right-click opens its track menu: CLEAR, "
                         "COPY and PASTE commands and MIDI IN.") +
                (sampleTrack ? "\n\nSample tracks do not play incoming MIDI notes, so MIDI IN has no audible "
                               "effect here. A MIDI key still sets the PITCH of selected or held steps, on any "
                               "channel."
                             : "\n\nMIDI IN chooses the MIDI channel (1-16) whose incoming notes play this track's "
                               "instrument live, or OFF. The track's own steps play either way, and a MIDI key "
                               "sets the NOTE of selected or held steps on any channel. While REC is on, the "
                               "keyboard plays only the recording track, on every channel."));
    // The two kinds of track differ in the title as well as the text here, so the choice is made
    // between two whole cards and not inside one.
    if (id.endsWith("-plugin-name"))
        return sampleTrack ? makeHelpCard("SAMPLE", "Click to load or replace this track's sample. You can also "
                                                    "drop an audio file on the row.")
                           : makeHelpCard("INSTRUMENT", "Click to load or replace the hosted instrument. Loading "
                                                        "changes this track only.");
    if (id.endsWith("-open"))
        return makeHelpCard("OPEN", "Opens the loaded hosted instrument's own editor. It does not change the "
                                    "sequence.");
    // Both arrows share one text. The suffix is tested a second time only to choose the title, so
    // "-sample-next" fails that second test and gets NEXT SAMPLE.
    if (id.endsWith("-sample-previous") || id.endsWith("-sample-next"))
        return makeHelpCard(id.endsWith("-sample-previous") ? "PREVIOUS SAMPLE" : "NEXT SAMPLE",
                            "Loads the neighbouring audio file from the current sample's source folder. It is "
                            "available only when that folder can be browsed.");
    if (id.endsWith("-insert-after"))
        return makeHelpCard("ADD TRACK",
                            "Opens a choice to insert an Instrument or Sample track immediately after this one.");
    if (id.endsWith("-remove"))
        return makeHelpCard("REMOVE TRACK",
                            "Removes this track, including its sequence and sound source. Other tracks keep their "
                            "settings. Use Velkora's UNDO button to restore an accidentally removed track.");
    if (id.endsWith("-duplicate"))
        return makeHelpCard("DUPLICATE TRACK", "Copies this track immediately after itself, including its "
                                               "sequencer settings and sound source.");
    if (id.endsWith("-solo"))
        return makeHelpCard("SOLO", "Auditions this track by silencing non-solo tracks in Velkora's mixer.");
    if (id.endsWith("-mute"))
        return makeHelpCard("MUTE", "Silences this track without deleting its steps or settings.");
    if (id.endsWith("-playback-mode"))
        return makeHelpCard(
            "PLAY MODE",
            "Chooses the order in which the sequencer visits steps: FORWARD, BACKWARD, RANDOM or RANDOM FIXED. "
            "Disabled steps are still rests. RANDOM changes the order each cycle; RANDOM FIXED repeats the same "
            "shuffled order.\n\nThis changes step order, not the direction of audio inside a sample. Click to "
            "cycle; right-click to choose a mode.");
    // The direction is tested again to choose the opening sentence. That choice yields a plain
    // character pointer, which could not be joined to the literal after it, so it is wrapped in a
    // juce::String first.
    if (id.endsWith("-pattern-shift-left") || id.endsWith("-pattern-shift-right"))
        return makeHelpCard(
            "SHIFT",
            juce::String(id.endsWith("-pattern-shift-left")
                             ? "Moves the pattern and step settings one position left. "
                             : "Moves the pattern and step settings one position right. ") +
                "The end wraps around to the other side. The operation covers all 32-step pages occupied by TR "
                "LENGTH, including dimmed steps at the end of the last page, not just the visible page. UNDO "
                "restores the previous pattern.");
    // Fill and shift describe the same scope. With a TR LENGTH of 40, for example, two pages of 32
    // are occupied, so the operation reaches 64 steps and steps 41 to 64 are the dimmed tail.
    if (id.endsWith("-pattern-fill"))
        return makeHelpCard(
            "FILL",
            "Opens presets for enabling steps, such as regular rhythmic spacing. It changes which steps are on "
            "without erasing their stored parameter settings.\n\nThe operation covers all pages occupied by TR "
            "LENGTH, including the dimmed tail of the last page. It is not limited to the visible page. Use UNDO "
            "to return to your previous pattern.");
    // The shared knob text goes last, straight after the literal, so the literal has to end with a
    // space. The PAN card is put together the same way, which keeps the knob instructions in one
    // place for both.
    if (id.endsWith("-volume"))
        return makeHelpCard("VOLUME",
                            "Sets this track's mixer level after its sound source. It affects the track whether it "
                            "is routed to MAIN or a separate output. Right-click for modulation options. " +
                                knob);
    if (id.endsWith("-pan"))
        return makeHelpCard("PAN",
                            "Balances this track between the left and right sides of its stereo output. CENTER "
                            "leaves both sides balanced. Right-click for modulation options. " +
                                knob);
    // An id ending in "-page-follow" also contains "-page-". If the next test came first, the
    // FOLLOW button would show the PATTERN PAGE card.
    if (id.endsWith("-page-follow"))
        return makeHelpCard("FOLLOW", "When enabled, the visible page follows the playhead. Selecting a page holds "
                                      "it while transport runs; press FOLLOW to resume. This editor preference is "
                                      "not saved in the project.");
    // A substring test, because what follows "-page-" differs from page to page and no fixed
    // ending would match. An id that contains both "-page-" and "-step-" stops here.
    if (id.contains("-page-"))
        return makeHelpCard("PATTERN PAGE",
                            "Shows this group of 32 absolute steps. Right-click offers COPY PAGE, PASTE PAGE and "
                            "CLEAR PAGE for triggers and internal step values; synth Parameter Locks are not "
                            "copied. Page choice is not saved in the project.");
    // The card is joined from shared text and two choices by track kind. The first names PITCH or
    // NOTE as the value that a MIDI key sets. The second adds the synth edit focus paragraph for
    // instrument tracks and an empty string for sample tracks. The leading juce::String makes each
    // + a string join.
    if (id.contains("-step-"))
        return makeHelpCard(
            "STEP",
            juce::String(
                "Release a left-click to switch a step on or off. Drag at least 3 pixels to paint the same state "
                "across steps instead. Middle-click selects a step for editing; hold Shift while middle-clicking "
                "to add or remove it from the selection. Holding left and right together does the same thing, in "
                "either order, without toggling the step or opening a menu, and so does holding the left button "
                "down on the step for half a second without moving (with Shift it adds or removes the step).\n\n"
                "Alt-click also selects a step. Alt-Shift-click adds or removes steps from the selection, "
                "including on other pages of this track; drag with Alt and Shift held to add (or remove) every "
                "step of the track you cross, the way a plain drag paints steps on and off. MLTPL means the "
                "selected steps have different values. Editing a parameter sets all selected steps to the new "
                "value.") +
                (sampleTrack ? "\n\nPress a key on a MIDI keyboard to set the PITCH of the selected steps, relative "
                               "to C4 (C4 is 0)."
                             : "\n\nPress a key on a MIDI keyboard to set the NOTE of the selected steps.") +
                " While you hold a step with the left button, the key sets that step only and switches it on; "
                "releasing the button then leaves it on. Any MIDI channel works.\n\n"
                "Green marks internal step overrides. Alt-right-click clears internal overrides; right-click "
                "opens more commands." +
                // The row marks the step that owns the synth edit focus with the blue lock mark.
                (sampleTrack ? ""
                             : "\n\nCtrl-click opens synth edit focus (blue). Changes in the instrument editor can "
                               "then belong to this step. Ctrl-right-click clears its synth parameter locks."));
    // Reached when the prefix fits but no test matched, so a new row control shows no help until
    // it gets a branch above.
    return {};
}

} // namespace velkora
