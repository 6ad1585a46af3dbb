/*
 * Turns a knob's contexts into a popup menu and later turns the chosen command id back into an
 * action. The contexts can change while the menu is open, so an answer is judged by their present
 * state and by the revisions captured earlier. No callback runs here: the caller receives a
 * KnobMenuChoice and acts on it. Building and deciding test the same offers and installed
 * callbacks, so a change to when an item appears needs its counterpart in the decision.
 */
#include "editor/knob/KnobParameterMenu.h"

namespace velkora
{

juce::PopupMenu makeKnobParameterMenu(const KnobLockContext& lock, const KnobRandomizeContext& randomize,
                                      const KnobModulationContext& modulation, KnobMenuCallbacks installed)
{
    juce::PopupMenu menu;
    if (lock.hasLock && installed.clearLock)
        menu.addItem(knobMenuCommands::clearLock, "CLEAR INTERNAL P-LOCK");

    if (randomize.offered && installed.randomize)
    {
        auto randomMenu = makeRandomizeMenu(randomize.kind, randomize.scale != 0);
        // With a lock item present the randomise commands go into a submenu; otherwise the menu is
        // still empty and can be replaced whole without losing anything.
        if (hasMenuItemOtherThanSeparator(menu))
        {
            menu.addSeparator();
            menu.addSubMenu("RANDOMIZE", randomMenu);
        }
        else
            menu = std::move(randomMenu);
    }

    if (modulation.offered && installed.modulation)
    {
        if (hasMenuItemOtherThanSeparator(menu))
            menu.addSeparator();
        addModulationMenuSection(menu, modulation.sourceMask);
    }
    return menu;
}

void addModulationMenuSection(juce::PopupMenu& menu, std::uint8_t sourceMask)
{
    menu.addSectionHeader("MODULATION");
    juce::PopupMenu sources;
    for (int source = 0; source < 8; ++source)
    {
        // Bit 0 stands for M1: a mask of 5 (binary 101) ticks and disables M1 and M3 and leaves
        // the others open.
        const bool routed = (sourceMask >> source) & 1;
        sources.addItem(knobMenuCommands::firstModulator + source, "M" + juce::String(source + 1), !routed,
                        routed);
    }
    menu.addSubMenu("ADD MODULATOR", sources);
    menu.addItem(knobMenuCommands::clearModulation, "CLEAR MODULATION", sourceMask != 0);
}

bool hasMenuItemOtherThanSeparator(const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator items(menu); items.next();)
        if (!items.getItem().isSeparator)
            return true;
    return false;
}

KnobMenuChoice decideKnobMenuChoice(int commandId, const KnobMenuRevisions& captured,
                                    const KnobLockContext& lock, const KnobRandomizeContext& randomize,
                                    const KnobModulationContext& modulation, KnobMenuCallbacks installed)
{
    using Action = KnobMenuChoice::Action;
    KnobMenuChoice choice;

    if (commandId == knobMenuCommands::clearLock)
    {
        if (lock.hasLock && lock.revision == captured.lock && installed.clearLock)
            choice.action = Action::clearLock;
        return choice;
    }

    if (const auto command = decodeRandomizeMenuCommand(commandId))
    {
        // The revision must match even if the offer still stands, because the knob may by now show
        // other content than when the menu opened.
        if (!randomize.offered || randomize.revision != captured.randomize || !installed.randomize)
            return choice;
        const auto scope = static_cast<std::uint8_t>(command->scope);
        const auto constraint = static_cast<std::uint8_t>(command->constraint);
        // In-scale commands need a note and a scale; octave ranges need the scale constraint.
        const bool scaleAllowed = randomize.kind == StepParameterKind::note && randomize.scale != 0;
        // For example, range 2 without the scale constraint is refused, and so is constraint 1 on
        // a kind other than the note.
        if (scope > 1 || constraint > 1 || command->range > 4 || (constraint == 1 && !scaleAllowed) ||
            (command->range != 0 && constraint != 1))
            return choice;
        choice.action = Action::randomize;
        choice.randomize = *command;
        return choice;
    }

    if (commandId >= knobMenuCommands::firstModulator && commandId < knobMenuCommands::firstModulator + 8)
    {
        const int source = commandId - knobMenuCommands::firstModulator;
        // Id 1103 gives source 2, so bit 2 of the mask must still be clear.
        if (modulation.revision == captured.modulation && modulation.offered && installed.modulation &&
            ((modulation.sourceMask >> source) & 1) == 0)
        {
            choice.action = Action::addModulator;
            choice.source = source;
        }
        return choice;
    }

    if (commandId == knobMenuCommands::clearModulation && modulation.revision == captured.modulation &&
        modulation.offered && modulation.sourceMask != 0 && installed.modulation)
        choice.action = Action::clearModulation;
    return choice;
}

} // namespace velkora
