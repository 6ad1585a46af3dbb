#pragma once

#include "engine/modulation/ModulationMath.h"

#include <juce_core/juce_core.h>

namespace velkora
{

// The texts of the modulation matrix: destination names, the VALUE column's "BASE x  >  y" and the
// AMOUNT knob's percentages. Pure; message thread only because juce::String is.

// The upper-case name of a destination ("VOL", "TR LENGTH", "PROB"); "?" for a value outside the list.
// NOTE reads "PITCH" on sample tracks: that is the caller's choice.
juce::String modulationDestinationName(ModulationDestination destination);

// How the processor delivered a destination's values: the track's kind and the three index flags of a
// destination value (LENGTH as a length preset or an instrument ladder index, START as a sync index).
struct RouteValueFormat
{
    bool sampleTrack = false;
    bool lengthIsPresetIndex = false;
    bool lengthIsLadderIndex = false;
    bool startIsSyncIndex = false;
};

// One value of a destination in the unit the processor delivers it in; empty for an unknown destination.
juce::String formatRouteDestinationValueText(ModulationDestination destination, double value,
                                             const RouteValueFormat& format);
// "BASE " + base + "  >  " + modulated, both read by formatRouteDestinationValueText.
juce::String formatRouteDestinationValue(ModulationDestination destination, double base, double modulated,
                                         const RouteValueFormat& format);
// A hosted parameter's normalised values as percentages with one decimal: "BASE 50.0%  >  62.5%".
juce::String formatHostedRouteValue(float base, float modulated);
// "CENTER", or "L " / "R " and the magnitude.
juce::String formatPanText(int pan);
// An amount -1 to 1 as a whole percentage, "+" above zero, halves away from zero ("+25%", "-50%", "0%").
// The amount is first put on the knob's 0.001 grid, whose snapped values are not exact.
juce::String formatRouteAmountText(double amount);

} // namespace velkora
