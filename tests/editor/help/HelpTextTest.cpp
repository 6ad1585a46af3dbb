// The help card registries and how a card is found from the hovered component.
#include <editor/help/HelpText.h>
#include <editor/help/SampleTrackContext.h>

#include <gtest/gtest.h>

using namespace velkora;

namespace
{
// A help card taken apart for the checks: what stands before the first blank line, and the rest.
struct Card
{
    juce::String title, body;
};

// Cuts at the first blank line only, so further paragraphs stay in the body. "TITLE\n\nBody." has
// its break at 5: the title is characters 0 to 4 and the body starts at 7.
Card split(const juce::String& card)
{
    const auto at = card.indexOf("\n\n");
    // Text without a blank line becomes all body with an empty title. The empty string of an
    // unknown id thus fails a table row on its title as well as on its body.
    return at < 0 ? Card{{}, card} : Card{card.substring(0, at), card.substring(at + 2)};
}

// One row of a table: the question put to a registry and the card expected back. Plain literals
// keep the rows brace-initialised.
struct Expectation
{
    const char* id;
    // Handed to the registry as its second argument; the tables use it to ask for the same id as
    // each kind of track.
    bool sampleTrack;
    const char* title;
    // Only the opening words of the body, long enough to tell the card from its neighbours; the
    // rest of the text may change without touching the table.
    const char* bodyStart;
};

// Runs a table against any registry that can be called with an id and a track kind. The checks are
// EXPECTs, so one wrong card does not hide the rows after it.
void expectCards(const std::function<juce::String(const juce::String&, bool)>& registry,
                 std::initializer_list<Expectation> cases)
{
    for (const auto& c : cases)
    {
        // The rows share the two checks below, so a failure's line number says nothing about which
        // row failed; the trace adds the id and the track kind.
        SCOPED_TRACE(juce::String(c.id) + (c.sampleTrack ? " (sample track)" : " (instrument track)"));
        const auto card = split(registry(c.id, c.sampleTrack));
        EXPECT_EQ(card.title, c.title);
        // The whole body is printed on failure, since a failed startsWith alone would show only
        // "false".
        EXPECT_TRUE(card.body.startsWith(c.bodyStart)) << card.body;
    }
}

// A track row or inspector stand-in that says which kind of track it shows.
class TrackContext : public juce::Component, public SampleTrackContext
{
public:
    // In the initialiser the outer `sample` is the member and the inner one the parameter. Being a
    // component as well as a context lets it stand in a parent chain, where the lookup meets it.
    explicit TrackContext(bool sample) : sample(sample) {}
    bool isShowingSampleTrack() const override { return sample; }
    bool sample;
};
} // namespace

// A control and its "-label" twin must lead to the same card, and the track kind picks the
// variant: "inspector-note" is PITCH on a sample track, while its label asked for an instrument
// track is NOTE.
TEST(HelpText, InspectorCardsForEachControlAndItsLabel)
{
    // Where both kinds share a title, the body start is what tells them apart: LENGTH begins with
    // the source region for a sample and with how long a note is held for an instrument.
    expectCards(inspectorHelpText,
                {
                    {"inspector-pattern-length", false, "TR LENGTH", "Sets this track's playing length"},
                    {"inspector-pattern-length-label", true, "TR LENGTH", "Sets this track's playing length"},
                    {"inspector-audio-output", false, "TRACK OUTPUT", "Chooses where this track sends"},
                    {"inspector-step-speed-label", false, "SPEED", "Sets the duration of every sequencer step"},
                    {"inspector-note-mode", true, "NOTE MODE", "RETRIG starts the sample again"},
                    {"inspector-note-mode-label", false, "NOTE MODE", "RETRIG attacks every enabled step"},
                    {"inspector-sample-playback-mode", true, "SAMPLE MODE", "ONE SHOT plays the selected region"},
                    {"inspector-sample-waveform", true, "SAMPLE WAVEFORM", "Shows the original audio file"},
                    {"inspector-note", true, "PITCH", "Transposes the sample in semitones."},
                    {"inspector-note-label", false, "NOTE", "Chooses the MIDI note sent to the instrument."},
                    {"inspector-length", true, "LENGTH", "Sets the size of the source region from START"},
                    {"inspector-length-label", false, "LENGTH", "Sets how long each note is held."},
                    {"inspector-velocity", true, "VELOCITY", "Controls sample loudness from 1 to 127"},
                    {"inspector-velocity", false, "VELOCITY", "Sets MIDI Note On velocity from 1 to 127."},
                    {"inspector-probability-label", false, "PROB", "Sets the chance that an enabled step"},
                    {"inspector-start", true, "START", "Moves the beginning of the playback region"},
                    {"inspector-fade-in", true, "FADE IN", "Sets a linear fade-in from 0 to 100%"},
                    {"inspector-fade-out-label", true, "FADE OUT", "Sets a linear fade-out from 0 to 100%"},
                    {"inspector-low-cut", false, "LOW CUT", "High-pass cutoff for the track"},
                    {"inspector-high-cut-label", false, "HIGH CUT", "Low-pass cutoff for the track"},
                });

    // Only the ids above: the waveform and the sample mode have no label twin, and near misses are not theirs.
    for (const auto* id : {"inspector-sample-waveform-label", "inspector-sample-playback-mode-label",
                           "inspector-context", "inspector-track-context", "velkora-inspector-display",
                           "inspector-note-x", "xinspector-note", "track-01-volume", ""})
        EXPECT_TRUE(inspectorHelpText(id, false).isEmpty()) << id;
}

