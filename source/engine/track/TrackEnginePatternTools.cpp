/*
 * Edits a whole pattern or one step while keeping three things in agreement: the step model, the
 * parameter locks and the copies that rendering reads. An edit that touches locks takes a
 * LockEditGuard, refreshes the child state and settles the capture step. It then runs a lambda
 * through commitLockEdit, which reserves its slots first and publishes under the callback lock.
 * Afterwards the guard is let go before retired render nodes are released. Clearing a step is a
 * paste of an empty copy, so both follow the same checks. Filling a pattern and pasting internal
 * values touch no locks and need no guard.
 */
#include "engine/track/TrackEngine.h"

#include "engine/steps/PatternFill.h"
#include "engine/steps/StepIndex.h"
#include "engine/steps/StepValueRules.h"

#include <algorithm>

namespace velkora
{

namespace
{
constexpr std::uint8_t internalScope = static_cast<std::uint8_t>(ParamsScope::internal);
constexpr std::uint8_t allScope = static_cast<std::uint8_t>(ParamsScope::all);

// The unsigned cast turns a negative step into a huge number, so one comparison refuses both -1
// and stepsPerPattern.
bool isPatternStep(std::int32_t step) noexcept
{
    return static_cast<std::uint32_t>(step) < static_cast<std::uint32_t>(stepsPerPattern);
}

// Folds each step outside the pattern into -1, the value releaseCaptureForLockEdit stores to mean
// that no step is captured.
std::int32_t stepOrNone(std::int32_t step) noexcept
{
    return isPatternStep(step) ? step : -1;
}
} // namespace

// Both numbers must still match: locks copied under another install count or parameter map
// generation could name different parameters now.
bool TrackEngine::hasChildIdentity(const StepParamsCopy& copy) const noexcept
{
    return copy.childInstallCount == childInstallCount.load() &&
           copy.parameterMapGeneration == runtime.getParameterMapGeneration();
}

// Puts the capture back on captureStep after an edit lifted or moved it, so the child's editor shows
// that step's locks again.
void TrackEngine::liftCaptureStepBack(std::int32_t captureStep)
{
    // Stored before the refresh, because the capture follows lockEditStep only once the child
    // state is refreshed; releaseCaptureForLockEdit reads it back in the same order.
    lockEditStep.store(stepOrNone(captureStep));
    refreshChildState();
    reapplyAuthoringLockView();
}

// The exchange lets one guard at a time turn the flag from 0 to 1. A second guard gets held ==
// false, and its release then leaves the first one's flag alone, so callers must test isHeld
// before they edit.
TrackEngine::LockEditGuard::LockEditGuard(TrackEngine& owner) noexcept
    : engine(owner), held(owner.lockEditInProgress.exchange(1) == 0)
{
}

// Covers early returns and exceptions: absorbing resumes before the edit flag drops. After a
// method has resumed and released by hand, both members are false and this does nothing.
TrackEngine::LockEditGuard::~LockEditGuard()
{
    if (suspended)
        engine.captureAbsorbSuspended.store(0);
    release();
}

void TrackEngine::LockEditGuard::suspendCaptureAbsorb() noexcept
{
    engine.captureAbsorbSuspended.store(1);
    suspended = true;
}

void TrackEngine::LockEditGuard::resumeCaptureAbsorb() noexcept
{
    if (suspended)
        engine.captureAbsorbSuspended.store(0);
    suspended = false;
}

// Clearing held makes a second call harmless; without it the destructor could drop a flag that
// another guard has taken since.
void TrackEngine::LockEditGuard::release() noexcept
{
    if (held)
        engine.lockEditInProgress.store(0);
    held = false;
}

//==============================================================================
bool TrackEngine::shiftPattern(std::uint8_t direction, const juce::CriticalSection& callbackLock,
                               bool* changed)
{
    // Reset before the first check, so a refused shift never leaves an old value for the caller to
    // read.
    if (changed != nullptr)
        *changed = false;
    if (direction > 1 || busy.load() != 0)
        return false;
    const int dir = direction;
    // The rotation wraps at the page-aligned count, so steps past the pattern length but on its
    // last page move too.
    const int length = pageAlignedStepCount(getPatternLength());

    LockEditGuard edit(*this);
    if (!edit.isHeld())
        return false;

    // Declared outside the try block because the handler needs to know how far the shift got.
    bool committed = false;
    std::int32_t capture = -1;
    bool moveCapture = false;
    try
    {
        refreshChildState();
        // Checked again because the engine may have become busy since the first check or during
        // the refresh.
        if (busy.load() != 0)
            return false;

        // Suspended before lockEditStep moves and resumed after the commit, or after a refused
        // move has been put back.
        edit.suspendCaptureAbsorb();
        const juce::ScopedLock settings(settingsLock);

        // A capture moves with its step.
        capture = currentCaptureStep();
        moveCapture = isPatternStep(capture);
        if (moveCapture)
        {
            const auto moved = stepOrNone(wrapStepIndex(capture, dir, length));
            lockEditStep.store(moved);
            refreshChildState();
            // The move counts only when the capture reads back as the new step. Otherwise the old
            // step returns and the shift ends before the mask, locks or model have changed.
            if (currentCaptureStep() != moved)
            {
                lockEditStep.store(capture);
                refreshChildState();
                edit.resumeCaptureAbsorb();
                refreshChildState();
                return false;
            }
        }

        bool anything = false;
        committed = commitLockEdit(
            [&]
            {
                // The comparisons must come before the two shifts, which overwrite the state they
                // look at. A pattern that looks the same after rotating still commits, with
                // changed left false.
                const auto shiftedMask = shiftStepMask(enabledSteps, dir, length);
                anything = shiftedMask != enabledSteps || parameterLocks.wouldShiftChangeLocks(dir, length) ||
                           model.wouldShiftChangeSteps(dir, length);
                parameterLocks.shiftLocks(dir, length);
                model.shiftSteps(dir, length);

                LockEditSlots slots;
                // The slots are reserved before enabledSteps is touched, and nothing after this
                // exit can refuse. A false here ends the edit with nothing published.
                if (!reserveLockEditSlots(true, true, callbackLock, slots))
                    return false;
                // Binding and pattern are switched under one hold of the lock, so a block that
                // renders under it cannot pair shifted steps with unshifted locks.
                const juce::ScopedLock block(callbackLock);
                enabledSteps = shiftedMask;
                patternSlots.writable(slots.pattern).enabledSteps = shiftedMask;
                publishRenderBindingSlot(slots.binding);
                patternSlots.commit(slots.pattern);
                // This commit carries the whole current pattern, so an earlier publication still
                // waiting for a slot is no longer owed.
                patternPublishPending = 0;
                return true;
            });

        edit.resumeCaptureAbsorb();
        refreshChildState();
        edit.release();
        releaseRetiredRenderNodes();
        if (!committed)
        {
            // After a failure the capture returns to its old step; after a success it already sits
            // on the moved step and just needs its lock view applied again.
            if (moveCapture)
                liftCaptureStepBack(capture);
            return false;
        }
        updateReportedLatency();
        if (moveCapture)
            reapplyAuthoringLockView();
        if (changed != nullptr)
            *changed = anything;
        return true;
    }
    catch (...)
    {
        // The audio thread has the whole shift or none of it; without it the capture goes back.
        if (!committed && moveCapture)
            lockEditStep.store(capture);
        // An exception after the commit does not undo the shift, so the result stays true. The
        // comparison result is out of scope here, and a committed shift is therefore reported as a
        // change.
        if (committed && changed != nullptr)
            *changed = true;
        return committed;
    }
}

bool TrackEngine::fillPattern(std::uint8_t preset, const StepMask& randomMask)
{
    if (preset < 1 || preset > 6)
        return false;
    // Settings lock before model lock, the order copyStepParams also uses; taking them the other
    // way round here could deadlock the two.
    const juce::ScopedLock settings(settingsLock);
    const juce::ScopedLock modelScope(modelLock);
    // A publication that finds no free slot stays pending and goes out with the next edit.
    setEnabledSteps(makeFillMask(preset, randomMask, pageAlignedStepCount(getPatternLength())));
    return true;
}

//==============================================================================
std::optional<StepParamsCopy> TrackEngine::copyStepParams(std::int32_t step, std::uint8_t scope)
{
    if (!isPatternStep(step) || !isValidParamsScope(scope) || busy.load() != 0)
        return std::nullopt;

    StepParamsCopy copy;
    copy.scope = scope;
    copy.trackKind = trackKind.load();
    // Internal values live in the model alone, so neither the child refresh nor the settings lock
    // is needed. The copy carries no child identity, and canPasteStepParams does not ask for one
    // in this scope.
    if (scope == internalScope)
    {
        const juce::ScopedLock modelScope(modelLock);
        readStepOverrides(model, step, copy.trackKind, copy);
        return copy;
    }

    refreshChildState();
    if (busy.load() != 0)
        return std::nullopt;
    const juce::ScopedLock settings(settingsLock);
    // Read before the remaining locks are taken and compared again at the end, so an install that
    // lands in between makes the copy fail.
    const auto installCount = childInstallCount.load();
    const juce::ScopedLock childState(childStateLock);
    const juce::ScopedLock modelScope(modelLock);
    if (scope == allScope)
    {
        copy.enabled = enabledSteps.contains(step) ? 1 : 0;
        readStepOverrides(model, step, copy.trackKind, copy);
    }
    // A step without locks yields an empty list, which on pasting replaces the target's locks with
    // none.
    copy.locks = parameterLocks.stepLocks(step).value_or(std::vector<StepLockEntry>{});
    copy.childInstallCount = installCount;
    copy.parameterMapGeneration = runtime.getParameterMapGeneration();
    // A child that changed meanwhile would make the copied locks name another child's parameters.
    if (!hasChildIdentity(copy))
        return std::nullopt;
    return copy;
}

bool TrackEngine::canPasteStepParams(const StepParamsCopy& copy) const
{
    if (!isValidParamsScope(copy.scope))
        return false;

    // The synth scope carries locks only, so it may cross track kinds. The other scopes also carry
    // step overrides, which must come from the same kind of track and be valid for it.
    if (copy.scope != static_cast<std::uint8_t>(ParamsScope::synth) &&
        (copy.trackKind != trackKind.load() || !areStepOverridesValid(copy, isSampleTrack())))
        return false;

    if (copy.scope == internalScope)
        return true;
    return busy.load() == 0 && hasChildIdentity(copy);
}

bool TrackEngine::pasteStepParams(std::int32_t step, const StepParamsCopy& copy,
                                  const juce::CriticalSection& callbackLock)
{
    // Busy is tested here as well because canPasteStepParams skips that test for the internal
    // scope.
    if (!isPatternStep(step) || !canPasteStepParams(copy) || busy.load() != 0)
        return false;
    if (copy.scope == internalScope)
        return pasteStepOverridesOnly(step, copy, callbackLock);
    return pasteStepWithLocks(step, copy, callbackLock);
}

bool TrackEngine::pasteStepOverridesOnly(std::int32_t step, const StepParamsCopy& copy,
                                         const juce::CriticalSection& callbackLock)
{
    const juce::ScopedLock modelScope(modelLock);
    // Read before the paste, so the step can be put back if applying or publishing fails.
    StepParamsCopy backup;
    backup.trackKind = trackKind.load();
    readStepOverrides(model, step, backup.trackKind, backup);

    if (model.applyStepParamsCopy(step, copy))
    {
        // Normally the slot is filled before the callback lock is taken, which is then held just
        // for the commit. If no slot was free, one more try is made under the lock.
        auto slot = publishStepModelSnapshot(model);
        const juce::ScopedLock block(callbackLock);
        if (slot < 0)
            slot = publishStepModelSnapshot(model);
        if (slot >= 0)
        {
            patternSlots.commit(slot);
            patternPublishPending = 0;
            return true;
        }
    }
    // Reached both when the copy was refused and when no slot was free; without this the model
    // would hold values that were never published.
    model.applyStepParamsCopy(step, backup);
    return false;
}

bool TrackEngine::pasteStepWithLocks(std::int32_t step, const StepParamsCopy& copy,
                                     const juce::CriticalSection& callbackLock)
{
    LockEditGuard edit(*this);
    if (!edit.isHeld())
        return false;

    bool result = false;
    bool lifted = false;
    std::int32_t capture = -1;
    try
    {
        refreshChildState();
        // The check in pasteStepParams ran before the guard was held and before the refresh, and
        // the child may have changed since.
        if (busy.load() != 0 || !canPasteStepParams(copy))
            return false;

        const juce::ScopedLock settings(settingsLock);
        // The child's editor may be recording into the target step: its capture is released first.
        capture = currentCaptureStep();
        lifted = capture == step;
        if (lifted && !releaseCaptureForLockEdit(capture))
            return false;

        edit.suspendCaptureAbsorb();
        const bool withModel = copy.scope == allScope;
        result = commitLockEdit(
            [&]
            {
                if (!canPasteStepParams(copy) || !parameterLocks.replaceStepLocks(step, copy.locks))
                    return false;
                if (withModel && !model.applyStepParamsCopy(step, copy))
                    return false;
                LockEditSlots slots;
                if (!reserveLockEditSlots(true, withModel, callbackLock, slots))
                    return false;

                const juce::ScopedLock block(callbackLock);
                // The last check, made under the callback lock right before publishing. Everything
                // after it runs through, so locks never go out for a child they were not copied
                // from.
                if (busy.load() != 0 || !hasChildIdentity(copy))
                    return false;
                if (withModel)
                {
                    // The enabled mask changes only past the last exit, so a refused paste leaves
                    // it as it was.
                    auto mask = enabledSteps;
                    if (copy.enabled != 0)
                        mask.add(step);
                    else
                        mask.remove(step);
                    enabledSteps = mask;
                    patternSlots.writable(slots.pattern).enabledSteps = mask;
                }
                publishRenderBindingSlot(slots.binding);
                if (withModel)
                {
                    patternSlots.commit(slots.pattern);
                    patternPublishPending = 0;
                }
                return true;
            });

        // The capture returns whether or not the paste succeeded, since it was lifted only for the
        // duration of the edit.
        if (lifted)
            liftCaptureStepBack(capture);
        edit.resumeCaptureAbsorb();
        refreshChildState();
        edit.release();
        releaseRetiredRenderNodes();
        updateReportedLatency();
        return result;
    }
    catch (...)
    {
        if (lifted)
            lockEditStep.store(capture);
        return result;
    }
}

bool TrackEngine::clearStepParams(std::int32_t step, std::uint8_t scope,
                                  const juce::CriticalSection& callbackLock)
{
    if (!isValidParamsScope(scope))
        return false;
    // Clearing is pasting a copy without overrides or locks. It is stamped with the present child
    // identity, so it is refused if the child changes before the paste lands.
    StepParamsCopy empty;
    empty.scope = scope;
    empty.trackKind = trackKind.load();
    if (scope != internalScope)
    {
        empty.childInstallCount = childInstallCount.load();
        empty.parameterMapGeneration = runtime.getParameterMapGeneration();
    }
    return pasteStepParams(step, empty, callbackLock);
}

//==============================================================================
bool TrackEngine::clearPattern(const juce::CriticalSection& callbackLock)
{
    if (busy.load() != 0 || runtime.isEditorSessionMounted())
        return false;
    LockEditGuard edit(*this);
    if (!edit.isHeld())
        return false;

    bool committed = false;
    std::int32_t capture = -1;
    try
    {
        refreshChildState();
        if (busy.load() != 0 || runtime.isEditorSessionMounted())
            return false;

        const juce::ScopedLock settings(settingsLock);
        // May be -1; the release then merely confirms that no capture is active.
        capture = currentCaptureStep();
        if (!releaseCaptureForLockEdit(capture))
            return false;

        edit.suspendCaptureAbsorb();
        committed = commitLockEdit(
            [&]
            {
                // Locks and overrides are emptied before the slots are reserved, so that the slots
                // are filled from the cleared state.
                parameterLocks.clearAllLocks();
                model.clearAllOverrides();
                LockEditSlots slots;
                if (!reserveLockEditSlots(true, true, callbackLock, slots))
                    return false;

                const juce::ScopedLock block(callbackLock);
                enabledSteps = StepMask{};
                patternSlots.writable(slots.pattern).enabledSteps = StepMask{};
                publishRenderBindingSlot(slots.binding);
                patternSlots.commit(slots.pattern);
                patternPublishPending = 0;
                resetEventsFromMessageThread();
                return true;
            });

        edit.resumeCaptureAbsorb();
        // Only a failed clear brings the capture back; after a successful one it stays lifted.
        if (!committed)
            liftCaptureStepBack(capture);
        refreshChildState();
        edit.release();
        releaseRetiredRenderNodes();
        updateReportedLatency();
        return committed;
    }
    catch (...)
    {
        if (!committed)
            lockEditStep.store(stepOrNone(capture));
        return committed;
    }
}

// Stores -1, refreshes and reads the capture back. True means it is really gone and the locks may
// be edited; on false the old step has been restored and the caller must give up.
bool TrackEngine::releaseCaptureForLockEdit(std::int32_t capture)
{
    lockEditStep.store(-1);
    refreshChildState();
    if (currentCaptureStep() == -1)
        return true;
    lockEditStep.store(stepOrNone(capture));
    refreshChildState();
    return false;
}

} // namespace velkora
