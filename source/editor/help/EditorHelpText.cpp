/*
 * Turns a component id into the hover help card of one of the editor's own controls. The texts sit
 * in a constant table of id, title and body, and one more record covers the macro knobs, whose ids
 * share a prefix. A lookup tries the prefix first, then scans the table for an exact match, and
 * builds the card afresh through makeHelpCard. An id found in neither gives the empty string,
 * which the caller takes as a sign to search elsewhere. Nothing here changes after start-up, so
 * lookups can come in any order.
 */
#include "editor/help/HelpText.h"

#include <array>

namespace velkora
{

// The extern declaration in HelpText.h gives this pointer external linkage; without it, a const at
// namespace scope would be private to this file. The REC row of the table below points to the same
// text. The NOTE and PITCH cards in InspectorHelpText.cpp repeat the rule that a step held with
// the left mouse button still takes a key while REC is on, and the instrument LENGTH card repeats
// the 128-step limit, so a change to either rule has to be made in those cards as well.
const char* const recordHelpBody =
    "Records MIDI from a keyboard into the selected track, on any MIDI channel. While REC is on, the keyboard "
    "plays only this track.\n\n"
    "Click REC for live recording: REC lights red while it waits for the sequencer to play and flashes red while "
    "the DAW plays with PLY on and it records; the playing step's frame on the recording track turns red too. "
    "Each note lands on the nearest step, which switches on with the played NOTE (sample PITCH) and VELOCITY; "
    "how long you hold the key sets the instrument LENGTH, up to 128 steps. A step keeps the first note of a "
    "chord, earlier steps stay as they are, and a note played just before its step does not play again on that "
    "pass. If the DAW delays the sound after the plug-in, an instrument's note lands on the step it sounds with, "
    "and a note on a sample track, which stays silent, on the step you heard as you played it. One recording "
    "pass, until the transport or PLY stops or REC is off, is one Undo step; a TRG restart (PLY off and on "
    "again) starts a new pass.\n\n"
    "Hold REC down (or Alt-click it) for the step recorder: the button shows STP (step) and flashes twice at a "
    "time, and a red cursor marks a step. A click turns it off, as do the same hold or Alt-click; a right-click "
    "opens a menu with both recorders. Each key writes its note and velocity there, switches the step on and "
    "moves the cursor one step on, wrapping at TR LENGTH. Click a step to move the cursor; the sustain pedal or "
    "SKP leaves a rest. Each key is one Undo step.\n\n"
    "While recording, a step held down with the left mouse button still takes a key as its note, as without "
    "REC: that key is not recorded, and the step recorder's cursor stays where it is. Held for half a second the "
    "step is also selected, and a step of another track then takes the recording to its track, as selecting "
    "that track does.\n\n"
    "Selecting another track records there instead. Closing the editor stops recording. A sample track records "
    "silently, since it does not play incoming notes.";

namespace
{
// One help card and the ids that lead to it. The members are bare pointers to string literals,
// which live as long as the program, so an entry owns nothing and can be copied freely. It stays
// an aggregate so that the rows can be written as plain brace lists; a row may stop after the
// body, and the last two members then take their defaults.
struct Entry
{
    // Must not be null, since the lookup compares every row's id. The table's declared size
    // therefore has to match its rows: more rows than the size do not compile, while fewer leave
    // trailing entries with a null id. In the table this is a complete id; in modulationSource it
    // is a prefix.
    const char* id;
    // Shown as the card's heading, and free to differ from the id: "output" is headed MAIN OUTPUT.
    // The lookup never searches it, so it can be reworded without breaking a match.
    const char* title;
    // Keep the text to plain ASCII, because cardOf hands it to juce::String's const char*
    // constructor, which expects no byte above 127. A blank line inside the text starts a new
    // paragraph of the card.
    const char* body;
    // When true, cardOf appends knobHandlingHelp directly, with no separator of its own. The body
    // must then end in a space, as "output" and "mod-route-amount" do, or in a blank line, as
    // modulationSource does; otherwise two sentences run together.
    bool endsWithKnobHelp = false;
    // Null means no such label, and the lookup tests for that before comparing. In the table,
    // "output" alone sets it, so pointing at either "output" or "output-label" shows the MAIN
    // OUTPUT card.
    const char* labelId = nullptr; // a label that shares the control's card
};

// Exact ids; the MOD knobs and their labels are matched by prefix below.
const std::array<Entry, 25> entries{{
    {"editor-help-toggle", "HELP",
     "Turns detailed hover help on or off. Leave the pointer over a control briefly to read what it does and "
     "how to use it. All controls still work normally.\n\nClick HELP again to hide the card and turn help off. "
     "HELP starts off each time you open the editor. It does not change your project or sound. These cards "
     "describe Velkora's controls, not the controls inside another instrument's own window."},
    {"editor-play", "PLY",
     "PLAY: plays the sequencer with the DAW. While PLY is on (yellow), the sequencer plays whenever the DAW "
     "plays; while it is off, the sequencer stays silent and your keyboard still plays the instruments.\n\n"
     "Switching PLY on or off while the DAW plays takes effect at the next bar line, so the pattern stays on the "
     "beat: the button flashes until then. A switch that arrives just after a bar line (within one audio buffer) "
     "still takes that bar line, a moment late. Switching it off releases the notes there, as the DAW's Stop "
     "does. While the DAW is stopped, its next start follows PLY at once.\n\nThe DAW can automate it as the Play "
     "parameter (on or off): draw its changes on bar lines. PLAY is saved with the project and comes back when "
     "the project opens. Velkora Undo, DAW Undo of other edits and presets loaded later never switch it; the DAW "
     "can undo a PLY click itself, like any parameter change."},
    {"editor-play-mode", "SNC / TRG",
     "SYNC or TRIGGER: where PLY starts the pattern.\n\nSNC, SYNC (default): the sequencer follows the DAW "
     "position, as if it had played from the start of the song. Switching PLY on joins at the next bar line at "
     "the step the song has reached, and starting the DAW anywhere always sounds the same.\n\nTRG, TRIGGER: "
     "switching PLY on plays step 1 at the next bar line; off and on again before it restarts the pattern there "
     "without a pause. A DAW start counts the pattern from the bar it starts in, so starting on a bar line plays "
     "step 1. From there the pattern keeps its count, also over DAW loops and jumps, until the DAW stops. "
     "Probability and RANDOM repeat their choices after each restart.\n\nClick to switch; the mode is saved "
     "with the project and is one Undo step."},
    {"editor-record", "REC", recordHelpBody},
    {"editor-record-skip", "SKP",
     "SKIP: step recorder rest. Moves the red cursor one step on without recording, like the sustain pedal."},
    {"history-undo", "UNDO",
     "Restores the preceding Velkora sequencer state. This is Velkora history, independent of the DAW's own "
     "Undo."},
    {"history-redo", "REDO",
     "Restores the next Velkora sequencer state after Undo. This is Velkora history, independent of the DAW's "
     "own Redo."},
    {"output", "MAIN OUTPUT",
     "Sets the level of the combined MAIN stereo output. Tracks routed to separate OUT buses bypass this knob; "
     "control those with their track volume or the DAW mixer. ",
     true, "output-label"},
    {"modulation-matrix-toggle", "MOD",
     "MOD MATRIX: switches between the sequencer and the modulation routing table without changing the selected "
     "track or step."},
    {"mod-matrix-add-route", "ADD ROUTE",
     "Adds an unassigned modulation route. Choose a MOD source and a destination, then set AMOUNT."},
    {"mod-route-source", "ROUTE SOURCE",
     "Chooses which DAW-automatable MOD source drives this route. One source may feed multiple destinations."},
    {"mod-route-destination", "ROUTE DESTINATION",
     "Chooses an internal track parameter or a published hosted-synth parameter. Multiple routes may sum at one "
     "destination."},
    {"mod-route-value", "BASE > EFFECTIVE",
     "Read-only display of the destination's stored Base value and its current modulated Effective value."},
    {"mod-route-amount", "AMOUNT",
     "Sets bipolar route depth. At +100% source travel reaches the destination maximum; at -100% it reaches the "
     "minimum. Final sums are clamped only when applied. ",
     true},
    {"mod-route-bypass", "BYPASS ROUTE",
     "Temporarily disables this route without deleting its source, destination, or amount. Click again to "
     "restore it. Available after you assign a destination."},
    {"mod-route-remove", "REMOVE ROUTE", "Deletes this modulation route."},
    {"mod-route-learn-apply", "APPLY LEARN",
     "Uses the most recently changed hosted-synth parameter as this route's destination. Move a control in the "
     "instrument first; APPLY becomes available when a learnable parameter is detected. Parameters hidden from "
     "the host cannot be learned this way."},
    {"mod-route-learn-cancel", "CANCEL LEARN",
     "Cancels parameter learning and keeps the route's previous destination. Changes you made to the instrument "
     "while learning are real sound changes; cancelling does not undo those knob movements."},
    {"hosted-modulation-parameter-learn", "LEARN SYNTH PARAMETER",
     "Opens the hosted instrument and waits for the last changed published parameter, then offers it as the "
     "route destination."},
    {"hosted-modulation-parameter-search", "SEARCH SYNTH PARAMETER",
     "Filters hosted-synth parameters by display name or stable parameter ID. Use arrows to select, Return to "
     "accept, or Esc to close."},
    {"hosted-modulation-parameter-list", "SYNTH PARAMETER LIST",
     "Choose the hosted-synth parameter this route will modulate. The stable ID keeps saved routing attached "
     "across reloads."},
    {"velkora-menu-search", "SEARCH MENU",
     "Type to filter available commands and submenu choices. Use the arrow keys to select a result and Return "
     "to choose it. Esc closes the menu without choosing a command."},
    {"velkora-menu-list", "MENU COMMANDS",
     "Click an available row to choose it. A checked row is the current setting; dimmed rows are unavailable in "
     "this context. Submenus open more choices.\n\nUse Up/Down to move, Return to choose, and Left/Right to "
     "navigate submenus. Esc closes the menu. Scrolling reveals choices below the visible area."},
    {"global-scale", "SCALE",
     "Chooses the project's global root and scale family. It guides sequencer tools such as NOTE randomisation; "
     "it does not quantize existing notes."},
    {"transport-bpm", "DAW BPM",
     "Read-only current tempo from the host. It shows -- BPM until the host provides tempo information."},
}};

// Kept out of the table because its id is a prefix, which the table's exact comparison would not
// match against a full id. One card serves every source, so the text speaks of M1-M8 together
// instead of naming the knob under the pointer. The blank line that ends the body puts the knob
// handling sentences in their own paragraph.
const Entry modulationSource{"modulation-source-", "MOD SOURCE",
                             "M1-M8 are eight 0-100% macro controls that your DAW can automate. They do nothing "
                             "until you connect them to destinations in MOD MATRIX or a parameter's modulation "
                             "menu. One source can control several parameters. They are not automatic LFOs.\n\n",
                             true};

// Builds a new string on each call and leaves the entry untouched. For "output" the result is
// "MAIN OUTPUT", a blank line, the body and then the knob handling sentences; for "editor-play" it
// ends with the body.
juce::String cardOf(const Entry& entry)
{
    // The body becomes a juce::String before the addition because two const char pointers cannot
    // be added. The empty literal in the other branch gives both outcomes of the choice the same
    // type.
    return makeHelpCard(entry.title,
                        juce::String(entry.body) + (entry.endsWithKnobHelp ? knobHandlingHelp : ""));
}
} // namespace

// Matching is case-sensitive and the first hit wins, so ids in the table should stay unique: a
// second row with the same id would never be reached. An empty id matches nothing.
// cardForComponent asks this registry after the inspector's and the track row's, so an id that one
// of those answers does not get here.
juce::String editorHelpText(const juce::String& id)
{
    // The prefix ends in a hyphen, so "modulation-source-3" and "modulation-source-3-label" both
    // match, while a bare "modulation-source" does not. Any new control whose id begins this way
    // gets the macro card even if it also has a row in the table, because this test runs first.
    if (id.startsWith(modulationSource.id))
        return cardOf(modulationSource);
    // A linear scan is enough for 25 short rows. The null test has to stay to the left of the
    // labelId comparison, since most rows have no label id to compare with.
    for (const auto& entry : entries)
        if (id == entry.id || (entry.labelId != nullptr && id == entry.labelId))
            return cardOf(entry);
    // Empty means "not mine" and is no error: cardForComponent then moves on to the parent
    // component.
    return {};
}

} // namespace velkora