// Compares against the shared constants, not copies of their words, so rewording a constant keeps
// this passing while a card that drops the sentence fails.
TEST(HelpText, InspectorCardsShareTheKnobAndRightClickSentences)
{
    for (const auto* id : {"inspector-pattern-length", "inspector-note", "inspector-length", "inspector-velocity",
                           "inspector-probability", "inspector-start", "inspector-fade-in", "inspector-fade-out",
                           "inspector-low-cut", "inspector-high-cut"})
        EXPECT_TRUE(inspectorHelpText(id, true).contains(knobHandlingHelp)) << id;
    // Asked as an instrument track, unlike the loop above. START and the two fades therefore need
    // a card for that kind too, although the table above asks for them only as a sample track.
    for (const auto* id : {"inspector-length", "inspector-velocity", "inspector-probability", "inspector-start",
                           "inspector-fade-in", "inspector-fade-out"})
        EXPECT_TRUE(inspectorHelpText(id, false).contains(stepValueRightClickHelp)) << id;

    // The instrument LENGTH text covers the note-length ladder, typed entry and the override.
    const auto length = inspectorHelpText("inspector-length", false);
    // Each point is looked for on its own as a case-sensitive substring, so the text may be
    // reordered or reworded around them, but "TIE" or "SLIDE" in small letters would fail.
    for (const auto* point : {"100%", "50%", "128 steps", "INF", "RETRIG", "TIE", "SLIDE", "Alt-drag", "1/256",
                              "4/1", "1.5", "3/16", "sixteenth", "Modulation", "green override"})
        EXPECT_TRUE(length.contains(point)) << point;
}

