// The inspector panel driven as the editor drives it: refreshes with hand-made values, clears, the sample
// view, real mouse input on its knobs and buttons, and the menus it opens itself.
#include "editor/inspector/InspectorPanelTestSupport.h"

#include "editor/harness/RepaintCounter.h"

#include <editor/inspector/InspectorHintLine.h>
#include <editor/menus/MenuPanel.h>
#include <hosting/seams/HostingClock.h>
#include <support/SampleWaveformFixtures.h>

#include <gtest/gtest.h>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
using Access = InspectorDisplayPanelTestAccess;

// The colours the tests expect: green for an overridden step value, purple for a modulated one,
// white for a plain knob and grey for a plain label.
const juce::Colour green{0xff39ff88}, purple{0xffc39cff}, white{0xfff2f2f2}, grey{0xffa0a0a0};

// The knobs that a step can have, which leaves out the track-only pattern-length. The names are
// the ids without their "inspector-" prefix.
const char* const stepKnobs[] = {"note",    "length",   "velocity", "probability", "start",
                                 "fade-in", "fade-out", "low-cut",  "high-cut"};

// Checks the panel before any refresh: all children exist from the start and later refreshes only
// show or hide them, so they can be looked up in any state.
TEST(InspectorDisplayPanel, StartsIdleWithEveryChildBuilt)
{
    PanelFixture f;
    auto& panel = f.panel();
    EXPECT_EQ(panel.getComponentID(), "velkora-inspector-display");
    EXPECT_EQ(panel.getTitle(), "Track and step inspector");
    EXPECT_TRUE(panel.getDescription().startsWith("No track or step selected. Click a track number"));
    // The timer drives the idle hints; it runs while no content is shown and stops with the first
    // refresh.
    EXPECT_TRUE(panel.isTimerRunning());
    EXPECT_FALSE(Access::isContentShown(panel));
    // Both start as the opposite of what is expected, so a call that left them untouched would
    // fail the test.
    bool clicksOnSelf = true, clicksOnChildren = false;
    panel.getInterceptsMouseClicks(clicksOnSelf, clicksOnChildren);
    EXPECT_FALSE(clicksOnSelf);
    EXPECT_TRUE(clicksOnChildren);

    // Every child carries its id; the idle panel shows none of them.
    for (const auto* name :
         {"pattern-length", "audio-output", "step-speed", "note-mode", "note", "length", "velocity",
          "probability", "start", "fade-in", "fade-out", "low-cut", "high-cut"})
    {
        // A control and its label share one name: "inspector-note" belongs to
        // "inspector-note-label".
        auto* control = findById(panel, "inspector-" + juce::String(name));
        auto* label = findById<juce::Label>(panel, "inspector-" + juce::String(name) + "-label");
        ASSERT_NE(control, nullptr) << name;
        ASSERT_NE(label, nullptr) << name;
        EXPECT_FALSE(control->isVisible()) << name;
        EXPECT_FALSE(label->isVisible()) << name;
        EXPECT_EQ(label->findColour(juce::Label::textColourId), grey) << name;
        // The label's own font; the look-and-feel draws label text at no less than 13 pixels.
        EXPECT_FLOAT_EQ(label->getFont().getHeight(), 12.0f) << name;
    }
    // Checked apart from the loop, which also asks for a label under each name.
    EXPECT_FALSE(f.child("inspector-sample-playback-mode").isVisible());
    EXPECT_FALSE(f.waveform().isVisible());
    EXPECT_EQ(f.waveform().getDescription(),
              "Sample source region and fades; drag vertically or scroll to zoom, "
              "drag horizontally to pan, double-click to fit");
    auto& context = f.child<juce::Label>("inspector-track-context");
    EXPECT_FLOAT_EQ(context.getFont().getHeight(), 17.0f);
    EXPECT_EQ(context.findColour(juce::Label::textColourId), white);

    EXPECT_EQ(f.knob("pattern-length").getTitle(), "TR LENGTH");
    EXPECT_EQ(f.knob("high-cut").getDescription(),
              "Low-pass filter cutoff for the selected track or step, OFF at the right end");
    EXPECT_EQ(
        f.knob("fade-out").getTooltip(),
        "FADE OUT - region-relative linear fade from 0 to 100%; right-click a Track value to randomize its "
        "steps, right-click an overridden Step value to clear it; double-click to reset");
    // The knobs were set up by the building blocks: PROB returns 100 on an Alt click, NOTE drags over 500 px.
    EXPECT_DOUBLE_EQ(f.knob("probability").getDoubleClickReturnValue(), 100.0);
    EXPECT_EQ(f.knob("note").getMouseDragSensitivity(), 500);
    // A double-click on TR LENGTH goes back to 32 steps.
    EXPECT_DOUBLE_EQ(f.knob("pattern-length").getDoubleClickReturnValue(), 32.0);
}

// Selecting a step hides the block of track controls, and the step knobs move left into the room
// it leaves. Returning to track level must undo both.
TEST(InspectorDisplayPanel, AStepOfAnInstrumentTrackShowsItsContextAndHidesTheTrackBlock)
{
    PanelFixture f;
    InspectorValues v;
    // Steps count from 0 in the values and from 1 on screen, so step 4 reads "ST 05"; the default
    // track 0 reads "TR 01" in the same way.
    v.selectSteps({4});
    v.showIn(f.panel());

    EXPECT_EQ(f.child<juce::Label>("inspector-track-context").getText(), "TR 01");
    EXPECT_EQ(f.contextText(), "ST 05");
    EXPECT_TRUE(f.child("inspector-context").isVisible());
    // START and the fades are in this list because the track is an instrument track; a step of a
    // sample track would show them.
    for (const auto* hidden : {"pattern-length", "audio-output", "step-speed", "note-mode", "start",
                               "fade-in", "fade-out", "sample-playback-mode"})
        EXPECT_FALSE(f.child("inspector-" + juce::String(hidden)).isVisible()) << hidden;
    for (const auto* shown : {"note", "length", "velocity", "probability", "low-cut", "high-cut"})
    {
        EXPECT_TRUE(f.knob(shown).isVisible()) << shown;
        EXPECT_TRUE(f.label(shown).isVisible()) << shown;
    }
    EXPECT_FALSE(f.waveform().isVisible());
    // The knob sits right under its label, 7 + 16 = 23, and is centred in the 96 pixels: (96 - 74)
    // / 2 = 11, which gives x = 103.
    EXPECT_EQ(f.label("probability").getBounds(), juce::Rectangle<int>(92, 7, 96, 16));
    EXPECT_EQ(f.knob("probability").getBounds(), juce::Rectangle<int>(103, 23, 74, 66));
    // The next knob follows 76 pixels further right, 103 + 76 = 179. Changing that spacing moves
    // the knobs after it as well.
    EXPECT_EQ(f.knob("note").getX(), 179);
    EXPECT_EQ(Access::divider(f.panel()).getX(), 424);
    EXPECT_EQ(f.panel().getDescription(),
              "Editing PROB, NOTE, LENGTH, VELOCITY, LOW CUT, and HIGH CUT for Track 01, Step 05");
    EXPECT_FALSE(f.panel().isTimerRunning());

    // At track level the block comes back and PROB moves behind it.
    InspectorValues track;
    track.showIn(f.panel());
    EXPECT_EQ(f.contextText(), "");
    EXPECT_FALSE(f.child("inspector-context").isVisible());
    for (const auto* shown : {"pattern-length", "audio-output", "step-speed", "note-mode"})
        EXPECT_TRUE(f.child("inspector-" + juce::String(shown)).isVisible()) << shown;
    // The track block takes up the difference between 300 and the 92 used for a step, 208 pixels.
    EXPECT_EQ(f.label("probability").getX(), 300);
    EXPECT_EQ(f.panel().getDescription(),
              "Editing PROB, NOTE, LENGTH, VELOCITY, LOW CUT, and HIGH CUT, plus TR "
              "LENGTH, SPEED, and NOTE MODE for Track 01");
}

