/*
 * Moves a value linearly to its target, one sample or one block at a time, until stepsRemaining
 * reaches zero.
 */
#include "processor/mixing/LinearRamp.h"

#include <juce_core/juce_core.h>

namespace velkora
{

void LinearRamp::setTarget(float newTarget) noexcept
{
    if (juce::approximatelyEqual(newTarget, target))
        return;

    target = newTarget;
    if (length <= 0)
    {
        jumpTo(newTarget);
        return;
    }
    stepsRemaining = length;
    // A new target in mid-ramp starts from the value reached so far and takes the full length
    // again: 0.5 to 1.0 over 4 samples gives steps of 0.125.
    stepSize = (target - current) / static_cast<float>(length);
}

void LinearRamp::jumpTo(float value) noexcept
{
    current = value;
    target = value;
    stepsRemaining = 0;
    stepSize = 0.0f;
}

float LinearRamp::next() noexcept
{
    if (stepsRemaining > 0)
    {
        --stepsRemaining;
        // The last step assigns the target, which drops the rounding error of the additions.
        current = stepsRemaining == 0 ? target : current + stepSize;
    }
    return current;
}

float LinearRamp::advance(int n) noexcept
{
    if (n < stepsRemaining)
    {
        stepsRemaining -= n;
        current += static_cast<float>(n) * stepSize;
    }
    else
    {
        stepsRemaining = 0;
        current = target;
    }
    return current;
}

} // namespace velkora