// The row numbers vary on purpose (01, 12, 07): the card depends on what follows the number. The
// last row shows that an id with "velkora-" in front finds the same card as the bare "track-"
// form.
TEST(HelpText, TrackRowCardsInTheirOrder)
{
    // The two SHIFT cards differ in the word "left" or "right" well into the sentence, so their
    // expected starts run on past it. The previous and next sample buttons share a body start and
    // differ in title.
    expectCards(trackRowHelpText,
                {
                    {"track-01-number", false, "TRACK", "Click selects this track"},
                    {"track-01-plugin-name", true, "SAMPLE", "Click to load or replace this track's sample."},
                    {"track-01-plugin-name", false, "INSTRUMENT", "Click to load or replace the hosted instrument."},
                    {"track-12-open", false, "OPEN", "Opens the loaded hosted instrument's own editor."},
                    {"track-02-sample-previous", true, "PREVIOUS SAMPLE", "Loads the neighbouring audio file"},
                    {"track-02-sample-next", true, "NEXT SAMPLE", "Loads the neighbouring audio file"},
                    {"track-03-insert-after", false, "ADD TRACK", "Opens a choice to insert"},
                    {"track-03-remove", false, "REMOVE TRACK", "Removes this track"},
                    {"track-03-duplicate", false, "DUPLICATE TRACK", "Copies this track"},
                    {"track-04-solo", false, "SOLO", "Auditions this track"},
                    {"track-04-mute", false, "MUTE", "Silences this track"},
                    {"track-05-playback-mode", false, "PLAY MODE", "Chooses the order"},
                    {"track-05-pattern-shift-left", false, "SHIFT", "Moves the pattern and step settings one "
                                                                    "position left. The end wraps"},
                    {"track-05-pattern-shift-right", false, "SHIFT", "Moves the pattern and step settings one "
                                                                     "position right. The end wraps"},
                    {"track-05-pattern-fill", false, "FILL", "Opens presets for enabling steps"},
                    {"track-06-volume", false, "VOLUME", "Sets this track's mixer level"},
                    {"track-06-pan", false, "PAN", "Balances this track"},
                    {"track-07-page-follow", false, "FOLLOW", "When enabled, the visible page follows"},
                    {"track-07-page-3", false, "PATTERN PAGE", "Shows this group of 32 absolute steps."},
                    {"track-07-step-05", true, "STEP", "Release a left-click to switch a step on or off."},
                    {"velkora-track-07-step-05", false, "STEP", "Release a left-click"},
                });

    // The row's own id, ids without the prefix and unknown controls give nothing here.
    for (const auto* id : {"velkora-track-07", "track-07", "track-07-unknown", "mod-route-remove",
                           "inspector-note", "tracks-01-mute"})
        EXPECT_TRUE(trackRowHelpText(id, false).isEmpty()) << id;
}

// Each phrase is checked both ways, present for its own kind and absent for the other, so a card
// that simply carried both texts would fail.
TEST(HelpText, TrackCardsFollowTheTrackKind)
{
    const auto sampleNumber = trackRowHelpText("track-01-number", true);
    EXPECT_TRUE(sampleNumber.contains("Sample tracks do not play incoming MIDI notes"));
    EXPECT_FALSE(sampleNumber.contains("MIDI IN chooses the MIDI channel"));
    const auto instrumentNumber = trackRowHelpText("track-01-number", false);
    EXPECT_TRUE(instrumentNumber.contains("MIDI IN chooses the MIDI channel (1-16)"));
    EXPECT_FALSE(instrumentNumber.contains("Sample tracks do not play"));

    // The sample card ends with the right-click sentence; the instrument card goes on with a
    // Ctrl-click paragraph. The endsWith checks pin both endings, so a paragraph added after
    // either one needs a change here.
    const auto sampleStep = trackRowHelpText("track-01-step-01", true);
    EXPECT_TRUE(sampleStep.contains("to set the PITCH of the selected steps, relative to C4 (C4 is 0)."));
    EXPECT_FALSE(sampleStep.contains("NOTE of the selected steps"));
    EXPECT_FALSE(sampleStep.contains("Ctrl-click"));
    EXPECT_TRUE(sampleStep.endsWith("right-click opens more commands."));

    const auto instrumentStep = trackRowHelpText("track-01-step-01", false);
    EXPECT_TRUE(instrumentStep.contains("to set the NOTE of the selected steps."));
    // Looks for the bare word, so any mention of PITCH in the instrument card fails, not only the
    // sentence about the selected steps.
    EXPECT_FALSE(instrumentStep.contains("PITCH"));
    // The step that owns the synth edit focus carries the blue lock mark.
    EXPECT_TRUE(instrumentStep.endsWith("\n\nCtrl-click opens synth edit focus (blue). Changes in the instrument "
                                        "editor can then belong to this step. Ctrl-right-click clears its synth "
                                        "parameter locks."));
}