TEST(InspectorDisplayPanel, SampleTrackShowsItsSampleControlsTextsAndLayout)
{
    PanelFixture f;
    auto v = InspectorValues::sample();
    // Zero-based again: the description below names Track 03.
    v.track = 2;
    v.showIn(f.panel());

    for (const auto* shown : {"start", "fade-in", "fade-out", "sample-playback-mode", "sample-waveform"})
        EXPECT_TRUE(f.child("inspector-" + juce::String(shown)).isVisible()) << shown;
    EXPECT_EQ(f.label("note").getText(), "PITCH");
    EXPECT_EQ(f.knob("note").getTitle(), "PITCH");
    EXPECT_EQ(f.knob("velocity").getDescription(),
              "Live sample volume for the selected track or step; 127 is the original source level");
    EXPECT_TRUE(f.knob("start").getTooltip().startsWith("START - source offset before pitch;"));
    EXPECT_EQ(f.label("probability").getX(), 300);
    // The pieces are laid out left to right: the view ends at 387 + 300 = 687, the mode button
    // starts 2 pixels later at 689 and is 24 wide, and the START label begins at 713. View and
    // button share the middle line y = 48.
    EXPECT_EQ(f.waveform().getBounds(), juce::Rectangle<int>(387, 11, 300, 74));
    EXPECT_EQ(f.child("inspector-sample-playback-mode").getBounds(), juce::Rectangle<int>(689, 36, 24, 24));
    EXPECT_EQ(f.label("start").getX(), 713);
    EXPECT_EQ(f.label("low-cut").getX(), 1205);
    EXPECT_EQ(f.label("high-cut").getX(), 1281);
    EXPECT_EQ(
        f.panel().getDescription(),
        "Editing PROB, START, LENGTH, FADE IN, FADE OUT, PITCH, VELOCITY, LOW CUT, and HIGH CUT, plus TR "
        "LENGTH, SPEED, and NOTE MODE for Track 03");
    EXPECT_TRUE(f.panel().isShowingSampleTrack());
    // Asked from a knob inside the panel, so the answer has to be found through its parents.
    EXPECT_TRUE(isSampleTrackContext(&f.knob("note")));

    // Back on an instrument track the wording and the fades' cells return.
    InspectorValues instrument;
    instrument.showIn(f.panel());
    EXPECT_EQ(f.label("note").getText(), "NOTE");
    // The START tooltip exists only for sample tracks and has to be removed, not just hidden with
    // the knob.
    EXPECT_TRUE(f.knob("start").getTooltip().isEmpty());
    EXPECT_FALSE(f.panel().isShowingSampleTrack());
    EXPECT_EQ(f.label("fade-in").getX(), 865) << "hidden fades keep their cells";
}

// A value that differs between the selected steps has no single number to show, so the knob text
// is replaced by a word. START and LENGTH of a sample track use the longer MLTPL, the others
// MULTI.
TEST(InspectorDisplayPanel, MixedValuesShowTheirWordAndSampleTracksSayMltpl)
{
    PanelFixture f;
    InspectorValues v;
    // With more than one step the context shows how many there are instead of a step number, and
    // the order of selection does not matter.
    v.selectSteps({2, 9, 4});
    v.selection.velocityMixed = true;
    v.selection.lengthMixed = true;
    v.showIn(f.panel());
    EXPECT_EQ(f.contextText(), "ST x3");
    EXPECT_EQ(f.knob("velocity").getValueDisplayText(), "MULTI");
    EXPECT_EQ(f.knob("length").getValueDisplayText(), "MULTI");
    EXPECT_EQ(f.knob("note").getValueDisplayText(), "C4 60");

    // The copy keeps the mixed VELOCITY and LENGTH, so the same flags are seen under both kinds of
    // track.
    auto s = v;
    s.sampleTrack = true;
    // The effective length comes first and the base second, both in millionths of the sample.
    s.fineLengths = {500000, 500000};
    s.selection.startMixed = true;
    s.fades.fadeOutMixed = true;
    s.showIn(f.panel());
    EXPECT_EQ(f.knob("length").getValueDisplayText(), "MLTPL");
    EXPECT_EQ(f.knob("start").getValueDisplayText(), "MLTPL");
    EXPECT_EQ(f.knob("velocity").getValueDisplayText(), "MULTI");
    EXPECT_EQ(f.knob("fade-out").getValueDisplayText(), "MULTI");
    // Each fade has its own mixed flag; FADE IN is not mixed and still shows its number.
    EXPECT_EQ(f.knob("fade-in").getValueDisplayText(), "0.0%");

    // Mixed START hides the region but keeps the waveform; mixed fades hide only the envelope.
    EXPECT_TRUE(f.waveform().isVisible());
    EXPECT_FALSE(f.waveform().isRegionVisible());
    EXPECT_FALSE(f.waveform().areFadesVisible());

    // Clearing switches every override text off.
    f.panel().clearContent();
    // A word left over here would cover the real value the next time a track is shown.
    for (const auto* name : stepKnobs)
        EXPECT_FALSE(f.knob(name).isValueTextOverridden()) << name;
}

