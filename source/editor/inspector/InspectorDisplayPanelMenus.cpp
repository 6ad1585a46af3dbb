// The two menus the inspector opens itself, for its SPEED and NOTE MODE buttons.
#include "editor/inspector/InspectorDisplayPanel.h"

#include "editor/inspector/InspectorMenus.h"
#include "editor/menus/MenuBuilders.h"
#include "editor/menus/MenuPresentations.h"

namespace velkora
{

// Both menus open only for a visible button whose token names a track. What a choice does belongs to the
// panel's control actions, which are not wired yet: until then a choice is dropped.

void InspectorDisplayPanel::showStepSpeedMenu()
{
    if (stepSpeedToken.track < 0 || !stepSpeedButton.isVisible())
        return;
    showMenuPanel(lookAndFeel, stepSpeedButton,
                  makeInspectorStepSpeedMenu(stepSpeedButton.getBaseSpeed(), speedSources),
                  menuPresentations::stepSpeed(stepSpeedButton.isMouseOver(true)), [](int) {});
}

void InspectorDisplayPanel::showNoteModeMenu()
{
    if (noteModeToken.track < 0 || !noteModeButton.isVisible())
        return;
    showMenuPanel(lookAndFeel, noteModeButton,
                  makeNoteModeMenu(noteModeButton.getNoteMode(), noteModeButton.isSampleTrack()),
                  menuPresentations::noteMode(), [](int) {});
}

} // namespace velkora
