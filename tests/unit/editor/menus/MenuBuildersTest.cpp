// The editor's command menus: ids, texts, order, separators and enabled and ticked flags of every builder,
// read back through the pop-up menu's own iterator, and the scale texts and randomise commands.
#include "editor/menus/MenuBuilders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velkora;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace
{
// One line per entry: "---" for a separator, else "<id> <text>", then " [x]" when ticked and " (off)"
// when disabled; a submenu is "> <text>" followed by its entries indented by two spaces.
void describe(const juce::PopupMenu& menu, const std::string& indent, std::vector<std::string>& lines)
{
    // The iterator starts before the first entry, so next() has to run before getItem(). It does
    // not enter submenus by default; the recursion below does that, which is what lets each level
    // have its own indent.
    for (juce::PopupMenu::MenuItemIterator entries(menu); entries.next();)
    {
        const auto& item = entries.getItem();
        if (item.isSeparator)
        {
            lines.push_back(indent + "---");
            continue;
        }
        // A submenu's id is left out and replaced by the marker, so these tests do not pin ids on
        // submenu entries.
        std::string line = indent +
                           (item.subMenu != nullptr ? std::string(">") : std::to_string(item.itemID)) + " " +
                           item.text.toStdString();
        if (item.isTicked)
            line += " [x]";
        if (!item.isEnabled)
            line += " (off)";
        // The parent's line goes in before the recursion, so a submenu's entries follow directly
        // after its title. The index arithmetic of the scale test relies on this order.
        lines.push_back(line);
        if (item.subMenu != nullptr)
            describe(*item.subMenu, indent + "  ", lines);
    }
}

std::vector<std::string> describe(const juce::PopupMenu& menu)
{
    std::vector<std::string> lines;
    describe(menu, "", lines);
    return lines;
}
} // namespace

TEST(MenuBuilders, StepSpeedsRunLongestFirstEachStraightThenDottedThenTriplet)
{
    // The ids do not rise in display order: 1/16 is the eighteenth line but has id 19, and 1/1
    // with id 7 stands before 1/1D with id 5. A choice must therefore be read from its id and not
    // from its position. There is no dotted 4/1 and no 1/64 triplet.
    const std::vector<std::string> withSixteenthTicked{
        "1 4/1",    "3 4/1T",   "4 2/1",   "2 2/1D",      "6 2/1T",   "7 1/1",    "5 1/1D",
        "9 1/1T",   "10 1/2",   "8 1/2D",  "12 1/2T",     "13 1/4",   "11 1/4D",  "15 1/4T",
        "16 1/8",   "14 1/8D",  "18 1/8T", "19 1/16 [x]", "17 1/16D", "21 1/16T", "22 1/32",
        "20 1/32D", "24 1/32T", "25 1/64", "23 1/64D"};
    EXPECT_THAT(describe(makeStepSpeedMenu(StepSpeed::n1_16)), ElementsAreArray(withSixteenthTicked));
    // A value beyond the table ticks the default.
    EXPECT_THAT(describe(makeStepSpeedMenu(static_cast<StepSpeed>(200))),
                ElementsAreArray(withSixteenthTicked));

    const auto first = describe(makeStepSpeedMenu(StepSpeed::n4_1));
    EXPECT_EQ(first.front(), "1 4/1 [x]");
    // Counting the ticks makes sure that the tick moves to the chosen speed and that the default
    // does not keep one as well.
    EXPECT_EQ(std::count_if(first.begin(), first.end(), [](auto& l) { return l.ends_with("[x]"); }), 1);
}