// Covers the ids that do not depend on a track: the top bar, the modulation matrix, the parameter
// picker and the menus.
TEST(HelpText, EditorMatrixAndMenuCards)
{
    // editorHelpText is called with an id alone, so this adapts it to the two-argument form
    // expectCards needs. The track kind is dropped, and the false in each row below has no effect.
    const auto registry = [](const juce::String& id, bool) { return editorHelpText(id); };
    expectCards(registry,
                {
                    {"editor-help-toggle", false, "HELP", "Turns detailed hover help on or off."},
                    {"editor-play", false, "PLY", "PLAY: plays the sequencer with the DAW."},
                    {"editor-play-mode", false, "SNC / TRG", "SYNC or TRIGGER: where PLY starts the pattern."},
                    {"editor-record", false, "REC", "Records MIDI from a keyboard into the selected track"},
                    {"editor-record-skip", false, "SKP", "SKIP: step recorder rest."},
                    {"history-undo", false, "UNDO", "Restores the preceding Velkora sequencer state."},
                    {"history-redo", false, "REDO", "Restores the next Velkora sequencer state after Undo."},
                    {"output", false, "MAIN OUTPUT", "Sets the level of the combined MAIN stereo output."},
                    {"output-label", false, "MAIN OUTPUT", "Sets the level of the combined MAIN stereo output."},
                    {"modulation-source-4", false, "MOD SOURCE", "M1-M8 are eight 0-100% macro controls"},
                    {"modulation-source-label-4", false, "MOD SOURCE", "M1-M8 are eight 0-100% macro controls"},
                    {"modulation-matrix-toggle", false, "MOD", "MOD MATRIX: switches between the sequencer"},
                    {"mod-matrix-add-route", false, "ADD ROUTE", "Adds an unassigned modulation route."},
                    {"mod-route-source", false, "ROUTE SOURCE", "Chooses which DAW-automatable MOD source"},
                    {"mod-route-destination", false, "ROUTE DESTINATION", "Chooses an internal track parameter"},
                    {"mod-route-value", false, "BASE > EFFECTIVE", "Read-only display of the destination's"},
                    {"mod-route-amount", false, "AMOUNT", "Sets bipolar route depth."},
                    {"mod-route-bypass", false, "BYPASS ROUTE", "Temporarily disables this route"},
                    {"mod-route-remove", false, "REMOVE ROUTE", "Deletes this modulation route."},
                    {"mod-route-learn-apply", false, "APPLY LEARN", "Uses the most recently changed"},
                    {"mod-route-learn-cancel", false, "CANCEL LEARN", "Cancels parameter learning"},
                    {"hosted-modulation-parameter-learn", false, "LEARN SYNTH PARAMETER", "Opens the hosted"},
                    {"hosted-modulation-parameter-search", false, "SEARCH SYNTH PARAMETER", "Filters hosted-synth"},
                    {"hosted-modulation-parameter-list", false, "SYNTH PARAMETER LIST", "Choose the hosted-synth"},
                    {"velkora-menu-search", false, "SEARCH MENU", "Type to filter available commands"},
                    {"velkora-menu-list", false, "MENU COMMANDS", "Click an available row to choose it."},
                    {"global-scale", false, "SCALE", "Chooses the project's global root and scale family."},
                    {"transport-bpm", false, "DAW BPM", "Read-only current tempo from the host."},
                });
    // The table compares only the start of the body; here the whole of it must equal the shared
    // constant.
    EXPECT_EQ(split(editorHelpText("editor-record")).body, recordHelpBody);
    EXPECT_TRUE(editorHelpText("mod-route-amount").endsWith(knobHandlingHelp));
    EXPECT_TRUE(editorHelpText("output-label").endsWith(knobHandlingHelp));
    // Pins the join as well as the ending: the card's own text stops at "LFOs.", then one blank
    // line, then the shared knob sentence.
    EXPECT_TRUE(editorHelpText("modulation-source-1").endsWith(juce::String("LFOs.\n\n") + knobHandlingHelp));
    // Near misses on either side of a real id: a suffix too many ("editor-play-x"), a missing
    // number ("modulation-source"), and "-label" forms of controls that have no label card, unlike
    // "output".
    for (const auto* id : {"output-knob", "editor-play-x", "modulation-source", "modulation-matrix", "mod-route",
                           "global-scale-label", "transport-bpm-label"})
        EXPECT_TRUE(editorHelpText(id).isEmpty()) << id;
}

