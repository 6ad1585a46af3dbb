/*
 * Answers questions about tracks and steps and applies edits for callers that address a track by
 * number. The getters look up the track's runtime and fall back to a fixed answer when there is
 * none. An edit to a track hands a read step and an apply step to runGuardedAuthoring or
 * runDirectAuthoring: the read runs before the edit scope opens and can call the edit off, and the
 * apply reports separately whether the request was accepted and whether anything changed. Only a
 * reported change marks the state as edited. Play mode and scale belong to no track and open their
 * scope directly.
 */
#include "processor/frame/PluginProcessor.h"

#include "engine/steps/StepValueRules.h"
#include "engine/track/TrackEngine.h"
#include "processor/editing/AuthoringShapes.h"
#include "processor/editing/EditScopeGuard.h"

#include <limits>
#include <mutex>

namespace velkora
{

// Tries the mutex once and does not wait for it. The caller must test owns_lock(), since an empty
// lock means either that another thread holds the mutex or that a restore is running. The restore
// flag is read only once the mutex is held, and the mutex is given back if the flag is set. The
// mutex is recursive, so a thread that already holds it can take it again here.
std::unique_lock<std::recursive_mutex> PluginProcessor::tryAuthoringUnlessRestoring()
{
    std::unique_lock<std::recursive_mutex> lock(authoringMutex, std::try_to_lock);
    if (lock.owns_lock() && restoringState.load())
        lock.unlock();
    return lock;
}

namespace
{
// The answers of getPatternLength and getStepSpeed when the track does not exist.
constexpr int defaultPatternLength = 32;
constexpr int defaultStepSpeedIndex = 18; // "1/16"
// 16 families of 12 indexes each, numbered from 1; index 0 stands for no selection.
constexpr int scaleIndexCount = 192;

// The tone setters pass the kind to the engine as a plain integer, so they use this first to
// refuse an enum value that is neither of the two cuts.
bool isToneKind(StepToneKind kind) noexcept
{
    return kind == StepToneKind::lowCut || kind == StepToneKind::highCut;
}

// The value rules of a bulk step edit, checked before the track is looked up; the engine adds its
// track-kind rules.
bool isValidStepValue(StepParameterKind kind, int value) noexcept
{
    // The sign is tested before the cast, because -1 would become 4294967295 and be judged by the
    // rules as a large number.
    if (value < 0)
        return false;
    const auto v = static_cast<std::uint32_t>(value);
    switch (kind)
    {
    case StepParameterKind::note:
        return isValidStepNote(v);
    case StepParameterKind::length:
        return isValidLengthBasisPoints(v);
    case StepParameterKind::velocity:
        return isValidStepVelocity(v);
    case StepParameterKind::start:
        return isValidStartMillionths(v);
    case StepParameterKind::fadeIn:
    case StepParameterKind::fadeOut:
        return isValidFadeBasisPoints(v);
    case StepParameterKind::probability:
        return isValidStepProbability(v);
    }
    // A kind that matches no case has no rule and is refused.
    return false;
}

// Lets a setter leave the refusal to the rule that checks the value instead of testing the sign
// itself: -5 goes on as 4294967295, while 60 stays 60.
std::uint32_t unsignedValue(int value) noexcept
{
    // A negative value becomes one no rule accepts.
    return value < 0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(value);
}

// What a length edit compares: a length counts as changed when its fine value moved or a sync index
// was in force (setting a length clears it).
struct TrackLengthState
{
    std::uint32_t fine = 0;
    // -1 while no sync index is in force.
    std::int32_t sync = -1;
};
} // namespace

namespace
{
// A read for operations that compare nothing.
constexpr auto noRead = [](TrackEngine&) { return std::optional<bool>(true); };
} // namespace

//==============================================================================
bool PluginProcessor::setPlayMode(std::uint8_t mode)
{
    if (mode > 1)
        return false;
    beginEditScope();
    const EditScopeGuard scope(*this, false);
    // The exchange stores the mode and yields the old one in a single step, so when two threads
    // ask for the same new mode at once, only one of them marks an edit. Asking for the present
    // mode still returns true.
    if (playMode.exchange(mode) != mode)
        markEdited(false);
    return true;
}

void PluginProcessor::setPlaying(bool on)
{
    // Set before the early return, so the request is noted even when the parameter is missing or
    // already has this value.
    playTouched.store(true);
    auto* play = getHostParameters().play;
    if (play == nullptr || play->get() == on)
        return;
    // "play" is not part of the undo history: a waiting capture must not take the new value along.
    flushPendingHistoryCapture();
    // The host sees the change as one gesture, and a JUCE parameter needs each begin matched by an
    // end. setValueNotifyingHost takes a normalised value from 0 to 1, hence the two floats for a
    // switch.
    play->beginChangeGesture();
    play->setValueNotifyingHost(on ? 1.0f : 0.0f);
    play->endChangeGesture();
}

bool PluginProcessor::isPlaying() const
{
    const auto* play = getHostParameters().play;
    // Without the parameter the processor counts as playing, and setPlaying cannot change that.
    return play == nullptr || play->get();
}

bool PluginProcessor::setScaleSelection(std::optional<ScaleSelection> selection)
{
    // An empty selection is stored as 0, which getScaleSelection turns back into an empty
    // optional. A negative index is refused before a scope opens, so it leaves neither a stored
    // value nor an edit mark.
    const int index = selection ? scaleMenuIndex(*selection) : 0;
    if (index < 0)
        return false;
    beginEditScope();
    const EditScopeGuard scope(*this, false);
    if (selectedScaleIndex.exchange(index) != index)
        markEdited(false);
    return true;
}

std::optional<ScaleSelection> PluginProcessor::getScaleSelection() const noexcept
{
    const int index = selectedScaleIndex.load();
    if (index < 1 || index > scaleIndexCount)
        return std::nullopt;
    // Undoes the menu numbering, in which 12 neighbouring indexes share a family. Index 14 gives
    // 13 % 12 = 1 and family 13 / 12 = 1; the last index, 192, gives 11 and family 15.
    return ScaleSelection{static_cast<std::uint8_t>((index - 1) % 12),
                          static_cast<ScaleFamily>((index - 1) / 12)};
}

std::optional<double> PluginProcessor::getHostTempo() const noexcept
{
    // The tempo is held in thousandths of a beat per minute, so 120500 becomes 120.5. Zero or less
    // means that no tempo is known, and the caller gets an empty optional instead of a number it
    // might divide by.
    const int milliBpm = getHostTempoMilliBpm();
    if (milliBpm <= 0)
        return std::nullopt;
    return milliBpm / 1000.0;
}

//==============================================================================
bool PluginProcessor::isStepEnabled(int track, int step) const
{
    // One lookup serves both the null test and the call. Looking the track up a second time could
    // give a different answer if the track list changed in between. The getters below follow the
    // same pattern.
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr && runtime->engine->isStepEnabled(step);
}

StepMask PluginProcessor::getEnabledSteps(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr ? runtime->engine->getEnabledStepMask() : StepMask{};
}

StepMask PluginProcessor::getStepsWithOverrides(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr ? runtime->engine->getOverriddenStepMask() : StepMask{};
}

StepMask PluginProcessor::getParameterLockedSteps(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr ? runtime->engine->getParameterLockedStepMask() : StepMask{};
}

int PluginProcessor::getLockEditStep(int track) const
{
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr)
        return -1;
    // Only the low 32 bits of the capture state are used. Read as signed, all ones there give -1,
    // the same answer as for a missing track.
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(runtime->engine->getRuntime().getParameterCaptureState()));
}