// Follows one knob through its colour states. At step level an override decides and modulation
// gives way; at track level the override flags count for nothing and modulation decides.
TEST(InspectorDisplayPanel, OverriddenValuesAreGreenModulatedOnesPurpleWithTheBaseAsCaption)
{
    PanelFixture f;
    int clears = 0;
    f.panel().setNoteClearCallback([&clears] { ++clears; });

    InspectorValues step;
    // A step has to be selected for the two override flags below to count.
    step.selectSteps({4});
    step.baseNote = step.effectiveNote = 67;
    step.noteOverridden = true;
    step.velocityOverridden = true;
    step.route(ModulationDestination::VELOCITY, 3);
    step.showIn(f.panel());

    auto& note = f.knob("note");
    EXPECT_EQ(note.getArcColour(), green);
    EXPECT_EQ(note.getValueTextColour(), green);
    EXPECT_EQ(f.label("note").findColour(juce::Label::textColourId), green);
    EXPECT_TRUE(note.getLockContext().hasLock);
    // NOTE is overridden but not modulated, so base and effective agree and there is neither a
    // caption nor a separate effective value.
    EXPECT_TRUE(note.getCaption().isEmpty());
    EXPECT_FALSE(note.getEffectiveValue().has_value());
    // Overridden and modulated: the override wins.
    EXPECT_EQ(f.knob("velocity").getArcColour(), green);
    EXPECT_TRUE(f.knob("velocity").getCaption().isEmpty());
    EXPECT_EQ(f.knob("length").getArcColour(), white);
    EXPECT_EQ(f.label("length").findColour(juce::Label::textColourId), grey);

    // The knob's own menu offers clearing the override.
    auto* box = f.clickForMenu(note, true);
    ASSERT_NE(box, nullptr);
    auto* menu = findById<MenuPanel>(*box, "velkora-menu-panel");
    ASSERT_NE(menu, nullptr);
    // The item is there because the knob's lock context says the step has an override of its own.
    EXPECT_EQ(menu->getNameForRow(0), "CLEAR INTERNAL P-LOCK");
    // 1001 is the command of the clear item; one choice must lead to exactly one call.
    menu->finishWithCommand(1001);
    waitUntilNoCallout();
    EXPECT_EQ(clears, 1);

    // The same NOTE at track level with MOD 2 routed to it: purple, base note name as caption, effective
    // value.
    InspectorValues track;
    track.baseNote = 60;
    track.effectiveNote = 64;
    track.noteOverridden = true; // no step shown: the flag does not count
    // Source 1 is MOD 2, and it appears below as bit 1 of the source mask, 0b10.
    track.route(ModulationDestination::NOTE, 1);
    track.showIn(f.panel());
    EXPECT_EQ(note.getArcColour(), purple);
    EXPECT_EQ(note.getValueTextColour(), purple);
    EXPECT_EQ(f.label("note").findColour(juce::Label::textColourId), purple);
    EXPECT_EQ(note.getCaption(), "C4");
    // With modulation the knob carries both numbers: the base 60 as the caption C4, and the
    // effective 64 as the text E4 64.
    EXPECT_EQ(note.getEffectiveValue(), std::optional<double>(64.0));
    EXPECT_EQ(note.getValueDisplayText(), "E4 64");
    EXPECT_FALSE(note.getLockContext().hasLock);
    EXPECT_EQ(note.getModulationContext().sourceMask, 0b10);

    // Nothing routed any more: plain colours again, no caption.
    InspectorValues plain;
    plain.showIn(f.panel());
    EXPECT_EQ(note.getArcColour(), white);
    EXPECT_EQ(f.label("note").findColour(juce::Label::textColourId), grey);
    EXPECT_TRUE(note.getCaption().isEmpty());
}

TEST(InspectorDisplayPanel, SampleTrackTextsOfPitchAndFineLength)
{
    PanelFixture f;
    auto v = InspectorValues::sample();
    v.baseNote = 67;
    v.effectiveNote = 69;
    // Effective first, then base: the text shows the effective 30.0000%, while the caption and the
    // knob position use the base 25.0000%. A drag therefore edits the base and not the modulated
    // result.
    v.fineLengths = {300000, 250000};
    v.route(ModulationDestination::NOTE, 0).route(ModulationDestination::LENGTH, 4);
    v.showIn(f.panel());
    // PITCH is counted in semitones from note 60: 67 gives 7 st, and 55 further down gives -5 st.
    EXPECT_EQ(f.knob("note").getCaption(), "7 st");
    EXPECT_EQ(f.knob("length").getCaption(), "25.0000%");
    EXPECT_EQ(f.knob("length").getValueDisplayText(), "30.0000%");
    EXPECT_DOUBLE_EQ(f.knob("length").getValue(), 250000.0);
    EXPECT_DOUBLE_EQ(f.knob("length").getMaximum(), 1000000.0) << "the sample track's LENGTH range";

    v.baseNote = 55;
    v.showIn(f.panel());
    EXPECT_EQ(f.knob("note").getCaption(), "-5 st");

    // Back on an instrument track LENGTH walks the ladder again (INF at the top).
    InspectorValues instrument;
    // 1290000 is above the 1000000 of a sample track, so the range has to be switched before the
    // value is set, or the value would be cut off.
    instrument.baseLength = 1290000;
    instrument.showIn(f.panel());
    EXPECT_DOUBLE_EQ(f.knob("length").getMaximum(), 1290000.0);
    EXPECT_DOUBLE_EQ(f.knob("length").getValue(), 1290000.0);
}

// Values from the model can lie outside a knob's range. They are clamped for display, and the
// clamped number must not be sent back, as that would edit the project during a mere refresh.
TEST(InspectorDisplayPanel, KnobValuesAreClampedAndPushedWithoutNotification)
{
    PanelFixture f;
    std::vector<int> sent;
    f.panel().setVelocityValueCallback([&sent](int value) { sent.push_back(value); });
    f.panel().setPatternLengthValueCallback([&sent](int value) { sent.push_back(value); });
    f.panel().setToneValueCallback([&sent](StepToneKind, int value) { sent.push_back(value); });

    InspectorValues v;
    // Each value lies outside its knob's range, some above and some below, so both limits are
    // tried.
    v.baseVelocity = 300;
    v.baseTrLength = 0;
    v.baseLowCut = 5;
    v.baseHighCut = 99999;
    v.baseProbability = -4;
    v.baseNote = 200;
    v.showIn(f.panel());
    EXPECT_DOUBLE_EQ(f.knob("velocity").getValue(), 127.0);
    EXPECT_DOUBLE_EQ(f.knob("pattern-length").getValue(), 1.0);
    EXPECT_DOUBLE_EQ(f.knob("low-cut").getValue(), 20.0);
    EXPECT_DOUBLE_EQ(f.knob("high-cut").getValue(), 20000.0);
    EXPECT_DOUBLE_EQ(f.knob("probability").getValue(), 0.0);
    EXPECT_DOUBLE_EQ(f.knob("note").getValue(), 127.0);
    EXPECT_TRUE(sent.empty());

    // The user's changes do reach the callbacks, rounded to integers.
    f.knob("velocity").setValue(64.4, juce::sendNotificationSync);
    // The notification is synchronous, so the callbacks have run by the time setValue returns. All
    // of them write into one list, which checks their order as well.
    f.knob("high-cut").setValue(1000.0, juce::sendNotificationSync);
    EXPECT_EQ(sent, (std::vector<int>{64, 1000}));
}

