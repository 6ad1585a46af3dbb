#pragma once

#include "engine/timing/TimingTables.h"

#include <array>
#include <cstdint>

namespace velkora
{

// The track values a modulation route can move.
enum class ModulationDestination : std::uint8_t
{
    NOTE = 0,
    LENGTH = 1,
    VELOCITY = 2,
    VOLUME = 3,
    PAN = 4,
    LOWCUT = 5,
    HIGHCUT = 6,
    TRLENGTH = 7,
    SPEED = 8,
    START = 9,
    FADEIN = 10,
    FADEOUT = 11,
    PROBABILITY = 12,
};

inline constexpr int modulationDestinationCount = 13;
inline constexpr int modulationSourceCount = 8;

constexpr bool isValidModulationDestination(ModulationDestination destination) noexcept
{
    return static_cast<std::uint8_t>(destination) < modulationDestinationCount;
}

// The destination's place in ModulationAccumulator::amounts; -1 for an invalid destination.
int modulationDestinationSlot(ModulationDestination destination) noexcept;
// The accumulated sum that moves the destination all the way; 0 for an invalid destination.
float modulationDestinationFullScale(ModulationDestination destination) noexcept;

// The summed modulation of one track for one block.
struct ModulationAccumulator
{
    // Slot order: NOTE, LENGTH, VELOCITY, PROBABILITY, VOLUME, PAN, LOWCUT, HIGHCUT, TRLENGTH,
    // SPEED, START, FADEIN, FADEOUT.
    std::array<float, modulationDestinationCount> amounts{};
    // Indexed by destination value: bit s is set when MOD source s contributes.
    std::array<std::uint8_t, modulationDestinationCount> sourceBits{};

    // The summed amount of a destination; 0 for an invalid one.
    float amountFor(ModulationDestination destination) const noexcept;
};

// Adds clamp(amount, -1, 1) * clamp(sourceValue, 0, 1) * full scale to the destination's slot and
// returns the new sum; an invalid destination adds nothing and gives 0.
float accumulateDestinationModulation(ModulationDestination destination, float amount, float sourceValue,
                                      ModulationAccumulator& accumulator) noexcept;

// The same for any route record with a destination and an amount (a route, a snapshot entry).
template <typename Route>
float accumulateDestinationModulation(const Route& route, float sourceValue,
                                      ModulationAccumulator& accumulator) noexcept
{
    return accumulateDestinationModulation(route.destination, route.amount, sourceValue, accumulator);
}

// The bipolar rule: a positive amount moves value into the room above it, a negative one into the
// room below, in proportion; the result stays within min..max. A non-finite amount counts as 0.
float applyBipolarModulation(float value, float amount, float min, float max) noexcept;
// amount = accumulated / |fullScale|; no movement for a full scale that is 0 or not finite.
float applyScaledBipolarModulation(float value, float accumulated, float min, float max,
                                   float fullScale) noexcept;
std::int32_t applyBipolarModulationInt(std::int32_t value, float accumulated, std::int32_t min,
                                       std::int32_t max, float fullScale) noexcept;
// The bipolar rule on a log2 scale, for the cut frequencies.
std::int32_t applyLogBipolarModulationInt(std::int32_t value, float accumulated, std::int32_t min,
                                          std::int32_t max, float fullScale) noexcept;
// A free fine length (basis points * 100 + sub digits) moved by the LENGTH sum; the sub digits
// fade out as the modulation grows.
std::int32_t applyLengthModulation(std::int32_t fineLength, float accumulated) noexcept;

// Step speed rows move by the bipolar rule; a speed above the table counts as the default.
StepSpeed modulateStepSpeed(StepSpeed speed, float accumulated) noexcept;

// Synced indices move by whole positions in proportion to the amount, independent of the room
// left, and stop at their limits; -1 (free) stays free.
std::int32_t modulateLengthPresetIndex(std::int32_t index, float accumulated) noexcept;
std::int32_t modulateStartSyncIndex(std::int32_t index, float accumulated) noexcept;
std::int32_t modulateInstrumentLengthIndex(std::int32_t index, float accumulated) noexcept;

// A normalised child parameter moved by the routes of the eight sources; with skip (the step
// carries a lock) the value is only clamped to 0..1.
float modulateHostedParameterValue(float value, const std::array<float, modulationSourceCount>& amounts,
                                   const std::array<float, modulationSourceCount>& sources,
                                   bool skip) noexcept;

} // namespace velkora
