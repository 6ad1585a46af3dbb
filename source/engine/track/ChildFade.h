#pragma once

#include "engine/sequencing/StepWindowContext.h"

#include <cstdint>

namespace velkora
{

// The fade of an instrument track's output around a change of step speed: down from startGain to
// floorGain over downLength samples, then back up over upLength samples.
struct ChildFade
{
    std::uint8_t active = 0;
    std::uint8_t closing = 0;
    std::uint8_t restart = 0;
    std::int64_t clock = 0; // samples since the fade began
    std::int64_t downLength = 0;
    std::int32_t downRamp = 0;
    std::int32_t upLength = 0;
    float startGain = 1.0f;
    float floorGain = 0.0f;

    // The fade's gain t samples after it began; 1 when inactive, before it began and once it is over.
    float gainAt(std::int64_t t) const noexcept;
};

// The gain of a child's output at block offset x: the lock-change dips, also one child latency later
// (where the child's output of a change made at x comes out), and the fade.
float childOutputGainAt(double ppq, double samplesPerBeat, double beatsPerStep, std::int64_t x, int childLatency,
                        StepWindowContext& context, int rampSamples, double sampleRate,
                        const ChildFade& fade) noexcept;

// The same gain for a walk over the samples of one block: the two trackers (for x and for x minus the
// latency) keep the windows of the step counts they last saw.
float childOutputGainAt(double ppq, double samplesPerBeat, double beatsPerStep, std::int64_t x, int childLatency,
                        StepWindowContext& context, int rampSamples, double sampleRate, const ChildFade& fade,
                        LockChangeGainTracker& atX, LockChangeGainTracker& atLatency) noexcept;

} // namespace velkora