// Casts to numbers outside the enums stand for a value the menu does not offer. These menus then
// tick their first entry, so an unknown value still shows a current choice.
TEST(MenuBuilders, ChoiceMenusTickTheCurrentValueAndFallBackWhenItIsNotOffered)
{
    EXPECT_THAT(describe(makeNoteModeMenu(NotePlaybackMode::slide, false)),
                ElementsAre("1 RETRIG", "2 TIE", "3 SLIDE [x]"));
    // A sample track has no SLIDE; a current SLIDE ticks RETRIG.
    EXPECT_THAT(describe(makeNoteModeMenu(NotePlaybackMode::slide, true)),
                ElementsAre("1 RETRIG [x]", "2 TIE"));
    EXPECT_THAT(describe(makeNoteModeMenu(NotePlaybackMode::tie, true)),
                ElementsAre("1 RETRIG", "2 TIE [x]"));
    EXPECT_THAT(describe(makeNoteModeMenu(static_cast<NotePlaybackMode>(9), false)),
                ElementsAre("1 RETRIG [x]", "2 TIE", "3 SLIDE"));

    EXPECT_THAT(describe(makePlaybackModeMenu(PlaybackMode::randomFixed)),
                ElementsAre("1 FORWARD", "2 BACKWARD", "3 RANDOM", "4 RANDOM FIXED [x]"));
    EXPECT_THAT(describe(makePlaybackModeMenu(static_cast<PlaybackMode>(4))),
                ElementsAre("1 FORWARD [x]", "2 BACKWARD", "3 RANDOM", "4 RANDOM FIXED"));

    EXPECT_THAT(describe(makeSamplePlaybackModeMenu(SamplePlaybackMode::loopPingPong, false)),
                ElementsAre("1 ONE SHOT", "2 GATE", "3 LOOP FORWARD", "4 LOOP FORWARD & BACKWARD [x]"));
    // With the second argument true no entry is ticked, not even the first. This differs from the
    // unknown mode below, which falls back to ONE SHOT.
    EXPECT_THAT(describe(makeSamplePlaybackModeMenu(SamplePlaybackMode::gate, true)),
                ElementsAre("1 ONE SHOT", "2 GATE", "3 LOOP FORWARD", "4 LOOP FORWARD & BACKWARD"));
    EXPECT_THAT(describe(makeSamplePlaybackModeMenu(static_cast<SamplePlaybackMode>(7), false)),
                ElementsAre("1 ONE SHOT [x]", "2 GATE", "3 LOOP FORWARD", "4 LOOP FORWARD & BACKWARD"));

    // OFF takes id 1, so a channel's id is the channel plus one: channel 16 has id 17 and sits at
    // index 16. The size is asserted first because the lines are then read by index.
    const auto midi = describe(makeMidiInputMenu(16));
    ASSERT_EQ(midi.size(), 17u);
    EXPECT_EQ(midi[0], "1 OFF");
    EXPECT_EQ(midi[1], "2 1");
    EXPECT_EQ(midi[16], "17 16 [x]");
    EXPECT_EQ(describe(makeMidiInputMenu(0))[0], "1 OFF [x]");

    // The state changes the texts but not the ids. State 1 turns the first entry into STOP and
    // state 2 turns the second, while the other entry keeps its START text.
    EXPECT_THAT(describe(makeRecorderMenu(0)), ElementsAre("1 START RECORD", "2 START RECORD STEPS"));
    EXPECT_THAT(describe(makeRecorderMenu(1)), ElementsAre("1 STOP RECORD", "2 START RECORD STEPS"));
    EXPECT_THAT(describe(makeRecorderMenu(2)), ElementsAre("1 START RECORD", "2 STOP RECORD STEPS"));
}

TEST(MenuBuilders, PatternFillPresetsInThreeGroups)
{
    // Separators use up no id, so the six presets are numbered 1 to 6 across the three groups.
    EXPECT_THAT(describe(makePatternFillMenu()),
                ElementsAre("1 EVERY 4TH  [1, 5, 9...]", "2 EVERY 8TH  [1, 9, 17...]", "---",
                            "3 ODD  [1, 3, 5...]", "4 EVEN  [2, 4, 6...]", "---", "5 ALL  [1, 2, 3...]",
                            "6 RANDOM  [50%]"));
}

TEST(MenuBuilders, RandomiseOffersScaleCommandsOnlyForNotesAndEnablesThemOnlyWithAScale)
{
    // Velocity gets the two plain commands even though a scale is set. They keep ids 1 and 2 in
    // the note menu too, so one decoder serves both forms of the menu.
    EXPECT_THAT(describe(makeRandomizeMenu(StepParameterKind::velocity, true)),
                ElementsAre("1 RANDOM ALL STEPS", "2 RANDOM ACTIVE STEPS"));
    // The lines are grouped by scope, all steps before active steps, and this leaves the ids out
    // of sequence: 2 comes after 8, and 4 comes after 2. Without a scale the scale commands stay
    // listed but disabled, so the layout does not change when a scale is chosen.
    EXPECT_THAT(describe(makeRandomizeMenu(StepParameterKind::note, false)),
                ElementsAre("1 RANDOM ALL STEPS", "3 RANDOM ALL STEPS IN SCALE (off)",
                            "5 RANDOM ALL STEPS IN SCALE 1 OCTAVE (off)",
                            "6 RANDOM ALL STEPS IN SCALE 2 OCTAVES (off)",
                            "7 RANDOM ALL STEPS IN SCALE 3 OCTAVES (off)",
                            "8 RANDOM ALL STEPS IN SCALE 4 OCTAVES (off)", "---", "2 RANDOM ACTIVE STEPS",
                            "4 RANDOM ACTIVE STEPS IN SCALE (off)",
                            "9 RANDOM ACTIVE STEPS IN SCALE 1 OCTAVE (off)",
                            "10 RANDOM ACTIVE STEPS IN SCALE 2 OCTAVES (off)",
                            "11 RANDOM ACTIVE STEPS IN SCALE 3 OCTAVES (off)",
                            "12 RANDOM ACTIVE STEPS IN SCALE 4 OCTAVES (off)"));
    for (const auto& line : describe(makeRandomizeMenu(StepParameterKind::note, true)))
        EXPECT_FALSE(line.ends_with("(off)")) << line;
}

