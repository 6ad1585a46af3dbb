/*
 * Copies a track's values and, for a steps copy, its step mask and overrides into a plain
 * TrackCopy, and pastes one back. It also clears, captures and applies a TrackParamsImage, whose
 * scope selects per-step overrides, parameter locks or both. Either way the incoming data is first
 * checked against the current track and then compared with a fresh capture of the live state, so
 * an edit that changes nothing is refused. A paste is built on a scratch model and handed to
 * commitPatternEdit, while an image is applied to the live model inside commitLockEdit, which
 * rolls back on failure. Where the locks nest, settingsLock comes before modelLock and
 * callbackLock is taken last.
 */
#include "engine/track/TrackEngine.h"

#include "engine/locks/PluginDescriptionMatch.h"
#include "engine/steps/StepValueRules.h"

#include <algorithm>
#include <bit>

namespace velkora
{

namespace
{
constexpr std::uint8_t allScope = static_cast<std::uint8_t>(ParamsScope::all);
constexpr std::uint8_t internalScope = static_cast<std::uint8_t>(ParamsScope::internal);
constexpr std::uint8_t synthScope = static_cast<std::uint8_t>(ParamsScope::synth);

// With allScope this and coversLocks both hold, so one commit handles both halves; the internal
// and synth scopes each select just one.
bool coversStepValues(std::uint8_t scope) noexcept
{
    return scope == allScope || scope == internalScope;
}

bool coversLocks(std::uint8_t scope) noexcept
{
    return scope == allScope || scope == synthScope;
}

bool hasAnyLock(const StepLockLists& locks) noexcept
{
    return std::any_of(locks.begin(), locks.end(), [](const auto& entries) { return !entries.empty(); });
}

// Leaves out kind, enabledSteps and steps; isTrackCopyCurrent deals with those itself.
bool sameTrackValues(const TrackCopy& a, const TrackCopy& b) noexcept
{
    return a.trackKind == b.trackKind && a.note == b.note && a.length == b.length &&
           a.lengthSub == b.lengthSub && a.lengthSync == b.lengthSync && a.velocity == b.velocity &&
           a.probability == b.probability && a.start == b.start && a.startSync == b.startSync &&
           a.fadeIn == b.fadeIn && a.fadeOut == b.fadeOut && a.lowCut == b.lowCut && a.highCut == b.highCut &&
           a.notePlaybackMode == b.notePlaybackMode && a.samplePlaybackMode == b.samplePlaybackMode;
}

// Each entry of current has an entry of image with the same id and the same bits, and the counts match.
bool sameLockList(const std::vector<StepLockEntry>& current, const std::vector<StepLockEntry>& image)
{
    // The search below runs only from current to image, so without the size test current {A} would
    // match image {A, B}. Order within a list doesn't matter.
    if (current.size() != image.size())
        return false;
    return std::all_of(current.begin(), current.end(),
                       [&](const StepLockEntry& entry)
                       {
                           return std::any_of(image.begin(), image.end(),
                                              [&](const StepLockEntry& other)
                                              {
                                                  // Comparing bits instead of floats keeps 0.0 and
                                                  // -0.0 apart and lets a NaN match an identical NaN,
                                                  // so "unchanged" means exactly the stored value.
                                                  return other.id == entry.id &&
                                                         std::bit_cast<std::uint32_t>(other.value) ==
                                                             std::bit_cast<std::uint32_t>(entry.value);
                                              });
                       });
}

// The track values of a copy, set on model in order; false at the first one refused.
bool applyTrackValues(TrackStepModel& model, const TrackCopy& copy) noexcept
{
    // The chain stops at the first refusal with the earlier setters already in effect, so the
    // model passed in has to be one the caller can throw away. The note playback mode is not set
    // here because it lives outside the model.
    return model.setTrackNote(copy.note) &&
           model.setTrackLengthParts(static_cast<std::uint32_t>(copy.length), copy.lengthSub) &&
           model.setTrackLengthSync(copy.lengthSync) && model.setTrackVelocity(copy.velocity) &&
           model.setTrackProbability(copy.probability) &&
           model.setTrackSamplePlaybackMode(static_cast<SamplePlaybackMode>(copy.samplePlaybackMode)) &&
           model.setTrackStartMillionths(copy.start) && model.setTrackStartSync(copy.startSync) &&
           model.setTrackFade(StepParameterKind::fadeIn, copy.fadeIn) &&
           model.setTrackFade(StepParameterKind::fadeOut, copy.fadeOut) &&
           model.setTrackCutHz(StepToneKind::lowCut, copy.lowCut) &&
           model.setTrackCutHz(StepToneKind::highCut, copy.highCut);
}

// Every step's override values set on a model without overrides; false at the first one refused.
bool applyAllStepOverrides(TrackStepModel& model,
                           const std::array<StepOverrideValues, stepsPerPattern>& steps,
                           bool sampleTrack) noexcept
{
    // A refusal at step 5 leaves steps 0 to 4 written; callers discard or roll back the model on
    // false.
    for (int step = 0; step < stepsPerPattern; ++step)
        if (!applyStepOverrideValues(model, step, steps[static_cast<std::size_t>(step)], sampleTrack))
            return false;
    return true;
}

// Holds settingsLock and modelLock, in that order.
struct TrackValuesLock
{
    TrackValuesLock(const juce::CriticalSection& settings, const juce::CriticalSection& model)
        : settingsScope(settings), modelScope(model)
    {
    }
    // Members are constructed in declaration order, whatever the initializer list says, so this
    // one must stay above modelScope to keep the lock order. Destruction runs in reverse and frees
    // the model lock first.
    const juce::ScopedLock settingsScope;
    const juce::ScopedLock modelScope;
};
} // namespace

//==============================================================================
std::optional<TrackCopy> TrackEngine::copyTrack(std::uint8_t kind)
{
    if (!isValidTrackCopyKind(kind))
        return std::nullopt;
    const TrackValuesLock locked(settingsLock, modelLock);
    return makeTrackCopy(kind);
}

// Tests compatibility only. A copy identical to the present track passes here, yet pasteTrackCopy
// returns false for it because there is nothing to change.
bool TrackEngine::canPasteTrackCopy(const TrackCopy& copy)
{
    const TrackValuesLock locked(settingsLock, modelLock);
    return isTrackCopyCompatible(copy);
}

// Takes no lock itself: callers hold settingsLock and modelLock, so that all fields come from one
// consistent state. Fields that don't apply to the track kind or copy kind keep their initial
// values.
TrackCopy TrackEngine::makeTrackCopy(std::uint8_t kind) const
{
    TrackCopy copy;
    copy.kind = kind;
    copy.trackKind = trackKind.load();
    const bool sample = copy.trackKind == sampleTrack;

    copy.note = model.trackNote();
    copy.length = static_cast<std::int32_t>(model.trackLengthBasisPoints());
    // Only the hundredths of a basis point go here. A fine length of 250037 gives 37, and together
    // with a length of 2500 it is rebuilt as 2500 * 100 + 37.
    copy.lengthSub = static_cast<std::uint8_t>(model.trackLengthFine() % 100);
    copy.lengthSync = model.trackLengthSync();
    copy.velocity = model.trackVelocity();
    copy.probability = model.trackProbability();
    if (sample)
    {
        copy.start = model.trackStartMillionths();
        copy.startSync = model.trackStartSync();
        copy.fadeIn = model.trackFade(StepParameterKind::fadeIn);
        copy.fadeOut = model.trackFade(StepParameterKind::fadeOut);
    }
    copy.lowCut = model.trackCutHz(StepToneKind::lowCut);
    copy.highCut = model.trackCutHz(StepToneKind::highCut);
    // A mode this track kind cannot play copies as retrigger.
    copy.notePlaybackMode = getNotePlaybackMode();
    if (sample)
        copy.samplePlaybackMode = static_cast<std::uint8_t>(model.trackSamplePlaybackMode());

    if (kind == static_cast<std::uint8_t>(TrackCopyKind::steps))
    {
        copy.enabledSteps = enabledSteps;
        for (int step = 0; step < stepsPerPattern; ++step)
            readStepOverrides(model, step, copy.trackKind, copy.steps[static_cast<std::size_t>(step)]);
    }
    return copy;
}

// Expects both locks held. The track kind must match first, because the ranges below depend on it.
bool TrackEngine::isTrackCopyCompatible(const TrackCopy& copy) const
{
    if (!isValidTrackCopyKind(copy.kind) || copy.trackKind != trackKind.load())
        return false;
    const bool sample = copy.trackKind == sampleTrack;

    // The sign is tested before the cast, since -1 would turn into 4294967295 as an unsigned
    // value. A sample track is further limited to one step of length.
    if (copy.note >= 128 || copy.length < 0 ||
        !isValidLengthBasisPoints(static_cast<std::uint32_t>(copy.length)) ||
        (sample && copy.length > static_cast<std::int32_t>(oneStepBasisPoints)))
        return false;
    // Keeps the split unique: 24 with 110 hundredths would otherwise name the same fine length,
    // 2510, as 25 with 10.
    if (copy.lengthSub >= 100)
        return false;
    // Only sample tracks carry hundredths, and there the rebuilt fine length is checked as a
    // whole; on other tracks the part must be 0.
    if (sample ? !isValidLengthFine(static_cast<std::uint32_t>(copy.length) * 100 + copy.lengthSub)
               : copy.lengthSub != 0)
        return false;
    if (copy.lengthSync < -1 || copy.lengthSync > (sample ? maxLengthSyncIndex : maxInstrumentLengthSync))
        return false;
    // Probability may be 0 but velocity may not. The start is in millionths, so 1000000 stands for
    // the whole.
    if (copy.velocity < 1 || copy.velocity > 127 || copy.probability > 100 || copy.start > 1000000)
        return false;
    // On a track that isn't a sample track these fields must be neutral: -1 for the sync and 0 for
    // both fades.
    if (sample
            ? (copy.startSync < -1 || copy.fadeIn > oneStepBasisPoints || copy.fadeOut > oneStepBasisPoints)
            : (copy.startSync != -1 || copy.fadeIn != 0 || copy.fadeOut != 0))
        return false;
    if (!isValidCutHz(copy.lowCut) || !isValidCutHz(copy.highCut))
        return false;
    if (copy.notePlaybackMode > 2 || (copy.notePlaybackMode == 2 && sample))
        return false;
    if (sample && copy.samplePlaybackMode > 3)
        return false;

    // Step data is examined only when the copy is of the steps kind; otherwise pasting ignores it.
    if (copy.kind == static_cast<std::uint8_t>(TrackCopyKind::steps))
        return std::all_of(copy.steps.begin(), copy.steps.end(),
                           [sample](const StepOverrideValues& values)
                           { return areStepOverridesValid(values, sample); });
    return true;
}

// Captures the live track with the same kind and compares the two, so a copy without steps is
// never held against the mask or overrides. Both locks must be held.
bool TrackEngine::isTrackCopyCurrent(const TrackCopy& copy) const
{
    const auto current = makeTrackCopy(copy.kind);
    if (!sameTrackValues(current, copy))
        return false;
    if (copy.kind != static_cast<std::uint8_t>(TrackCopyKind::steps))
        return true;
    return current.enabledSteps == copy.enabledSteps && current.steps == copy.steps;
}

bool TrackEngine::pasteTrackCopy(const TrackCopy& copy, const juce::CriticalSection& callbackLock,
                                 bool resetEvents)
{
    if (!isValidTrackCopyKind(copy.kind))
        return false;
    const TrackValuesLock locked(settingsLock, modelLock);
    // False therefore means either "does not fit" or "already in place"; in both cases nothing has
    // been touched.
    if (!isTrackCopyCompatible(copy) || isTrackCopyCurrent(copy))
        return false;

    // Everything is built on a scratch model and installed whole, so a refusal leaves nothing to undo.
    auto scratch = model;
    if (!applyTrackValues(scratch, copy))
        return false;
    const bool withSteps = copy.kind == static_cast<std::uint8_t>(TrackCopyKind::steps);
    if (withSteps)
    {
        // applyAllStepOverrides expects a model without overrides; skipping this could let old
        // overrides survive on steps where the copy has none.
        scratch.clearAllOverrides();
        if (!applyAllStepOverrides(scratch, copy.steps, copy.trackKind == sampleTrack))
            return false;
    }

    // A copy without steps passes the present mask back unchanged. The playback mode is stored
    // from the callback because installing the scratch model would not carry it over.
    return commitPatternEdit(scratch, withSteps ? copy.enabledSteps : enabledSteps, callbackLock,
                             [&]
                             {
                                 notePlaybackMode.store(copy.notePlaybackMode);
                                 if (resetEvents && withSteps)
                                     resetEventsFromMessageThread();
                             });
}

//==============================================================================
bool TrackEngine::clearTrackParams(std::uint8_t scope, const juce::CriticalSection& callbackLock)
{
    if (!isValidParamsScope(scope))
        return false;
    // A clear is the commit of an image with no locks and initial step values. For allScope the
    // image's initial mask replaces the track's mask as well.
    TrackParamsImage empty;
    empty.scope = scope;
    empty.trackKind = trackKind.load();
    // Only a clear of everything may end a running capture; narrower scopes ask for the capture
    // step to be put back.
    return commitTrackParamsImage(empty, callbackLock, scope != allScope);
}

// Fills only what the scope covers. The result serves both as the live state to compare with and
// as the backup in commitTrackParamsImage.
TrackParamsImage TrackEngine::captureTrackParamsImage(std::uint8_t scope) const
{
    TrackParamsImage image;
    image.scope = scope;
    image.trackKind = trackKind.load();
    if (scope == allScope)
        image.enabledSteps = enabledSteps;
    if (coversStepValues(scope))
        for (int step = 0; step < stepsPerPattern; ++step)
            readStepOverrides(model, step, image.trackKind, image.steps[static_cast<std::size_t>(step)]);
    if (coversLocks(scope))
    {
        // Kept so that canApplyTrackParamsImage can refuse to put these locks on a different
        // plug-in.
        image.description = runtime.getChildDescription();
        for (int step = 0; step < stepsPerPattern; ++step)
            image.locks[static_cast<std::size_t>(step)] =
                parameterLocks.stepLocks(step).value_or(std::vector<StepLockEntry>{});
        image.parameterIds = collectLockParameterIds(image.locks);
    }
    return image;
}

// Checks the image's own consistency, and only in the parts its scope covers: a synth image is
// accepted whatever its trackKind says.
bool TrackEngine::isTrackParamsImageValid(const TrackParamsImage& image) const
{
    if (!isValidParamsScope(image.scope))
        return false;
    if (coversStepValues(image.scope))
    {
        if (image.trackKind != trackKind.load())
            return false;
        const bool sample = isSampleTrack();
        if (!std::all_of(image.steps.begin(), image.steps.end(),
                         [sample](const StepOverrideValues& values)
                         { return areStepOverridesValid(values, sample); }))
            return false;
    }
    if (coversLocks(image.scope))
    {
        const auto& ids = image.parameterIds;
        if (std::any_of(ids.begin(), ids.end(), [](const juce::String& id) { return id.isEmpty(); }))
            return false;
        // Sorting brings duplicates together, so {b, a, b} becomes {a, b, b} and the adjacent
        // search finds the pair. The image may list its ids in any order, as the comparison
        // further down uses this sorted copy.
        auto sorted = ids;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            return false;
        if (!std::all_of(image.locks.begin(), image.locks.end(), validateLockEntries))
            return false;
        // Every id used is listed and every listed id is used.
        if (collectLockParameterIds(image.locks) != sorted)
            return false;
    }
    return true;
}

bool TrackEngine::canApplyTrackParamsImage(const TrackParamsImage& image) const
{
    if (!isTrackParamsImageValid(image))
        return false;
    // An image without locks needs no plug-in, so clearing locks works even when no child is
    // loaded.
    if (!coversLocks(image.scope) || !hasAnyLock(image.locks))
        return true;
    if (busy.load() != 0 || !runtime.hasLoadedChild() || !image.description)
        return false;
    const auto child = runtime.getChildDescription();
    if (!child || !isSamePluginDescription(*image.description, *child))
        return false;
    // Each id has to exist in the loaded child; one unknown id refuses the whole image instead of
    // dropping that lock.
    const auto known = parameterLocks.knownParameterIds();
    return std::all_of(image.parameterIds.begin(), image.parameterIds.end(),
                       [&](const juce::String& id)
                       { return std::find(known.begin(), known.end(), id) != known.end(); });
}

bool TrackEngine::isTrackParamsImageCurrent(const TrackParamsImage& image) const
{
    const auto current = captureTrackParamsImage(image.scope);
    if (image.scope == allScope && current.enabledSteps != image.enabledSteps)
        return false;
    if (coversStepValues(image.scope) && current.steps != image.steps)
        return false;
    if (coversLocks(image.scope))
        for (std::size_t step = 0; step < current.locks.size(); ++step)
            if (!sameLockList(current.locks[step], image.locks[step]))
                return false;
    return true;
}

// The model may be partly changed when this returns false, so it has to run where the caller rolls
// back, as commitLockEdit does.
bool TrackEngine::applyTrackParamsImageLocked(const TrackParamsImage& image)
{
    if (coversStepValues(image.scope))
    {
        model.clearAllOverrides();
        if (!applyAllStepOverrides(model, image.steps, isSampleTrack()))
            return false;
    }
    return !coversLocks(image.scope) || parameterLocks.replaceAllLocks(image.locks);
}

bool TrackEngine::commitTrackParamsImage(const TrackParamsImage& image,
                                         const juce::CriticalSection& callbackLock, bool keepCaptureStep)
{
    const auto scope = image.scope;
    // An early exit before any lock is taken; busy is tested again later because it can change in
    // between.
    if (!isValidParamsScope(scope) || busy.load() != 0)
        return false;
    const bool values = coversStepValues(scope);
    const bool locks = coversLocks(scope);
    // The child's editor writes its own locks while a session is mounted.
    if (locks && runtime.isEditorSessionMounted())
        return false;

    LockEditGuard edit(*this);
    if (!edit.isHeld())
        return false;

    // Declared outside the try so that the handler can tell whether the edit was published and
    // which capture step to restore.
    bool committed = false;
    bool lifted = false;
    std::int32_t capture = -1;
    try
    {
        if (locks)
        {
            refreshChildState();
            if (busy.load() != 0 || runtime.isEditorSessionMounted())
                return false;
        }

        const juce::ScopedLock settings(settingsLock);
        // Both counters are remembered so that sameChild can notice a replaced child or a rebuilt
        // parameter map at any later point before publishing.
        const auto installCount = childInstallCount.load();
        const auto mapGeneration = runtime.getParameterMapGeneration();
        const auto sameChild = [&] {
            return childInstallCount.load() == installCount &&
                   runtime.getParameterMapGeneration() == mapGeneration;
        };

        {
            // Refuses an unusable or unchanged image before a running capture is disturbed. Both
            // locks are dropped again at the end of this block, which is why the edit repeats
            // these tests.
            const juce::ScopedLock childState(childStateLock);
            const juce::ScopedLock modelScope(modelLock);
            if (!canApplyTrackParamsImage(image) || isTrackParamsImageCurrent(image))
                return false;
        }

        if (locks)
        {
            capture = currentCaptureStep();
            // A capture outside the pattern's steps, such as -1, means there is nothing to lift or
            // put back.
            lifted = capture >= 0 && capture < stepsPerPattern;
            if (lifted && !releaseCaptureForLockEdit(capture))
                return false;
            edit.suspendCaptureAbsorb();
        }

        // The backup the edit is rolled back to is the lock store's checkpoint and a copy of the model.
        committed = commitLockEdit(
            [&]
            {
                if (!canApplyTrackParamsImage(image) || (locks && !sameChild()) ||
                    isTrackParamsImageCurrent(image))
                    return false;
                const auto backup = captureTrackParamsImage(scope);
                // Applying the image does not write enabledSteps, so comparing with the backup
                // cannot reveal a mask change; it has to be noted separately.
                const bool maskChanges = scope == allScope && image.enabledSteps != enabledSteps;
                if (!applyTrackParamsImageLocked(image))
                    return false;
                // Compares the state after applying with the state before it: if the model and
                // locks came out the same and the mask stays, there is nothing to publish.
                if (!maskChanges && isTrackParamsImageCurrent(backup))
                    return false;

                LockEditSlots slots;
                // Slots are reserved before callbackLock is taken, so that lock is held only for
                // the switch itself. The image and child are then checked once more.
                if (!reserveLockEditSlots(locks, values, callbackLock, slots)
                    || !canApplyTrackParamsImage(image) || (locks && !sameChild()))
                    return false;

                // Mask, lock binding and pattern change under this one lock, so a callback can't
                // see a mixture of them. The last refusal comes before the first write, so
                // returning false still leaves only the rollback to do.
                const juce::ScopedLock block(callbackLock);
                if (locks && (busy.load() != 0 || !sameChild()))
                    return false;
                if (scope == allScope)
                {
                    enabledSteps = image.enabledSteps;
                    // Must precede the commit of the slot below, which allScope always reaches
                    // because it covers step values too.
                    patternSlots.writable(slots.pattern).enabledSteps = image.enabledSteps;
                }
                if (locks)
                    publishRenderBindingSlot(slots.binding);
                if (values)
                {
                    patternSlots.commit(slots.pattern);
                    patternPublishPending = 0;
                }
                if (scope == allScope)
                    resetEventsFromMessageThread();
                return true;
            });

        // A committed clear of everything ends the recording; otherwise the editor records on.
        if (lifted && (keepCaptureStep || !committed))
            liftCaptureStepBack(capture);
        if (locks)
        {
            edit.resumeCaptureAbsorb();
            refreshChildState();
        }
        edit.release();
        releaseRetiredRenderNodes();
        if (committed)
            updateReportedLatency();
        return committed;
    }
    catch (...)
    {
        // The audio thread has the whole clear or none of it; without it the capture goes back.
        if (lifted && !committed)
            lockEditStep.store(capture);
        // An exception after publishing, for instance while refreshing the child state, still
        // reports true, because the edit is already in force.
        return committed;
    }
}

} // namespace velkora
