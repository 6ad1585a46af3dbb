/*
 * Changes the values that single steps hold over the track's defaults, records notes into steps
 * and clears a step's parameter locks. Edits of several steps take a mask, and most report false
 * without publishing when nothing would change. setStepsValues and recordStep prepare copies and
 * hand them to commitPatternEdit, which swaps model, enabled steps and pattern slot together under
 * the callback lock. The other model edits change the live model under modelLock and then call
 * publishStepModel. Parameter locks take a separate path through commitLockEdit, with the editor's
 * capture released around it.
 */
#include "engine/track/TrackEngine.h"

#include "engine/recording/RecordedStepEdit.h"
#include "engine/steps/StepValueRules.h"

namespace velkora
{

namespace
{
bool isSampleOnlyKind(StepParameterKind kind) noexcept
{
    return kind == StepParameterKind::start || kind == StepParameterKind::fadeIn ||
           kind == StepParameterKind::fadeOut;
}

// Whether a masked step already holds value, so that setting it again changes nothing.
bool holdsStepValue(const TrackStepModel& model, StepParameterKind kind, int step,
                    std::uint32_t value) noexcept
{
    // The length and start cases also look at the sync override, because a step whose sync index
    // is not -1 does not simply hold the plain value.
    switch (kind)
    {
    case StepParameterKind::note:
        return model.stepNoteOverride(step) == value;
    case StepParameterKind::velocity:
        return model.stepVelocityOverride(step) == value;
    case StepParameterKind::probability:
        return model.stepProbabilityOverride(step) == value;
    case StepParameterKind::length:
        // Fine units are a hundredth of a basis point, so 2500 compares as 250000. The product is
        // widened to 64 bits since a large value times 100 would wrap in 32. A step without a sync
        // override does not equal -1 and so counts as different.
        return model.stepLengthFineOverride(step) == static_cast<std::uint64_t>(value) * 100 &&
               model.stepLengthSyncOverride(step) == -1;
    case StepParameterKind::start:
        return model.stepStartOverride(step) == value && model.stepStartSyncOverride(step) == -1;
    case StepParameterKind::fadeIn:
    case StepParameterKind::fadeOut:
        return model.stepFadeOverride(step, kind) == value;
    }
    return false;
}
} // namespace

//==============================================================================
bool TrackEngine::setStepsValues(StepParameterKind kind, const StepMask& mask,
                                 const TrackStepModel::StepValues& values,
                                 const juce::CriticalSection& callbackLock)
{
    if (!isValidStepParameterKind(kind) || mask.isEmpty())
        return false;
    if (isSampleOnlyKind(kind) && !isSampleTrack())
        return false;
    // Entries outside the mask are ignored, but a single masked one above a step's length refuses
    // the whole call before anything is edited.
    if (kind == StepParameterKind::length && isSampleTrack())
        for (int step = 0; step < stepsPerPattern; ++step)
            if (mask.contains(step) && values[static_cast<std::size_t>(step)] > oneStepBasisPoints)
                return false;

    const juce::ScopedLock modelScope(modelLock);
    // Prepared on a copy, so that a refused or unchanged call leaves the live model and the slots alone.
    auto edited = model;
    if (!edited.setStepsValues(kind, mask, values))
        return false;

    // The comparison is with the live model, not the edited copy, and stops at the first masked
    // step that differs. One such step is enough to commit the whole copy.
    bool changed = false;
    for (int step = 0; step < stepsPerPattern && !changed; ++step)
        changed =
            mask.contains(step) && !holdsStepValue(model, kind, step, values[static_cast<std::size_t>(step)]);
    if (!changed)
        return false;

    return commitPatternEdit(edited, enabledSteps, callbackLock);
}

bool TrackEngine::recordStep(int step, int note, int velocity, const juce::CriticalSection& callbackLock)
{
    // Recording may change the enabled steps as well as the model, so settingsLock is taken before
    // modelLock, as in setStepEnabled.
    const juce::ScopedLock settings(settingsLock);
    const juce::ScopedLock modelScope(modelLock);
    auto edited = model;
    auto editedSteps = enabledSteps;
    if (!applyRecordedStep(edited, editedSteps, step, note, velocity))
        return false;
    return commitPatternEdit(edited, editedSteps, callbackLock);
}

bool TrackEngine::commitPatternEdit(const TrackStepModel& edited, const StepMask& steps,
                                    const juce::CriticalSection& callbackLock,
                                    const std::function<void()>& alsoCommit)
{
    // The caller must hold modelLock. The snapshot is tried before the callback lock is taken, so
    // that audio is normally held up only for the short swap below.
    auto slot = publishStepModelSnapshot(edited);
    const juce::ScopedLock block(callbackLock);
    // Outside a block the audio thread holds no slot, so a second try under the lock finds one.
    if (slot < 0)
        slot = publishStepModelSnapshot(edited);
    // Nothing has been assigned yet, so a failure leaves the model, the enabled steps and the
    // committed slot as they were.
    if (slot < 0)
        return false;
    model = edited;
    enabledSteps = steps;
    // The snapshot was given only the edited model, so the new enabled steps must be put into the
    // slot before it is committed.
    patternSlots.writable(slot).enabledSteps = steps;
    patternSlots.commit(slot);
    // The slot just committed carries the newest model and steps, so a publication still waiting
    // has nothing left to deliver.
    patternPublishPending = 0;
    // Runs with the callback lock still held, so what it changes takes effect together with the
    // pattern. An empty function is skipped.
    if (alsoCommit)
        alsoCommit();
    return true;
}

bool TrackEngine::clearStepsOverride(StepParameterKind kind, const StepMask& mask)
{
    if (!isValidStepParameterKind(kind) || mask.isEmpty())
        return false;
    if (isSampleOnlyKind(kind) && !isSampleTrack())
        return false;
    const juce::ScopedLock modelScope(modelLock);
    if (!model.clearStepsOverrides(kind, mask))
        return false;
    publishStepModel();
    return true;
}

bool TrackEngine::setStepsCutHz(int which, const StepMask& mask, std::uint32_t hz)
{
    if (which < 0 || which > 1 || mask.isEmpty() || !isValidCutHz(hz))
        return false;
    const auto kind = static_cast<StepToneKind>(which);

    const juce::ScopedLock modelScope(modelLock);
    auto edited = model;
    if (!edited.setStepsCutHz(kind, mask, hz))
        return false;
    // The first masked step that differs installs the whole copy. With steps 2 and 5 masked and 2
    // already at hz, step 5 triggers the assignment and both end up at hz. If none differs, the
    // live model stays untouched.
    for (int step = 0; step < stepsPerPattern; ++step)
    {
        if (mask.contains(step) && model.stepCutOverride(kind, step) != hz)
        {
            model = edited;
            publishStepModel();
            return true;
        }
    }
    return false;
}

bool TrackEngine::clearStepsCut(int which, const StepMask& mask)
{
    if (which < 0 || which > 1 || mask.isEmpty())
        return false;
    const juce::ScopedLock modelScope(modelLock);
    if (!model.clearStepsCutOverride(static_cast<StepToneKind>(which), mask))
        return false;
    publishStepModel();
    return true;
}

//==============================================================================
// Walks the masked steps in ascending order, applies apply to each that skip does not call unchanged,
// and publishes once when any call succeeded.
template <typename Skip, typename Apply>
bool TrackEngine::editMaskedSteps(const StepMask& mask, Skip&& skip, Apply&& apply)
{
    if (mask.isEmpty())
        return false;
    const juce::ScopedLock modelScope(modelLock);
    bool any = false;
    // apply stands to the left of the || so that it runs for every step still to be edited; the
    // other way round, the first success would stop all later edits. Steps are changed in place,
    // so one that fails does not undo those before it.
    for (int step = 0; step < stepsPerPattern; ++step)
        if (mask.contains(step) && !skip(model, step))
            any = apply(model, step) || any;
    if (any)
        publishStepModel();
    return any;
}

bool TrackEngine::setStepsLengthSync(const StepMask& mask, std::int32_t index)
{
    const auto maxIndex = isSampleTrack() ? maxLengthSyncIndex : maxInstrumentLengthSync;
    if (index < -1 || index > maxIndex)
        return false;
    return editMaskedSteps(
        mask, [index](const TrackStepModel& m, int step) { return m.stepLengthSyncOverride(step) == index; },
        [index](TrackStepModel& m, int step) { return m.setStepLengthSync(step, index); });
}

bool TrackEngine::setStepsLengthFine(const StepMask& mask, std::uint32_t fine)
{
    if (!isSampleTrack() || fine > maxLengthFine)
        return false;
    return editMaskedSteps(
        mask,
        [fine](const TrackStepModel& m, int step) {
            // Here a missing sync override counts as -1, so a step with the same fine length and
            // no sync entry is left alone.
            return m.stepLengthFineOverride(step) == fine &&
                   m.stepLengthSyncOverride(step).value_or(-1) == -1;
        },
        [fine](TrackStepModel& m, int step) { return m.setStepLengthFine(step, fine); });
}

bool TrackEngine::setStepsStartSync(const StepMask& mask, std::int32_t index)
{
    if (!isSampleTrack() || index < -1)
        return false;
    return editMaskedSteps(
        mask, [index](const TrackStepModel& m, int step) { return m.stepStartSyncOverride(step) == index; },
        [index](TrackStepModel& m, int step) { return m.setStepStartSync(step, index); });
}

bool TrackEngine::setStepsSamplePlaybackMode(const StepMask& mask, std::uint8_t mode)
{
    if (!isSampleTrack() || mode > 3)
        return false;
    const auto value = static_cast<SamplePlaybackMode>(mode);
    return editMaskedSteps(
        mask,
        [value](const TrackStepModel& m, int step)
        { return m.stepSamplePlaybackModeOverride(step) == value; },
        [value](TrackStepModel& m, int step) { return m.setStepSamplePlaybackMode(step, value); });
}

bool TrackEngine::clearStepsSamplePlaybackMode(const StepMask& mask)
{
    // Nothing is skipped beforehand; the model's answer for each step tells whether there was an
    // override to clear.
    return editMaskedSteps(
        mask, [](const TrackStepModel&, int) { return false; },
        [](TrackStepModel& m, int step) { return m.clearStepSamplePlaybackModeOverride(step); });
}

//==============================================================================
bool TrackEngine::clearStepOverrides(int step)
{
    const juce::ScopedLock modelScope(modelLock);
    if (!model.clearStepOverrides(step))
        return false;
    publishStepModel();
    return true;
}

StepMask TrackEngine::getOverriddenStepMask()
{
    const juce::ScopedLock modelScope(modelLock);
    return model.overriddenStepMask();
}

TrackStepModel TrackEngine::copyStepModel()
{
    const juce::ScopedLock modelScope(modelLock);
    return model;
}

bool TrackEngine::clearStepParameterLocks(int step, const juce::CriticalSection& callbackLock)
{
    if (step < 0 || step >= stepsPerPattern)
        return false;

    // Both flags live outside the try block so that the handler can put the capture step back and
    // report what was achieved.
    bool lifted = false;
    bool removed = false;
    try
    {
        refreshChildState(); // captured changes land in the store before the step is cleared

        // The child's editor may be recording into this step: release the capture first.
        lifted = currentCaptureStep() == step;
        if (lifted)
        {
            lockEditStep.store(-1);
            refreshChildState();
            // The capture could not be released, so the step is put back and the call gives up
            // before any lock is touched.
            if (currentCaptureStep() != -1)
            {
                lockEditStep.store(step);
                refreshChildState();
                return false;
            }
        }

        removed = commitLockEdit(
            [&]
            {
                // Reported only once the audio thread has the new binding; otherwise the locks stay.
                if (!parameterLocks.clearStepLocks(step))
                    return false;
                LockEditSlots slots;
                if (!reserveLockEditSlots(true, false, callbackLock, slots))
                    return false;
                publishRenderBindingSlot(slots.binding);
                return true;
            });

        // The editor gets its capture step back whether or not the locks were removed.
        if (lifted)
        {
            lockEditStep.store(step);
            refreshChildState();
        }
        releaseRetiredRenderNodes();
        return removed;
    }
    catch (...)
    {
        // Only the step number is restored; refreshChildState is left out because it may be the
        // very call that threw. removed is still true if the exception came after the edit was
        // committed.
        if (lifted)
            lockEditStep.store(step);
        return removed;
    }
}

void TrackEngine::setLockEditStep(int step)
{
    // Any step outside the pattern, stepsPerPattern itself included, becomes -1, which means that
    // no step is being captured.
    lockEditStep.store(step >= 0 && step < stepsPerPattern ? step : -1);
    refreshChildState();
}

bool TrackEngine::isParamsEditBlocked(std::uint8_t scope) const
{
    // An unknown scope counts as blocked, and a busy track or a running lock edit blocks the
    // internal scope too.
    if (!isValidParamsScope(scope) || busy.load() != 0 || lockEditInProgress.load() != 0)
        return true;
    // The child's editor writes its own locks while a session is mounted.
    return scope != static_cast<std::uint8_t>(ParamsScope::internal) && runtime.isEditorSessionMounted();
}

} // namespace velkora
