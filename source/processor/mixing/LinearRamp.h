#pragma once

namespace velkora
{

// Smooths a gain toward its target in equal steps, so a change never clicks.
class LinearRamp
{
public:
    // Sets how many samples a later target change takes; a running ramp keeps its course.
    void setLength(int samples) noexcept { length = samples; }
    int getLength() const noexcept { return length; }

    // Starts a ramp from the current value, unless the target is (nearly) the one already set.
    void setTarget(float newTarget) noexcept;

    // Places the ramp at a value with nothing left to move.
    void jumpTo(float value) noexcept;

    // Advances one sample and returns the new current value; the last step lands on the target exactly.
    float next() noexcept;

    // Advances a whole block of n samples at once and returns the value at its end.
    float advance(int n) noexcept;

    float getCurrent() const noexcept { return current; }
    float getTarget() const noexcept { return target; }
    int getStepsRemaining() const noexcept { return stepsRemaining; }

private:
    float current = 0.0f;
    float target = 0.0f;
    int stepsRemaining = 0;
    float stepSize = 0.0f;
    int length = 0;
};

} // namespace velkora
