// A knob's parameter menu: its content for each combination of contexts, and which late answers act.
#include "editor/knob/KnobParameterMenu.h"
#include "editor/menus/PopupMenuConversion.h"

#include <gtest/gtest.h>

using namespace velkora;

namespace
{
// One line per entry: "id TEXT" with " (off)" and " (ticked)", "---" for separators, "# TEXT" for section
// headers and "> TEXT" for submenus, whose entries follow indented.
void describeMenu(const std::vector<MenuModel::Item>& items, const juce::String& indent, juce::StringArray& lines)
{
    // Walks the tree depth first, writing an item before its children, so the lines come out in
    // the order shown. An item without children ends the recursion.
    for (const auto& item : items)
    {
        juce::String line = indent;
        switch (item.kind)
        {
        case MenuModel::ItemKind::separator: line << "---"; break;
        case MenuModel::ItemKind::sectionHeader: line << "# " << item.text; break;
        case MenuModel::ItemKind::submenu: line << "> " << item.text; break;
        case MenuModel::ItemKind::command: line << item.commandId << " " << item.text; break;
        }
        // Only commands get the off mark, so a disabled header or submenu would not show in the
        // text.
        if (item.kind == MenuModel::ItemKind::command && !item.enabled)
            line << " (off)";
        if (item.ticked)
            line << " (ticked)";
        lines.add(line);
        describeMenu(item.children, indent + "  ", lines);
    }
}

juce::StringArray describeMenu(const juce::PopupMenu& menu)
{
    juce::StringArray lines;
    describeMenu(toMenuModelItems(menu), {}, lines);
    return lines;
}

// Bundles the three contexts with the installed callbacks, so that building a menu and judging an
// answer read the same state. Callbacks count as installed unless a test turns them off.
struct Contexts
{
    KnobLockContext lock;
    KnobRandomizeContext randomize;
    KnobModulationContext modulation;
    KnobMenuCallbacks installed{true, true, true};

    juce::StringArray menu() const { return describeMenu(makeKnobParameterMenu(lock, randomize, modulation, installed)); }
    // The order lock, randomize, modulation matters, because the braces fill the fields by
    // position.
    KnobMenuRevisions revisions() const { return {lock.revision, randomize.revision, modulation.revision}; }
    // Takes the revisions from when the menu was opened and compares them with the contexts as
    // they are now, so a test can change a context in between.
    KnobMenuChoice choose(int id, const KnobMenuRevisions& captured) const
    {
        return decideKnobMenuChoice(id, captured, lock, randomize, modulation, installed);
    }
};

// Listed in display order, which differs from id order: the octave variants were given 5 to 8 for
// all steps and 9 to 12 for active steps, while 3 and 4 are the variants without an octave limit.
const juce::StringArray noteWithScale{
    "1 RANDOM ALL STEPS",
    "3 RANDOM ALL STEPS IN SCALE",
    "5 RANDOM ALL STEPS IN SCALE 1 OCTAVE",
    "6 RANDOM ALL STEPS IN SCALE 2 OCTAVES",
    "7 RANDOM ALL STEPS IN SCALE 3 OCTAVES",
    "8 RANDOM ALL STEPS IN SCALE 4 OCTAVES",
    "---",
    "2 RANDOM ACTIVE STEPS",
    "4 RANDOM ACTIVE STEPS IN SCALE",
    "9 RANDOM ACTIVE STEPS IN SCALE 1 OCTAVE",
    "10 RANDOM ACTIVE STEPS IN SCALE 2 OCTAVES",
    "11 RANDOM ACTIVE STEPS IN SCALE 3 OCTAVES",
    "12 RANDOM ACTIVE STEPS IN SCALE 4 OCTAVES",
};

juce::StringArray indented(const juce::StringArray& lines)
{
    juce::StringArray result;
    for (const auto& line : lines)
        result.add("  " + line);
    return result;
}

juce::StringArray joined(std::initializer_list<juce::StringArray> parts)
{
    juce::StringArray result;
    for (const auto& part : parts)
        result.addArray(part);
    return result;
}

// Builds the expected lines from the mask: bit n stands for id 1101 + n and the text M(n + 1).
// With 0b100 the line for 1103 M3 is off and ticked, and clearing is off only for an empty mask.
juce::StringArray modulationSection(std::uint8_t mask)
{
    juce::StringArray lines{"# MODULATION", "> ADD MODULATOR"};
    for (int source = 0; source < 8; ++source)
    {
        const bool routed = (mask >> source) & 1;
        lines.add("  " + juce::String(1101 + source) + " M" + juce::String(source + 1) +
                  (routed ? " (off) (ticked)" : ""));
    }
    lines.add(juce::String("1109 CLEAR MODULATION") + (mask == 0 ? " (off)" : ""));
    return lines;
}
} // namespace

