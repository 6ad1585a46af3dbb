/*
 * Set operations on a 256-bit step mask held in eight 32-bit words. Single-step access passes the
 * isStep check before a word is indexed, while the whole-set operations go word by word and need
 * no check, because all 256 bits stand for valid steps.
 */
#include "engine/steps/StepMask.h"

#include <bit>

namespace velkora
{

namespace
{
bool isStep(int step) noexcept
{
    return step >= 0 && step < stepsPerPattern;
}

// Needs a step that passed isStep, since a negative remainder would make the shift undefined. Step
// 37 is bit 5 of word 1.
std::uint32_t bitOf(int step) noexcept
{
    return std::uint32_t{1} << (step % 32);
}
} // namespace

bool StepMask::contains(int step) const noexcept
{
    return isStep(step) && (words[static_cast<std::size_t>(step / 32)] & bitOf(step)) != 0;
}

void StepMask::add(int step) noexcept
{
    if (isStep(step))
        words[static_cast<std::size_t>(step / 32)] |= bitOf(step);
}

void StepMask::remove(int step) noexcept
{
    if (isStep(step))
        words[static_cast<std::size_t>(step / 32)] &= ~bitOf(step);
}

bool StepMask::isEmpty() const noexcept
{
    for (const auto word : words)
        if (word != 0)
            return false;
    return true;
}

int StepMask::count() const noexcept
{
    int total = 0;
    for (const auto word : words)
        total += std::popcount(word);
    return total;
}

StepMask& StepMask::operator|=(const StepMask& other) noexcept
{
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] |= other.words[i];
    return *this;
}

StepMask& StepMask::operator&=(const StepMask& other) noexcept
{
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] &= other.words[i];
    return *this;
}

StepMask invertStepMask(const StepMask& mask) noexcept
{
    StepMask result;
    for (std::size_t i = 0; i < mask.words.size(); ++i)
        result.words[i] = ~mask.words[i];
    return result;
}

StepMask shiftStepMask(const StepMask& mask, int direction, int patternLength) noexcept
{
    if (direction != 0 && direction != 1)
        return mask;
    // Built in a fresh mask so that a moved step is not met again later in the loop. wrapStepIndex
    // gives each step its own target, so no entries merge.
    StepMask result;
    for (int step = 0; step < stepsPerPattern; ++step)
        if (mask.contains(step))
            result.add(wrapStepIndex(step, direction, patternLength));
    return result;
}

} // namespace velkora