// The card format and the prefix test are what the lookups build on, so they are checked here
// without any component.
TEST(HelpText, MakeHelpCardAndTheTrackIdPrefix)
{
    EXPECT_EQ(makeHelpCard("TITLE", "Body."), "TITLE\n\nBody.");
    // An empty title keeps the separator. Split again, this gives a break at 0, an empty title and
    // "Body.", so the body is still found in its usual place.
    EXPECT_EQ(makeHelpCard({}, "Body."), "\n\nBody.");
    // "track-" alone passes: the test asks for the prefix only, not for a number or a control
    // after it. A true result therefore does not promise that the id has a card.
    for (const auto* id : {"track-01-mute", "velkora-track-07", "track-"})
        EXPECT_TRUE(hasTrackIdPrefix(id)) << id;
    // The prefix must stand at the very start, with its hyphen and in small letters: "xtrack-",
    // "tracks-" and "Track-" each break one of these.
    for (const auto* id : {"inspector-note", "tracks-01", "xtrack-01-mute", "velkora-tracks", "", "Track-01-mute"})
        EXPECT_FALSE(hasTrackIdPrefix(id)) << id;
}

// Builds small component trees without a window and asks for the card from inside them. The id and
// the track kind are found separately on the way up: the id from the nearest component with a
// card, the kind from the nearest SampleTrackContext, which may be a different component.
TEST(HelpForComponent, TheNearestRegisteredAncestorDecidesAndTheTrackKindComesFromItsContext)
{
    TrackContext sampleRow(true), instrumentRow(false);
    sampleRow.setComponentID("velkora-track-01");
    instrumentRow.setComponentID("velkora-track-02");
    juce::Component sampleStep, instrumentStep, sampleNumber;
    sampleStep.setComponentID("track-01-step-05");
    instrumentStep.setComponentID("track-02-step-05");
    sampleNumber.setComponentID("track-01-number");
    // addChildComponent neither shows the child nor takes ownership of it. The lookup must
    // therefore work on hidden components, and the locals clean up after themselves, as a
    // component leaves its parent when it is destroyed.
    sampleRow.addChildComponent(sampleStep);
    sampleRow.addChildComponent(sampleNumber);
    instrumentRow.addChildComponent(instrumentStep);

    EXPECT_TRUE(isSampleTrackContext(&sampleStep));
    // The search starts at the component itself, so a row is its own context. A null component
    // counts as no sample context.
    EXPECT_TRUE(isSampleTrackContext(&sampleRow));
    EXPECT_FALSE(isSampleTrackContext(&instrumentStep));
    EXPECT_FALSE(isSampleTrackContext(nullptr));

    // The expected text comes from the registry with the id and kind spelled out, so this checks
    // what the lookup passes on and does not depend on the card's wording.
    EXPECT_EQ(helpTextForComponent(&sampleStep), trackRowHelpText("track-01-step-05", true));
    EXPECT_EQ(helpTextForComponent(&instrumentStep), trackRowHelpText("track-02-step-05", false));
    EXPECT_TRUE(helpTextForComponent(&sampleNumber).contains("Sample tracks do not play incoming MIDI notes"));
    // The row's own id and empty space in it give nothing.
    EXPECT_TRUE(helpTextForComponent(&sampleRow).isEmpty());

    // The nearest context wins: an instrument row inside a sample context is an instrument context.
    TrackContext outer(true), inner(false);
    juce::Component step;
    step.setComponentID("track-03-step-01");
    outer.addChildComponent(inner);
    inner.addChildComponent(step);
    // Walking up from the step meets `inner` (instrument) before `outer` (sample). The Ctrl-click
    // paragraph below belongs to the instrument card alone, so it shows that the same answer
    // reached the card.
    EXPECT_FALSE(isSampleTrackContext(&step));
    EXPECT_TRUE(helpTextForComponent(&step).contains("Ctrl-click"));

    // A part of a control without an id of its own shows its control's card; the inspector sees every id
    // and answers first.
    juce::Component velocity, knobPart, inspector;
    inspector.setComponentID("velkora-inspector-display");
    velocity.setComponentID("inspector-velocity");
    inspector.addChildComponent(velocity);
    velocity.addChildComponent(knobPart);
    // `knobPart` has no id, so the walk goes on to `velocity` and stops there, before the
    // inspector's own id. No SampleTrackContext is in this tree, but both kinds use the title
    // VELOCITY, so the check holds either way.
    EXPECT_TRUE(helpTextForComponent(&knobPart).startsWith("VELOCITY\n\n"));

    juce::Component modKnob, modLabel, modPart;
    modKnob.setComponentID("modulation-source-4");
    modLabel.setComponentID("modulation-source-label-4");
    modKnob.addChildComponent(modPart);
    // `modLabel` stands alone and must answer by its own id, while `modPart` has none and must get
    // its card through `modKnob`.
    for (auto* c : {&modKnob, &modLabel, &modPart})
        EXPECT_TRUE(helpTextForComponent(c).startsWith("MOD SOURCE\n\n"));
}