TEST(KnobParameterMenu, ContentForEachCombinationOfContexts)
{
    struct Case
    {
        const char* name;
        bool lock;
        int randomizeKind; // -1 not offered
        int scale;
        int modulationMask; // -1 not offered
        juce::StringArray expected;
    };
    // Without a scale the entries stay in the menu and are merely disabled, so the list keeps its
    // length and order.
    const auto noteWithoutScale = [] {
        juce::StringArray lines;
        for (auto line : noteWithScale)
            lines.add(line.contains("IN SCALE") ? line + " (off)" : line);
        return lines;
    }();
    const juce::StringArray velocity{"1 RANDOM ALL STEPS", "2 RANDOM ACTIVE STEPS"};
    // The randomize commands stand directly in the menu unless a lock is shown, in which case they
    // move into a submenu below it. Separators come only between sections, so a section on its own
    // has none. A scale given with velocity adds no entries.
    const Case cases[]{
        {"nothing", false, -1, 0, -1, {}},
        {"lock", true, -1, 0, -1, {"1001 CLEAR INTERNAL P-LOCK"}},
        {"note with scale alone", false, 0, 25, -1, noteWithScale},
        {"note without scale alone", false, 0, 0, -1, noteWithoutScale},
        {"velocity alone", false, 2, 25, -1, velocity},
        {"lock and velocity", true, 2, 0, -1,
         joined({{"1001 CLEAR INTERNAL P-LOCK", "---", "> RANDOMIZE"}, indented(velocity)})},
        {"lock and note", true, 0, 25, -1,
         joined({{"1001 CLEAR INTERNAL P-LOCK", "---", "> RANDOMIZE"}, indented(noteWithScale)})},
        {"modulation alone", false, -1, 0, 0, modulationSection(0)},
        {"MOD 3 routed", false, -1, 0, 0b100, modulationSection(0b100)},
        {"lock and modulation", true, -1, 0, 0b101,
         joined({{"1001 CLEAR INTERNAL P-LOCK", "---"}, modulationSection(0b101)})},
        {"velocity and modulation", false, 2, 0, 0,
         joined({velocity, {"---"}, modulationSection(0)})},
        {"everything", true, 0, 25, 0b100,
         joined({{"1001 CLEAR INTERNAL P-LOCK", "---", "> RANDOMIZE"}, indented(noteWithScale), {"---"},
                 modulationSection(0b100)})},
    };
    for (const auto& c : cases)
    {
        Contexts contexts;
        contexts.lock.store(c.lock, 1, 1);
        // A value of -1 leaves the context at its defaults, which means not offered. Storing the
        // kind would turn the offer on.
        if (c.randomizeKind >= 0)
            contexts.randomize.store(true, 1, static_cast<StepParameterKind>(c.randomizeKind), c.scale, 1);
        if (c.modulationMask >= 0)
            contexts.modulation.store(true, 1, static_cast<std::uint8_t>(c.modulationMask), 1);
        // Joining the lines makes a failure print both menus in full instead of a single differing
        // element.
        EXPECT_EQ(contexts.menu().joinIntoString("\n"), c.expected.joinIntoString("\n")) << c.name;
    }
}

TEST(KnobParameterMenu, AContextIsOfferedOnlyWithItsCallbacks)
{
    Contexts contexts;
    contexts.lock.store(true, 1, 1);
    contexts.randomize.store(true, 1, StepParameterKind::velocity, 0, 1);
    contexts.modulation.store(true, 1, 0, 1);
    // Empty braces clear the three callback flags while the contexts stay offered, so the empty
    // menu is due to the callbacks alone.
    contexts.installed = {};
    EXPECT_TRUE(contexts.menu().isEmpty());
    EXPECT_FALSE(hasMenuItemOtherThanSeparator(makeKnobParameterMenu(contexts.lock, contexts.randomize,
                                                                     contexts.modulation, contexts.installed)));
    contexts.installed.randomize = true;
    // The lock is still offered here, but without its callback it is not shown, so the randomize
    // commands stay at the top level and need no submenu.
    EXPECT_EQ(contexts.menu(), (juce::StringArray{"1 RANDOM ALL STEPS", "2 RANDOM ACTIVE STEPS"}));
}