std::optional<TrackStepModel> PluginProcessor::copyStepModel(int track) const
{
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr)
        return std::nullopt;
    return runtime->engine->copyStepModel();
}

std::uint64_t PluginProcessor::getTrackRuntimeId(int track) const
{
    const auto runtime = getTrackRuntime(track);
    // 0 is the answer for a missing track.
    return runtime != nullptr ? runtime->runtimeId : 0;
}

// The fallback here, as in the getters down to getTrackToneCutoff, is an ordinary setting and not
// an error code. A caller that must know whether the track exists cannot tell from these values.
int PluginProcessor::getPatternLength(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr ? runtime->engine->getPatternLength() : defaultPatternLength;
}

int PluginProcessor::getStepSpeed(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr ? runtime->engine->getStepSpeed() : defaultStepSpeedIndex;
}

int PluginProcessor::getPlaybackMode(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr ? runtime->engine->getPlaybackMode() : 0;
}

int PluginProcessor::getNotePlaybackMode(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr ? runtime->engine->getNotePlaybackMode() : 0;
}

int PluginProcessor::getTrackNote(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr ? static_cast<int>(runtime->engine->getTrackNote()) : 60;
}

int PluginProcessor::getTrackVelocity(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr ? static_cast<int>(runtime->engine->getTrackVelocity()) : 100;
}