// While the mouse holds a knob, a refresh must not move it, or the drag would jump under the hand.
// The value passed over then has to be caught up after the release.
TEST(InspectorDisplayPanel, AHeldKnobKeepsItsValueUntilTheRefreshAfterRelease)
{
    PanelFixture f;
    std::vector<std::pair<StepParameterKind, bool>> gestures;
    f.panel().setValueGestureCallback([&gestures](StepParameterKind kind, bool starts)
                                      { gestures.emplace_back(kind, starts); });
    auto v = InspectorValues::sample();
    v.baseStart = v.effectiveStart = 100000;
    v.showIn(f.panel());

    auto& start = f.knob("start");
    const auto centre = centreInWindow(start);
    f.input.press(centre);
    f.input.moveTo(centre.translated(0, -30));
    // Read from the knob because it depends on the drag distance; the test only needs it to stay
    // as it is.
    const double held = start.getValue();
    ASSERT_TRUE(start.isMouseButtonDown(false));

    // The model moves while the user drags: the knob stays under the mouse.
    v.baseStart = v.effectiveStart = 700000;
    v.showIn(f.panel());
    // The second refresh brings the same values again and must neither move the knob nor make the
    // panel forget that START is behind.
    v.showIn(f.panel());
    EXPECT_DOUBLE_EQ(start.getValue(), held);

    f.input.release(centre.translated(0, -30));
    ASSERT_FALSE(start.isMouseButtonDown(false));
    // One start and one end: the refreshes during the drag added no gestures of their own.
    ASSERT_EQ(gestures.size(), 2u);
    EXPECT_EQ(gestures.front(), std::make_pair(StepParameterKind::start, true));
    EXPECT_EQ(gestures.back(), std::make_pair(StepParameterKind::start, false));

    // Nothing else changed, yet the next refresh sets the model's value.
    v.showIn(f.panel());
    // Skipping a refresh because its values equal the last ones would leave the knob at the
    // dragged position for good.
    EXPECT_DOUBLE_EQ(start.getValue(), 700000.0);
}

// The editor may refresh with the same values again and again, so an equal refresh has to cost no
// repaint and must not make open menus stale by moving a revision.
TEST(InspectorDisplayPanel, AnUnchangedRefreshChangesNothing)
{
    PanelFixture f;
    InspectorValues v;
    v.showIn(f.panel());
    // Attached after the first refresh, whose repaints are expected and must not count.
    RepaintCounter repaints(f.panel());
    const auto content = f.panel().getContentRevision();
    const auto selection = Access::selectionRevision(f.panel());

    v.showIn(f.panel());
    EXPECT_EQ(repaints.count(), 0);
    EXPECT_EQ(f.panel().getContentRevision(), content);
    EXPECT_EQ(Access::selectionRevision(f.panel()), selection);

    // A NaN tempo repeats as unchanged too.
    v.tempo = std::numeric_limits<double>::quiet_NaN();
    // This first refresh with NaN is a change and may repaint; the counter is reset afterwards.
    // NaN is not equal to itself, so a plain comparison of tempos would see a change on each
    // refresh.
    v.showIn(f.panel());
    repaints.reset();
    v.showIn(f.panel());
    EXPECT_EQ(repaints.count(), 0);

    // A changed value of the same target repaints but keeps the revisions.
    v.baseVelocity = 90;
    v.showIn(f.panel());
    EXPECT_GT(repaints.count(), 0);
    // Menus and typed entries are bound to the target and not to its value, so they survive a
    // change of value.
    EXPECT_EQ(f.panel().getContentRevision(), content);
    EXPECT_EQ(Access::selectionRevision(f.panel()), selection);
}

// The panel numbers its states so that a late menu answer can be matched with what was shown when
// the menu opened. The content revision, the selection revision and the three button tokens move
// on different events, and each step of this test changes one thing to show which of them react.
TEST(InspectorDisplayPanel, RevisionsAndMenuTokensMoveWithTheSelection)
{
    PanelFixture f;
    auto& p = f.panel();
    using Token = InspectorDisplayPanel::MenuToken;
    // Later checks are relative to this number, so they do not depend on how often construction
    // itself raises it.
    const auto afterConstruction = p.getContentRevision();
    EXPECT_GT(afterConstruction, 0u) << "construction ends with a clear";

    InspectorValues track;
    track.track = 1;
    track.showIn(p);
    EXPECT_EQ(p.getContentRevision(), afterConstruction + 1);
    EXPECT_EQ(Access::selectionRevision(p), 1u);
    // Copies, taken before the changes, so that each later token can be compared with its state at
    // this point.
    const auto output = p.getAudioOutputToken();
    const auto speed = Access::stepSpeedToken(p);
    const auto noteMode = Access::noteModeToken(p);
    EXPECT_EQ(output.track, 1);
    EXPECT_EQ(speed.track, 1);
    EXPECT_EQ(noteMode.track, 1);
    // Knob contexts: identity (track x 257 + step + 258) x 10 + knob number, selection revision as serial.
    EXPECT_EQ(f.knob("note").getModulationContext().identity, (1 * 257 - 1 + 258) * 10 + 0);
    // Worked out for track 1 without a step: (257 - 1 + 258) x 10 is 5140 for NOTE, and 5149 here.
    // The 258 makes the bracket 0 for track -1 and step -1, so a target shown here never gets a
    // negative identity.
    EXPECT_EQ(f.knob("pattern-length").getModulationContext().identity, (1 * 257 - 1 + 258) * 10 + 9);
    EXPECT_EQ(f.knob("high-cut").getModulationContext().serial, 1u);

    // The track kind changes: content and note mode token move, the others stay.
    auto sample = track;
    sample.sampleTrack = true;
    sample.showIn(p);
    EXPECT_EQ(p.getContentRevision(), afterConstruction + 2);
    EXPECT_EQ(Access::selectionRevision(p), 1u);
    EXPECT_EQ(p.getAudioOutputToken(), output);
    EXPECT_EQ(Access::stepSpeedToken(p), speed);
    // The modes on offer depend on the kind of track, since SLIDE is missing on sample tracks; an
    // open NOTE MODE menu is therefore out of date.
    EXPECT_EQ(Access::noteModeToken(p).revision, noteMode.revision + 1);

    // A source routed to SPEED moves only the speed token.
    sample.route(ModulationDestination::SPEED, 5);
    sample.showIn(p);
    // The SPEED menu lists the routes, so a new source makes an open one stale, while the other
    // menus are not affected.
    EXPECT_EQ(Access::stepSpeedToken(p), (Token{1, speed.revision + 1}));
    EXPECT_EQ(p.getContentRevision(), afterConstruction + 2);

    // A step: every token names no track, selection and content move.
    auto step = sample;
    step.selectSteps({7});
    step.showIn(p);
    EXPECT_EQ(Access::selectionRevision(p), 2u);
    EXPECT_EQ(p.getContentRevision(), afterConstruction + 3);
    // The track buttons are hidden on a step, so their tokens name track -1, and the raised
    // revision refuses answers from before.
    EXPECT_EQ(p.getAudioOutputToken(), (Token{-1, output.revision + 1}));
    EXPECT_EQ(f.knob("velocity").getLockContext().serial, 2u);
    // For track 1 and step 7 this is (257 + 7 + 258) x 10 + 2 = 5222, where 2 is the number of
    // VELOCITY.
    EXPECT_EQ(f.knob("velocity").getLockContext().identity, (1 * 257 + 7 + 258) * 10 + 2);

    // Another focused step with the same mask: content moves, selection does not.
    step.step = 3;
    step.showIn(p);
    EXPECT_EQ(Access::selectionRevision(p), 2u);
    EXPECT_EQ(p.getContentRevision(), afterConstruction + 4);
}