TEST(MenuBuilders, RandomiseCommandsDecodeToScopeConstraintAndRange)
{
    using S = StepRandomizationScope;
    using C = StepRandomizationConstraint;
    struct Case
    {
        int id;
        RandomizeMenuCommand command;
    };
    // Ids 5 to 8 cover all steps and 9 to 12 the active ones, with the range counted up within
    // each block: 8 - 4 = 4 octaves, and 12 - 8 = 4. A range of 0 means the command names no
    // octave count, as with ids 3 and 4.
    for (const auto& c :
         {Case{1, {S::allSteps, C::none, 0}}, Case{2, {S::activeSteps, C::none, 0}},
          Case{3, {S::allSteps, C::inScale, 0}}, Case{4, {S::activeSteps, C::inScale, 0}},
          Case{5, {S::allSteps, C::inScale, 1}}, Case{8, {S::allSteps, C::inScale, 4}},
          Case{9, {S::activeSteps, C::inScale, 1}}, Case{12, {S::activeSteps, C::inScale, 4}}})
        EXPECT_EQ(decodeRandomizeMenuCommand(c.id), c.command) << c.id;
    // The valid ids are 1 to 12, so 0 and 13 are the nearest ones outside. A pop-up menu also
    // returns 0 when it is closed without a choice, and that must not decode to a command.
    for (const int id : {0, 13, -1, 1000})
        EXPECT_FALSE(decodeRandomizeMenuCommand(id).has_value()) << id;

    // Every id the note menu offers decodes, and to a command of its own text.
    const auto noteMenu = makeRandomizeMenu(StepParameterKind::note, true);
    for (juce::PopupMenu::MenuItemIterator entries(noteMenu); entries.next();)
    {
        const auto& item = entries.getItem();
        if (item.isSeparator)
            continue;
        const auto command = decodeRandomizeMenuCommand(item.itemID);
        // This has to be an assertion that ends the test, because the lines below dereference the
        // optional.
        ASSERT_TRUE(command.has_value()) << item.itemID;
        EXPECT_EQ(command->scope == S::activeSteps, item.text.contains("ACTIVE")) << item.text;
        EXPECT_EQ(command->constraint == C::inScale, item.text.contains("IN SCALE")) << item.text;
        // The octave count is read back from the menu text: what follows the last "SCALE " is, for
        // example, "2 OCTAVES", and the integer parse stops after the 2. Rewording these entries
        // would break this check even if the decoding stayed right.
        EXPECT_EQ(command->range, item.text.contains("OCTAVE")
                                      ? item.text.fromLastOccurrenceOf("SCALE ", false, false).getIntValue()
                                      : 0)
            << item.text;
    }
}

