#pragma once

#include "engine/modulation/ModulationMath.h"
#include "engine/sequencing/StepWindowContext.h"
#include "engine/timing/BlockSegment.h"
#include "engine/track/ChildFade.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace velkora
{

class TrackEngine;

// What one instrument block hands the child feed through the runtime: the block's transport, the pinned
// render-binding slot, what the locks must do at the block start, and where the child's locked values
// stand. Lives on the render's stack for one block; the feed writes back fedOk, the epoch it saw, the
// capture step (while stopped), the step whose values the child holds and the child's latency.
struct ChildRenderContext
{
    ChildRenderContext(TrackEngine& owner, const BlockSegment& blockSegment,
                       const juce::Optional<juce::AudioPlayHead::PositionInfo>& blockPosition,
                       ChildFade& childFade) noexcept
        : engine(owner), segment(blockSegment), position(blockPosition), fade(childFade)
    {
    }

    TrackEngine& engine;
    std::int32_t bindingSlot = -1;
    const BlockSegment& segment;
    const juce::Optional<juce::AudioPlayHead::PositionInfo>& position;
    double samplesPerBeat = 1.0;
    double beatsPerStep = 0.25;
    // Re-apply every lock entry at the block start.
    std::uint8_t applyAllLocks = 0;
    // Something changed since the locks were last applied: writes go out even for equal values.
    std::uint8_t locksDirty = 0;
    // The transport is stopped and the stopped values must be applied.
    std::uint8_t stopped = 0;
    std::int32_t captureStep = -1;
    std::int32_t lastLookAheadStep = -1;
    std::int32_t lookAheadStep = -1;
    StepWindowContext windows;
    std::int32_t rampSamples = 0;
    std::uint8_t fedOk = 1;
    std::uint64_t epoch = 0;
    std::int32_t rampMicroseconds = 0;
    std::array<float, modulationSourceCount> modSources{};
    ChildFade& fade;
    std::int32_t childLatency = 0;
};

} // namespace velkora