// What a knob's menu offers follows from the selection: randomising belongs to track level,
// clearing an override to a step, and modulation to controls that are in use for this kind of
// track.
TEST(InspectorDisplayPanel, ContextsOfferWhatTheSelectionAllows)
{
    PanelFixture f;
    auto v = InspectorValues::sample();
    v.scale = 25;
    // A source index becomes a bit of the mask: 0 gives 1, and 7 gives 0x80.
    v.route(ModulationDestination::TRLENGTH, 0).route(ModulationDestination::FADEIN, 7);
    v.showIn(f.panel());
    // Track level of a sample track: randomise everything, no lock, modulation everywhere.
    for (const auto* name : {"note", "length", "velocity", "probability", "start", "fade-in", "fade-out"})
    {
        EXPECT_TRUE(f.knob(name).getRandomizeContext().offered) << name;
        EXPECT_FALSE(f.knob(name).getLockContext().hasLock) << name;
    }
    EXPECT_EQ(f.knob("note").getRandomizeContext().scale, 25);
    EXPECT_EQ(f.knob("length").getRandomizeContext().kind, StepParameterKind::length);
    EXPECT_EQ(f.knob("probability").getRandomizeContext().kind, StepParameterKind::probability);
    EXPECT_TRUE(f.knob("pattern-length").getModulationContext().offered);
    EXPECT_EQ(f.knob("pattern-length").getModulationContext().sourceMask, 1);
    EXPECT_EQ(f.knob("fade-in").getModulationContext().sourceMask, 0x80);

    // A step of an instrument track whose START and LOW CUT are flagged overridden.
    InspectorValues step;
    step.selectSteps({0});
    // The flag is set on purpose for a track that has no START, to show that the panel checks the
    // kind of track and does not trust the flag alone.
    step.startOverridden = true;
    step.lowCutOverridden = true;
    step.showIn(f.panel());
    EXPECT_FALSE(f.knob("start").getLockContext().hasLock) << "START locks only on sample tracks";
    EXPECT_TRUE(f.knob("low-cut").getLockContext().hasLock);
    EXPECT_FALSE(f.knob("start").getModulationContext().offered);
    // A context that is not offered gets the identity -1, which matches no real target.
    EXPECT_EQ(f.knob("start").getModulationContext().identity, -1);
    EXPECT_FALSE(f.knob("pattern-length").getModulationContext().offered);
    EXPECT_TRUE(f.knob("low-cut").getModulationContext().offered);
    for (const auto* name : {"note", "length", "velocity", "probability"})
        EXPECT_FALSE(f.knob(name).getRandomizeContext().offered) << name;
}

// A number typed for one step must not land on another. Moving the selection therefore closes the
// entry and drops its text.
TEST(InspectorDisplayPanel, TypedEntriesCloseUnappliedWhenTheSelectionMoves)
{
    PanelFixture f;
    std::vector<int> sent;
    f.panel().setVelocityValueCallback([&sent](int value) { sent.push_back(value); });
    InspectorValues v;
    v.selectSteps({1});
    v.showIn(f.panel());

    auto& velocity = f.knob("velocity");
    velocity.showValueEntry();
    ASSERT_TRUE(velocity.isValueEntryOpen());
    // Put into the field without Return, so it is still waiting when the selection changes.
    velocity.getValueEntry()->setText("12", juce::dontSendNotification);

    // A value change of the same step keeps the entry open.
    v.baseNote = 61;
    v.showIn(f.panel());
    EXPECT_TRUE(velocity.isValueEntryOpen());

    // Adding a step to the selection is enough; the step edited first is still part of it.
    v.selectSteps({1, 2});
    v.showIn(f.panel());
    // The entry is closed by a posted message. The marker is posted later and so runs after it,
    // which makes the check below reliable without a fixed wait.
    runMessageLoopUntilPostedMarkerRuns();
    EXPECT_FALSE(velocity.isValueEntryOpen());
    EXPECT_TRUE(sent.empty());
}

TEST(InspectorDisplayPanel, OutputAnswersAreRefusedOnceAStepIsSelected)
{
    PanelFixture f;
    InspectorValues track;
    track.track = 3;
    track.showIn(f.panel());
    // Kept as the owner of an open OUTPUT menu would keep it: the track together with the revision
    // at that moment.
    const auto token = f.panel().getAudioOutputToken();
    EXPECT_TRUE(f.panel().isShowingTrackOutput(3, token.revision));
    // The revision alone is not enough; the track has to match too.
    EXPECT_FALSE(f.panel().isShowingTrackOutput(2, token.revision));

    auto step = track;
    step.selectSteps({0});
    step.showIn(f.panel());
    EXPECT_FALSE(f.panel().isShowingTrackOutput(3, token.revision));
    EXPECT_EQ(f.panel().getAudioOutputToken().track, -1);

    // The same track again: a fresh token, and the old one stays stale.
    track.showIn(f.panel());
    // Leaving the track and coming back each raised the revision, so the same track number does
    // not bring the old answer back to life.
    EXPECT_FALSE(f.panel().isShowingTrackOutput(3, token.revision));
    EXPECT_TRUE(f.panel().isShowingTrackOutput(3, f.panel().getAudioOutputToken().revision));
    f.panel().clearContent();
    // Even the current revision is refused, because after a clear there is no track it could
    // belong to.
    EXPECT_FALSE(f.panel().isShowingTrackOutput(3, f.panel().getAudioOutputToken().revision));
}

TEST(InspectorDisplayPanel, SamplePlaybackModeAnswersNeedTheSameSampleTrackAndContent)
{
    PanelFixture f;
    auto v = InspectorValues::sample();
    v.track = 1;
    v.showIn(f.panel());
    // Unlike OUTPUT, this button is also shown for steps, so its answers are checked against the
    // content revision rather than a track token.
    const auto revision = f.panel().getContentRevision();
    EXPECT_TRUE(f.panel().isShowingSamplePlaybackMode(1, revision));
    EXPECT_FALSE(f.panel().isShowingSamplePlaybackMode(0, revision));

    // A step of the same track is still a sample track, but other content.
    v.selectSteps({3});
    v.showIn(f.panel());
    // A mode chosen for the track would otherwise be applied to the step that is now shown.
    EXPECT_FALSE(f.panel().isShowingSamplePlaybackMode(1, revision));
    EXPECT_TRUE(f.panel().isShowingSamplePlaybackMode(1, f.panel().getContentRevision()));

    InspectorValues instrument;
    instrument.track = 1;
    instrument.showIn(f.panel());
    // Track and revision both match here; only the kind of track is left to refuse the answer.
    EXPECT_FALSE(f.panel().isShowingSamplePlaybackMode(1, f.panel().getContentRevision()));
}