TEST(MenuBuilders, TrackMenuEnablesWhatTheTrackAndClipboardAllow)
{
    // A default state has nothing to clear or paste, so those entries are disabled, while both
    // copy commands stay enabled.
    EXPECT_THAT(describe(makeTrackMenu({})),
                ElementsAre("1 CLEAR ALL (off)", "2 CLEAR INTERNAL PARAMS (off)",
                            "3 CLEAR SYNTH PARAMS (off)", "---", "4 COPY TRACK PARAMS", "5 COPY STEPS", "---",
                            "6 PASTE (off)", "---", "7 MIDI IN: OFF"));

    // Enabled steps alone are enough for CLEAR ALL, and the two narrower clear commands stay off.
    // Clipboard kind 1 turns the paste text into PASTE STEPS, and a nonzero channel replaces OFF
    // in the last line.
    TrackMenuState steps;
    steps.hasEnabledSteps = true;
    steps.clipboardKind = 1;
    steps.canPaste = true;
    steps.midiInputChannel = 12;
    EXPECT_THAT(describe(makeTrackMenu(steps)),
                ElementsAre("1 CLEAR ALL", "2 CLEAR INTERNAL PARAMS (off)", "3 CLEAR SYNTH PARAMS (off)",
                            "---", "4 COPY TRACK PARAMS", "5 COPY STEPS", "---", "6 PASTE STEPS", "---",
                            "7 MIDI IN: 12"));

    // The clipboard kind is left at its default here, which reads PASTE TRACK PARAMS once pasting
    // is allowed. Synth parameters enable both their own clear command and CLEAR ALL.
    TrackMenuState params;
    params.hasSynthParams = true;
    params.canPaste = true;
    EXPECT_THAT(describe(makeTrackMenu(params)),
                ElementsAre("1 CLEAR ALL", "2 CLEAR INTERNAL PARAMS (off)", "3 CLEAR SYNTH PARAMS", "---",
                            "4 COPY TRACK PARAMS", "5 COPY STEPS", "---", "6 PASTE TRACK PARAMS", "---",
                            "7 MIDI IN: OFF"));

    // A kind that cannot be pasted by name keeps the plain text; a kind without paste stays disabled.
    params.clipboardKind = 7;
    EXPECT_EQ(describe(makeTrackMenu(params))[7], "6 PASTE");
    params.canPaste = false;
    params.clipboardKind = 1;
    // Index 7 counts the separators too. Kind 1 would read PASTE STEPS, but the text names the
    // kind only while pasting is allowed, so it falls back to the plain one.
    EXPECT_EQ(describe(makeTrackMenu(params))[7], "6 PASTE (off)");
}

TEST(MenuBuilders, StepMenuFollowsTheStepAndTheClipboardKind)
{
    EXPECT_THAT(describe(makeStepMenu({})),
                ElementsAre("1 ENABLE", "2 SELECT", "---", "3 EDIT SYNTH (off)", "---", "4 CLEAR ALL (off)",
                            "5 CLEAR INTERNAL PARAMS (off)", "6 CLEAR SYNTH PARAMS (off)", "---",
                            "7 COPY ALL", "8 COPY INTERNAL PARAMS", "9 COPY SYNTH PARAMS", "---",
                            "10 PASTE (off)"));

    // Each flag moves its own entry: an enabled step offers DISABLE, a selected one cannot be
    // selected again, and EDIT SYNTH needs a child on the track. With the clipboard kind at its
    // default and pasting allowed, the last line reads PASTE ALL.
    StepMenuState state;
    state.stepEnabled = true;
    state.stepSelected = true;
    state.trackHasChild = true;
    state.hasInternalParams = true;
    state.canPaste = true;
    EXPECT_THAT(describe(makeStepMenu(state)),
                ElementsAre("1 DISABLE", "2 SELECT (off)", "---", "3 EDIT SYNTH", "---", "4 CLEAR ALL",
                            "5 CLEAR INTERNAL PARAMS", "6 CLEAR SYNTH PARAMS (off)", "---", "7 COPY ALL",
                            "8 COPY INTERNAL PARAMS", "9 COPY SYNTH PARAMS", "---", "10 PASTE ALL"));

    struct Case
    {
        std::uint8_t kind;
        bool canPaste;
        const char* line;
    };
    // The state from above is reused and only its clipboard fields change, so back() is enough to
    // read the paste line. Kind 3 has no name of its own and gives the plain text. Kind 0 loses
    // its ALL once pasting is not allowed.
    for (const auto& c : {Case{1, true, "10 PASTE INTERNAL PARAMS"}, Case{2, true, "10 PASTE SYNTH PARAMS"},
                          Case{3, true, "10 PASTE"}, Case{0, false, "10 PASTE (off)"}})
    {
        state.clipboardKind = c.kind;
        state.canPaste = c.canPaste;
        // The cast makes a failure print the kind as a number; a std::uint8_t would be streamed as
        // a character.
        EXPECT_EQ(describe(makeStepMenu(state)).back(), c.line) << int(c.kind);
    }

    StepMenuState onlySynth;
    onlySynth.hasSynthParams = true;
    // Index 5 is CLEAR ALL, with the two separators before it counted. Synth parameters on their
    // own enable it.
    EXPECT_EQ(describe(makeStepMenu(onlySynth))[5], "4 CLEAR ALL");
}