int PluginProcessor::getTrackProbability(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr ? static_cast<int>(runtime->engine->getTrackProbability()) : 100;
}

int PluginProcessor::getTrackLength(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr ? static_cast<int>(runtime->engine->getTrackLengthBasisPoints()) : 10000;
}

int PluginProcessor::getTrackLengthPrecise(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr ? static_cast<int>(runtime->engine->getTrackLengthFine()) : 1000000;
}

int PluginProcessor::getTrackToneCutoff(int track, StepToneKind kind) const
{
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr)
        return kind == StepToneKind::lowCut ? 20 : 20000;
    return static_cast<int>(runtime->engine->getTrackCutHz(static_cast<int>(kind)));
}

int PluginProcessor::getAudibleStep(int track) const
{
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr)
        return -1;
    // A step shown before the engine was last reset or prepared is stale.
    const auto counter = static_cast<std::int32_t>(runtime->engine->getRenderResetCount());
    // The step counts only while the reset count stored beside it equals the engine's present one.
    // A step stored under count 4 is answered as -1 once the engine has reached count 5, even
    // though audibleStep itself still holds the old number.
    return runtime->audibleStepCounter.load() == counter ? runtime->audibleStep.load() : -1;
}

//==============================================================================
void PluginProcessor::setStepEnabled(int track, int step, bool on)
{
    // Asking for the state the step already has opens no scope at all.
    runDirectAuthoring(
        track,
        [step, on](TrackEngine& engine)
        { return engine.isStepEnabled(step) != on ? std::optional<bool>(true) : std::nullopt; },
        [step, on](TrackEngine& engine, bool)
        {
            engine.setStepEnabled(step, on);
            // The engine is asked again instead of assuming success, so a step it left unchanged
            // marks no edit.
            return AuthoringOutcome{true, engine.isStepEnabled(step) == on};
        });
}

bool PluginProcessor::recordStepNote(int track, int step, int note, int velocity)
{
    // Nothing is compared beforehand, because the engine itself says whether it recorded the note.
    // The callback lock is handed to the engine and not taken here. In the guarded shape the call
    // returns false at once, without waiting, when another thread is authoring or a restore is
    // running, so a caller must be ready for a note that was not recorded.
    return runGuardedAuthoring(track, noRead,
                               [this, step, note, velocity](TrackEngine& engine, bool)
                               {
                                   const bool recorded =
                                       engine.recordStep(step, note, velocity, getCallbackLock());
                                   return AuthoringOutcome{recorded, recorded};
                               });
}