TEST(InspectorDisplayPanel, ClearingTwiceOnlyMovesTheRevisionTheSecondTime)
{
    PanelFixture f;
    auto v = InspectorValues::sample();
    // Route, differing speed and waveform are all set first, so that the clear has something to
    // take away from each.
    v.route(ModulationDestination::SPEED, 0);
    v.effectiveStepSpeed = StepSpeed::n1_32;
    v.showIn(f.panel());
    f.panel().setSampleWaveform({fixtures::syntheticWaveform("a", 1, 4800), "a", 0.5});
    auto& speed = f.child<TrackStepSpeedButton>("inspector-step-speed");
    EXPECT_EQ(speed.getShownText(), "1/16 > 1/32");

    f.panel().clearContent();
    EXPECT_FALSE(f.panel().isShowingSampleTrack());
    EXPECT_EQ(f.waveform().getWaveform(), nullptr);
    EXPECT_FALSE(f.waveform().isVisible());
    // The base speed goes back to 1/16 and the arrow with the effective speed disappears.
    EXPECT_EQ(speed.getShownText(), "1/16");
    EXPECT_EQ(speed.getModulationState(), 0);
    EXPECT_TRUE(f.panel().isTimerRunning());
    EXPECT_EQ(f.panel().getDescription().substring(0, 25), "No track or step selected");
    EXPECT_EQ(f.child<juce::Label>("inspector-track-context").getText(), "");
    // A copy of the hint state right after the first clear, to compare with the state after the
    // second.
    const auto cycle = Access::hintCycle(f.panel());
    const auto revision = f.panel().getContentRevision();
    const auto tokens = std::make_tuple(f.panel().getAudioOutputToken(), Access::noteModeToken(f.panel()),
                                        Access::stepSpeedToken(f.panel()));
    EXPECT_EQ(std::get<0>(tokens).track, -1);

    // While idle the cycle runs on; a second clear does not reseed it.
    Access::hintCycle(f.panel()).advance(250);
    // The line above changed the panel's own cycle through the reference; this takes a copy of the
    // result.
    const auto advanced = Access::hintCycle(f.panel());
    f.panel().clearContent();
    // The content revision moves even though nothing visible changes, so answers based on the
    // earlier content are refused.
    EXPECT_EQ(f.panel().getContentRevision(), revision + 1);
    EXPECT_EQ(Access::hintCycle(f.panel()).randomState, advanced.randomState);
    EXPECT_EQ(Access::hintCycle(f.panel()).elapsed, advanced.elapsed);
    // The order is compared with the copy from before the advance, because a moment of running
    // time does not shuffle the hints.
    EXPECT_EQ(Access::hintCycle(f.panel()).order, cycle.order);
    // The tokens already named no track, so the second clear has no reason to raise them.
    EXPECT_EQ(std::make_tuple(f.panel().getAudioOutputToken(), Access::noteModeToken(f.panel()),
                              Access::stepSpeedToken(f.panel())),
              tokens);
}

TEST(InspectorDisplayPanel, IdleHintsAdvanceOnlyOnScreenAndStopWithContent)
{
    // The test clock is installed before the panel is built and taken out after the inner block
    // has destroyed it, so the panel sees a single clock during its whole life.
    HostingClock::installForTests(1000.0);
    {
        PanelFixture f;
        auto& p = f.panel();
        f.panel().clearContent();
        const auto start = Access::hintCycle(p);
        ASSERT_EQ(start.position, 0);
        ASSERT_EQ(start.elapsed, 0);

        HostingClock::advanceForTests(450.0);
        // Called by hand instead of waiting for the timer; how far the cycle moves is decided by
        // the clock, here 450 ms.
        p.timerCallback();
        EXPECT_EQ(Access::hintCycle(p).elapsed, 450);
        // A separate copy is moved by the same 450 ms, so the test compares the visible text
        // without knowing how many characters are typed per second.
        auto reference = start;
        reference.advance(450);
        EXPECT_EQ(Access::hintCycle(p).visibleCharacters(), reference.visibleCharacters());
        EXPECT_GT(reference.visibleCharacters(), 0);

        // Off screen the time is dropped and the cycle stands still.
        f.page.setVisible(false);
        // The callback still has to take note of the time while off screen. Otherwise the next one
        // on screen would add 5100 ms at once; instead it adds 100, and 450 becomes 550.
        HostingClock::advanceForTests(5000.0);
        p.timerCallback();
        EXPECT_EQ(Access::hintCycle(p).elapsed, 450);
        f.page.setVisible(true);
        HostingClock::advanceForTests(100.0);
        p.timerCallback();
        EXPECT_EQ(Access::hintCycle(p).elapsed, 550);

        InspectorValues().showIn(p);
        EXPECT_FALSE(p.isTimerRunning());
        HostingClock::advanceForTests(100.0);
        // A callback that comes after the timer was stopped must neither move the hints nor start
        // the timer again.
        p.timerCallback();
        EXPECT_EQ(Access::hintCycle(p).elapsed, 550);
        EXPECT_FALSE(p.isTimerRunning());
    }
    HostingClock::uninstallForTests();
}

