#pragma once

#include "engine/locks/RenderLockEntry.h"
#include "engine/modulation/ModulationMath.h"
#include "engine/sequencing/OrderTimeline.h"
#include "engine/steps/StepMask.h"
#include "hosting/runtime/RenderParameterBinding.h"

#include <array>
#include <cstdint>
#include <limits>
#include <span>

namespace velkora
{

// Where the locked values stood at the end of the previous block: the last step whose locks were
// applied, the step count it played at, the step before it, and whether the record is set.
struct LockCursor
{
    std::int32_t lastLockStep = -1;
    std::int64_t lastLockStepCount = 0;
    std::int32_t previousLockStep = -1;
    std::uint8_t valid = 0;
};

// One page (32 step counts) of cached lock-change bits.
struct LockChangeCacheEntry
{
    std::int64_t page = 0;
    // Only word 0 is used: bit k is set when step count page * 32 + k starts a lock change.
    StepMask mask;
    bool valid = false;
};

// What the step-window queries of one instrument block read: the block's order, the steps whose values
// the windows follow, and the locked parameters with their render bindings. Built once per block on the
// audio thread; the lock and binding entries are views of a pinned render-binding slot.
struct StepWindowContext
{
    OrderTimeline timeline;
    StepMask stepMask;
    std::span<const RenderLockEntry> lockEntries;
    // Parallel to lockEntries; only read for a captured value of the step being edited.
    std::span<const RenderParameterBinding::Entry> bindings;
    int lockEditStep = -1;
    LockCursor lastStep;
    std::array<float, modulationSourceCount> modulationSources{};
    // Set only when some steps carry different locked values, so that lock-change windows exist at all.
    bool lockChangeCacheEnabled = false;
    std::array<LockChangeCacheEntry, 64> lockChangeCache{};

    // Distance back to the previous step count that plays a step of stepMask; 0 when there is none.
    int stepsToPreviousEnabledStep(std::int64_t stepCount) const noexcept;
    // Whether the locked values change at the step that plays at stepCount (cached per page).
    bool isLockChangeStep(std::int64_t stepCount) noexcept;
    // Bit j (of word 0) is set when the step playing at page * 32 + j is in stepMask and some locked
    // value there differs from its value at the previous such step.
    StepMask pageLockChangeMask(std::int64_t page) const noexcept;
};

// The step in force at a sample offset and where the next step of interest starts.
struct ActiveStep
{
    int index = -1;
    std::int64_t nextStart = std::numeric_limits<std::int64_t>::max();
};

// The first step playing at stepCount, stepCount - 1, ... (back over the timeline's search horizon) that
// is in mask; -1 for an empty mask, fallback when none within the horizon is.
int previousMaskedStepIndex(std::int64_t stepCount, const StepMask& mask, const OrderTimeline& timeline,
                            int fallback) noexcept;
// The smallest distance 1..horizon back (or ahead) to a count that plays a step of mask; 0 for none.
int stepsToPreviousMaskedStep(std::int64_t stepCount, const StepMask& mask,
                              const OrderTimeline& timeline) noexcept;
int stepsToNextMaskedStep(std::int64_t stepCount, const StepMask& mask,
                          const OrderTimeline& timeline) noexcept;

// The step of the context's stepMask in force at sample offset of a block that starts at ppq, and the
// offset at which the next such step starts.
ActiveStep activeStepAtOffset(double ppq, double samplesPerBeat, double beatsPerStep, std::int64_t offset,
                              const StepWindowContext& context) noexcept;

// The value a locked (or modulated) parameter plays at step: the lock where the step is locked, the
// captured value while the step is being edited, else the baseline moved by the MOD sources.
float lockedValueAtStep(const RenderLockEntry& entry, const RenderParameterBinding::Entry* binding, int step,
                        int lockEditStep,
                        const std::array<float, modulationSourceCount>& modulationSources) noexcept;

// 0 to 1 along a smooth S-curve over length samples; 1 for a length of 0 or less.
float smoothstepRamp(std::int64_t position, int length) noexcept;

// The context of one instrument block: the lock-change cache starts empty, and is enabled only when some
// steps of lockMask carry different locked values.
StepWindowContext makeStepWindowContext(const OrderTimeline& stepsTimeline, const StepMask& lockMask,
                                        std::span<const RenderLockEntry> lockEntries,
                                        std::span<const RenderParameterBinding::Entry> bindings,
                                        int lockEditStep, const LockCursor& cursor,
                                        const std::array<float, modulationSourceCount>& modSources) noexcept;

// Whether any two steps of the context's mask (or the cursor's steps before them) play different locked
// values, so that lock-change windows can exist at all.
bool needsLockChangeWindows(const StepWindowContext& context) noexcept;
// Whether some locked parameter plays different values (beyond 1e-6) at steps a and b.
bool lockEntriesDifferBetweenSteps(const StepWindowContext& context, int stepA, int stepB) noexcept;

// Where the dip before a lock change at step count stepCount lies: it ends at the step's start and is
// as long as the ramp, but never reaches the previous step of the mask (it stops a sample short).
struct LockChangeWindow
{
    std::int64_t windowStart = std::numeric_limits<std::int64_t>::max();
    std::int64_t stepStart = std::numeric_limits<std::int64_t>::max();
    std::int64_t stepCount = 0;
    std::int32_t previousStep = -1;
    std::int32_t step = -1;
    std::int32_t length = 0;
    std::uint8_t valid = 0;
};

LockChangeWindow lockChangeWindowAt(double ppq, double samplesPerBeat, double beatsPerStep,
                                    std::int64_t stepCount, const StepMask& mask, const OrderTimeline& timeline,
                                    const LockCursor& cursor, int rampSamples) noexcept;

// The windows that shape the gain of every sample of one step count: the dip before the next lock
// change and the rise after the last one at or before the count. Samples of one count share them, so
// a render that walks a block sample by sample finds them once per count.
struct LockChangeGainWindows
{
    std::int64_t stepCount = 0;
    LockChangeWindow preDip;
    LockChangeWindow attack;
    std::int32_t attackLength = 1;
};

LockChangeGainWindows lockChangeGainWindowsAt(double ppq, double samplesPerBeat, double beatsPerStep,
                                              std::int64_t stepCount, StepWindowContext& context,
                                              int rampSamples, double sampleRate) noexcept;
// The gain at block offset x inside the step count the windows were found for.
float lockChangeGainIn(const LockChangeGainWindows& windows, std::int64_t x, bool allowPreDip,
                       std::int64_t fadeOrigin) noexcept;

// Remembers the windows of the last step count it was asked about, so that the samples of one count
// share one search. Valid for one block and one context.
class LockChangeGainTracker
{
public:
    // The same as lockChangeGainAt.
    float gainAt(double ppq, double samplesPerBeat, double beatsPerStep, std::int64_t x,
                 StepWindowContext& context, int rampSamples, double sampleRate, bool allowPreDip,
                 std::int64_t fadeOrigin) noexcept;

private:
    LockChangeGainWindows windows;
    bool found = false;
};

// The output gain of a lock change around block offset x: down to silence over the window before a step
// whose locked values change (when allowPreDip), up again over 1 ms from the step's start (only for
// steps that start at or after fadeOrigin). 1 without a ramp or without lock changes.
float lockChangeGainAt(double ppq, double samplesPerBeat, double beatsPerStep, std::int64_t x,
                       StepWindowContext& context, int rampSamples, double sampleRate, bool allowPreDip,
                       std::int64_t fadeOrigin) noexcept;

} // namespace velkora