bool PluginProcessor::setTrackNote(int track, int note)
{
    // The old note is read before the scope opens and kept for the comparison in the apply step.
    // The direct shape neither tries the authoring mutex nor looks at the restore flag, so false
    // here means a missing track or a refused value.
    return runDirectAuthoring(
        track, [](TrackEngine& engine) { return std::optional<std::uint32_t>(engine.getTrackNote()); },
        [note](TrackEngine& engine, std::uint32_t before)
        {
            const bool accepted = engine.setTrackNote(unsignedValue(note));
            // With 60 in force, a request for 60 is accepted but not edited, and an accepted 61 is
            // both. Acceptance has to be part of the second value: a refused note also differs
            // from the old one and would otherwise mark an edit that never happened.
            return AuthoringOutcome{accepted, accepted && before != unsignedValue(note)};
        });
}

bool PluginProcessor::setTrackVelocity(int track, int velocity)
{
    return runDirectAuthoring(
        track, [](TrackEngine& engine) { return std::optional<std::uint32_t>(engine.getTrackVelocity()); },
        [velocity](TrackEngine& engine, std::uint32_t before)
        {
            const bool accepted = engine.setTrackVelocity(unsignedValue(velocity));
            return AuthoringOutcome{accepted, accepted && before != unsignedValue(velocity)};
        });
}

bool PluginProcessor::setTrackProbability(int track, int percent)
{
    // Unlike the note and velocity setters this uses the guarded shape, so even a valid percentage
    // gets false while another thread is authoring or a restore is running.
    return runGuardedAuthoring(
        track, [](TrackEngine& engine) { return std::optional<std::uint32_t>(engine.getTrackProbability()); },
        [percent](TrackEngine& engine, std::uint32_t before)
        {
            const bool accepted = engine.setTrackProbability(unsignedValue(percent));
            return AuthoringOutcome{accepted, accepted && before != unsignedValue(percent)};
        });
}

namespace
{
// Both values are taken before the edit, since setting the length clears the sync index and it
// could not be seen afterwards.
std::optional<TrackLengthState> readTrackLength(TrackEngine& engine)
{
    return TrackLengthState{engine.getTrackLengthFine(), engine.getTrackLengthSync()};
}

bool trackLengthChanged(TrackEngine& engine, const TrackLengthState& before)
{
    // With a fine length of 1000000 and sync index 5 in force, setting 1000000 again leaves the
    // number as it was but still counts as a change, because index 5 is gone. With sync at -1 the
    // same request changes nothing.
    return engine.getTrackLengthFine() != before.fine || before.sync != -1;
}
} // namespace

bool PluginProcessor::setTrackLength(int track, int basisPoints)
{
    return runGuardedAuthoring(
        track, readTrackLength,
        [basisPoints](TrackEngine& engine, const TrackLengthState& before)
        {
            // The argument is in basis points but the remembered state is in fine units, so the
            // change is found by reading the engine again and not by comparing with the argument.
            const bool accepted = engine.setTrackLength(unsignedValue(basisPoints));
            return AuthoringOutcome{accepted, accepted && trackLengthChanged(engine, before)};
        });
}

bool PluginProcessor::setTrackLengthPrecise(int track, int fine)
{
    return runGuardedAuthoring(
        track, readTrackLength,
        [fine](TrackEngine& engine, const TrackLengthState& before)
        {
            const bool accepted = engine.setTrackLengthFine(unsignedValue(fine));
            return AuthoringOutcome{accepted, accepted && trackLengthChanged(engine, before)};
        });
}

bool PluginProcessor::setTrackToneCutoff(int track, StepToneKind kind, int hz)
{
    if (!isToneKind(kind))
        return false;
    const int which = static_cast<int>(kind);
    // The kind was checked above, so both steps can use it as a plain integer, and the read and
    // the write address the same cut. As with the note, an accepted request for the present
    // frequency marks no edit.
    return runDirectAuthoring(
        track,
        [which](TrackEngine& engine) { return std::optional<std::uint32_t>(engine.getTrackCutHz(which)); },
        [which, hz](TrackEngine& engine, std::uint32_t before)
        {
            const bool accepted = engine.setTrackCutHz(which, unsignedValue(hz));
            return AuthoringOutcome{accepted, accepted && before != unsignedValue(hz)};
        });
}

