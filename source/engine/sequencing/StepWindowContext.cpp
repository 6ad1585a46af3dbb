/*
 * Finds which step of a mask is in force at a sample offset and how the output gain dips and
 * recovers around steps whose locked values change. The timeline turns step counts into pattern
 * steps, while the block's start and tempo turn them into sample offsets. makeStepWindowContext
 * has to run first, because the gain stays at 1 unless it enables the lock-change cache. A gain
 * query finds the step count at the sample, searches both ways for lock changes through that
 * cache, and evaluates a fade for each window found.
 */
#include "engine/sequencing/StepWindowContext.h"

#include "engine/sequencing/StepCountAtOffset.h"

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
// Shared by the check that enables the cache and the one that fills its pages, so both agree on
// what counts as a change.
constexpr float valueTolerance = 1.0e-6f;

// Step counts near the ends of the 64-bit range stay at the end instead of wrapping around.
std::int64_t addCounts(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t sum = 0;
    // Operands of opposite sign cannot overflow, so the sign of b alone tells which end was
    // passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? int64Max : int64Min;
    return sum;
}

bool playsMaskedStep(std::int64_t stepCount, const StepMask& mask, const OrderTimeline& timeline) noexcept
{
    return mask.contains(static_cast<int>(timeline.stepIndexAt(stepCount)));
}

// Starts at distance 1, so a match at stepCount itself is not reported and 0 is free to mean that
// nothing was found. The horizon ends the search when the order plays no step of the mask.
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
    // The half sample matches the rounding in stepStartOffset: a step starting at 99.5 begins on
    // sample 100 in both. With ppq 0, 24000 samples per beat and 0.25 beats per step, offset 5999
    // gives ceil(0.99992) - 1 = 0 and offset 6000 gives ceil(1.00008) - 1 = 1.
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

// Unlike the distance searches, this one begins at stepCount itself, so a mask step playing there
// is its own answer.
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
    // Usually the first candidate already starts after offset. More hops are needed when steps are
    // so short that several starts round to one sample; the last one begun by offset wins.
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

// A step outside the pattern, such as the cursor's initial -1, plays the unlocked baseline. Lock
// changes are detected by comparing these results, so they follow the values after modulation, not
// the stored locks.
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

// The cache is direct-mapped: count 100 is bit 4 of page 3, and count -1 is bit 31 of page -1,
// kept in slot 63. Filled pages are not refreshed, so the context's other fields must not change
// after the first query.
bool StepWindowContext::isLockChangeStep(std::int64_t stepCount) noexcept
{
    if (!lockChangeCacheEnabled)
        return false;
    // Floored for negative counts too.
    const std::int64_t page = stepCount >> 5;
    const int bit = static_cast<int>(stepCount & 31);
    auto& slot = lockChangeCache[static_cast<std::size_t>(page & 63)];
    // Pages 64 apart, such as 0 and 64, share a slot, so the full page number has to match.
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

        // Without an earlier mask step in reach, the cursor supplies the predecessor. If it
        // already recorded this very count, its last step is the one being tested, and comparing
        // that with itself would hide the change, so the step before it is used.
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
            // The negated comparison makes a NaN difference count as a change. One differing
            // parameter settles the bit.
            if (!(std::abs(now - before) <= valueTolerance))
            {
                changes.add(j);
                break;
            }
        }
    }
    return changes;
}