TEST(MenuBuilders, AudioOutputListsEveryBusThenNewOutput)
{
    // The second argument counts the buses including MAIN, and a bus has its index plus one as id.
    // NEW OUTPUT takes the next free id, so that id moves with the count: 4 after three buses and
    // 3 after two. A count of zero still lists MAIN, as the next case shows.
    EXPECT_THAT(describe(makeAudioOutputMenu(1, 3, {true, true, false}, true)),
                ElementsAre("1 MAIN", "2 OUT 1 [x]", "3 OUT 2 / UNAVAILABLE (off)", "---", "4 NEW OUTPUT"));
    EXPECT_THAT(describe(makeAudioOutputMenu(0, 0, {true}, true)),
                ElementsAre("1 MAIN [x]", "---", "2 NEW OUTPUT"));
    // A missing flag reads as unavailable; a full pool disables NEW OUTPUT.
    EXPECT_THAT(describe(makeAudioOutputMenu(0, 2, {true}, false)),
                ElementsAre("1 MAIN [x]", "2 OUT 1 / UNAVAILABLE (off)", "---", "3 NEW OUTPUT (off)"));
}

TEST(MenuBuilders, ScaleMenuHoldsTwelveRootsPerFamilyWithTheStoredIds)
{
    const auto lines = describe(makeScaleMenu(ScaleSelection{6, ScaleFamily::minorPentatonic}));
    ASSERT_EQ(lines.size(), 16u * 13u);
    EXPECT_EQ(lines[0], "> MAJOR");
    EXPECT_EQ(lines[1], "  1 C-MAJ");
    EXPECT_EQ(lines[12], "  12 B-MAJ");
    EXPECT_EQ(lines[13], "> NATURAL MINOR");
    EXPECT_EQ(lines[10 * 13], "> MINOR PENTATONIC");
    EXPECT_EQ(lines[10 * 13 + 7], "  127 F#-MIN-PENT [x]");
    EXPECT_EQ(lines[15 * 13 + 12], "  192 B-CHROM");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.ends_with("[x]"); }), 1);

    // No scale is a valid state of its own, so nothing is ticked and there is no fallback to a
    // first entry.
    const auto none = describe(makeScaleMenu(std::nullopt));
    EXPECT_EQ(std::count_if(none.begin(), none.end(), [](auto& l) { return l.ends_with("[x]"); }), 0);
}

TEST(MenuBuilders, ScaleTexts)
{
    EXPECT_EQ(scaleButtonText(std::nullopt), "SCALE");
    EXPECT_EQ(scaleButtonText(ScaleSelection{0, ScaleFamily::major}), "C-MAJ");
    EXPECT_EQ(scaleButtonText(ScaleSelection{6, ScaleFamily::minorPentatonic}), "F#-MIN-PENT");
    EXPECT_EQ(scaleButtonText(ScaleSelection{10, ScaleFamily::diminishedHalfWhole}), "A#-DIM-HW");
    // Root 12 and family 16 are the first values past their ranges. Both give the same text as no
    // selection at all.
    EXPECT_EQ(scaleButtonText(ScaleSelection{12, ScaleFamily::major}), "SCALE");
    EXPECT_EQ(scaleButtonText(ScaleSelection{0, static_cast<ScaleFamily>(16)}), "SCALE");

    struct Case
    {
        int family;
        const char* name;
        const char* shortName;
    };
    // The names are looked up by plain integer, so the table can also test -1 and 16, on either
    // side of the valid 0 to 15. Both give empty texts.
    for (const auto& c :
         {Case{0, "MAJOR", "MAJ"}, Case{1, "NATURAL MINOR", "MIN"}, Case{2, "HARMONIC MINOR", "HMIN"},
          Case{3, "MELODIC MINOR ASC", "MMIN"}, Case{4, "DORIAN", "DOR"}, Case{5, "PHRYGIAN", "PHR"},
          Case{6, "LYDIAN", "LYD"}, Case{7, "MIXOLYDIAN", "MIX"}, Case{8, "LOCRIAN", "LOC"},
          Case{9, "MAJOR PENTATONIC", "MAJ-PENT"}, Case{10, "MINOR PENTATONIC", "MIN-PENT"},
          Case{11, "BLUES", "BLUES"}, Case{12, "WHOLE TONE", "WHOLE"}, Case{13, "DIMINISHED H-W", "DIM-HW"},
          Case{14, "DIMINISHED W-H", "DIM-WH"}, Case{15, "CHROMATIC", "CHROM"}, Case{-1, "", ""},
          Case{16, "", ""}})
    {
        EXPECT_EQ(scaleFamilyName(c.family), c.name) << c.family;
        EXPECT_EQ(scaleFamilyShortName(c.family), c.shortName) << c.family;
    }
}