TEST(InspectorDisplayPanel, SampleViewFollowsTheSampleAndTheShownValues)
{
    PanelFixture f;
    auto v = InspectorValues::sample();
    // For START a sync of 0 is the beginning of the sample and n stands for preset n - 1; 3 is
    // therefore the preset with index 2.
    v.baseStartSync = v.effectiveStartSync = 3;
    v.effectiveStart = v.baseStart = 40000;
    // Fades are in hundredths of a percent: 1500 is 15.0%. The one flag set marks the fade out as
    // overridden; it has no effect until a step is shown.
    v.fades = {1500, 2500, 1500, 2500, false, true, false, false};
    v.route(ModulationDestination::FADEIN, 1);
    v.showIn(f.panel());
    // No sample yet: the musical START falls back to the stored free value; no Shift-drag step.
    EXPECT_DOUBLE_EQ(f.knob("start").getValue(), 40000.0);
    // Without a sample there is no length to measure the fine step against, so it is 0.
    EXPECT_DOUBLE_EQ(f.knob("start").getFineDragStep(), 0.0);
    EXPECT_EQ(f.knob("start").getValueDisplayText(), "1/64D") << "start sync 3 is the third preset";
    EXPECT_TRUE(f.waveform().isVisible());
    EXPECT_EQ(f.waveform().getFadeColour(), purple) << "modulated, and no step shown";
    EXPECT_TRUE(f.waveform().areFadesVisible());
    EXPECT_DOUBLE_EQ(f.waveform().getFadeInPercent(), 15.0);

    // The sample finishes loading: 96000 frames at 48000 Hz, without a new refresh.
    const auto waveform = fixtures::syntheticWaveform("loaded", 2, 96000, 48000.0);
    // The knobs are updated from the values of the last refresh, which the panel therefore has to
    // keep.
    f.panel().setSampleWaveform({waveform, "loaded", -1.0});
    EXPECT_DOUBLE_EQ(f.knob("start").getFineDragStep(), 0.0005);
    EXPECT_DOUBLE_EQ(f.knob("length").getFineDragStep(), 0.0005);
    // Preset 2 ("1/64D", 0.046875 s at 120 BPM) is 2250 of 96000 frames: 23437.5 millionths, to the even
    // 23438.
    EXPECT_DOUBLE_EQ(f.knob("start").getValue(), 23438.0);
    EXPECT_EQ(f.waveform().getWaveform(), waveform);
    // The region is given in frames, 0.046875 s x 48000 = 2250, while the knob for the same point
    // counts in millionths of the sample.
    EXPECT_DOUBLE_EQ(f.waveform().getRegionStartFrame(), 2250.0);
    EXPECT_DOUBLE_EQ(f.waveform().getRegionEndFrame(), 96000.0);
    EXPECT_FALSE(f.waveform().isRegionHighlighted());

    // A step overriding LENGTH and the fade out: the region highlighted and the fades green.
    auto step = v;
    step.selectSteps({6});
    step.lengthOverridden = true;
    step.showIn(f.panel());
    EXPECT_TRUE(f.waveform().isRegionHighlighted());
    // The fade in is still modulated, yet the overridden fade out decides the colour of the
    // envelope.
    EXPECT_EQ(f.waveform().getFadeColour(), green);

    // Nothing routed or overridden: plain white fades.
    auto plain = InspectorValues::sample();
    plain.showIn(f.panel());
    EXPECT_EQ(f.waveform().getFadeColour(), white);

    // An instrument track hides the view whatever the editor hands over.
    InspectorValues instrument;
    instrument.showIn(f.panel());
    f.panel().setSampleWaveform({waveform, "loaded", 0.4});
    EXPECT_FALSE(f.waveform().isVisible());
    // The fine step follows the loaded sample even while START is hidden, so it is right as soon
    // as a sample track is shown.
    EXPECT_DOUBLE_EQ(f.knob("start").getFineDragStep(), 0.0005);
    // A waveform without frames is treated as no sample, and the fine step goes back to 0.
    f.panel().setSampleWaveform({std::make_shared<SampleWaveform>(), "", -1.0});
    EXPECT_DOUBLE_EQ(f.knob("start").getFineDragStep(), 0.0);
}

TEST(InspectorDisplayPanel, MusicalLengthOfASampleTrackFollowsTheSample)
{
    PanelFixture f;
    auto v = InspectorValues::sample();
    v.baseLengthSync = v.effectiveLengthSync = 0; // 1/64: 0.03125 s at 120 BPM
    v.fineLengths = {777777, 777777};
    v.showIn(f.panel());
    // Without a sample a duration cannot be turned into a share, so the knob stays at the stored
    // free length while its text already names the musical one.
    EXPECT_DOUBLE_EQ(f.knob("length").getValue(), 777777.0);
    EXPECT_EQ(f.knob("length").getValueDisplayText(), "1/64");

    // 1000 frames at 1000 Hz last one second, so 0.03125 s are 31250 millionths. That is 31.25
    // frames, and the fraction is kept.
    f.panel().setSampleWaveform({fixtures::syntheticWaveform("s", 1, 1000, 1000.0), "s", -1.0});
    EXPECT_DOUBLE_EQ(f.knob("length").getValue(), 31250.0);

    // Ping-pong covers one frame more.
    v.effectiveSamplePlaybackMode = SamplePlaybackMode::loopPingPong;
    v.showIn(f.panel());
    // One frame of 1000 is 1000 millionths, hence 31250 + 1000.
    EXPECT_DOUBLE_EQ(f.knob("length").getValue(), 32250.0);
}

TEST(InspectorDisplayPanel, SpeedMenuOpensOnlyForTheVisibleSpeedButtonOfATrack)
{
    PanelFixture f;
    InspectorValues v;
    v.route(ModulationDestination::SPEED, 2);
    v.showIn(f.panel());
    auto& speed = f.child<TrackStepSpeedButton>("inspector-step-speed");
    // 1 while a source is routed to SPEED; a cleared panel shows 0.
    EXPECT_EQ(speed.getModulationState(), 1);

    auto* box = f.clickForMenu(speed);
    ASSERT_NE(box, nullptr);
    auto* menu = findById<MenuPanel>(*box, "velkora-menu-panel");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getHeaderText(), "SPEED");
    EXPECT_EQ(findById(*menu, "velkora-menu-search"), nullptr);
    box->dismiss();
    waitUntilNoCallout();

    // NOTE MODE's menu on a right click; nothing on a step, where the buttons are hidden.
    box = f.clickForMenu(f.child("inspector-note-mode"), true);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(findById<MenuPanel>(*box, "velkora-menu-panel")->getHeaderText(), "NOTE MODE");
    box->dismiss();
    waitUntilNoCallout();

    v.selectSteps({2});
    v.showIn(f.panel());
    // Keeps the next press well away from the earlier ones, so that the missing menu is due to the
    // hidden buttons and not to how the clicks were counted.
    f.input.wait(600);
    EXPECT_EQ(f.clickForMenu(f.child("inspector-note-mode"), true), nullptr);
    EXPECT_EQ(f.clickForMenu(speed), nullptr);
}

TEST(InspectorDisplayPanel, ButtonsShowTheTrackModeAndSpeed)
{
    PanelFixture f;
    InspectorValues v;
    v.notePlaybackMode = NotePlaybackMode::slide;
    // No speed has this number. The base is replaced by 1/16, while the valid effective speed is
    // still shown beside it.
    v.baseStepSpeed = static_cast<StepSpeed>(200);
    v.effectiveStepSpeed = StepSpeed::n1_8;
    v.showIn(f.panel());
    auto& noteMode = f.child<TrackNoteModeButton>("inspector-note-mode");
    auto& speed = f.child<TrackStepSpeedButton>("inspector-step-speed");
    EXPECT_EQ(noteMode.getNoteMode(), NotePlaybackMode::slide);
    EXPECT_EQ(speed.getBaseSpeed(), StepSpeed::n1_16) << "an invalid speed shows as 1/16";
    EXPECT_EQ(speed.getShownText(), "1/16 > 1/8");

    auto s = v;
    s.sampleTrack = true;
    s.showIn(f.panel());
    // The mode in the values is still slide; only the button replaces it, as sample tracks cannot
    // use it.
    EXPECT_EQ(noteMode.getNoteMode(), NotePlaybackMode::retrig) << "no slide on sample tracks";
    EXPECT_TRUE(noteMode.isSampleTrack());
}

