/*
 * Extends the shared step speed menu with a modulation section; the caller gets a fresh menu on
 * each call.
 */
#include "editor/inspector/InspectorMenus.h"

#include "editor/knob/KnobParameterMenu.h"
#include "editor/menus/MenuBuilders.h"

namespace velkora
{

juce::PopupMenu makeInspectorStepSpeedMenu(StepSpeed baseSpeed, std::uint8_t speedSources)
{
    auto menu = makeStepSpeedMenu(baseSpeed);
    menu.addSeparator();
    addModulationMenuSection(menu, speedSources);
    return menu;
}

} // namespace velkora
