/*
 * Holds a track's default step values and the overrides that single steps put on top of them. Each
 * override is a value in a per-step array plus a bit in that parameter's mask, and the value
 * counts only while the bit is set. Setters check their input, store the value and then set the
 * bit; clearing mainly drops the bit; the effective queries return the override or else the track
 * value. Whole-pattern shifts move masks and arrays together, and makeSnapshot copies everything
 * out by value.
 */
#include "engine/steps/TrackStepModel.h"

#include "engine/steps/StepParamsCopy.h"

namespace velkora
{

namespace
{
bool isStep(int step) noexcept
{
    return step >= 0 && step < stepsPerPattern;
}

// Only converts the type; callers establish the range first, through isStep, a mask test or a loop
// over the pattern.
std::size_t at(int step) noexcept
{
    return static_cast<std::size_t>(step);
}

bool isFadeKind(StepParameterKind kind) noexcept
{
    return kind == StepParameterKind::fadeIn || kind == StepParameterKind::fadeOut;
}

bool isToneKind(StepToneKind kind) noexcept
{
    return kind == StepToneKind::lowCut || kind == StepToneKind::highCut;
}

// Clears a step's bit; true when it was set.
bool clearBit(StepMask& mask, int step) noexcept
{
    // contains is false for an index outside the pattern, so such a step reports that nothing was
    // cleared.
    if (!mask.contains(step))
        return false;
    mask.remove(step);
    return true;
}

// Clears the mask's steps; true when any of them was set.
bool clearBits(StepMask& target, const StepMask& mask) noexcept
{
    // The overlap has to be read before the next statement removes it from target.
    const bool any = !(target & mask).isEmpty();
    target &= invertStepMask(mask);
    return any;
}

// The step's value widened to 32 bits, present only where its override bit is set.
template <typename Result = std::uint32_t, typename Values>
std::optional<Result> overrideOf(const StepMask& mask, const Values& values, int step) noexcept
{
    // This test also guards the array access below, since no mask contains a step outside 0..255.
    if (!mask.contains(step))
        return std::nullopt;
    return static_cast<Result>(values[at(step)]);
}

// Applies the same value rule as the single-step setter of each kind, which lets setStepsValues
// judge a whole batch before it writes.
bool passesRule(StepParameterKind kind, std::uint32_t value) noexcept
{
    switch (kind)
    {
    case StepParameterKind::note:
        return isValidStepNote(value);
    case StepParameterKind::length:
        return isValidLengthBasisPoints(value);
    case StepParameterKind::velocity:
        return isValidStepVelocity(value);
    case StepParameterKind::start:
        return isValidStartMillionths(value);
    case StepParameterKind::fadeIn:
    case StepParameterKind::fadeOut:
        return isValidFadeBasisPoints(value);
    case StepParameterKind::probability:
        return isValidStepProbability(value);
    }
    // Reached only by a number that names no enumerator, as each named kind returns inside the
    // switch.
    return false;
}
} // namespace

// Gives the step arrays usable numbers before any override exists. No mask bit is set here, so the
// queries still answer with the track values.
TrackStepModel::TrackStepModel() noexcept
{
    steps.note.fill(60);
    steps.length.fill(10000);
    steps.velocity.fill(100);
    steps.probability.fill(100);
    steps.lowCut.fill(20);
    steps.highCut.fill(20000);
}

// ---- Track values -------------------------------------------------------------------------------

bool TrackStepModel::setTrackNote(std::uint32_t note) noexcept
{
    if (!isValidStepNote(note))
        return false;
    track.note = note;
    return true;
}

bool TrackStepModel::setTrackLengthBasisPoints(std::uint32_t basisPoints) noexcept
{
    if (!isValidLengthBasisPoints(basisPoints))
        return false;
    track.length = basisPoints;
    // A new length replaces the earlier one completely: leftover sub digits would lengthen it, and
    // a leftover sync index would stay in force beside it.
    track.lengthSub = 0;
    track.lengthSync = -1;
    return true;
}

bool TrackStepModel::setTrackLengthFine(std::uint32_t fine) noexcept
{
    if (!isValidLengthFine(fine))
        return false;
    // Splits millionths of a step into basis points and two sub digits: 500025 becomes 5000 and
    // 25.
    track.length = fine / 100;
    track.lengthSub = static_cast<std::uint8_t>(fine % 100);
    track.lengthSync = -1;
    return true;
}

bool TrackStepModel::setTrackLengthParts(std::uint32_t whole, std::uint32_t sub) noexcept
{
    if (!isValidLengthParts(whole, sub))
        return false;
    // Up to one step the parts are joined into a fine length, so 5000 and 25 go on as 500025.
    // Above that the fine setter would refuse the value, and the rule has already made sure that
    // sub is 0.
    if (whole <= oneStepBasisPoints)
        return setTrackLengthFine(whole * 100 + sub);
    return setTrackLengthBasisPoints(whole);
}

bool TrackStepModel::setTrackLengthSync(std::int32_t index) noexcept
{
    if (!isValidLengthSyncIndex(index))
        return false;
    // Only the index changes. The stored length and sub digits stay, so they are still there when
    // a sync of -1 is set later.
    track.lengthSync = index;
    return true;
}

bool TrackStepModel::setTrackVelocity(std::uint32_t velocity) noexcept
{
    if (!isValidStepVelocity(velocity))
        return false;
    track.velocity = velocity;
    return true;
}

bool TrackStepModel::setTrackProbability(std::uint32_t percent) noexcept
{
    if (!isValidStepProbability(percent))
        return false;
    track.probability = percent;
    return true;
}

bool TrackStepModel::setTrackStartMillionths(std::uint32_t millionths) noexcept
{
    if (!isValidStartMillionths(millionths))
        return false;
    track.start = millionths;
    // A free start ends an earlier sync, so a caller who wants both has to set the start before
    // the sync.
    track.startSync = -1;
    return true;
}

bool TrackStepModel::setTrackStartSync(std::int32_t index) noexcept
{
    if (!isValidStartSyncIndex(index))
        return false;
    track.startSync = index;
    return true;
}

bool TrackStepModel::setTrackFade(StepParameterKind kind, std::uint32_t basisPoints) noexcept
{
    // The kind check matters because the selection below treats everything other than fadeIn as
    // fadeOut.
    if (!isFadeKind(kind) || !isValidFadeBasisPoints(basisPoints))
        return false;
    (kind == StepParameterKind::fadeIn ? track.fadeIn : track.fadeOut) = basisPoints;
    return true;
}

bool TrackStepModel::setTrackSamplePlaybackMode(SamplePlaybackMode mode) noexcept
{
    if (!isValidSamplePlaybackMode(mode))
        return false;
    track.mode = mode;
    return true;
}

bool TrackStepModel::setTrackCutHz(StepToneKind kind, std::uint32_t hz) noexcept
{
    // Rejecting unknown kinds here keeps them from being stored as a high cut by the two-way
    // choice below.
    if (!isToneKind(kind) || !isValidCutHz(hz))
        return false;
    (kind == StepToneKind::lowCut ? track.lowCut : track.highCut) = hz;
    return true;
}

std::uint32_t TrackStepModel::trackLengthFine() const noexcept
{
    // Fits 32 bits even for the unending length: 1290000 * 100 is 129000000.
    return track.length * 100 + track.lengthSub;
}

std::uint32_t TrackStepModel::trackFade(StepParameterKind kind) const noexcept
{
    if (kind == StepParameterKind::fadeIn)
        return track.fadeIn;
    if (kind == StepParameterKind::fadeOut)
        return track.fadeOut;
    // Kinds that are not fades read as 0, which effectiveFade passes on.
    return 0;
}

std::uint32_t TrackStepModel::trackCutHz(StepToneKind kind) const noexcept
{
    if (kind == StepToneKind::lowCut)
        return track.lowCut;
    if (kind == StepToneKind::highCut)
        return track.highCut;
    return 0;
}

// ---- Step setters -------------------------------------------------------------------------------

bool TrackStepModel::setStepNote(int step, std::uint32_t note) noexcept
{
    // The step test comes before any array access. A refused call changes neither the value nor
    // the mask, and the other step setters keep to the same rule.
    if (!isStep(step) || !isValidStepNote(note))
        return false;
    // The rule caps the note at 127, so narrowing to 8 bits loses nothing.
    steps.note[at(step)] = static_cast<std::uint8_t>(note);
    masks.note.add(step);
    return true;
}

bool TrackStepModel::setStepLengthBasisPoints(int step, std::uint32_t basisPoints) noexcept
{
    if (!isStep(step) || !isValidLengthBasisPoints(basisPoints))
        return false;
    // Length, sub digits and sync share one mask bit, so all three are written before it is set.
    // Otherwise the bit would bring back what an earlier override left in the arrays.
    steps.length[at(step)] = basisPoints;
    steps.lengthSub[at(step)] = 0;
    steps.lengthSync[at(step)] = -1;
    masks.length.add(step);
    return true;
}

bool TrackStepModel::setStepLengthFine(int step, std::uint32_t fine) noexcept
{
    if (!isStep(step) || !isValidLengthFine(fine))
        return false;
    // The same split as for the track: 1000000 is stored as 10000 with sub digits 0, exactly one
    // step.
    steps.length[at(step)] = fine / 100;
    steps.lengthSub[at(step)] = static_cast<std::uint8_t>(fine % 100);
    steps.lengthSync[at(step)] = -1;
    masks.length.add(step);
    return true;
}

bool TrackStepModel::setStepLengthParts(int step, std::uint32_t whole, std::uint32_t sub) noexcept
{
    if (!isStep(step) || !isValidLengthParts(whole, sub))
        return false;
    // Picks the setter by size. Both paths end with the sync at -1, so setStepLengthSync has to be
    // called after this method, not before it.
    if (whole <= oneStepBasisPoints)
        return setStepLengthFine(step, whole * 100 + sub);
    return setStepLengthBasisPoints(step, whole);
}

bool TrackStepModel::setStepLengthSync(int step, std::int32_t index) noexcept
{
    if (!isStep(step) || !isValidLengthSyncIndex(index))
        return false;
    // A sync also turns on the length override, so a step without one first takes over the track's
    // length. With a track length of 5000 and sub digits 25, syncing a plain step stores 5000, 25
    // and the index. An existing override keeps its own length.
    if (!masks.length.contains(step))
    {
        steps.length[at(step)] = track.length;
        steps.lengthSub[at(step)] = track.lengthSub;
    }
    steps.lengthSync[at(step)] = index;
    masks.length.add(step);
    return true;
}

bool TrackStepModel::setStepVelocity(int step, std::uint32_t velocity) noexcept
{
    if (!isStep(step) || !isValidStepVelocity(velocity))
        return false;
    steps.velocity[at(step)] = static_cast<std::uint8_t>(velocity);
    masks.velocity.add(step);
    return true;
}

bool TrackStepModel::setStepProbability(int step, std::uint32_t percent) noexcept
{
    if (!isStep(step) || !isValidStepProbability(percent))
        return false;
    steps.probability[at(step)] = static_cast<std::uint8_t>(percent);
    masks.probability.add(step);
    return true;
}

bool TrackStepModel::setStepStartMillionths(int step, std::uint32_t millionths) noexcept
{
    if (!isStep(step) || !isValidStartMillionths(millionths))
        return false;
    steps.start[at(step)] = millionths;
    // The sync shares the start's mask bit, so it is freed here and cannot carry over from an
    // earlier start.
    steps.startSync[at(step)] = -1;
    masks.start.add(step);
    return true;
}

bool TrackStepModel::setStepStartSync(int step, std::int32_t index) noexcept
{
    if (!isStep(step) || !isValidStartSyncIndex(index))
        return false;
    // As with the length sync, turning on the shared bit would expose an old start value, so a
    // step without an override first copies the track's start.
    if (!masks.start.contains(step))
        steps.start[at(step)] = track.start;
    steps.startSync[at(step)] = index;
    masks.start.add(step);
    return true;
}

bool TrackStepModel::setStepFade(int step, StepParameterKind kind, std::uint32_t basisPoints) noexcept
{
    if (!isStep(step) || !isFadeKind(kind) || !isValidFadeBasisPoints(basisPoints))
        return false;
    // One flag picks both the array and the mask, so the value and its bit cannot end up under
    // different fades. Fades reach at most 10000 and fit 16 bits.
    const bool fadeIn = kind == StepParameterKind::fadeIn;
    (fadeIn ? steps.fadeIn : steps.fadeOut)[at(step)] = static_cast<std::uint16_t>(basisPoints);
    (fadeIn ? masks.fadeIn : masks.fadeOut).add(step);
    return true;
}

bool TrackStepModel::setStepSamplePlaybackMode(int step, SamplePlaybackMode mode) noexcept
{
    if (!isStep(step) || !isValidSamplePlaybackMode(mode))
        return false;
    steps.mode[at(step)] = static_cast<std::uint8_t>(mode);
    masks.mode.add(step);
    return true;
}

bool TrackStepModel::setStepCutHz(StepToneKind kind, int step, std::uint32_t hz) noexcept
{
    if (!isStep(step) || !isToneKind(kind) || !isValidCutHz(hz))
        return false;
    // Array and mask are chosen by the same flag, and the 20000 limit fits 16 bits.
    const bool low = kind == StepToneKind::lowCut;
    (low ? steps.lowCut : steps.highCut)[at(step)] = static_cast<std::uint16_t>(hz);
    (low ? masks.lowCut : masks.highCut).add(step);
    return true;
}

// ---- Bulk edits ---------------------------------------------------------------------------------

bool TrackStepModel::setStepsValues(StepParameterKind kind, const StepMask& mask,
                                    const StepValues& values) noexcept
{
    if (!isValidStepParameterKind(kind))
        return false;
    // Checks every selected value before the first write, so one bad value leaves the model
    // unchanged. Values of unselected steps are not looked at, and an empty mask passes and
    // returns true without an edit.
    for (int step = 0; step < stepsPerPattern; ++step)
        if (mask.contains(step) && !passesRule(kind, values[at(step)]))
            return false;

    // The results of the setters can be ignored in this pass: the kind, the value and the step
    // range have all been checked above.
    for (int step = 0; step < stepsPerPattern; ++step)
    {
        if (!mask.contains(step))
            continue;
        const auto value = values[at(step)];
        switch (kind)
        {
        case StepParameterKind::note:
            setStepNote(step, value);
            break;
        case StepParameterKind::length:
            // Takes whole basis points, so it also resets the sub digits and the sync of each
            // selected step.
            setStepLengthBasisPoints(step, value);
            break;
        case StepParameterKind::velocity:
            setStepVelocity(step, value);
            break;
        case StepParameterKind::start:
            setStepStartMillionths(step, value);
            break;
        case StepParameterKind::fadeIn:
        case StepParameterKind::fadeOut:
            setStepFade(step, kind, value);
            break;
        case StepParameterKind::probability:
            setStepProbability(step, value);
            break;
        }
    }
    return true;
}

bool TrackStepModel::clearStepsOverrides(StepParameterKind kind, const StepMask& mask) noexcept
{
    // An empty mask is no edit and gives false, as does a selection in which no step has this
    // override.
    if (!isValidStepParameterKind(kind) || mask.isEmpty())
        return false;
    switch (kind)
    {
    case StepParameterKind::note:
        return clearBits(masks.note, mask);
    case StepParameterKind::length:
        // Zeroes the sub digits of all selected steps, overridden or not. The result still comes
        // from the mask bits alone.
        for (int step = 0; step < stepsPerPattern; ++step)
            if (mask.contains(step))
                steps.lengthSub[at(step)] = 0;
        return clearBits(masks.length, mask);
    case StepParameterKind::velocity:
        return clearBits(masks.velocity, mask);
    case StepParameterKind::start:
        // Dropping the bit hides the start and its sync together, because both are read through
        // masks.start.
        return clearBits(masks.start, mask);
    case StepParameterKind::fadeIn:
        return clearBits(masks.fadeIn, mask);
    case StepParameterKind::fadeOut:
        return clearBits(masks.fadeOut, mask);
    case StepParameterKind::probability:
        return clearBits(masks.probability, mask);
    }
    return false;
}

bool TrackStepModel::setStepsCutHz(StepToneKind kind, const StepMask& mask, std::uint32_t hz) noexcept
{
    // The frequency is the same for all steps, so one check up front is enough and the setter
    // calls below cannot be refused. Unlike setStepsValues, an empty mask gives false.
    if (!isToneKind(kind) || mask.isEmpty() || !isValidCutHz(hz))
        return false;
    for (int step = 0; step < stepsPerPattern; ++step)
        if (mask.contains(step))
            setStepCutHz(kind, step, hz);
    return true;
}

bool TrackStepModel::clearStepsCutOverride(StepToneKind kind, const StepMask& mask) noexcept
{
    if (!isToneKind(kind) || mask.isEmpty())
        return false;
    // The stored frequencies stay in the array, but without their bits the queries no longer
    // return them.
    return clearBits(kind == StepToneKind::lowCut ? masks.lowCut : masks.highCut, mask);
}

bool TrackStepModel::setStepsLengthFine(const StepMask& mask, std::uint32_t fine) noexcept
{
    // One fine length goes to all selected steps, so it is checked once before the first write and
    // the edit cannot stop halfway.
    if (mask.isEmpty() || !isValidLengthFine(fine))
        return false;
    for (int step = 0; step < stepsPerPattern; ++step)
        if (mask.contains(step))
            setStepLengthFine(step, fine);
    return true;
}

// ---- Clearing single steps ----------------------------------------------------------------------

bool TrackStepModel::clearStepNoteOverride(int step) noexcept
{
    return clearBit(masks.note, step);
}

bool TrackStepModel::clearStepLengthOverride(int step) noexcept
{
    // When there was no override, or the step is out of range, this returns before the array is
    // touched.
    if (!clearBit(masks.length, step))
        return false;
    steps.lengthSub[at(step)] = 0;
    return true;
}

bool TrackStepModel::clearStepVelocityOverride(int step) noexcept
{
    return clearBit(masks.velocity, step);
}

bool TrackStepModel::clearStepProbabilityOverride(int step) noexcept
{
    return clearBit(masks.probability, step);
}

bool TrackStepModel::clearStepStartOverride(int step) noexcept
{
    return clearBit(masks.start, step);
}

bool TrackStepModel::clearStepFadeOverride(int step, StepParameterKind kind) noexcept
{
    if (!isFadeKind(kind))
        return false;
    // The kind is known to be a fade here, so anything but fadeIn means fadeOut.
    return clearBit(kind == StepParameterKind::fadeIn ? masks.fadeIn : masks.fadeOut, step);
}

bool TrackStepModel::clearStepSamplePlaybackModeOverride(int step) noexcept
{
    return clearBit(masks.mode, step);
}

bool TrackStepModel::clearStepCutOverride(StepToneKind kind, int step) noexcept
{
    if (!isToneKind(kind))
        return false;
    return clearBit(kind == StepToneKind::lowCut ? masks.lowCut : masks.highCut, step);
}

bool TrackStepModel::clearStepOverrides(int step) noexcept
{
    if (!isStep(step))
        return false;
    bool any = false;
    // clearBit stands on the left of the || on purpose: with any first, the short circuit would
    // skip the remaining masks once one bit had been found. A new parameter's mask has to join
    // this list as well as those in overriddenStepMask and shiftSteps.
    for (StepMask* mask : {&masks.note, &masks.length, &masks.velocity, &masks.probability, &masks.start,
                           &masks.fadeIn, &masks.fadeOut, &masks.lowCut, &masks.highCut, &masks.mode})
        any = clearBit(*mask, step) || any;
    steps.lengthSub[at(step)] = 0;
    return any;
}

bool TrackStepModel::clearAllOverrides() noexcept
{
    // Has to be read before the masks are reset, or the result would always be false.
    const bool any = !overriddenStepMask().isEmpty();
    masks = {};
    steps.lengthSub.fill(0);
    return any;
}

// ---- Queries ------------------------------------------------------------------------------------

bool TrackStepModel::hasStepNoteOverride(int step) const noexcept
{
    return masks.note.contains(step);
}

bool TrackStepModel::hasStepLengthOverride(int step) const noexcept
{
    return masks.length.contains(step);
}

bool TrackStepModel::hasStepVelocityOverride(int step) const noexcept
{
    return masks.velocity.contains(step);
}

bool TrackStepModel::hasStepProbabilityOverride(int step) const noexcept
{
    return masks.probability.contains(step);
}

bool TrackStepModel::hasStepStartOverride(int step) const noexcept
{
    return masks.start.contains(step);
}

bool TrackStepModel::hasStepSamplePlaybackModeOverride(int step) const noexcept
{
    return masks.mode.contains(step);
}

bool TrackStepModel::hasStepCutOverride(StepToneKind kind, int step) const noexcept
{
    if (!isToneKind(kind))
        return false;
    return (kind == StepToneKind::lowCut ? masks.lowCut : masks.highCut).contains(step);
}

bool TrackStepModel::hasAnyStepOverride(int step) const noexcept
{
    // Builds the union of all masks for a single lookup; a step outside the pattern gives false.
    return overriddenStepMask().contains(step);
}

StepMask TrackStepModel::overriddenStepMask() const noexcept
{
    // The union covers every parameter, so one set bit in any mask marks the step.
    // clearAllOverrides relies on this for its result.
    return masks.note | masks.length | masks.velocity | masks.probability | masks.start | masks.fadeIn |
           masks.fadeOut | masks.lowCut | masks.highCut | masks.mode;
}

StepMask TrackStepModel::fadeOverrideMask(StepParameterKind kind) const noexcept
{
    if (kind == StepParameterKind::fadeIn)
        return masks.fadeIn;
    if (kind == StepParameterKind::fadeOut)
        return masks.fadeOut;
    // Kinds that are not fades give an empty mask, the same answer as a fade that no step
    // overrides.
    return {};
}

std::optional<std::uint32_t> TrackStepModel::stepNoteOverride(int step) const noexcept
{
    return overrideOf(masks.note, steps.note, step);
}

std::optional<std::uint32_t> TrackStepModel::stepLengthOverride(int step) const noexcept
{
    return overrideOf(masks.length, steps.length, step);
}

std::optional<std::uint32_t> TrackStepModel::stepLengthFineOverride(int step) const noexcept
{
    if (!masks.length.contains(step))
        return std::nullopt;
    // Joins the two stored parts again: 5000 and 25 give 500025. The contains test above keeps a
    // bad index away from the arrays.
    return steps.length[at(step)] * 100 + steps.lengthSub[at(step)];
}

std::optional<std::int32_t> TrackStepModel::stepLengthSyncOverride(int step) const noexcept
{
    // Present whenever the step overrides its length, even if it has no sync; in that case the
    // value is -1 rather than nullopt.
    return overrideOf<std::int32_t>(masks.length, steps.lengthSync, step);
}

std::optional<std::uint32_t> TrackStepModel::stepVelocityOverride(int step) const noexcept
{
    return overrideOf(masks.velocity, steps.velocity, step);
}

std::optional<std::uint32_t> TrackStepModel::stepProbabilityOverride(int step) const noexcept
{
    return overrideOf(masks.probability, steps.probability, step);
}

std::optional<std::uint32_t> TrackStepModel::stepStartOverride(int step) const noexcept
{
    return overrideOf(masks.start, steps.start, step);
}

std::optional<std::int32_t> TrackStepModel::stepStartSyncOverride(int step) const noexcept
{
    // Tied to the start's bit, so a step with its own free start reports -1 here.
    return overrideOf<std::int32_t>(masks.start, steps.startSync, step);
}

std::optional<std::uint32_t> TrackStepModel::stepFadeOverride(int step, StepParameterKind kind) const noexcept
{
    if (!isFadeKind(kind))
        return std::nullopt;
    const bool fadeIn = kind == StepParameterKind::fadeIn;
    // The fade is chosen twice by the same flag, so the mask and the values always belong
    // together.
    return overrideOf(fadeIn ? masks.fadeIn : masks.fadeOut, fadeIn ? steps.fadeIn : steps.fadeOut, step);
}

std::optional<SamplePlaybackMode> TrackStepModel::stepSamplePlaybackModeOverride(int step) const noexcept
{
    return overrideOf<SamplePlaybackMode>(masks.mode, steps.mode, step);
}

std::optional<std::uint32_t> TrackStepModel::stepCutOverride(StepToneKind kind, int step) const noexcept
{
    if (!isToneKind(kind))
        return std::nullopt;
    const bool low = kind == StepToneKind::lowCut;
    return overrideOf(low ? masks.lowCut : masks.highCut, low ? steps.lowCut : steps.highCut, step);
}

std::uint32_t TrackStepModel::effectiveNote(int step) const noexcept
{
    // The pattern of all effective queries: the override if the step has one, else the track
    // value. A step outside 0..255 has no override and so gets the track value.
    return stepNoteOverride(step).value_or(track.note);
}

std::uint32_t TrackStepModel::effectiveLengthBasisPoints(int step) const noexcept
{
    return stepLengthOverride(step).value_or(track.length);
}

std::uint32_t TrackStepModel::effectiveLengthFine(int step) const noexcept
{
    // Length and sub digits come from the same source. Taking them separately could join a step's
    // length with the track's sub digits.
    return stepLengthFineOverride(step).value_or(trackLengthFine());
}

std::int32_t TrackStepModel::effectiveLengthSync(int step) const noexcept
{
    // A step with its own length does not inherit the track's sync. If the track's sync is 4 and
    // the step has a free length, the result is -1, not 4.
    return stepLengthSyncOverride(step).value_or(track.lengthSync);
}

std::uint32_t TrackStepModel::effectiveVelocity(int step) const noexcept
{
    return stepVelocityOverride(step).value_or(track.velocity);
}

std::uint32_t TrackStepModel::effectiveProbability(int step) const noexcept
{
    return stepProbabilityOverride(step).value_or(track.probability);
}

std::uint32_t TrackStepModel::effectiveStartMillionths(int step) const noexcept
{
    return stepStartOverride(step).value_or(track.start);
}

std::int32_t TrackStepModel::effectiveStartSync(int step) const noexcept
{
    // Likewise, a step with its own free start gives -1 even while the track's start is synced.
    return stepStartSyncOverride(step).value_or(track.startSync);
}

std::uint32_t TrackStepModel::effectiveFade(int step, StepParameterKind kind) const noexcept
{
    // A kind that is not a fade has no override and a track value of 0, so the result is 0.
    return stepFadeOverride(step, kind).value_or(trackFade(kind));
}

SamplePlaybackMode TrackStepModel::effectiveSamplePlaybackMode(int step) const noexcept
{
    return stepSamplePlaybackModeOverride(step).value_or(track.mode);
}

std::uint32_t TrackStepModel::effectiveCutHz(StepToneKind kind, int step) const noexcept
{
    // An unknown kind falls through both lookups and gives 0, a number no valid cut can have.
    return stepCutOverride(kind, step).value_or(trackCutHz(kind));
}

// ---- Whole pattern ------------------------------------------------------------------------------

bool TrackStepModel::shiftSteps(int direction, int patternLength) noexcept
{
    if (direction != 0 && direction != 1)
        return false;

    // Masks and arrays must rotate by the same rule, or a bit would end up beside another step's
    // value. With direction 1 and length 16, step 15 moves to 0 with its bits and values, while
    // step 20 stays where it is.
    for (StepMask* mask : {&masks.note, &masks.length, &masks.velocity, &masks.probability, &masks.start,
                           &masks.fadeIn, &masks.fadeOut, &masks.lowCut, &masks.highCut, &masks.mode})
        *mask = shiftStepMask(*mask, direction, patternLength);

    // Values without a set bit move too, which is harmless because they are not read as overrides.
    // An array left out here would keep its old order while its mask moved.
    rotatePatternSteps(steps.note, direction, patternLength);
    rotatePatternSteps(steps.length, direction, patternLength);
    rotatePatternSteps(steps.lengthSub, direction, patternLength);
    rotatePatternSteps(steps.lengthSync, direction, patternLength);
    rotatePatternSteps(steps.velocity, direction, patternLength);
    rotatePatternSteps(steps.probability, direction, patternLength);
    rotatePatternSteps(steps.start, direction, patternLength);
    rotatePatternSteps(steps.startSync, direction, patternLength);
    rotatePatternSteps(steps.fadeIn, direction, patternLength);
    rotatePatternSteps(steps.fadeOut, direction, patternLength);
    rotatePatternSteps(steps.lowCut, direction, patternLength);
    rotatePatternSteps(steps.highCut, direction, patternLength);
    rotatePatternSteps(steps.mode, direction, patternLength);
    return true;
}

bool TrackStepModel::wouldShiftChangeSteps(int direction, int patternLength) const noexcept
{
    if (direction != 0 && direction != 1)
        return false;

    // A rotation leaves the pattern as it was exactly when each step equals the neighbour it moves
    // to, so the first differing pair settles the answer.
    for (int step = 0; step < stepsPerPattern; ++step)
    {
        const int neighbour = wrapStepIndex(step, direction, patternLength);
        // Steps beyond the pattern length stay in place, and so does the only step of a pattern of
        // length 1.
        if (neighbour == step)
            continue;

        // Two steps agree on a parameter when both lack the override or both have it with equal values.
        const auto agree = [step, neighbour](const StepMask& mask, const auto& values)
        {
            const bool here = mask.contains(step);
            if (here != mask.contains(neighbour))
                return false;
            // Without an override on either side the stored numbers do not matter, so leftovers
            // from cleared overrides are not taken for a difference.
            return !here || values[at(step)] == values[at(neighbour)];
        };

        // The sub digits and the sync are compared under the length's mask and the start sync
        // under the start's, the same bits their queries use.
        if (!agree(masks.note, steps.note) || !agree(masks.length, steps.length) ||
            !agree(masks.length, steps.lengthSub) || !agree(masks.length, steps.lengthSync) ||
            !agree(masks.velocity, steps.velocity) || !agree(masks.probability, steps.probability) ||
            !agree(masks.start, steps.start) || !agree(masks.start, steps.startSync) ||
            !agree(masks.fadeIn, steps.fadeIn) || !agree(masks.fadeOut, steps.fadeOut) ||
            !agree(masks.mode, steps.mode) || !agree(masks.lowCut, steps.lowCut) ||
            !agree(masks.highCut, steps.highCut))
            return true;
    }
    return false;
}

StepPatternSnapshot TrackStepModel::makeSnapshot() const noexcept
{
    // enabledSteps and the two fields reserved for the track render keep their defaults here; this
    // model fills in only its own values.
    StepPatternSnapshot snapshot;
    snapshot.note = static_cast<std::int32_t>(track.note);
    snapshot.length = track.length;
    snapshot.lengthSub = track.lengthSub;
    snapshot.lengthSync = track.lengthSync;
    // The narrowing casts rely on the setters' limits: velocity at most 127, probability 100,
    // fades 10000 and cuts 20000.
    snapshot.velocity = static_cast<std::uint8_t>(track.velocity);
    snapshot.probability = static_cast<std::uint8_t>(track.probability);
    snapshot.start = track.start;
    snapshot.startSync = track.startSync;
    snapshot.fadeIn = static_cast<std::uint16_t>(track.fadeIn);
    snapshot.fadeOut = static_cast<std::uint16_t>(track.fadeOut);
    snapshot.lowCut = static_cast<std::uint16_t>(track.lowCut);
    snapshot.highCut = static_cast<std::uint16_t>(track.highCut);
    snapshot.mode = static_cast<std::uint8_t>(track.mode);
    // Masks and arrays are copied whole, so a reader has to test the mask before it uses a step's
    // value.
    snapshot.overrides = masks;
    snapshot.steps = steps;
    return snapshot;
}

// ---- Pasting a step's parameters -------------------------------------------------------------

bool TrackStepModel::applyStepParamsCopy(int step, const StepParamsCopy& copy) noexcept
{
    if (!isStep(step))
        return false;
    // Clearing first makes the paste a replacement: a parameter missing from the copy ends up
    // without an override. A refusal further down does not restore the old values, and the step
    // may stay partly set.
    clearStepOverrides(step);

    if (copy.note && !setStepNote(step, *copy.note))
        return false;
    if (copy.length)
    {
        // Instrument tracks (kind 0) stop at index 30, while setStepLengthSync accepts far larger
        // ones, so the tighter limit has to be checked here.
        const auto maxSync = copy.trackKind == 0 ? std::int32_t{30} : maxLengthSyncIndex;
        // The sign is tested before the cast to unsigned, and the sync range before the length is
        // written.
        if (copy.lengthSub > 99 || *copy.length < 0 ||
            (copy.lengthSync && (*copy.lengthSync < -1 || *copy.lengthSync > maxSync)))
            return false;
        if (!setStepLengthParts(step, static_cast<std::uint32_t>(*copy.length), copy.lengthSub))
            return false;
    }
    // Comes after the length, which has just freed the sync. An index of -1 needs no call for the
    // same reason.
    if (copy.lengthSync && *copy.lengthSync != -1 && !setStepLengthSync(step, *copy.lengthSync))
        return false;
    if (copy.velocity && !setStepVelocity(step, *copy.velocity))
        return false;
    if (copy.probability && !setStepProbability(step, *copy.probability))
        return false;
    if (copy.start)
    {
        if (copy.startSync && *copy.startSync < -1)
            return false;
        if (!setStepStartMillionths(step, *copy.start))
            return false;
    }
    // Comes after the start for the same reason: setStepStartMillionths puts the start sync back
    // to -1.
    if (copy.startSync && *copy.startSync != -1 && !setStepStartSync(step, *copy.startSync))
        return false;
    if (copy.fadeIn && !setStepFade(step, StepParameterKind::fadeIn, *copy.fadeIn))
        return false;
    if (copy.fadeOut && !setStepFade(step, StepParameterKind::fadeOut, *copy.fadeOut))
        return false;
    // A number above 3 survives the cast and is then refused by the setter, which ends the paste
    // with false.
    if (copy.samplePlaybackMode &&
        !setStepSamplePlaybackMode(step, static_cast<SamplePlaybackMode>(*copy.samplePlaybackMode)))
        return false;
    if (copy.lowCut && !setStepCutHz(StepToneKind::lowCut, step, *copy.lowCut))
        return false;
    if (copy.highCut && !setStepCutHz(StepToneKind::highCut, step, *copy.highCut))
        return false;
    return true;
}

} // namespace velkora
