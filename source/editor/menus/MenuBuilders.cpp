/*
 * Builds the editor's popup menus from plain state and leaves showing them and acting on the
 * answer to the caller. The item ids are the contract between the two: they start at 1, because
 * JUCE reports 0 for a dismissed menu, and many are an index or enum value plus one. Entries that
 * do not apply are usually disabled instead of left out, so the ids of the others stay put.
 * decodeRandomizeMenuCommand is the inverse of makeRandomizeMenu and must change together with it.
 * The scale texts at the end serve the scale menu and can also label a selection on their own.
 */
#include "editor/menus/MenuBuilders.h"

#include <array>

namespace velkora
{
namespace
{
constexpr std::array<const char*, 12> rootNames{"C",  "C#", "D",  "D#", "E",  "F",
                                                "F#", "G",  "G#", "A",  "A#", "B"};
// Indexed by the same family number as scaleFamilyTable, so both must keep the same order;
// otherwise a scale would show one family's long name and another's short name.
constexpr std::array<const char*, scaleFamilyCount> familyShortNames{
    "MAJ", "MIN",      "HMIN",     "MMIN",  "DOR",   "PHR",    "LYD",    "MIX",
    "LOC", "MAJ-PENT", "MIN-PENT", "BLUES", "WHOLE", "DIM-HW", "DIM-WH", "CHROM"};

// One item per choice with ids 1, 2, ...; the current index ticked.
juce::PopupMenu choiceMenu(std::initializer_list<const char*> texts, int tickedIndex)
{
    // An index that matches no entry, such as -1, leaves every item without a tick.
    juce::PopupMenu menu;
    int index = 0;
    for (const auto* text : texts)
    {
        menu.addItem(index + 1, text, true, index == tickedIndex);
        ++index;
    }
    return menu;
}
// The three clear commands of the track and step menus, then a separator. CLEAR ALL is there while
// anything can be cleared.
void addClearCommands(juce::PopupMenu& menu, int firstId, bool enabledSteps, bool internalParams,
                      bool synthParams)
{
    // Occupies three consecutive ids from firstId: 1 to 3 in the track menu and 4 to 6 in the step
    // menu. The callers' next items continue at 4 and 7, so a further clear command here would
    // collide with them.
    menu.addItem(firstId, "CLEAR ALL", enabledSteps || internalParams || synthParams);
    menu.addItem(firstId + 1, "CLEAR INTERNAL PARAMS", internalParams);
    menu.addItem(firstId + 2, "CLEAR SYNTH PARAMS", synthParams);
    menu.addSeparator();
}
} // namespace

juce::PopupMenu makeStepSpeedMenu(StepSpeed current)
{
    // Each straight value followed by its dotted and triplet forms, from the longest down.
    const auto ticked = sanitiseStepSpeed(current);
    juce::PopupMenu menu;
    // The id comes from the enum value and not from the position in the menu, so the display order
    // can change without altering what an id means. The speed is the id minus one.
    auto add = [&](const StepSpeedInfo& row)
    { menu.addItem(static_cast<int>(row.speed) + 1, row.label, true, row.speed == ticked); };
    for (const auto& straight : stepSpeedTable)
    {
        if (straight.kind != StepSpeedKind::straight)
            continue;
        add(straight);
        // Dotted and triplet rows are found by text: the straight label plus "D" or "T". A row
        // whose label does not follow that pattern, or that has no straight partner, does not
        // appear in the menu, so labels in stepSpeedTable cannot be reworded freely.
        for (const auto kind : {StepSpeedKind::dotted, StepSpeedKind::triplet})
            for (const auto& row : stepSpeedTable)
                if (row.kind == kind &&
                    juce::String(row.label) ==
                        juce::String(straight.label) + (kind == StepSpeedKind::dotted ? "D" : "T"))
                    add(row);
    }
    return menu;
}

juce::PopupMenu makeNoteModeMenu(NotePlaybackMode current, bool sampleTrack)
{
    auto index = static_cast<int>(current);
    // A sample track has no SLIDE, so index 2 falls back to 0 there and RETRIG is ticked. On other
    // tracks only values above 2 fall back.
    if (index > (sampleTrack ? 1 : 2))
        index = 0;
    return sampleTrack ? choiceMenu({"RETRIG", "TIE"}, index) : choiceMenu({"RETRIG", "TIE", "SLIDE"}, index);
}

juce::PopupMenu makePlaybackModeMenu(PlaybackMode current)
{
    const auto index = static_cast<int>(current);
    // A mode beyond the four listed ones ticks FORWARD.
    return choiceMenu({"FORWARD", "BACKWARD", "RANDOM", "RANDOM FIXED"}, index > 3 ? 0 : index);
}

juce::PopupMenu makePatternFillMenu()
{
    juce::PopupMenu menu;
    // Ids run from 1 to 6 straight across the separators, which take no id. The bracketed texts
    // count steps from 1.
    menu.addItem(1, "EVERY 4TH  [1, 5, 9...]");
    menu.addItem(2, "EVERY 8TH  [1, 9, 17...]");
    menu.addSeparator();
    menu.addItem(3, "ODD  [1, 3, 5...]");
    menu.addItem(4, "EVEN  [2, 4, 6...]");
    menu.addSeparator();
    menu.addItem(5, "ALL  [1, 2, 3...]");
    menu.addItem(6, "RANDOM  [50%]");
    return menu;
}

juce::PopupMenu makeRandomizeMenu(StepParameterKind kind, bool scaleSet)
{
    juce::PopupMenu menu;
    // These two ids mean the same as ids 1 and 2 of the note menu, so decodeRandomizeMenuCommand
    // reads both menus without knowing the kind.
    if (kind != StepParameterKind::note)
    {
        menu.addItem(1, "RANDOM ALL STEPS");
        menu.addItem(2, "RANDOM ACTIVE STEPS");
        return menu;
    }

    // Per scope: the free command, the in-scale one and the four octave-limited ones.
    auto addScope = [&](const juce::String& steps, int freeId, int scaleId, int firstOctaveId)
    {
        // Without a scale the five in-scale items are disabled but still present. The octave items
        // take four consecutive ids: with firstOctaveId 5, two octaves is id 6.
        menu.addItem(freeId, "RANDOM " + steps);
        menu.addItem(scaleId, "RANDOM " + steps + " IN SCALE", scaleSet);
        for (int octaves = 1; octaves <= 4; ++octaves)
            menu.addItem(firstOctaveId + octaves - 1,
                         "RANDOM " + steps + " IN SCALE " + juce::String(octaves) +
                             (octaves == 1 ? " OCTAVE" : " OCTAVES"),
                         scaleSet);
    };
    // All steps use ids 1, 3 and 5 to 8; active steps use 2, 4 and 9 to 12. The decoder depends on
    // exactly this split: odd and even up to 4, then two blocks of four.
    addScope("ALL STEPS", 1, 3, 5);
    menu.addSeparator();
    addScope("ACTIVE STEPS", 2, 4, 9);
    return menu;
}

juce::PopupMenu makeTrackMenu(const TrackMenuState& state)
{
    juce::PopupMenu menu;
    addClearCommands(menu, 1, state.hasEnabledSteps, state.hasInternalParams, state.hasSynthParams);
    menu.addItem(4, "COPY TRACK PARAMS");
    menu.addItem(5, "COPY STEPS");
    menu.addSeparator();
    // The content is named only when it can be pasted. A clipboard of another kind leaves the
    // plain, disabled "PASTE", provided canPaste is false for it.
    const char* paste = "PASTE";
    if (state.canPaste && state.clipboardKind == 0)
        paste = "PASTE TRACK PARAMS";
    else if (state.canPaste && state.clipboardKind == 1)
        paste = "PASTE STEPS";
    menu.addItem(6, paste, state.canPaste);
    menu.addSeparator();
    // Channel 0 stands for off; other values are shown as they are.
    menu.addItem(7, "MIDI IN: " + (state.midiInputChannel == 0 ? juce::String("OFF")
                                                               : juce::String(state.midiInputChannel)));
    return menu;
}

juce::PopupMenu makeStepMenu(const StepMenuState& state)
{
    juce::PopupMenu menu;
    menu.addItem(1, state.stepEnabled ? "DISABLE" : "ENABLE");
    // Selecting is disabled for a step that is already selected.
    menu.addItem(2, "SELECT", !state.stepSelected);
    menu.addSeparator();
    menu.addItem(3, "EDIT SYNTH", state.trackHasChild);
    menu.addSeparator();
    // An enabled step alone is enough to make CLEAR ALL available, even when it has no parameters
    // of its own.
    addClearCommands(menu, 4, state.stepEnabled, state.hasInternalParams, state.hasSynthParams);
    menu.addItem(7, "COPY ALL");
    menu.addItem(8, "COPY INTERNAL PARAMS");
    menu.addItem(9, "COPY SYNTH PARAMS");
    menu.addSeparator();
    const char* paste = "PASTE";
    if (state.canPaste)
    {
        static constexpr std::array<const char*, 3> byKind{"PASTE ALL", "PASTE INTERNAL PARAMS",
                                                           "PASTE SYNTH PARAMS"};
        // Kinds 0 to 2 index the list. The bound keeps a larger kind from reading past the array
        // and leaves the plain "PASTE".
        if (state.clipboardKind < byKind.size())
            paste = byKind[state.clipboardKind];
    }
    menu.addItem(10, paste, state.canPaste);
    return menu;
}

juce::PopupMenu makeMidiInputMenu(int currentChannel)
{
    juce::PopupMenu menu;
    // The id is the channel plus one, with OFF as channel 0: OFF is 1 and channel 16 is 17.
    menu.addItem(1, "OFF", true, currentChannel == 0);
    for (int channel = 1; channel <= 16; ++channel)
        menu.addItem(channel + 1, juce::String(channel), true, channel == currentChannel);
    return menu;
}

juce::PopupMenu makeSamplePlaybackModeMenu(SamplePlaybackMode current, bool mixedModes)
{
    const auto index = static_cast<int>(current);
    // With mixed modes no single tick would be true, so -1 ticks nothing. Otherwise an index above
    // 3 ticks ONE SHOT.
    return choiceMenu({"ONE SHOT", "GATE", "LOOP FORWARD", "LOOP FORWARD & BACKWARD"},
                      mixedModes ? -1 : (index > 3 ? 0 : index));
}

juce::PopupMenu makeAudioOutputMenu(int currentBus, int busCount, const std::vector<bool>& busAvailable,
                                    bool canAddOutput)
{
    // MAIN is listed even when the bus count is zero or negative.
    const int buses = std::max(busCount, 1);
    juce::PopupMenu menu;
    for (int bus = 0; bus < buses; ++bus)
    {
        // A bus beyond the end of busAvailable counts as unavailable, so an empty list disables
        // every bus, MAIN included. The current bus keeps its tick even when it is disabled.
        const bool available =
            bus < static_cast<int>(busAvailable.size()) && busAvailable[static_cast<size_t>(bus)];
        auto text = bus == 0 ? juce::String("MAIN") : "OUT " + juce::String(bus);
        if (!available)
            text << " / UNAVAILABLE";
        menu.addItem(bus + 1, text, available, bus == currentBus);
    }
    menu.addSeparator();
    // This id moves with the number of buses: with three buses they take 1 to 3 and NEW OUTPUT is
    // 4. Whoever reads the answer needs the count the menu was built with.
    menu.addItem(buses + 1, "NEW OUTPUT", canAddOutput);
    return menu;
}

juce::PopupMenu makeScaleMenu(std::optional<ScaleSelection> current)
{
    juce::PopupMenu menu;
    for (int family = 0; family < scaleFamilyCount; ++family)
    {
        juce::PopupMenu roots;
        for (int root = 0; root < 12; ++root)
        {
            const ScaleSelection scale{static_cast<std::uint8_t>(root), static_cast<ScaleFamily>(family)};
            // Ids count through all families in blocks of twelve: family 2 with root 5 is 30, and
            // (30 - 1) / 12 and (30 - 1) % 12 give them back. An empty current equals no scale, so
            // nothing is ticked.
            roots.addItem(family * 12 + root + 1, scaleButtonText(scale), true, current == scale);
        }
        menu.addSubMenu(scaleFamilyName(family), roots, true);
    }
    return menu;
}

juce::PopupMenu makeRecorderMenu(int recorderState)
{
    juce::PopupMenu menu;
    // The ids stay the same whether an item reads START or STOP, so the caller tells the two apart
    // by the recorder state. At most one item reads STOP.
    menu.addItem(1, recorderState == 1 ? "STOP RECORD" : "START RECORD");
    menu.addItem(2, recorderState == 2 ? "STOP RECORD STEPS" : "START RECORD STEPS");
    return menu;
}

std::optional<RandomizeMenuCommand> decodeRandomizeMenuCommand(int id) noexcept
{
    using Scope = StepRandomizationScope;
    using Constraint = StepRandomizationConstraint;
    // This also covers 0, the answer of a dismissed menu.
    if (id < 1 || id > 12)
        return std::nullopt;
    // Up to 4, an odd id means all steps and an even one active steps, while 3 and 4 add the
    // scale. Id 4 is therefore active steps in scale, with range 0 for no octave limit.
    if (id <= 4)
        return RandomizeMenuCommand{id % 2 == 1 ? Scope::allSteps : Scope::activeSteps,
                                    id <= 2 ? Constraint::none : Constraint::inScale, 0};
    // The position within the block of four is the number of octaves: id 11 lies in the block from
    // 9, so it means active steps within 3 octaves.
    const int firstOfScope = id <= 8 ? 5 : 9;
    return RandomizeMenuCommand{id <= 8 ? Scope::allSteps : Scope::activeSteps, Constraint::inScale,
                                static_cast<StepNoteRandomizationRange>(id - firstOfScope + 1)};
}

juce::String scaleButtonText(std::optional<ScaleSelection> scale)
{
    // The empty case must be tested first, since the other tests read the selection. The range
    // tests protect the lookup in rootNames; a valid root 1 with family 0 reads "C#-MAJ".
    if (!scale || scale->root > 11 || static_cast<int>(scale->family) >= scaleFamilyCount)
        return "SCALE";
    return juce::String(rootNames[scale->root]) + "-" + scaleFamilyShortName(static_cast<int>(scale->family));
}

juce::String scaleFamilyName(int family)
{
    // A family outside the table gives an empty string, as it does in scaleFamilyShortName, so
    // callers may pass an unchecked number.
    return family >= 0 && family < scaleFamilyCount
               ? juce::String(scaleFamilyTable[static_cast<size_t>(family)].name)
               : juce::String();
}

juce::String scaleFamilyShortName(int family)
{
    return family >= 0 && family < scaleFamilyCount
               ? juce::String(familyShortNames[static_cast<size_t>(family)])
               : juce::String();
}

} // namespace velkora