bool PluginProcessor::setStepParameter(int track, StepParameterKind kind, const StepMask& steps, int value)
{
    // The mask and value are settled before the track is looked up, so a bad request touches
    // neither the mutex nor a scope. An empty mask is a refusal, not a success without effect.
    if (!isValidStepParameterKind(kind) || steps.isEmpty() || !isValidStepValue(kind, value))
        return false;
    TrackStepModel::StepValues values{};
    // The engine takes a value for each step, as randomizeSteps needs, so a single value is copied
    // into every slot and the mask says which steps are meant. The cast is sound because negative
    // values were refused above.
    values.fill(static_cast<std::uint32_t>(value));
    // The mask and the values are captured by reference, which holds because the shape runs both
    // steps before it returns.
    return runGuardedAuthoring(track, noRead,
                               [this, kind, &steps, &values](TrackEngine& engine, bool)
                               {
                                   const bool changed =
                                       engine.setStepsValues(kind, steps, values, getCallbackLock());
                                   return AuthoringOutcome{changed, changed};
                               });
}

bool PluginProcessor::randomizeSteps(int track, StepParameterKind kind, StepRandomizationScope scope,
                                     StepRandomizationConstraint constraint, StepNoteRandomizationRange range,
                                     std::uint64_t seed)
{
    // The enums are passed as plain bytes, so a value outside their enumerators can be judged like
    // any other number.
    if (!isValidStepRandomization(static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(scope),
                                  static_cast<std::uint8_t>(constraint), range))
        return false;
    const bool inScale = constraint == StepRandomizationConstraint::inScale;
    std::optional<ScaleSelection> scale;
    if (inScale)
    {
        // The scale is read once, before the track is looked up, so changing the selection
        // meanwhile does not affect this draw. Without a selected scale an in-scale request fails;
        // it does not fall back to unrestricted notes.
        scale = getScaleSelection();
        if (!scale)
            return false;
    }

    // Carries the finished draw from the read step to the apply step. The random values are
    // settled before the scope opens, so the apply step only has to write them, and a draw that
    // cannot be made leaves no scope behind.
    struct Draw
    {
        StepMask steps;
        TrackStepModel::StepValues values{};
    };
    return runGuardedAuthoring(
        track,
        [&](TrackEngine& engine) -> std::optional<Draw>
        {
            Draw draw;
            // The scope is resolved against the track's present enabled steps and pattern length.
            // If it covers no step, the empty optional ends the call with false.
            draw.steps = stepRandomizationMask(scope, engine.getEnabledStepMask(), engine.getPatternLength());
            if (draw.steps.isEmpty())
                return std::nullopt;
            // Stays empty unless the draw is bound to the scale. An in-scale draw that finds no
            // candidate is called off below, so an empty list reaches drawRandomStepValues only
            // when no scale was asked for.
            std::vector<std::uint32_t> candidates;
            if (inScale)
            {
                candidates = scaleNoteCandidates(*scale, range, engine.getTrackNote());
                if (candidates.empty())
                    return std::nullopt;
            }
            // The seed comes from the caller; nothing here adds randomness of its own.
            draw.values = drawRandomStepValues(kind, candidates, seed);
            return draw;
        },
        [this, kind](TrackEngine& engine, const Draw& draw)
        {
            const bool changed = engine.setStepsValues(kind, draw.steps, draw.values, getCallbackLock());
            return AuthoringOutcome{changed, changed};
        });
}