// Checks the order of the two sources: registered ids up the parent chain first, then the hovered
// control's own title and description, and an empty text when neither has anything.
TEST(HelpForComponent, UnregisteredIdsGiveNothingUnlessAControlDescribesItself)
{
    // Ids that components carry for other reasons than help. Hovering them, or something inside
    // them, must show no card.
    const char* ids[] = {"title-brand-name", "title-brand-accent", "inspector-context", "inspector-track-context",
                         "velkora-inspector-display", "modulation-matrix", "hosted-modulation-parameter-picker",
                         "velkora-desktop-callout-content", "velkora-track-07"};
    for (const auto* id : ids)
    {
        SCOPED_TRACE(id);
        juce::Component plain, inside;
        plain.setComponentID(id);
        plain.addChildComponent(inside);
        // A description on a plain component must not become a card: the fallback is for certain
        // kinds of control, and this is none of them.
        plain.setDescription("A description that is not a card");
        EXPECT_TRUE(helpTextForComponent(&plain).isEmpty());
        EXPECT_TRUE(helpTextForComponent(&inside).isEmpty());

        // The opposite case: the right kind of control, but without a description to show.
        juce::TextButton button;
        button.setComponentID(id);
        EXPECT_TRUE(helpTextForComponent(&button).isEmpty()) << "no description, no card";
    }
    EXPECT_TRUE(helpTextForComponent(nullptr).isEmpty());

    // The fallback: the hovered button, slider or text editor itself, by its accessibility texts.
    juce::Component panel;
    // The panel's id has no card, as the loop above checked, so the walk up finds nothing and each
    // child's result comes from the fallback alone.
    panel.setComponentID("modulation-matrix");
    juce::TextButton button;
    juce::Slider slider;
    juce::TextEditor editor;
    juce::Label label;
    // The four addresses have different pointer types, from which a braced list cannot deduce one,
    // so the element type is spelled out.
    for (juce::Component* c : std::initializer_list<juce::Component*>{&button, &slider, &editor, &label})
    {
        panel.addChildComponent(c);
        c->setDescription("Does a thing.");
    }
    // Only the button gets a title. The slider and the text editor have just the description, and
    // their cards show "CONTROL" in the title's place.
    button.setTitle("Thing");
    EXPECT_EQ(helpTextForComponent(&button), "Thing\n\nDoes a thing.");
    EXPECT_EQ(helpTextForComponent(&slider), "CONTROL\n\nDoes a thing.");
    EXPECT_EQ(helpTextForComponent(&editor), "CONTROL\n\nDoes a thing.");
    EXPECT_TRUE(helpTextForComponent(&label).isEmpty()) << "a label is not a control";

    // A registered ancestor wins over the fallback, and a control's tooltip is never a card.
    juce::Component undo;
    // `inner` would qualify for the fallback, being a button with a description. It still gets the
    // UNDO card, so the whole parent chain is asked before the fallback is.
    undo.setComponentID("history-undo");
    juce::TextButton inner;
    inner.setDescription("Does a thing.");
    inner.setTooltip("A tooltip");
    undo.addChildComponent(inner);
    EXPECT_TRUE(helpTextForComponent(&inner).startsWith("UNDO\n\n"));
    juce::TextButton tooltipOnly;
    tooltipOnly.setTooltip("A tooltip");
    EXPECT_TRUE(helpTextForComponent(&tooltipOnly).isEmpty());
}
