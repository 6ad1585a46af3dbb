#pragma once

#include "engine/steps/StepMask.h"

#include <bit>
#include <cstdint>

namespace velkora
{

// A double that compares by its bit pattern, so that a value repeats as equal even when it is a NaN.
struct BitwiseDouble
{
    double value = 0.0;

    constexpr BitwiseDouble() noexcept = default;
    constexpr BitwiseDouble(double v) noexcept : value(v) {}
    constexpr operator double() const noexcept { return value; }
    constexpr bool operator==(const BitwiseDouble& other) const noexcept
    {
        return std::bit_cast<std::uint64_t>(value) == std::bit_cast<std::uint64_t>(other.value);
    }
};

// What the editor tells the inspector about the selected steps: which they are and, for each step
// parameter, whether the selected steps disagree on it.
struct InspectorSelectionSummary
{
    StepMask selectedSteps;
    bool noteMixed = false;
    bool lengthMixed = false;
    bool velocityMixed = false;
    bool probabilityMixed = false;
    bool startMixed = false;
    bool lowCutMixed = false;
    bool highCutMixed = false;

    bool operator==(const InspectorSelectionSummary&) const = default;
};

// The two fades of the shown target, in basis points of the sample region (0 to 10000).
struct InspectorFadeValues
{
    int effectiveFadeIn = 0;
    int effectiveFadeOut = 0;
    int baseFadeIn = 0;
    int baseFadeOut = 0;
    bool fadeInOverridden = false;
    bool fadeOutOverridden = false;
    bool fadeInMixed = false;
    bool fadeOutMixed = false;

    bool operator==(const InspectorFadeValues&) const = default;
};

// LENGTH of a sample track in millionths of the sample; -1 on instrument tracks.
struct InspectorFineLengths
{
    int effective = -1;
    int base = -1;
};

// Everything one inspector refresh shows, kept by the panel to tell an unchanged refresh at once. Units
// are those of the panel's showContent; the fine lengths are always millionths of the sample (from
// LENGTH x 100 when the editor passes none).
struct InspectorDisplayState
{
    int track = -1;
    int step = -1;
    int effectiveNote = 60;
    int effectiveLength = 0;
    int effectiveVelocity = 100;
    int effectiveProbability = 100;
    int baseNote = 60;
    int baseLength = 0;
    int effectiveLengthSync = -1;
    int baseLengthSync = -1;
    int effectiveStartSync = -1;
    int baseStartSync = -1;
    BitwiseDouble tempo = 120.0;
    std::uint8_t effectiveSamplePlaybackMode = 0;
    int baseVelocity = 100;
    int baseProbability = 100;
    int effectiveStart = 0;
    int baseStart = 0;
    InspectorFadeValues fades;
    int effectiveFineLength = 0;
    int baseFineLength = 0;
    std::uint8_t notePlaybackMode = 0;
    std::uint8_t baseStepSpeed = 18;
    std::uint8_t effectiveStepSpeed = 18;
    int effectiveTrLength = 16;
    int baseTrLength = 16;
    bool noteOverridden = false;
    bool lengthOverridden = false;
    bool velocityOverridden = false;
    bool probabilityOverridden = false;
    bool startOverridden = false;
    int effectiveLowCut = 20;
    int effectiveHighCut = 20000;
    int baseLowCut = 20;
    int baseHighCut = 20000;
    bool lowCutOverridden = false;
    bool highCutOverridden = false;
    // MOD sources routed to each destination on the track: bit n is MOD n + 1.
    std::uint8_t noteSources = 0;
    std::uint8_t lengthSources = 0;
    std::uint8_t velocitySources = 0;
    std::uint8_t probabilitySources = 0;
    std::uint8_t startSources = 0;
    std::uint8_t fadeInSources = 0;
    std::uint8_t fadeOutSources = 0;
    std::uint8_t lowCutSources = 0;
    std::uint8_t highCutSources = 0;
    std::uint8_t trLengthSources = 0;
    std::uint8_t speedSources = 0;
    int scale = 0;
    bool sampleTrack = false;
    InspectorSelectionSummary selection;

    // A step (0 to 255) is shown; otherwise the whole track is.
    bool showsStep() const noexcept { return step >= 0 && step <= 255; }

    // Every field equal; the tempo by its bit pattern, the step mask word by word.
    bool operator==(const InspectorDisplayState&) const = default;
};

} // namespace velkora