bool PluginProcessor::clearStepOverrides(int track, StepParameterKind kind, const StepMask& steps)
{
    if (!isValidStepParameterKind(kind) || steps.isEmpty())
        return false;
    return runGuardedAuthoring(track, noRead,
                               [kind, &steps](TrackEngine& engine, bool)
                               {
                                   // The engine's one answer serves as both acceptance and change,
                                   // so the caller gets false whenever the engine reports nothing
                                   // cleared, and no edit is marked then.
                                   const bool cleared = engine.clearStepsOverride(kind, steps);
                                   return AuthoringOutcome{cleared, cleared};
                               });
}

bool PluginProcessor::setStepLengthPrecise(int track, const StepMask& steps, int fine)
{
    return runGuardedAuthoring(track, noRead,
                               [&steps, fine](TrackEngine& engine, bool)
                               {
                                   // A negative length reaches the engine as 4294967295, and the
                                   // engine's answer alone decides both the result and the edit
                                   // mark.
                                   const bool changed = engine.setStepsLengthFine(steps, unsignedValue(fine));
                                   return AuthoringOutcome{changed, changed};
                               });
}

bool PluginProcessor::setStepsToneCutoff(int track, StepToneKind kind, const StepMask& steps, int hz)
{
    // A negative frequency needs no test of its own, as unsignedValue turns it into a number that
    // the cut rule refuses.
    if (!isToneKind(kind) || steps.isEmpty() || !isValidCutHz(unsignedValue(hz)))
        return false;
    return runDirectAuthoring(track, noRead,
                              [kind, &steps, hz](TrackEngine& engine, bool)
                              {
                                  const bool changed =
                                      engine.setStepsCutHz(static_cast<int>(kind), steps, unsignedValue(hz));
                                  return AuthoringOutcome{changed, changed};
                              });
}

bool PluginProcessor::clearStepsToneOverride(int track, StepToneKind kind, const StepMask& steps)
{
    if (!isToneKind(kind) || steps.isEmpty())
        return false;
    return runDirectAuthoring(track, noRead,
                              [kind, &steps](TrackEngine& engine, bool)
                              {
                                  const bool cleared = engine.clearStepsCut(static_cast<int>(kind), steps);
                                  return AuthoringOutcome{cleared, cleared};
                              });
}

bool PluginProcessor::clearAllStepOverrides(int track, int step)
{
    return runDirectAuthoring(track, noRead,
                              [step](TrackEngine& engine, bool)
                              {
                                  // The step's overrides go in a single engine call inside one
                                  // scope, so clearing them is marked as one edit.
                                  const bool cleared = engine.clearStepOverrides(step);
                                  return AuthoringOutcome{cleared, cleared};
                              });
}

bool PluginProcessor::clearStepParameterLocks(int track, int step)
{
    return runDirectAuthoring(track, noRead,
                              [this, step](TrackEngine& engine, bool)
                              {
                                  // Unlike the clearing of overrides, this call hands the engine
                                  // the callback lock.
                                  const bool cleared = engine.clearStepParameterLocks(step, getCallbackLock());
                                  return AuthoringOutcome{cleared, cleared};
                              });
}

void PluginProcessor::setLockEditStep(int track, int step)
{
    // A selection, not an edit: no scope.
    if (const auto runtime = getTrackRuntime(track))
        runtime->engine->setLockEditStep(step);
}

bool PluginProcessor::fillPattern(int track, std::uint8_t preset, const StepMask& randomSteps)
{
    if (preset < 1 || preset > 6)
        return false;
    // The enabled steps are read first, because fillPattern reports only acceptance. The random
    // steps arrive ready-made from the caller, so the fill draws nothing here.
    return runDirectAuthoring(
        track, [](TrackEngine& engine) { return std::optional<StepMask>(engine.getEnabledStepMask()); },
        [preset, &randomSteps](TrackEngine& engine, const StepMask& before)
        {
            const bool accepted = engine.fillPattern(preset, randomSteps);
            // A preset that gives exactly the steps already enabled is accepted and returns true,
            // but marks no edit.
            return AuthoringOutcome{accepted, accepted && engine.getEnabledStepMask() != before};
        });
}

