#pragma once

#include "engine/modulation/ModulationMath.h"

#include <juce_core/juce_core.h>

namespace velkora
{

// The destination's upper-case name ("VOL", "TR LENGTH", "PROB"); "?" for a value out of range.
juce::String modulationDestinationName(ModulationDestination destination);
// The name a route row and its menu show: a sample track's NOTE reads "PITCH".
juce::String routeDestinationLabel(ModulationDestination destination, bool isSampleTrack);

} // namespace velkora
