/*
 * Turns decibels into a linear factor and moves the output from the gain before a block to the
 * gain after it.
 */
#include "processor/mixing/OutputGain.h"

#include <algorithm>
#include <cmath>

namespace velkora
{

float outputGainForDecibels(float decibels) noexcept
{
    if (std::isnan(decibels) || decibels <= -60.0f)
        return 0.0f;
    return std::pow(10.0f, decibels / 20.0f);
}

void applyOutputGain(LinearRamp& masterRamp, float target, juce::AudioBuffer<float>& output) noexcept
{
    masterRamp.setTarget(target);
    const int n = output.getNumSamples();
    // With a ramp length of 0, setTarget has already jumped, so both gains are equal.
    const float startGain = masterRamp.getCurrent();
    const float endGain = masterRamp.advance(n);
    if (n <= 0)
        return;
    for (int channel = 0; channel < std::min(output.getNumChannels(), 2); ++channel)
        output.applyGainRamp(channel, 0, n, startGain, endGain);
}

} // namespace velkora
