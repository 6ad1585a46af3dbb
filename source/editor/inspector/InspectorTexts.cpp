/*
 * Supplies the inspector's wording: a title, a description and a tooltip for each knob, plus the
 * context labels and a spoken-style summary of what is being edited. initialKnobTexts picks texts
 * by knob alone, while the functions taking sampleTrack word them for a kind of track. Limits and
 * gestures named in the strings are plain text, so a change to a range or a mouse action elsewhere
 * has to be carried over here by hand.
 */
#include "editor/inspector/InspectorTexts.h"

namespace velkora::inspectorTexts
{
namespace
{
// Used for instrument tracks and, through noteTexts(false), as the initial text; sample tracks get
// the PITCH wording instead.
const char* const noteTooltip =
    "NOTE - right-click a Track value to randomize its steps; choose SCALE and an optional 1-4 octave span "
    "around Track NOTE; right-click an overridden Step value to clear it; double-click to reset";
// Shared by the initial text and the instrument wording, so an edit here changes both.
const char* const velocityTooltip =
    "VELOCITY - right-click a Track value to randomize its steps; right-click an "
    "overridden Step value to clear it; double-click to reset";
// This and the next description are also used in two places each, which keeps the initial and
// later texts alike.
const char* const velocityDescription = "MIDI Note On velocity for the selected track or step";
const char* const probabilityDescription = "Chance that an enabled step plays when the transport reaches it";
const char* const fadeDescription = "Linear fade duration relative to the selected sample region";

// Pads but never cuts: 7 gives "07", while 128 stays "128".
juce::String twoDigits(int number)
{
    return juce::String(number).paddedLeft('0', 2);
}

// The title serves as the knob's name and again as the tooltip's opening, so FADE IN and FADE OUT
// differ in nothing else.
KnobTexts fadeTexts(const juce::String& title)
{
    return {title, fadeDescription,
            title +
                " - region-relative linear fade from 0 to 100%; right-click a Track value to randomize its "
                "steps, right-click an overridden Step value to clear it; double-click to reset"};
}
} // namespace

// Needs no track, so its wording has to suit a knob before a track kind is applied. The switch has
// no default, which lets a compiler warn when a new knob is added without a case.
KnobTexts initialKnobTexts(InspectorKnob knob)
{
    switch (knob)
    {
    case InspectorKnob::trackLength:
        return {"TR LENGTH", "Pattern length in steps for the selected track; steps beyond it never play",
                "TR LENGTH - pattern length in steps; right-click to modulate it; double-click to reset"};
    // Starts out as NOTE; only noteTexts(true) turns it into PITCH.
    case InspectorKnob::note:
        return noteTexts(false);
    // Worded apart from both variants in lengthTexts, so a change to the gesture hints has to be
    // made in each of them.
    case InspectorKnob::length:
        return {
            "LENGTH", "Gate length from a one-sample minimum to the complete sequencer step",
            "LENGTH - right-click a Track value to randomize its steps; right-click an overridden Step value "
            "to "
            "clear it; Alt-drag a sample or instrument track for a musical duration; double-click to reset"};
    case InspectorKnob::velocity:
        return {"VELOCITY", velocityDescription, velocityTooltip};
    case InspectorKnob::probability:
        return {"PROB", probabilityDescription,
                "PROB - chance that an enabled step plays; right-click a Track value to randomize its steps; "
                "right-click an overridden Step value to clear it; double-click to reset"};
    case InspectorKnob::start:
        return {
            "START", "Start percentage of the original sample source region before pitch",
            "START - percentage of the original sample source region before pitch; right-click a Track value "
            "to randomize its steps; right-click an overridden Step value to clear it; Alt-drag a sample "
            "track "
            "for a musical offset; double-click to reset"};
    case InspectorKnob::fadeIn:
        return fadeTexts("FADE IN");
    case InspectorKnob::fadeOut:
        return fadeTexts("FADE OUT");
    // The two filter knobs have no variant by track kind below; these are their only texts here.
    case InspectorKnob::lowCut:
        return {"LOW CUT", "High-pass filter cutoff for the selected track or step, OFF at the left end",
                "LOW CUT - right-click to modulate it or to clear an overridden Step value; double-click to "
                "reset"};
    case InspectorKnob::highCut:
        return {"HIGH CUT", "Low-pass filter cutoff for the selected track or step, OFF at the right end",
                "HIGH CUT - right-click to modulate it or to clear an overridden Step value; double-click to "
                "reset"};
    }
    // Reached only by a value outside the enum, which gets empty texts.
    return {};
}

// Changes the title too, in step with noteValueText, which shows a note name on instrument tracks
// and semitones from note 60 on sample tracks.
KnobTexts noteTexts(bool sampleTrack)
{
    if (!sampleTrack)
        return {"NOTE", "MIDI note for the selected track or step", noteTooltip};
    return {
        "PITCH", "Semitone transposition for the selected sample track or step; 0 is the original pitch",
        "PITCH - semitone transposition; 0 is the original pitch; right-click a Track value to randomize its "
        "steps, or an overridden Step value to clear it"};
}

// The instrument text follows the order in which lengthValueText changes units as the value grows:
// a percentage up to one step, then a number of steps. The sample text speaks of a share of the
// source instead, since the same knob then runs on the range from sampleLengthKnobSettings.
KnobTexts lengthTexts(bool sampleTrack)
{
    if (!sampleTrack)
        return {"LENGTH",
                "Note gate length: a percentage of the sequencer step, up to 128 steps, or INF; Alt-drag "
                "selects a "
                "musical duration",
                "LENGTH - note gate: up to 100% of the step, then a number of steps (for example 1.5, 6.75 "
                "or 17) "
                "up to 128, then INF, which holds until the next enabled step or Stop; Alt-drag snaps to a "
                "musical "
                "duration up to 4/1 (at most 128 steps)"};
    return {
        "LENGTH",
        "Length percentage of the original sample source region before pitch; Alt-drag selects a musical "
        "duration",
        "LENGTH - live source region before pitch; Alt-drag selects a musical duration; ONE SHOT can ring "
        "through rests, GATE/LOOP stop at the step or TIE end; TIE uses the first step's settings, including "
        "live START/LENGTH/mode edits"};
}

// On sample tracks the same 1 to 127 range is described as volume, with the top value as the
// source's own level.
KnobTexts velocityTexts(bool sampleTrack)
{
    if (!sampleTrack)
        return {"VELOCITY", velocityDescription, velocityTooltip};
    return {"VELOCITY", "Live sample volume for the selected track or step; 127 is the original source level",
            "VELOCITY - live sample volume, 1-127; 127 is the original level; TIE uses the first step's "
            "settings; "
            "right-click a Track value to randomize its steps, or an overridden Step value to clear it; "
            "double-click to reset"};
}

// The parameter is unnamed because both kinds of track get the same text; it keeps the signature
// in line with the neighbouring functions.
KnobTexts probabilityTexts(bool)
{
    return {
        "PROB", probabilityDescription,
        "PROB - chance that an enabled step plays; a skipped step breaks TIE and SLIDE; right-click a Track "
        "value to randomize its steps, or an overridden Step value to clear it; double-click to reset"};
}

// Instrument tracks get the title with an empty description and tooltip; contentDescription
// likewise leaves START out for them.
KnobTexts startTexts(bool sampleTrack)
{
    if (!sampleTrack)
        return {"START", {}, {}};
    return {
        "START",
        "Start offset from the original sample source before pitch; Alt-drag selects a musical offset",
        "START - source offset before pitch; Alt-drag selects a musical offset that follows project tempo; "
        "right-click a Track value to randomize its steps, or an overridden Step value to clear it"};
}

// Tracks count from 0 inside and from 1 on screen: track 0 reads "TR 01".
juce::String trackContextText(int track)
{
    return "TR " + twoDigits(track + 1);
}

// A count of 0 or 1 names the step itself, so step 4 reads "ST 05". From two on, the step is
// ignored and the count is shown unpadded, as in "ST x3".
juce::String selectionContextText(int step, int selectedSteps)
{
    return selectedSteps < 2 ? "ST " + twoDigits(step + 1) : "ST x" + juce::String(selectedSteps);
}

// Assembles one sentence from the knobs that apply. An instrument track 0 with step 4 gives
// "Editing PROB, NOTE, LENGTH, VELOCITY, LOW CUT, and HIGH CUT for Track 01, Step 05".
juce::String contentDescription(bool sampleTrack, int track, int step)
{
    // Any step outside 0 to 255, such as -1, means track level: the step number is left out and
    // the track-only controls are named instead.
    const bool stepShown = step >= 0 && step <= 255;
    juce::String text = "Editing ";
    // The list names the controls in the left-to-right order computeInspectorLayout gives them, so
    // a knob moved there should move here too.
    text << (sampleTrack ? "PROB, START, LENGTH, FADE IN, FADE OUT, PITCH, VELOCITY"
                         : "PROB, NOTE, LENGTH, VELOCITY")
         << ", LOW CUT, and HIGH CUT";
    if (!stepShown)
        text << ", plus TR LENGTH, SPEED, and NOTE MODE";
    text << " for Track " << twoDigits(track + 1);
    if (stepShown)
        text << ", Step " << twoDigits(step + 1);
    return text;
}

} // namespace velkora::inspectorTexts
