#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace velkora
{

// Puts a MOD source value read from a saved state (basis points) into its parameter: clamped to 0..1,
// snapped to the parameter's step, set directly without telling the host, which learns of the new state
// as a whole. A value that is not finite leaves the parameter as it is.
void setModulationSourceFromState(juce::RangedAudioParameter& parameter, double basisPoints);

} // namespace velkora