// Uses the menus and stepped edits to check that each knob passes its own kind on, since several
// knobs share one callback and a mix-up would edit the wrong parameter.
TEST(InspectorDisplayPanel, CallbackSettersReplaceAndForwardWithTheirKinds)
{
    PanelFixture f;
    auto& p = f.panel();
    std::vector<juce::String> calls;
    p.setToneClearCallback([&calls](StepToneKind kind)
                           { calls.push_back("clear " + juce::String(int(kind))); });
    p.setModulationCallbacks([&calls](ModulationDestination d, int source)
                             { calls.push_back("add " + juce::String(int(d)) + " " + juce::String(source)); },
                             [&calls](ModulationDestination d)
                             { calls.push_back("drop " + juce::String(int(d))); });
    p.setRandomizeCallback([&calls](StepParameterKind kind, StepRandomizationScope,
                                    StepRandomizationConstraint, StepNoteRandomizationRange)
                           { calls.push_back("rnd " + juce::String(int(kind))); });
    p.setToneGestureCallback([&calls](StepToneKind kind, bool on)
                             { calls.push_back("tone " + juce::String(int(kind)) + (on ? "+" : "-")); });
    p.setPatternLengthGestureCallback([&calls](bool on) { calls.push_back(on ? "tr+" : "tr-"); });

    // Each knob's menu actions and gestures reach the editor with the knob's kind and destination.
    InspectorValues v;
    v.showIn(p);
    auto& high = f.knob("high-cut");
    // No tone value callback is installed here, so the stepped change shows up only as its gesture
    // pair.
    high.applySteppedValue(500.0);
    f.knob("pattern-length").applySteppedValue(40.0);
    f.input.wait(600);
    auto* box = f.clickForMenu(f.knob("pattern-length"), true);
    ASSERT_NE(box, nullptr);
    // 1104 is source index 3, and TR LENGTH is destination 7, which gives "add 7 3".
    findById<MenuPanel>(*box, "velkora-menu-panel")->finishWithCommand(1104);
    waitUntilNoCallout();
    f.input.wait(600);
    box = f.clickForMenu(f.knob("probability"), true);
    ASSERT_NE(box, nullptr);
    // Command 1 on PROB randomises; only the kind, 6, is logged, as the scope and the other
    // choices do not matter here.
    findById<MenuPanel>(*box, "velkora-menu-panel")->finishWithCommand(1);
    waitUntilNoCallout();
    EXPECT_EQ(calls, (std::vector<juce::String>{"tone 1+", "tone 1-", "tr+", "tr-", "add 7 3", "rnd 6"}));

    // A new callback replaces the old one; an empty one leaves the cut knobs without a clear action.
    calls.clear();
    int newClears = 0;
    // Installed while the panel is already in use: the knobs must look up the present callback
    // when an item is chosen and not keep the one from construction.
    p.setToneClearCallback([&newClears](StepToneKind) { ++newClears; });
    InspectorValues step;
    step.selectSteps({1});
    step.lowCutOverridden = true;
    step.showIn(p);
    f.input.wait(600);
    box = f.clickForMenu(f.knob("low-cut"), true);
    ASSERT_NE(box, nullptr);
    findById<MenuPanel>(*box, "velkora-menu-panel")->finishWithCommand(1001);
    waitUntilNoCallout();
    EXPECT_EQ(newClears, 1);
    // The replaced callback would have written a line here.
    EXPECT_TRUE(calls.empty());

    p.setToneClearCallback({});
    f.input.wait(600);
    box = f.clickForMenu(f.knob("low-cut"), true);
    ASSERT_NE(box, nullptr) << "the modulation items remain";
    // The override is still set, but with no callback to carry out the clear the item is left out
    // of the menu.
    EXPECT_NE(findById<MenuPanel>(*box, "velkora-menu-panel")->getNameForRow(0), "CLEAR INTERNAL P-LOCK");
}

TEST(InspectorDisplayPanel, DestroyingThePanelDuringADragCallsNothing)
{
    // A plain pointer, because the page has to be deleted in the middle of the drag while the
    // window around it lives on.
    InspectorPage* page = new InspectorPage();
    int gestures = 0;
    {
        // Window and input belong to the inner block and outlast the page; the drag can then be
        // finished after the panel is gone.
        ComponentWindow window{*page, InspectorPage::panelWidth, InspectorPage::panelHeight};
        SyntheticInput input{window.window()};
        page->panel.setValueGestureCallback([&gestures](StepParameterKind, bool) { ++gestures; });
        InspectorValues().showIn(page->panel);
        auto* velocity = findById<RotarySlider>(page->panel, "inspector-velocity");
        const auto centre = centreInWindow(*velocity);
        input.press(centre);
        input.moveTo(centre.translated(0, -20));
        // The press has reported its start, so an end is outstanding at the moment of deletion.
        ASSERT_EQ(gestures, 1);
        delete page;
        page = nullptr;
        // The button comes up over the empty window, so that later input starts from a released mouse.
        input.release(centre.translated(0, -20));
    }
    // Still one: neither the destructor nor the late release sends the end of the gesture, as the
    // receiver may already be on its way out too.
    EXPECT_EQ(gestures, 1);
}

TEST(InspectorDisplayPanel, PaintsItsFrameDividerAndIdleLine)
{
    PanelFixture f;
    // The snapshot calls the paint code directly, so the colours can be checked pixel by pixel
    // without looking at the screen.
    const auto idle = f.panel().createComponentSnapshot(f.panel().getLocalBounds(), false);
    EXPECT_EQ(idle.getPixelAt(700, 90), juce::Colour(0xff080808));
    // Taken halfway down the left edge, where the frame changes colour between x = 0 and x = 3.
    // The alpha is set to full so that only the colour is compared.
    EXPECT_EQ(idle.getPixelAt(0, 48).withAlpha(1.0f), juce::Colour(0xff676767));
    EXPECT_EQ(idle.getPixelAt(3, 48).withAlpha(1.0f), juce::Colour(0xff242424));

    InspectorValues v;
    v.selectSteps({0});
    v.showIn(f.panel());
    const auto shown = f.panel().createComponentSnapshot(f.panel().getLocalBounds(), false);
    const auto divider = shown.getPixelAt(424, 50);
    // The divider is half transparent over the background: for red, 8 + 0.5 x (76 - 8) is about
    // 42. Blending may round differently, hence the tolerance of 2.
    const auto expected = juce::Colour(0xff080808).overlaidWith(juce::Colour(0x804c4c4c));
    EXPECT_NEAR(divider.getRed(), expected.getRed(), 2);
    EXPECT_NEAR(divider.getBlue(), expected.getBlue(), 2);
    // The pixel just left of the divider is plain background, which pins its edge to x = 424.
    EXPECT_EQ(shown.getPixelAt(423, 50), juce::Colour(0xff080808));
}

} // namespace