bool PluginProcessor::shiftPattern(int track, std::uint8_t direction)
{
    if (direction > 1)
        return false;
    return runDirectAuthoring(track, noRead,
                              [this, direction](TrackEngine& engine, bool)
                              {
                                  // Acceptance and change come back by different ways: the first
                                  // as the return value, the second through this flag. It starts
                                  // as false so that it is defined even if the engine does not
                                  // write it.
                                  bool changed = false;
                                  const bool accepted =
                                      engine.shiftPattern(direction, getCallbackLock(), &changed);
                                  return AuthoringOutcome{accepted, accepted && changed};
                              });
}

bool PluginProcessor::setPatternLength(int track, int length)
{
    // A length out of range is refused, not clamped, so the caller has to bring it into 1 to
    // stepsPerPattern.
    if (length < 1 || length > stepsPerPattern)
        return false;
    return runDirectAuthoring(track, noRead,
                              [length](TrackEngine& engine, bool) {
                                  // The range is already checked, so the engine's answer is used
                                  // only as the change: when it is false, no edit is marked and
                                  // the caller still gets true.
                                  return AuthoringOutcome{true, engine.setPatternLength(length)};
                              });
}

bool PluginProcessor::setStepSpeed(int track, int index)
{
    // The range must be checked before the cast to eight bits in the apply step, where 256 would
    // become 0 and select a different speed.
    if (index < 0 || index >= stepSpeedCount)
        return false;
    return runDirectAuthoring(
        track, noRead,
        [index](TrackEngine& engine, bool) {
            return AuthoringOutcome{true, engine.setStepSpeed(static_cast<std::uint8_t>(index))};
        });
}

bool PluginProcessor::setNotePlaybackMode(int track, int mode)
{
    // A first check that needs no track; the limit that depends on the track's kind follows in the
    // read step.
    if (mode < 0 || mode > 3)
        return false;
    return runDirectAuthoring(
        track,
        [mode](TrackEngine& engine)
        {
            // Slide exists only on instrument tracks; no track kind knows a mode 3.
            const int highest = engine.isSampleTrack() ? 1 : 2;
            // The kind is known only once the track is found, so this test sits in the read step,
            // where an empty optional returns false without opening a scope. Mode 2 passes on an
            // instrument track, whose highest is 2, and is refused on a sample track, whose
            // highest is 1.
            return mode <= highest ? std::optional<bool>(true) : std::nullopt;
        },
        [mode](TrackEngine& engine, bool) {
            return AuthoringOutcome{true, engine.setNotePlaybackMode(static_cast<std::uint8_t>(mode))};
        });
}

bool PluginProcessor::setPlaybackMode(int track, int mode)
{
    if (mode < 0 || mode > 3)
        return false;
    return runDirectAuthoring(
        track, noRead,
        [this, mode](TrackEngine& engine, bool)
        {
            // The mode was checked above, so it counts as accepted whatever the engine answers;
            // that answer only decides the edit mark.
            return AuthoringOutcome{
                true, engine.setPlaybackMode(static_cast<std::uint8_t>(mode), getCallbackLock())};
        });
}

std::uint8_t PluginProcessor::cyclePlaybackMode(int track)
{
    // Written by the apply step through the reference. It stays 0 if the track is missing, so the
    // caller cannot tell that case from a cycle that arrived at mode 0.
    std::uint8_t mode = 0;
    runDirectAuthoring(track, noRead,
                       [this, &mode](TrackEngine& engine, bool)
                       {
                           mode = engine.cyclePlaybackMode(getCallbackLock());
                           // Each cycle that reaches the engine is marked as an edit, without
                           // comparing the old mode and the new one.
                           return AuthoringOutcome{true, true};
                       });
    return mode;
}

} // namespace velkora