TEST(KnobParameterMenu, AnswersActOnlyWhileTheirContextStillHolds)
{
    using Action = KnobMenuChoice::Action;
    Contexts c;
    c.lock.store(true, 1, 1);
    c.randomize.store(true, 1, StepParameterKind::note, 25, 1);
    c.modulation.store(true, 1, 0b100, 1);
    // Stands for the moment the menu opens. Answers arrive later and are measured against these
    // revisions.
    const auto captured = c.revisions();

    EXPECT_EQ(c.choose(0, captured).action, Action::none) << "dismissed";
    EXPECT_EQ(c.choose(1001, captured).action, Action::clearLock);
    // Ids 9 to 12 mean active steps in scale over 1 to 4 octaves, so 10 gives 2 octaves.
    const auto random = c.choose(10, captured);
    EXPECT_EQ(random.action, Action::randomize);
    EXPECT_EQ(random.randomize, (RandomizeMenuCommand{StepRandomizationScope::activeSteps,
                                                      StepRandomizationConstraint::inScale, 2}));
    const auto add = c.choose(1108, captured);
    // Sources count from 0, so 1108 - 1101 = 7, shown as M8.
    EXPECT_EQ(add.action, Action::addModulator);
    EXPECT_EQ(add.source, 7);
    EXPECT_EQ(c.choose(1103, captured).action, Action::none) << "MOD 3 is routed already";
    EXPECT_EQ(c.choose(1109, captured).action, Action::clearModulation);
    // 1110 and 13 are the first ids past the modulation and randomize ranges, and both must fall
    // through to none.
    EXPECT_EQ(c.choose(1110, captured).action, Action::none);
    EXPECT_EQ(c.choose(13, captured).action, Action::none);

    // Stale: each context's own change drops only its own commands.
    auto moved = c;
    moved.lock.store(true, 2, 1); // another step's lock
    EXPECT_EQ(moved.choose(1001, captured).action, Action::none);
    EXPECT_EQ(moved.choose(1, captured).action, Action::randomize);
    moved.randomize.store(true, 1, StepParameterKind::note, 25, 2); // new content serial
    EXPECT_EQ(moved.choose(1, captured).action, Action::none);
    // M8 is still free under mask 0b110, so 1108 is dropped purely because the revision has moved
    // on.
    moved.modulation.store(true, 1, 0b110, 1);
    EXPECT_EQ(moved.choose(1108, captured).action, Action::none);
    EXPECT_EQ(moved.choose(1109, captured).action, Action::none);

    // A callback removed after the menu opened.
    auto removed = c;
    // Removing a callback raises no revision, so the installed flags have to be checked again when
    // the answer arrives.
    removed.installed.clearLock = false;
    EXPECT_EQ(removed.choose(1001, captured).action, Action::none);
}

TEST(KnobParameterMenu, RandomiseAnswersTheContextDoesNotAllowAreDropped)
{
    using Action = KnobMenuChoice::Action;
    Contexts noScale;
    // The revisions passed below are the current ones, so the staleness check lets the answers
    // through and the refusals come from the context itself.
    noScale.randomize.store(true, 1, StepParameterKind::note, 0, 1);
    EXPECT_EQ(noScale.choose(2, noScale.revisions()).action, Action::randomize);
    EXPECT_EQ(noScale.choose(3, noScale.revisions()).action, Action::none) << "in scale without a scale";
    EXPECT_EQ(noScale.choose(9, noScale.revisions()).action, Action::none);

    Contexts velocity;
    velocity.randomize.store(true, 1, StepParameterKind::velocity, 0, 1);
    EXPECT_EQ(velocity.choose(1, velocity.revisions()).action, Action::randomize);
    EXPECT_EQ(velocity.choose(4, velocity.revisions()).action, Action::none) << "in scale is for notes only";

    Contexts lockOnly;
    lockOnly.lock.store(true, 1, 1);
    // Randomize was never stored, so its revision is 0 on both sides and matches. The missing
    // offer is what drops the answer.
    EXPECT_EQ(lockOnly.choose(1, lockOnly.revisions()).action, Action::none) << "randomise not offered";
    EXPECT_EQ(lockOnly.choose(1101, lockOnly.revisions()).action, Action::none) << "modulation not offered";
    // Hiding the lock raises its revision, so the current value is passed on the next line to
    // leave the hidden lock as the sole reason for none.
    lockOnly.lock.store(false, 1, 1);
    EXPECT_EQ(lockOnly.choose(1001, {lockOnly.lock.revision, 0, 0}).action, Action::none) << "no lock shown";
}
