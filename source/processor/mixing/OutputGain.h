#pragma once

#include "processor/mixing/LinearRamp.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace velkora
{

// The master level for the "outputGain" value in decibels: silence at -60 dB and below, and for a value
// that is not a number; otherwise the decibels as a linear factor.
float outputGainForDecibels(float decibels) noexcept;

// Audio thread, once per block after every track is mixed: ramps the master level toward target over the
// first two output channels only; the extra output buses keep their level.
void applyOutputGain(LinearRamp& masterRamp, float target, juce::AudioBuffer<float>& output) noexcept;

} // namespace velkora
