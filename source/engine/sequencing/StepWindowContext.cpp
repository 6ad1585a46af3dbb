#include "engine/sequencing/StepWindowContext.h"

#include <algorithm>
#include <cmath>

namespace velkora
{

namespace
{

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
// 2^63, exactly representable as a double.
constexpr double int64Limit = 9223372036854775808.0;
constexpr int maxForwardHops = 768;
constexpr float valueTolerance = 1.0e-6f;

// Step counts near the ends of the 64-bit range stay at the end instead of wrapping around.
std::int64_t addCounts(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? int64Max : int64Min;
    return sum;
}

bool playsMaskedStep(std::int64_t stepCount, const StepMask& mask, const OrderTimeline& timeline) noexcept
{
    return mask.contains(static_cast<int>(timeline.stepIndexAt(stepCount)));
}

int stepsToMaskedStep(std::int64_t stepCount, int direction, const StepMask& mask,
                      const OrderTimeline& timeline) noexcept
{
    if (mask.isEmpty())
        return 0;
    const int horizon = OrderTimeline::searchHorizon(timeline);
    for (int i = 1; i <= horizon; ++i)
        if (playsMaskedStep(addCounts(stepCount, direction * i), mask, timeline))
            return i;
    return 0;
}

// The step count that contains the sample at offset; the ends of the range saturate.
std::int64_t stepCountContaining(double ppq, double samplesPerBeat, double beatsPerStep,
                                 std::int64_t offset) noexcept
{
    const double count =
        std::ceil(((static_cast<double>(offset) + 0.5) / samplesPerBeat + ppq) / beatsPerStep);
    if (!std::isfinite(count))
        return 0;
    if (count >= int64Limit)
        return int64Max;
    if (count <= -int64Limit)
        return int64Min + 1;
    return static_cast<std::int64_t>(count) - 1;
}

// The block offset at which step count k starts, rounded half away from zero; saturates where the
// start lies beyond the 64-bit range (and a start that cannot be computed lies beyond every offset).
std::int64_t stepStartOffset(std::int64_t k, double ppq, double samplesPerBeat, double beatsPerStep) noexcept
{
    const double start = std::round((static_cast<double>(k) * beatsPerStep - ppq) * samplesPerBeat);
    if (std::isnan(start) || start >= int64Limit)
        return int64Max;
    if (start < -int64Limit)
        return int64Min;
    return static_cast<std::int64_t>(start);
}

const RenderParameterBinding::Entry* bindingFor(const StepWindowContext& context, std::size_t i) noexcept
{
    return i < context.bindings.size() ? &context.bindings[i] : nullptr;
}

} // namespace

int previousMaskedStepIndex(std::int64_t stepCount, const StepMask& mask, const OrderTimeline& timeline,
                            int fallback) noexcept
{
    if (mask.isEmpty())
        return -1;
    const int horizon = OrderTimeline::searchHorizon(timeline);
    for (int i = 0; i <= horizon; ++i)
    {
        const auto step = static_cast<int>(timeline.stepIndexAt(addCounts(stepCount, -i)));
        if (mask.contains(step))
            return step;
    }
    return fallback;
}

int stepsToPreviousMaskedStep(std::int64_t stepCount, const StepMask& mask,
                              const OrderTimeline& timeline) noexcept
{
    return stepsToMaskedStep(stepCount, -1, mask, timeline);
}

int stepsToNextMaskedStep(std::int64_t stepCount, const StepMask& mask,
                          const OrderTimeline& timeline) noexcept
{
    return stepsToMaskedStep(stepCount, 1, mask, timeline);
}

ActiveStep activeStepAtOffset(double ppq, double samplesPerBeat, double beatsPerStep, std::int64_t offset,
                              const StepWindowContext& context) noexcept
{
    ActiveStep result;
    const auto& mask = context.stepMask;
    const auto& timeline = context.timeline;
    if (mask.isEmpty())
        return result;

    std::int64_t k = stepCountContaining(ppq, samplesPerBeat, beatsPerStep, offset);
    result.index = previousMaskedStepIndex(k, mask, timeline, context.lastStep.lastLockStep);

    int distance = stepsToNextMaskedStep(k, mask, timeline);
    for (int hop = 0; hop < maxForwardHops && distance > 0; ++hop)
    {
        k = addCounts(k, distance);
        const auto start = stepStartOffset(k, ppq, samplesPerBeat, beatsPerStep);
        if (start > offset)
        {
            result.nextStart = start;
            break;
        }
        // That step has already begun at or before the offset.
        result.index = static_cast<int>(timeline.stepIndexAt(k));
        distance = stepsToNextMaskedStep(k, mask, timeline);
    }
    return result;
}

float lockedValueAtStep(const RenderLockEntry& entry, const RenderParameterBinding::Entry* binding, int step,
                        int lockEditStep,
                        const std::array<float, modulationSourceCount>& modulationSources) noexcept
{
    const bool inPattern = step >= 0 && step < stepsPerPattern;
    float value = inPattern ? entry.stepValues[static_cast<std::size_t>(step)] : entry.baseline;
    bool locked = inPattern && entry.lockedSteps.contains(step);

    // The step being edited plays what the child's editor captured for it, before it is stored as a lock.
    if (step == lockEditStep && binding != nullptr && binding->readCapturedValueForStep(step, value))
        locked = inPattern;

    return modulateHostedParameterValue(value, entry.routeAmounts, modulationSources, locked);
}

int StepWindowContext::stepsToPreviousEnabledStep(std::int64_t stepCount) const noexcept
{
    return stepsToPreviousMaskedStep(stepCount, stepMask, timeline);
}

bool StepWindowContext::isLockChangeStep(std::int64_t stepCount) noexcept
{
    if (!lockChangeCacheEnabled)
        return false;
    // Floored for negative counts too.
    const std::int64_t page = stepCount >> 5;
    const int bit = static_cast<int>(stepCount & 31);
    auto& slot = lockChangeCache[static_cast<std::size_t>(page & 63)];
    if (!slot.valid || slot.page != page)
    {
        slot.mask = pageLockChangeMask(page);
        slot.page = page;
        slot.valid = true;
    }
    return slot.mask.contains(bit);
}

StepMask StepWindowContext::pageLockChangeMask(std::int64_t page) const noexcept
{
    StepMask changes;
    const std::int64_t firstCount = page > (int64Max >> 5)   ? int64Max
                                    : page < (int64Min >> 5) ? int64Min
                                                             : page * 32;
    for (int j = 0; j < 32; ++j)
    {
        const std::int64_t count = addCounts(firstCount, j);
        const auto step = static_cast<int>(timeline.stepIndexAt(count));
        if (!stepMask.contains(step))
            continue;

        int previous = 0;
        if (const int distance = stepsToPreviousEnabledStep(count); distance > 0)
            previous = static_cast<int>(timeline.stepIndexAt(addCounts(count, -distance)));
        else if (lastStep.valid != 0 && lastStep.lastLockStepCount == count)
            previous = lastStep.previousLockStep;
        else
            previous = lastStep.lastLockStep;

        for (std::size_t i = 0; i < lockEntries.size(); ++i)
        {
            const auto* binding = bindingFor(*this, i);
            const float before =
                lockedValueAtStep(lockEntries[i], binding, previous, lockEditStep, modulationSources);
            const float now =
                lockedValueAtStep(lockEntries[i], binding, step, lockEditStep, modulationSources);
            if (!(std::abs(now - before) <= valueTolerance))
            {
                changes.add(j);
                break;
            }
        }
    }
    return changes;
}

float smoothstepRamp(std::int64_t position, int length) noexcept
{
    if (length <= 0)
        return 1.0f;
    const float x = std::clamp(static_cast<float>(position) / static_cast<float>(length), 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

} // namespace velkora
