#pragma once

#include "editor/knob/KnobContexts.h"
#include "editor/menus/MenuBuilders.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace velkora
{

// A knob's right-click menu, built from its three contexts, and the checks a late answer must pass.

namespace knobMenuCommands
{
inline constexpr int clearLock = 1001;
// "M1" to "M8" under "ADD MODULATOR": firstModulator + source (0 to 7).
inline constexpr int firstModulator = 1101;
inline constexpr int clearModulation = 1109;
// The randomise commands keep their ids 1 to 12.
} // namespace knobMenuCommands

// Which of the knob's menu callbacks are installed: a context is offered only with its callbacks.
struct KnobMenuCallbacks
{
    bool clearLock = false;
    bool randomize = false;
    bool modulation = false; // both the add and the clear callback
};

// "CLEAR INTERNAL P-LOCK"; then the randomise commands, at the top level when alone, else after a
// separator under "RANDOMIZE"; then, after a separator when anything came before, the "MODULATION"
// section with "ADD MODULATOR" (sources already routed ticked and disabled) and "CLEAR MODULATION"
// (enabled only with a routed source).
juce::PopupMenu makeKnobParameterMenu(const KnobLockContext& lock, const KnobRandomizeContext& randomize,
                                      const KnobModulationContext& modulation, KnobMenuCallbacks installed);

// The "MODULATION" section header, "ADD MODULATOR" with "M1" to "M8" (sources in the mask ticked and
// disabled) and "CLEAR MODULATION" (enabled only with a source in the mask); the SPEED menu uses it too.
void addModulationMenuSection(juce::PopupMenu& menu, std::uint8_t sourceMask);

// Whether the menu's top level holds anything but separators.
bool hasMenuItemOtherThanSeparator(const juce::PopupMenu& menu);

// The contexts' revisions when a menu was built.
struct KnobMenuRevisions
{
    std::uint64_t lock = 0;
    std::uint64_t randomize = 0;
    std::uint64_t modulation = 0;
};

// What an answer of the menu does now.
struct KnobMenuChoice
{
    enum class Action
    {
        none,
        clearLock,
        randomize,
        addModulator,
        clearModulation,
    };
    Action action = Action::none;
    RandomizeMenuCommand randomize; // for randomize
    int source = 0;                 // for addModulator, 0 to 7
};

// Decides an answer that arrives after the menu closed: dismissed (0), unknown, stale (its context's
// revision moved, the offer was withdrawn, its callback removed, the source already routed, nothing left
// to clear) and randomise commands the context does not allow come to nothing.
KnobMenuChoice decideKnobMenuChoice(int commandId, const KnobMenuRevisions& captured, const KnobLockContext& lock,
                                    const KnobRandomizeContext& randomize,
                                    const KnobModulationContext& modulation, KnobMenuCallbacks installed);

} // namespace velkora
