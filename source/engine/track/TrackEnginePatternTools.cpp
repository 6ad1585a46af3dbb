#include "engine/track/TrackEngine.h"

#include "engine/steps/PatternFill.h"
#include "engine/steps/StepIndex.h"
#include "engine/steps/StepValueRules.h"

#include <algorithm>

namespace velkora
{

namespace
{
constexpr std::int32_t maxInstrumentLengthSync = 30; // the instrument length ladder
constexpr std::uint32_t maxStartMillionths = 1000000;
constexpr std::uint8_t internalScope = static_cast<std::uint8_t>(ParamsScope::internal);
constexpr std::uint8_t allScope = static_cast<std::uint8_t>(ParamsScope::all);

bool isPatternStep(std::int32_t step) noexcept
{
    return static_cast<std::uint32_t>(step) < static_cast<std::uint32_t>(stepsPerPattern);
}

std::int32_t stepOrNone(std::int32_t step) noexcept
{
    return isPatternStep(step) ? step : -1;
}

template <typename T> bool within(const std::optional<T>& value, T low, T high) noexcept
{
    return !value || (*value >= low && *value <= high);
}
} // namespace

bool TrackEngine::hasChildIdentity(const StepParamsCopy& copy) const noexcept
{
    return copy.childInstallCount == childInstallCount.load() &&
           copy.parameterMapGeneration == runtime.getParameterMapGeneration();
}

// Puts the capture back on captureStep after an edit lifted or moved it, so the child's editor shows
// that step's locks again.
void TrackEngine::liftCaptureStepBack(std::int32_t captureStep)
{
    lockEditStep.store(stepOrNone(captureStep));
    refreshChildState();
    reapplyAuthoringLockView();
}

//==============================================================================
bool TrackEngine::shiftPattern(std::uint8_t direction, const juce::CriticalSection& callbackLock,
                               bool* changed)
{
    if (changed != nullptr)
        *changed = false;
    if (direction > 1 || busy.load() != 0)
        return false;
    const int dir = direction;
    const int length = pageAlignedStepCount(getPatternLength());

    if (lockEditInProgress.exchange(1) != 0)
        return false;
    refreshChildState();
    if (busy.load() != 0)
    {
        lockEditInProgress.store(0);
        return false;
    }

    captureAbsorbSuspended.store(1);
    const juce::ScopedLock settings(settingsLock);

    // A capture moves with its step.
    const auto capture = currentCaptureStep();
    const bool moveCapture = isPatternStep(capture);
    if (moveCapture)
    {
        const auto moved = stepOrNone(wrapStepIndex(capture, dir, length));
        lockEditStep.store(moved);
        refreshChildState();
        if (currentCaptureStep() != moved)
        {
            lockEditStep.store(capture);
            refreshChildState();
            captureAbsorbSuspended.store(0);
            refreshChildState();
            lockEditInProgress.store(0);
            return false;
        }
    }

    bool committed = false;
    bool anything = false;
    {
        const juce::ScopedLock childState(childStateLock);
        const juce::ScopedLock modelScope(modelLock);
        const auto shiftedMask = shiftStepMask(enabledSteps, dir, length);
        anything = shiftedMask != enabledSteps || parameterLocks.wouldShiftChangeLocks(dir, length) ||
                   model.wouldShiftChangeSteps(dir, length);
        parameterLocks.shiftLocks(dir, length);
        model.shiftSteps(dir, length);

        const auto bindingSlot = rebuildRenderBindingSlot();
        const auto patternSlot = bindingSlot >= 0 ? publishStepModelSnapshot(model) : -1;
        if (bindingSlot < 0 || patternSlot < 0)
        {
            parameterLocks.shiftLocks(1 - dir, length);
            model.shiftSteps(1 - dir, length);
        }
        else
        {
            const juce::ScopedLock block(callbackLock);
            enabledSteps = shiftedMask;
            patternSlots.writable(patternSlot).enabledSteps = shiftedMask;
            publishRenderBindingSlot(bindingSlot);
            patternSlots.commit(patternSlot);
            patternPublishPending = 0;
            committed = true;
        }
        reclaimRenderBindingSlots();
    }

    captureAbsorbSuspended.store(0);
    refreshChildState();
    lockEditInProgress.store(0);
    releaseRetiredRenderNodes();
    if (!committed)
    {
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

bool TrackEngine::fillPattern(std::uint8_t preset, const StepMask& randomMask)
{
    if (preset < 1 || preset > 6)
        return false;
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
    const auto installCount = childInstallCount.load();
    const juce::ScopedLock childState(childStateLock);
    const juce::ScopedLock modelScope(modelLock);
    if (scope == allScope)
    {
        copy.enabled = enabledSteps.contains(step) ? 1 : 0;
        readStepOverrides(model, step, copy.trackKind, copy);
    }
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

    if (copy.scope != static_cast<std::uint8_t>(ParamsScope::synth))
    {
        const bool sample = isSampleTrack();
        if (copy.trackKind != trackKind.load())
            return false;
        if (!within<std::uint32_t>(copy.start, 0, maxStartMillionths))
            return false;
        if (copy.startSync && (!sample || !copy.start || *copy.startSync < -1))
            return false;
        if (copy.samplePlaybackMode && (!sample || *copy.samplePlaybackMode > 3))
            return false;
        if (!within<std::uint32_t>(copy.note, 0, 127))
            return false;
        if (copy.length &&
            (*copy.length < 0 || !isValidLengthBasisPoints(static_cast<std::uint32_t>(*copy.length)) ||
             (sample && *copy.length > static_cast<std::int32_t>(oneStepBasisPoints))))
            return false;
        if (copy.lengthSub >= 100 || (copy.lengthSub != 0 && (!sample || !copy.length)))
            return false;
        if (copy.length && !isValidLengthParts(static_cast<std::uint32_t>(*copy.length), copy.lengthSub))
            return false;
        if (copy.lengthSync && (!copy.length || *copy.lengthSync < -1 ||
                                *copy.lengthSync > (sample ? maxLengthSyncIndex : maxInstrumentLengthSync)))
            return false;
        if (!within<std::uint32_t>(copy.velocity, 1, 127) ||
            !within<std::uint32_t>(copy.probability, 0, 100) ||
            !within<std::uint32_t>(copy.lowCut, 20, 20000) || !within<std::uint32_t>(copy.highCut, 20, 20000))
            return false;
        for (const auto& fade : {copy.fadeIn, copy.fadeOut})
            if (fade && (!sample || *fade > oneStepBasisPoints))
                return false;
    }

    if (copy.scope == internalScope)
        return true;
    return busy.load() == 0 && hasChildIdentity(copy);
}

bool TrackEngine::pasteStepParams(std::int32_t step, const StepParamsCopy& copy,
                                  const juce::CriticalSection& callbackLock)
{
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
    StepParamsCopy backup;
    backup.trackKind = trackKind.load();
    readStepOverrides(model, step, backup.trackKind, backup);

    if (model.applyStepParamsCopy(step, copy))
    {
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
    model.applyStepParamsCopy(step, backup);
    return false;
}

bool TrackEngine::pasteStepWithLocks(std::int32_t step, const StepParamsCopy& copy,
                                     const juce::CriticalSection& callbackLock)
{
    if (lockEditInProgress.exchange(1) != 0)
        return false;
    refreshChildState();
    if (busy.load() != 0 || !canPasteStepParams(copy))
    {
        lockEditInProgress.store(0);
        return false;
    }

    const juce::ScopedLock settings(settingsLock);
    // The child's editor may be recording into the target step: its capture is released first.
    const auto capture = currentCaptureStep();
    const bool lifted = capture == step;
    if (lifted && !releaseCaptureForLockEdit(capture))
        return false;

    captureAbsorbSuspended.store(1);
    const bool withModel = copy.scope == allScope;
    bool result = false;
    {
        const juce::ScopedLock childState(childStateLock);
        const juce::ScopedLock modelScope(modelLock);
        StepParamsCopy overridesBackup;
        overridesBackup.trackKind = trackKind.load();
        if (withModel)
            readStepOverrides(model, step, overridesBackup.trackKind, overridesBackup);
        const auto locksBackup = parameterLocks.stepLocks(step);

        if (locksBackup && canPasteStepParams(copy) && parameterLocks.replaceStepLocks(step, copy.locks))
        {
            int bindingSlot = -1;
            int patternSlot = -1;
            if (!withModel || model.applyStepParamsCopy(step, copy))
            {
                bindingSlot = rebuildRenderBindingSlot();
                if (withModel)
                    patternSlot = publishStepModelSnapshot(model);
                if (bindingSlot < 0 || (withModel && patternSlot < 0))
                {
                    // Outside a block the audio thread reads no slot.
                    const juce::ScopedLock block(callbackLock);
                    if (bindingSlot < 0)
                        bindingSlot = rebuildRenderBindingSlot();
                    if (withModel && patternSlot < 0)
                        patternSlot = publishStepModelSnapshot(model);
                }
            }
            if (bindingSlot >= 0 && (!withModel || patternSlot >= 0))
            {
                const juce::ScopedLock block(callbackLock);
                if (busy.load() == 0 && hasChildIdentity(copy))
                {
                    if (withModel)
                    {
                        auto mask = enabledSteps;
                        if (copy.enabled != 0)
                            mask.add(step);
                        else
                            mask.remove(step);
                        enabledSteps = mask;
                        patternSlots.writable(patternSlot).enabledSteps = mask;
                    }
                    publishRenderBindingSlot(bindingSlot);
                    if (withModel)
                    {
                        patternSlots.commit(patternSlot);
                        patternPublishPending = 0;
                    }
                    result = true;
                }
            }
            if (!result)
            {
                parameterLocks.replaceStepLocks(step, *locksBackup);
                if (withModel)
                    model.applyStepParamsCopy(step, overridesBackup);
            }
        }
        reclaimRenderBindingSlots();
    }

    if (lifted)
        liftCaptureStepBack(capture);
    captureAbsorbSuspended.store(0);
    refreshChildState();
    lockEditInProgress.store(0);
    releaseRetiredRenderNodes();
    updateReportedLatency();
    return result;
}

bool TrackEngine::clearStepParams(std::int32_t step, std::uint8_t scope,
                                  const juce::CriticalSection& callbackLock)
{
    if (!isValidParamsScope(scope))
        return false;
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
    if (lockEditInProgress.exchange(1) != 0)
        return false;
    refreshChildState();
    if (busy.load() != 0 || runtime.isEditorSessionMounted())
    {
        lockEditInProgress.store(0);
        return false;
    }

    const juce::ScopedLock settings(settingsLock);
    const auto capture = currentCaptureStep();
    if (!releaseCaptureForLockEdit(capture))
        return false;

    captureAbsorbSuspended.store(1);
    bool committed = false;
    {
        const juce::ScopedLock childState(childStateLock);
        const juce::ScopedLock modelScope(modelLock);
        // Kept so that a clear that cannot be published leaves the track as it was.
        StepLockLists locksBackup;
        for (int step = 0; step < stepsPerPattern; ++step)
            locksBackup[static_cast<std::size_t>(step)] =
                parameterLocks.stepLocks(step).value_or(std::vector<StepLockEntry>{});
        const auto modelBackup = model;

        parameterLocks.clearAllLocks();
        model.clearAllOverrides();
        auto bindingSlot = rebuildRenderBindingSlot();
        auto patternSlot = publishStepModelSnapshot(model);
        if (bindingSlot < 0 || patternSlot < 0)
        {
            const juce::ScopedLock block(callbackLock);
            if (bindingSlot < 0)
                bindingSlot = rebuildRenderBindingSlot();
            if (patternSlot < 0)
                patternSlot = publishStepModelSnapshot(model);
        }

        if (bindingSlot >= 0 && patternSlot >= 0)
        {
            const juce::ScopedLock block(callbackLock);
            enabledSteps = StepMask{};
            patternSlots.writable(patternSlot).enabledSteps = StepMask{};
            publishRenderBindingSlot(bindingSlot);
            patternSlots.commit(patternSlot);
            patternPublishPending = 0;
            events.reset();
            committed = true;
        }
        else
        {
            for (int step = 0; step < stepsPerPattern; ++step)
                parameterLocks.replaceStepLocks(step, locksBackup[static_cast<std::size_t>(step)]);
            model = modelBackup;
        }
        reclaimRenderBindingSlots();
    }

    captureAbsorbSuspended.store(0);
    if (!committed)
        liftCaptureStepBack(capture);
    refreshChildState();
    lockEditInProgress.store(0);
    releaseRetiredRenderNodes();
    updateReportedLatency();
    return committed;
}

bool TrackEngine::releaseCaptureForLockEdit(std::int32_t capture)
{
    lockEditStep.store(-1);
    refreshChildState();
    if (currentCaptureStep() == -1)
        return true;
    lockEditStep.store(stepOrNone(capture));
    refreshChildState();
    lockEditInProgress.store(0);
    return false;
}

} // namespace velkora
