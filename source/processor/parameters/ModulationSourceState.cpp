/*
 * Converts saved basis points to a parameter value, so that 2500 becomes 0.25.
 */
#include "processor/parameters/ModulationSourceState.h"

#include <cmath>

namespace velkora
{

void setModulationSourceFromState(juce::RangedAudioParameter& parameter, double basisPoints)
{
    const auto value = static_cast<float>(basisPoints / 10000.0);
    // This has to come before the clamp, because a NaN fails every comparison and would pass
    // through jlimit.
    if (!std::isfinite(value))
        return;
    const auto snapped = parameter.getNormalisableRange().snapToLegalValue(juce::jlimit(0.0f, 1.0f, value));
    parameter.setValue(parameter.convertTo0to1(snapped));
}

} // namespace velkora
