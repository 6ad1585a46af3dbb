#pragma once

#include "engine/steps/StepTypes.h"

#include <cstdint>

namespace velkora
{

// Value rules of the step model. Values arrive as unsigned numbers, so a negative input fails.

// The unending note length, shown as "INF".
inline constexpr std::uint32_t infiniteLengthBasisPoints = 1290000;
// The longest finite note length: 128 steps.
inline constexpr std::uint32_t maxFiniteLengthBasisPoints = 1280000;
inline constexpr std::uint32_t oneStepBasisPoints = 10000;
// Fine lengths are millionths of a step: basis points times 100 plus two sub digits.
inline constexpr std::uint32_t maxLengthFine = 1000000;
inline constexpr std::int32_t maxLengthSyncIndex = 2147483645;
// The last index of the instrument length ladder.
inline constexpr std::int32_t maxInstrumentLengthSync = 30;
inline constexpr std::int32_t maxStartSyncIndex = 2147483646;

bool isValidStepIndex(std::uint32_t step) noexcept;
bool isValidStepNote(std::uint32_t note) noexcept;
// Free lengths up to one step, then 1/16-step multiples up to 128 steps, or the unending length.
bool isValidLengthBasisPoints(std::uint32_t basisPoints) noexcept;
bool isValidLengthFine(std::uint32_t fine) noexcept;
bool isValidLengthParts(std::uint32_t whole, std::uint32_t sub) noexcept;
bool isValidStepVelocity(std::uint32_t velocity) noexcept;
bool isValidStepProbability(std::uint32_t percent) noexcept;
bool isValidStartMillionths(std::uint32_t millionths) noexcept;
bool isValidFadeBasisPoints(std::uint32_t basisPoints) noexcept;
bool isValidCutHz(std::uint32_t hz) noexcept;
// Sync indices are signed: -1 means free; the model does not check them against the tables.
bool isValidLengthSyncIndex(std::int32_t index) noexcept;
bool isValidStartSyncIndex(std::int32_t index) noexcept;
bool isValidSamplePlaybackMode(SamplePlaybackMode mode) noexcept;

} // namespace velkora
