#pragma once

#include "engine/steps/StepIndex.h"

#include <array>
#include <cstdint>

namespace velkora
{

// A set of steps 0 to 255: step i is bit (i mod 32) of word (i div 32).
struct StepMask
{
    std::array<std::uint32_t, 8> words{};

    // False for any index outside 0..255.
    bool contains(int step) const noexcept;
    // Add or remove one step; an index outside 0..255 changes nothing.
    void add(int step) noexcept;
    void remove(int step) noexcept;

    bool isEmpty() const noexcept;
    int count() const noexcept;

    StepMask& operator|=(const StepMask& other) noexcept;
    StepMask& operator&=(const StepMask& other) noexcept;
    friend StepMask operator|(StepMask a, const StepMask& b) noexcept { return a |= b; }
    friend StepMask operator&(StepMask a, const StepMask& b) noexcept { return a &= b; }
    bool operator==(const StepMask&) const = default;
};

// The complement over all 256 steps.
StepMask invertStepMask(const StepMask& mask) noexcept;

// Rotations of a whole pattern by one step: entries of steps 0 to patternLength - 1 (clamped to
// 1..256) move as wrapStepIndex moves their index, entries at or beyond the pattern length stay.
// Direction 0 moves every entry one step earlier, direction 1 one step later; any other direction
// changes nothing. The array form serves every per-step array.
StepMask shiftStepMask(const StepMask& mask, int direction, int patternLength) noexcept;

template <typename Value>
void rotatePatternSteps(std::array<Value, stepsPerPattern>& values, int direction, int patternLength) noexcept
{
    if (direction != 0 && direction != 1)
        return;
    const auto source = values;
    for (int step = 0; step < stepsPerPattern; ++step)
        values[static_cast<std::size_t>(wrapStepIndex(step, direction, patternLength))] =
            source[static_cast<std::size_t>(step)];
}

} // namespace velkora