// The curve is flat at both ends, so a fade starts and stops without a kink. Position 12 of 48
// gives x = 0.25 and a result of 0.15625.
float smoothstepRamp(std::int64_t position, int length) noexcept
{
    if (length <= 0)
        return 1.0f;
    const float x = std::clamp(static_cast<float>(position) / static_cast<float>(length), 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

// Entry i is paired with binding i, so lists of different lengths give false instead of an index
// past the shorter one.
bool lockEntriesDifferBetweenSteps(const StepWindowContext& context, int stepA, int stepB) noexcept
{
    const auto& entries = context.lockEntries;
    if (entries.empty() || entries.size() != context.bindings.size())
        return false;
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const auto* binding = &context.bindings[i];
        const float a =
            lockedValueAtStep(entries[i], binding, stepA, context.lockEditStep, context.modulationSources);
        const float b =
            lockedValueAtStep(entries[i], binding, stepB, context.lockEditStep, context.modulationSources);
        if (!(std::abs(a - b) <= valueTolerance))
            return true;
    }
    return false;
}

// Each mask step is tested against the cursor's steps and the first mask step, not against every
// other one, which saves comparing all pairs. The cursor's last step counts even when no record is
// set: its initial -1 means the baseline, so a pattern with the same lock on every step can still
// need windows.
bool needsLockChangeWindows(const StepWindowContext& context) noexcept
{
    if (context.stepMask.isEmpty() || context.lockEntries.empty() ||
        context.lockEntries.size() != context.bindings.size())
        return false;
    const auto& cursor = context.lastStep;
    int reference = -1;
    for (int step = 0; step < stepsPerPattern; ++step)
    {
        if (!context.stepMask.contains(step))
            continue;
        if (lockEntriesDifferBetweenSteps(context, cursor.lastLockStep, step) ||
            (cursor.valid != 0 && lockEntriesDifferBetweenSteps(context, cursor.previousLockStep, step)))
            return true;
        if (reference < 0)
            reference = step;
        else if (lockEntriesDifferBetweenSteps(context, reference, step))
            return true;
    }
    return false;
}

StepWindowContext makeStepWindowContext(const OrderTimeline& stepsTimeline, const StepMask& lockMask,
                                        std::span<const RenderLockEntry> lockEntries,
                                        std::span<const RenderParameterBinding::Entry> bindings,
                                        int lockEditStep, const LockCursor& cursor,
                                        const std::array<float, modulationSourceCount>& modSources) noexcept
{
    StepWindowContext context;
    context.timeline = stepsTimeline;
    context.stepMask = lockMask;
    context.lockEntries = lockEntries;
    context.bindings = bindings;
    context.lockEditStep = lockEditStep;
    context.lastStep = cursor;
    context.modulationSources = modSources;
    // Has to come last, since it reads the fields assigned above.
    context.lockChangeCacheEnabled = needsLockChangeWindows(context);
    return context;
}

// The ramp is shortened to fit between mask steps. With the previous start at 0, this one at 6000
// and a ramp of 256, room is 5999, length 256 and windowStart 5744; with starts 100 samples apart,
// length drops to 99. Without a previous mask step in reach, the full ramp is used.
LockChangeWindow lockChangeWindowAt(double ppq, double samplesPerBeat, double beatsPerStep,
                                    std::int64_t stepCount, const StepMask& mask, const OrderTimeline& timeline,
                                    const LockCursor& cursor, int rampSamples) noexcept
{
    LockChangeWindow window;
    if (mask.isEmpty())
        return window;
    const auto step = static_cast<int>(timeline.stepIndexAt(stepCount));
    if (!mask.contains(step))
        return window;

    const auto stepStart = stepStartOffset(stepCount, ppq, samplesPerBeat, beatsPerStep);
    const std::int64_t ramp = std::max(rampSamples, 0);
    std::int64_t room = ramp;
    const int distance = stepsToPreviousMaskedStep(stepCount, mask, timeline);
    if (distance < 1)
    {
        window.previousStep = cursor.valid != 0 && cursor.lastLockStepCount == stepCount ? cursor.previousLockStep
                                                                                         : cursor.lastLockStep;
    }
    else
    {
        const auto previousCount = addCounts(stepCount, -distance);
        window.previousStep = static_cast<int>(timeline.stepIndexAt(previousCount));
        const auto previousStart = stepStartOffset(previousCount, ppq, samplesPerBeat, beatsPerStep);
        // Starts that saturated leave no room to measure: the window then keeps none.
        std::int64_t gap = 0;
        // Two starts rounded to the same sample have a gap of 0; the maximum makes that an empty
        // window, not a negative length.
        if (stepStart != int64Max && previousStart != int64Min && !__builtin_sub_overflow(stepStart, previousStart, &gap))
            room = std::max<std::int64_t>(gap - 1, 0);
        else
            room = 0;
    }

    const auto length = std::min(room, ramp);
    window.stepStart = stepStart;
    window.windowStart = stepStart == int64Max ? int64Max : stepStart - length;
    window.stepCount = stepCount;
    window.step = step;
    window.length = static_cast<std::int32_t>(length);
    window.valid = 1;
    return window;
}

LockChangeGainWindows lockChangeGainWindowsAt(double ppq, double samplesPerBeat, double beatsPerStep,
                                              std::int64_t stepCount, StepWindowContext& context,
                                              int rampSamples, double sampleRate) noexcept
{
    LockChangeGainWindows windows;
    windows.stepCount = stepCount;
    // One millisecond in whole samples: 48 at 48 kHz, 44 at 44.1 kHz. The finite check and the
    // clamp keep the cast defined.
    const double attack = std::round(sampleRate * 0.001);
    windows.attackLength = std::isfinite(attack) ? static_cast<std::int32_t>(std::clamp(attack, 1.0, 1.0e9)) : 1;
    if (rampSamples <= 0 || context.stepMask.isEmpty() || !context.lockChangeCacheEnabled)
        return windows;

    const int horizon = OrderTimeline::searchHorizon(context.timeline);
    const auto windowAt = [&](std::int64_t count)
    {
        return lockChangeWindowAt(ppq, samplesPerBeat, beatsPerStep, count, context.stepMask, context.timeline,
                                  context.lastStep, rampSamples);
    };
    // The dip search begins after the current count and the rise search below at it, because a
    // change at this count has already started.
    for (int i = 1; i <= horizon; ++i)
        if (const auto count = addCounts(stepCount, i); context.isLockChangeStep(count))
        {
            windows.preDip = windowAt(count);
            break;
        }
    for (int j = 0; j <= horizon; ++j)
        if (const auto count = addCounts(stepCount, -j); context.isLockChangeStep(count))
        {
            windows.attack = windowAt(count);
            break;
        }
    return windows;
}

float lockChangeGainIn(const LockChangeGainWindows& windows, std::int64_t x, bool allowPreDip,
                       std::int64_t fadeOrigin) noexcept
{
    float gain = 1.0f;
    const auto& dip = windows.preDip;
    // For a window from 5744 to 6000 the gain is 1 at 5744, 0.5 at 5872 and nearly 0 at 5999;
    // sample 6000 belongs to the rise.
    if (allowPreDip && dip.valid != 0 && dip.length > 0 && dip.windowStart <= x && x < dip.stepStart)
        gain = 1.0f - smoothstepRamp(x - dip.windowStart, dip.length);

    const auto& rise = windows.attack;
    // The rise is 0 on the step's first sample and, with an attack of 48, reaches 0.5 after 24
    // samples. A window of length 0 gets no rise either, so the gain does not jump to silence
    // there. Where a rise and a dip overlap, the lower gain wins.
    if (rise.valid != 0 && rise.length > 0 && rise.stepStart >= fadeOrigin && rise.stepStart <= x &&
        x - rise.stepStart < windows.attackLength)
        gain = std::min(gain, smoothstepRamp(x - rise.stepStart, windows.attackLength));
    return gain;
}

// Only the step count decides whether to search again, so a new ppq, tempo, ramp or context within
// the same count would go unnoticed. allowPreDip and fadeOrigin are applied on each call and may
// vary.
float LockChangeGainTracker::gainAt(double ppq, double samplesPerBeat, double beatsPerStep, std::int64_t x,
                                   StepWindowContext& context, int rampSamples, double sampleRate,
                                   bool allowPreDip, std::int64_t fadeOrigin) noexcept
{
    if (rampSamples <= 0 || context.stepMask.isEmpty() || !context.lockChangeCacheEnabled)
        return 1.0f;
    const auto count = stepCountAtOffset(ppq, samplesPerBeat, beatsPerStep, x);
    if (!found || windows.stepCount != count)
    {
        windows = lockChangeGainWindowsAt(ppq, samplesPerBeat, beatsPerStep, count, context, rampSamples,
                                          sampleRate);
        found = true;
    }
    return lockChangeGainIn(windows, x, allowPreDip, fadeOrigin);
}

// Each call repeats the window search with a new tracker, though pages cached in context are
// reused. For consecutive samples, keeping one tracker is cheaper.
float lockChangeGainAt(double ppq, double samplesPerBeat, double beatsPerStep, std::int64_t x,
                       StepWindowContext& context, int rampSamples, double sampleRate, bool allowPreDip,
                       std::int64_t fadeOrigin) noexcept
{
    LockChangeGainTracker tracker;
    return tracker.gainAt(ppq, samplesPerBeat, beatsPerStep, x, context, rampSamples, sampleRate, allowPreDip,
                          fadeOrigin);
}

} // namespace velkora
