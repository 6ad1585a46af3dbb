#pragma once

#include "engine/modulation/HostedModulationCatalog.h"
#include "engine/modulation/ModulationRoute.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace velkora
{

class LookAndFeel;
class PluginProcessor;
struct RouteAnswerGuard;

// What a route row lends its menus. Every function holds only a weak reference to the row: the menus and
// the picker live in call-outs that may outlive it.
struct RouteMenuRow
{
    // The row's route now; empty once the row is gone.
    std::function<std::optional<ModulationRoute>()> currentRoute;
    // The row's editing pattern: the processor takes the edited copy, and only then the row shows it.
    std::function<void(const ModulationRoute&)> applyEdit;
    // The panel's start-learn callback, when installed.
    std::function<void(std::int32_t routeId, int track)> startLearn;
    // A choice first takes the keyboard focus off the source button.
    std::function<void()> releaseSourceFocus;
};

// The MOD SOURCE menu in a call-out on the source button.
void showRouteSourceMenu(PluginProcessor& processor, LookAndFeel& lookAndFeel, juce::Component& sourceButton,
                         RouteMenuRow row);
// The DESTINATION menu in a call-out on the destination button; its SYNTH PARAMETER entries open the picker.
void showRouteDestinationMenu(PluginProcessor& processor, LookAndFeel& lookAndFeel,
                              juce::Component& destinationButton, RouteMenuRow row);
// The track's parameters in a picker on the destination button, guarded by what the menu captured; nothing
// unless the catalog offers parameters.
void showRouteParameterPicker(PluginProcessor& processor, LookAndFeel& lookAndFeel,
                              juce::Component& destinationButton, RouteMenuRow row, int track,
                              const HostedModulationCatalog& catalog, const RouteAnswerGuard& guard);

} // namespace velkora
