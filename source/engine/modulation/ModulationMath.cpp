#include "engine/modulation/ModulationMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkora
{

namespace
{
struct DestinationInfo
{
    int slot;
    float fullScale;
};

// Indexed by destination value.
constexpr std::array<DestinationInfo, modulationDestinationCount> destinationTable{{
    {0, 48.0f},       // NOTE: four octaves
    {1, 10000.0f},    // LENGTH: one step in basis points
    {2, 126.0f},      // VELOCITY
    {4, 24.0f},       // VOLUME: decibels
    {5, 100.0f},      // PAN
    {6, 10.0f},       // LOWCUT: octaves
    {7, 10.0f},       // HIGHCUT: octaves
    {8, 31.0f},       // TRLENGTH
    {9, 24.0f},       // SPEED: table rows
    {10, 1000000.0f}, // START: millionths
    {11, 10000.0f},   // FADEIN
    {12, 10000.0f},   // FADEOUT
    {3, 100.0f},      // PROBABILITY
}};

// Comparisons rather than std::clamp: a range given upside down must not be undefined behaviour.
template <typename Value> Value clampToRange(Value value, Value min, Value max) noexcept
{
    if (value > max)
        return max;
    if (value < min)
        return min;
    return value;
}

float finiteOrZero(float value) noexcept
{
    return std::isfinite(value) ? value : 0.0f;
}

// Whether a float holds the integer exactly.
bool exactInFloat(std::int32_t value) noexcept
{
    return value >= -16777216 && value <= 16777216;
}

// The bipolar amount of an accumulated sum; 0 when either is unusable.
float amountOf(float accumulated, float fullScale) noexcept
{
    if (!std::isfinite(fullScale) || fullScale == 0.0f)
        return 0.0f;
    return finiteOrZero(accumulated) / std::abs(fullScale);
}

// Moves an index by whole positions in proportion to the amount; -1 stays free.
std::int32_t moveIndex(std::int32_t index, float accumulated, double scale, int positions,
                       std::int32_t limit) noexcept
{
    if (index == -1)
        return -1;
    const double k = std::isfinite(accumulated) ? std::clamp(accumulated / scale, -1.0, 1.0) : 0.0;
    const long long moved = static_cast<long long>(index) + std::llround(k * positions);
    return static_cast<std::int32_t>(clampToRange<long long>(moved, 0, limit));
}
} // namespace

int modulationDestinationSlot(ModulationDestination destination) noexcept
{
    if (!isValidModulationDestination(destination))
        return -1;
    return destinationTable[static_cast<std::size_t>(destination)].slot;
}

float modulationDestinationFullScale(ModulationDestination destination) noexcept
{
    if (!isValidModulationDestination(destination))
        return 0.0f;
    return destinationTable[static_cast<std::size_t>(destination)].fullScale;
}

float ModulationAccumulator::amountFor(ModulationDestination destination) const noexcept
{
    const int slot = modulationDestinationSlot(destination);
    return slot < 0 ? 0.0f : amounts[static_cast<std::size_t>(slot)];
}

float accumulateDestinationModulation(ModulationDestination destination, float amount, float sourceValue,
                                      ModulationAccumulator& accumulator) noexcept
{
    const int slot = modulationDestinationSlot(destination);
    if (slot < 0)
        return 0.0f;
    // A non-finite amount or source would poison the whole sum; it contributes nothing instead.
    const float contribution = std::clamp(finiteOrZero(amount), -1.0f, 1.0f) *
                               std::clamp(finiteOrZero(sourceValue), 0.0f, 1.0f) *
                               modulationDestinationFullScale(destination);
    auto& sum = accumulator.amounts[static_cast<std::size_t>(slot)];
    sum += contribution;
    return sum;
}

float applyBipolarModulation(float value, float amount, float min, float max) noexcept
{
    const float v = clampToRange(std::isfinite(value) ? value : min, min, max);
    const float a = finiteOrZero(amount);
    const float moved = a >= 0.0f ? v + (max - v) * a : v + (v - min) * a;
    return clampToRange(moved, min, max);
}

float applyScaledBipolarModulation(float value, float accumulated, float min, float max,
                                   float fullScale) noexcept
{
    return applyBipolarModulation(value, amountOf(accumulated, fullScale), min, max);
}

std::int32_t applyBipolarModulationInt(std::int32_t value, float accumulated, std::int32_t min,
                                       std::int32_t max, float fullScale) noexcept
{
    // No amount moves nothing: for a range the right way up, where the float steps below are exact, they
    // only clamp the value. Most destinations of most tracks are not modulated, and this runs for each
    // of them every block.
    if (amountOf(accumulated, fullScale) == 0.0f && min <= max && exactInFloat(value) && exactInFloat(min) &&
        exactInFloat(max))
        return clampToRange(value, min, max);
    const float moved = applyBipolarModulation(static_cast<float>(value), amountOf(accumulated, fullScale),
                                               static_cast<float>(min), static_cast<float>(max));
    return static_cast<std::int32_t>(clampToRange<long>(std::lroundf(moved), min, max));
}

std::int32_t applyLogBipolarModulationInt(std::int32_t value, float accumulated, std::int32_t min,
                                          std::int32_t max, float fullScale) noexcept
{
    const std::int32_t lo = std::max(min, 1);
    const std::int32_t hi = std::max(max, lo);
    const std::int32_t v = clampToRange(value, lo, hi);
    const float a = amountOf(accumulated, fullScale);
    if (a == 0.0f)
        return v;
    const float logMoved =
        applyBipolarModulation(std::log2(static_cast<float>(v)), a, std::log2(static_cast<float>(lo)),
                               std::log2(static_cast<float>(hi)));
    return static_cast<std::int32_t>(clampToRange<long>(std::lroundf(std::exp2(logMoved)), lo, hi));
}

std::int32_t applyLengthModulation(std::int32_t fineLength, float accumulated) noexcept
{
    const std::int32_t fine = clampToRange(fineLength, 0, 1000000);
    // Without an amount the whole part and the hundredths both stay as they are.
    if (!std::isfinite(accumulated) || accumulated == 0.0f)
        return fine;
    const std::int32_t whole = applyBipolarModulationInt(fine / 100, accumulated, 0, 10000, 10000.0f);
    const double k = std::isfinite(accumulated) ? std::clamp(accumulated / 10000.0, -1.0, 1.0) : 0.0;
    const auto sub = static_cast<std::int32_t>(std::lround((fine % 100) * (1.0 - std::abs(k))));
    return clampToRange(whole * 100 + sub, 0, 1000000);
}

StepSpeed modulateStepSpeed(StepSpeed speed, float accumulated) noexcept
{
    const auto row = static_cast<std::int32_t>(sanitiseStepSpeed(speed));
    return static_cast<StepSpeed>(applyBipolarModulationInt(row, accumulated, 0, stepSpeedCount - 1, 24.0f));
}

std::int32_t modulateLengthPresetIndex(std::int32_t index, float accumulated) noexcept
{
    return moveIndex(index, accumulated, 10000.0, 24, index >= 25 ? 2147483645 : 24);
}

std::int32_t modulateStartSyncIndex(std::int32_t index, float accumulated) noexcept
{
    return moveIndex(index, accumulated, 1000000.0, 25, index >= 26 ? 2147483646 : 25);
}

std::int32_t modulateInstrumentLengthIndex(std::int32_t index, float accumulated) noexcept
{
    return moveIndex(index, accumulated, 10000.0, 30, 30);
}

float modulateHostedParameterValue(float value, const std::array<float, modulationSourceCount>& amounts,
                                   const std::array<float, modulationSourceCount>& sources,
                                   bool skip) noexcept
{
    float sum = 0.0f;
    if (!skip)
        for (std::size_t i = 0; i < amounts.size(); ++i)
            sum += finiteOrZero(amounts[i]) * std::clamp(finiteOrZero(sources[i]), 0.0f, 1.0f);
    return applyBipolarModulation(value, sum, 0.0f, 1.0f);
}

} // namespace velkora
