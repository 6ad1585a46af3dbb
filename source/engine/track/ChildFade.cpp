/*
 * Works out the gain of a child's output at one block offset as the lowest of the lock-change dips
 * and the step-speed fade. With a child latency, both are also read that many samples earlier,
 * because the output at x then answers a change made before it. Adding fade.clock turns a block
 * offset into time since the fade began.
 */
#include "engine/track/ChildFade.h"

#include <algorithm>
#include <limits>

namespace velkora
{

float ChildFade::gainAt(std::int64_t t) const noexcept
{
    if (active == 0 || t < 0)
        return 1.0f;
    if (t < downLength)
        return (1.0f - smoothstepRamp(t, downRamp)) * startGain;
    // Scaling by 1 - floorGain lets the rise start at floorGain and end at 1: with floorGain 0.25,
    // a ramp value of 0.5 gives 0.625.
    if (t - downLength < upLength)
        return smoothstepRamp(t - downLength, upLength) * (1.0f - floorGain) + floorGain;
    return 1.0f;
}

float childOutputGainAt(double ppq, double samplesPerBeat, double beatsPerStep, std::int64_t x, int childLatency,
                        StepWindowContext& context, int rampSamples, double sampleRate,
                        const ChildFade& fade) noexcept
{
    LockChangeGainTracker atX;
    LockChangeGainTracker atLatency;
    return childOutputGainAt(ppq, samplesPerBeat, beatsPerStep, x, childLatency, context, rampSamples, sampleRate,
                             fade, atX, atLatency);
}

float childOutputGainAt(double ppq, double samplesPerBeat, double beatsPerStep, std::int64_t x, int childLatency,
                        StepWindowContext& context, int rampSamples, double sampleRate, const ChildFade& fade,
                        LockChangeGainTracker& atX, LockChangeGainTracker& atLatency) noexcept
{
    const bool fading = fade.active != 0;
    // A dip before a step that starts inside the fade's down part is covered by the fade itself.
    const std::int64_t origin = fading ? -fade.clock : std::numeric_limits<std::int64_t>::min();
    // With clock 100 and downLength 480, pre-dips are allowed from offset 380 on; a closing fade
    // allows them throughout.
    const auto allowPreDipAt = [&](std::int64_t at)
    { return !fading || fade.closing != 0 || at + fade.clock >= fade.downLength; };

    float gain = atX.gainAt(ppq, samplesPerBeat, beatsPerStep, x, context, rampSamples, sampleRate,
                            allowPreDipAt(x), origin);
    const std::int64_t late = x - childLatency;
    // The minimum, unlike a product, keeps overlapping dips from deepening each other.
    if (childLatency > 0)
        gain = std::min(gain, atLatency.gainAt(ppq, samplesPerBeat, beatsPerStep, late, context, rampSamples,
                                               sampleRate, allowPreDipAt(late), origin));
    if (fading)
    {
        gain = std::min(gain, fade.gainAt(x + fade.clock));
        if (childLatency > 0)
            gain = std::min(gain, fade.gainAt(late + fade.clock));
    }
    return gain;
}

} // namespace velkora
