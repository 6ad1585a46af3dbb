/*
 * Turns a modulation destination into the short label shown for it, with one label replaced on
 * sample tracks.
 */
#include "editor/matrix/ModulationDestinationNames.h"

#include <array>

namespace velkora
{

juce::String modulationDestinationName(ModulationDestination destination)
{
    // Indexed by the enum's value, so the order must follow ModulationDestination; a name left out
    // would leave a null entry.
    static constexpr std::array<const char*, modulationDestinationCount> names{
        "NOTE", "LENGTH", "VELOCITY", "VOL",   "PAN",     "LOW CUT",  "HIGH CUT",
        "TR LENGTH", "SPEED", "START", "FADE IN", "FADE OUT", "PROB"};
    if (!isValidModulationDestination(destination))
        return "?";
    return names[static_cast<std::size_t>(destination)];
}

juce::String routeDestinationLabel(ModulationDestination destination, bool isSampleTrack)
{
    if (isSampleTrack && destination == ModulationDestination::NOTE)
        return "PITCH";
    return modulationDestinationName(destination);
}

} // namespace velkora
