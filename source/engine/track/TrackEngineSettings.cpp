/*
 * Reads and changes the settings that hold for a whole track. Playback modes, step speed and
 * pattern length are atomics: their getters load them without a lock and replace a value out of
 * range, while their setters refuse such a value and take settingsLock to write. The track's
 * default step values live in the model under modelLock, and their setters go through
 * setTrackValue, which publishes the model after an accepted change. Where settingsLock is needed
 * together with modelLock or the callback lock, it is taken first.
 */
#include "engine/track/TrackEngine.h"

#include "engine/steps/StepValueRules.h"

#include <algorithm>

namespace velkora
{

namespace
{
constexpr std::uint8_t randomFixedMode = static_cast<std::uint8_t>(PlaybackMode::randomFixed);
constexpr std::uint8_t slideMode = static_cast<std::uint8_t>(NotePlaybackMode::slide);
constexpr std::uint8_t defaultStepSpeedIndex = 18; // "1/16"
constexpr std::uint64_t goldenRatioStep = 0x9e3779b97f4a7c15ull;

// Every selection of the fixed random order gets a new order: the seed moves by the golden-ratio
// step, never landing on 0.
std::uint64_t advanceFixedSeed(std::uint64_t seed) noexcept
{
    // The unsigned sum wraps, so just one seed, the two's complement of the step, would land on 0
    // and gets the default instead.
    const auto next = seed + goldenRatioStep;
    return next == 0 ? TrackEngine::defaultRandomSeed : next;
}
} // namespace

//==============================================================================
std::uint8_t TrackEngine::getPlaybackMode() const noexcept
{
    const auto mode = playbackMode.load(std::memory_order_relaxed);
    // The stored value is not corrected here, only reported as 0.
    return mode <= randomFixedMode ? mode : std::uint8_t{0};
}

bool TrackEngine::setPlaybackMode(std::uint8_t mode, const juce::CriticalSection& callbackLock)
{
    if (mode > randomFixedMode)
        return false;
    const juce::ScopedLock settings(settingsLock);
    // The audio thread must never see the new seed without the mode or the other way round.
    const juce::ScopedLock block(callbackLock);
    // The seed moves even when this mode was already selected, so choosing it again gives another
    // order.
    if (mode == randomFixedMode)
        randomSeed.store(advanceFixedSeed(randomSeed.load()));
    // exchange returns the former mode, so the result tells whether anything changed. Selecting
    // the fixed random mode again counts as a change because its seed has moved.
    return playbackMode.exchange(mode) != mode || mode == randomFixedMode;
}

std::uint8_t TrackEngine::cyclePlaybackMode(const juce::CriticalSection& callbackLock)
{
    const juce::ScopedLock settings(settingsLock);
    const juce::ScopedLock block(callbackLock);
    const auto stored = playbackMode.load();
    // The last mode wraps to 0. A stored value beyond it is treated as the 0 that getPlaybackMode
    // reports, so the next one is 1.
    const auto next = stored < randomFixedMode    ? static_cast<std::uint8_t>(stored + 1)
                      : stored == randomFixedMode ? std::uint8_t{0}
                                                  : std::uint8_t{1};
    if (next == randomFixedMode)
        randomSeed.store(advanceFixedSeed(randomSeed.load()));
    playbackMode.store(next);
    return next;
}

std::uint8_t TrackEngine::getNotePlaybackMode() const noexcept
{
    const auto mode = notePlaybackMode.load(std::memory_order_relaxed);
    // Slide on a sample track reads as 0 but stays stored, so it shows again if the track becomes
    // an instrument track.
    if (mode > slideMode || (mode == slideMode && isSampleTrack()))
        return 0;
    return mode;
}

bool TrackEngine::setNotePlaybackMode(std::uint8_t mode)
{
    if (mode > slideMode || (mode == slideMode && isSampleTrack()))
        return false;
    const juce::ScopedLock settings(settingsLock);
    return notePlaybackMode.exchange(mode) != mode;
}

std::uint8_t TrackEngine::cycleNotePlaybackMode()
{
    const juce::ScopedLock settings(settingsLock);
    auto stored = notePlaybackMode.load();
    // A failed exchange, which the weak form may also report without cause, loads the current
    // value into stored. Each pass must therefore work out next anew, and it asks for the track
    // kind again too. An instrument track goes 0, 1, slide, 0; a sample track goes 0, 1, 0.
    for (;;)
    {
        const bool sample = isSampleTrack();
        std::uint8_t next = 1; // an invalid value, or slide on a sample track, goes to tie
        if (stored == 0)
            next = 1;
        else if (stored == 1)
            next = sample ? 0 : slideMode;
        else if (stored == slideMode && !sample)
            next = 0;
        if (notePlaybackMode.compare_exchange_weak(stored, next))
            return next;
    }
}

std::uint8_t TrackEngine::getStepSpeed() const noexcept
{
    const auto index = stepSpeed.load(std::memory_order_relaxed);
    return index < stepSpeedCount ? index : defaultStepSpeedIndex;
}

bool TrackEngine::setStepSpeed(std::uint8_t index)
{
    if (index >= stepSpeedCount)
        return false;
    const juce::ScopedLock settings(settingsLock);
    return stepSpeed.exchange(index) != index;
}

int TrackEngine::getPatternLength() const noexcept
{
    // Callers can use the result as a loop bound or divisor without a check of their own: a stored
    // 0 reads as 1.
    return std::clamp<int>(patternLength.load(std::memory_order_relaxed), 1, stepsPerPattern);
}

bool TrackEngine::setPatternLength(int length)
{
    if (length < 1 || length > stepsPerPattern)
        return false;
    const juce::ScopedLock settings(settingsLock);
    // The comparison uses the raw former value, not the clamped one: with 0 stored, setting 1
    // returns true although getPatternLength gave 1 before.
    return patternLength.exchange(static_cast<std::uint16_t>(length)) != length;
}

//==============================================================================
bool TrackEngine::isStepEnabled(int step)
{
    if (step < 0 || step >= stepsPerPattern)
        return false;
    return getEnabledStepMask().contains(step);
}

void TrackEngine::setStepEnabled(int step, bool enabled)
{
    if (step < 0 || step >= stepsPerPattern)
        return;
    const juce::ScopedLock settings(settingsLock);
    const juce::ScopedLock modelScope(modelLock);
    // The mask is read, altered and written back under the same locks, so a change made to another
    // step by another thread cannot be lost in between.
    auto mask = enabledSteps;
    if (enabled)
        mask.add(step);
    else
        mask.remove(step);
    setEnabledSteps(mask);
}

StepMask TrackEngine::getEnabledStepMask()
{
    const juce::ScopedLock modelScope(modelLock);
    return enabledSteps;
}

void TrackEngine::setEnabledStepMask(const StepMask& mask)
{
    const juce::ScopedLock settings(settingsLock);
    const juce::ScopedLock modelScope(modelLock);
    setEnabledSteps(mask);
}

//==============================================================================
// Runs a model setter under modelLock and publishes what it accepted.
template <typename Apply> bool TrackEngine::setTrackValue(Apply&& apply)
{
    // The lock covers both the edit and the publishing, so no other edit under modelLock comes
    // between them. apply works on the live model and nothing is rolled back: a setter that
    // returns false must have left the model as it was.
    const juce::ScopedLock modelScope(modelLock);
    if (!apply(model))
        return false;
    publishStepModel();
    return true;
}

std::uint32_t TrackEngine::getTrackNote()
{
    const juce::ScopedLock modelScope(modelLock);
    return model.trackNote();
}

bool TrackEngine::setTrackNote(std::uint32_t note)
{
    return setTrackValue([note](TrackStepModel& m) { return m.setTrackNote(note); });
}

void TrackEngine::setTrackNoteClamped(int note)
{
    // Clamping comes before the cast because a negative int would turn into a huge unsigned
    // number: -1 becomes 0 here rather than 4294967295.
    setTrackNote(static_cast<std::uint32_t>(std::clamp(note, 0, 127)));
}

std::uint32_t TrackEngine::getTrackLengthBasisPoints()
{
    const juce::ScopedLock modelScope(modelLock);
    return model.trackLengthBasisPoints();
}

bool TrackEngine::setTrackLength(std::uint32_t basisPoints)
{
    // A sample plays at most one step; an instrument note may hold longer.
    if (isSampleTrack() && basisPoints > oneStepBasisPoints)
        return false;
    return setTrackValue([basisPoints](TrackStepModel& m)
                         { return m.setTrackLengthBasisPoints(basisPoints); });
}

std::uint32_t TrackEngine::getTrackLengthFine()
{
    const juce::ScopedLock modelScope(modelLock);
    return model.trackLengthFine();
}

bool TrackEngine::setTrackLengthFine(std::uint32_t fine)
{
    if (!isSampleTrack())
        return false;
    return setTrackValue([fine](TrackStepModel& m) { return m.setTrackLengthFine(fine); });
}

std::int32_t TrackEngine::getTrackLengthSync()
{
    const juce::ScopedLock modelScope(modelLock);
    return model.trackLengthSync();
}

bool TrackEngine::setTrackLengthSync(std::int32_t index)
{
    // An instrument track takes -1 up to its own limit. For a sample track the index goes straight
    // to the model's setter, whose answer decides.
    if (!isSampleTrack() && (index < -1 || index > maxInstrumentLengthSync))
        return false;
    return setTrackValue([index](TrackStepModel& m) { return m.setTrackLengthSync(index); });
}

std::uint32_t TrackEngine::getTrackVelocity()
{
    const juce::ScopedLock modelScope(modelLock);
    return model.trackVelocity();
}

bool TrackEngine::setTrackVelocity(std::uint32_t velocity)
{
    return setTrackValue([velocity](TrackStepModel& m) { return m.setTrackVelocity(velocity); });
}

std::uint32_t TrackEngine::getTrackProbability()
{
    const juce::ScopedLock modelScope(modelLock);
    return model.trackProbability();
}

bool TrackEngine::setTrackProbability(std::uint32_t percent)
{
    return setTrackValue([percent](TrackStepModel& m) { return m.setTrackProbability(percent); });
}

std::uint32_t TrackEngine::getTrackStartMillionths()
{
    const juce::ScopedLock modelScope(modelLock);
    return model.trackStartMillionths();
}

bool TrackEngine::setTrackStartMillionths(std::uint32_t millionths)
{
    if (!isSampleTrack())
        return false;
    return setTrackValue([millionths](TrackStepModel& m) { return m.setTrackStartMillionths(millionths); });
}

std::int32_t TrackEngine::getTrackStartSync()
{
    const juce::ScopedLock modelScope(modelLock);
    return model.trackStartSync();
}

bool TrackEngine::setTrackStartSync(std::int32_t index)
{
    if (!isSampleTrack())
        return false;
    return setTrackValue([index](TrackStepModel& m) { return m.setTrackStartSync(index); });
}

std::uint32_t TrackEngine::getTrackFade(StepParameterKind kind)
{
    const juce::ScopedLock modelScope(modelLock);
    return model.trackFade(kind);
}

bool TrackEngine::setTrackFade(StepParameterKind kind, std::uint32_t basisPoints)
{
    if (!isSampleTrack())
        return false;
    return setTrackValue([kind, basisPoints](TrackStepModel& m)
                         { return m.setTrackFade(kind, basisPoints); });
}

std::uint8_t TrackEngine::getSamplePlaybackMode()
{
    const juce::ScopedLock modelScope(modelLock);
    return static_cast<std::uint8_t>(model.trackSamplePlaybackMode());
}

bool TrackEngine::setSamplePlaybackMode(std::uint8_t mode)
{
    if (!isSampleTrack())
        return false;
    // The number is handed on as the enum, and nothing is published unless the model accepts it.
    return setTrackValue([mode](TrackStepModel& m)
                         { return m.setTrackSamplePlaybackMode(static_cast<SamplePlaybackMode>(mode)); });
}

std::uint32_t TrackEngine::getTrackCutHz(int which)
{
    const juce::ScopedLock modelScope(modelLock);
    // 0 picks the low cut and every other number the high cut. setTrackCutHz maps which the same
    // way, so a pair of calls with the same number meets the same filter.
    return model.trackCutHz(which == 0 ? StepToneKind::lowCut : StepToneKind::highCut);
}

bool TrackEngine::setTrackCutHz(int which, std::uint32_t hz)
{
    const auto kind = which == 0 ? StepToneKind::lowCut : StepToneKind::highCut;
    return setTrackValue([kind, hz](TrackStepModel& m) { return m.setTrackCutHz(kind, hz); });
}

} // namespace velkora
