/*
 * Moves one step's overrides between a TrackStepModel and a plain value struct. Reading takes what
 * the model reports as overridden, validation judges the values against a track kind without
 * touching a model, and applying feeds them back through the model's setters, which make their own
 * range checks. Length and start each carry a sync index that depends on them, so both are applied
 * value first and sync second.
 */
#include "engine/steps/StepParamsCopy.h"
#include "engine/steps/StepValueRules.h"

#include "engine/steps/TrackStepModel.h"

#include <algorithm>
#include <bit>
#include <initializer_list>

namespace velkora
{

namespace
{
constexpr std::uint32_t maxStartMillionths = 1000000;

// An absent value passes, so a range check never demands that the step overrides the parameter.
template <typename T> bool within(const std::optional<T>& value, T low, T high) noexcept
{
    return !value || (*value >= low && *value <= high);
}
} // namespace

bool operator==(const StepParamsCopy& a, const StepParamsCopy& b) noexcept
{
    // Locks must match in order as well as in content. Comparing bits makes 0.0 and -0.0 different
    // and lets a NaN equal an identical NaN, which a float comparison would do the other way
    // round.
    const auto sameLocks = std::equal(a.locks.begin(), a.locks.end(), b.locks.begin(), b.locks.end(),
                                      [](const StepLockEntry& x, const StepLockEntry& y) {
                                          return x.id == y.id && std::bit_cast<std::uint32_t>(x.value) ==
                                                                     std::bit_cast<std::uint32_t>(y.value);
                                      });
    return a.scope == b.scope && a.trackKind == b.trackKind && a.enabled == b.enabled &&
           static_cast<const StepOverrideValues&>(a) == static_cast<const StepOverrideValues&>(b) &&
           sameLocks;
}

void readStepOverrides(const TrackStepModel& model, int step, std::uint8_t trackKind,
                       StepOverrideValues& copy)
{
    copy.note = model.stepNoteOverride(step);
    const auto length = model.stepLengthOverride(step);
    copy.length = length ? std::optional<std::int32_t>(static_cast<std::int32_t>(*length)) : std::nullopt;
    // The fine length is basis points times 100 plus the sub digits, so the remainder by 100 gives
    // the digits back: 500025 yields 25.
    const auto fine = model.stepLengthFineOverride(step);
    copy.lengthSub = fine ? static_cast<std::uint8_t>(*fine % 100) : std::uint8_t{0};
    copy.lengthSync = model.stepLengthSyncOverride(step);
    copy.velocity = model.stepVelocityOverride(step);
    copy.probability = model.stepProbabilityOverride(step);
    // For trackKind 0 these fields are not written at all, so they stay absent when the caller
    // passes in a fresh struct.
    if (trackKind != 0)
    {
        copy.start = model.stepStartOverride(step);
        copy.startSync = model.stepStartSyncOverride(step);
        copy.fadeIn = model.stepFadeOverride(step, StepParameterKind::fadeIn);
        copy.fadeOut = model.stepFadeOverride(step, StepParameterKind::fadeOut);
        const auto mode = model.stepSamplePlaybackModeOverride(step);
        copy.samplePlaybackMode =
            mode ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*mode)) : std::nullopt;
    }
    copy.lowCut = model.stepCutOverride(StepToneKind::lowCut, step);
    copy.highCut = model.stepCutOverride(StepToneKind::highCut, step);
}

bool areStepOverridesValid(const StepOverrideValues& values, bool sample) noexcept
{
    if (!within<std::uint32_t>(values.start, 0, maxStartMillionths))
        return false;
    if (values.startSync && (!sample || !values.start || *values.startSync < -1))
        return false;
    if (values.samplePlaybackMode && (!sample || *values.samplePlaybackMode > 3))
        return false;
    if (!within<std::uint32_t>(values.note, 0, 127))
        return false;
    // A sample track's length stops at one step (10000), although the general rule also admits
    // longer multiples and the unending length.
    if (values.length &&
        (*values.length < 0 || !isValidLengthBasisPoints(static_cast<std::uint32_t>(*values.length)) ||
         (sample && *values.length > static_cast<std::int32_t>(oneStepBasisPoints))))
        return false;
    if (values.lengthSub >= 100 || (values.lengthSub != 0 && (!sample || !values.length)))
        return false;
    // Checks the two parts together: 10000 and sub digits 1 each pass alone, but as a pair they
    // make 1000001 millionths, which is more than one step.
    if (values.length && !isValidLengthParts(static_cast<std::uint32_t>(*values.length), values.lengthSub))
        return false;
    if (values.lengthSync && (!values.length || *values.lengthSync < -1 ||
                              *values.lengthSync > (sample ? maxLengthSyncIndex : maxInstrumentLengthSync)))
        return false;
    if (!within<std::uint32_t>(values.velocity, 1, 127) ||
        !within<std::uint32_t>(values.probability, 0, 100) ||
        !within<std::uint32_t>(values.lowCut, 20, 20000) || !within<std::uint32_t>(values.highCut, 20, 20000))
        return false;
    for (const auto& fade : {values.fadeIn, values.fadeOut})
        if (fade && (!sample || *fade > oneStepBasisPoints))
            return false;
    return true;
}

bool applyCopiedStepLength(TrackStepModel& model, int step, std::optional<std::int32_t> length,
                           std::optional<std::int32_t> lengthSync, bool wideSyncRange,
                           std::uint8_t lengthSub) noexcept
{
    // Without a length there is nothing to attach a sync to, so the result is true only if the
    // sync is absent too.
    if (!length)
        return !lengthSync;
    if (lengthSub >= 100 || *length < 0)
        return false;
    if (lengthSync &&
        (*lengthSync < -1 || *lengthSync > (wideSyncRange ? maxLengthSyncIndex : maxInstrumentLengthSync)))
        return false;
    // The length has to go first, because setStepLengthParts resets the step's sync to -1 and
    // would wipe out a sync set before it.
    if (!model.setStepLengthParts(step, static_cast<std::uint32_t>(*length), lengthSub))
        return false;
    // A sync of -1 needs no call, as setting the length has just left it at that value.
    if (lengthSync && *lengthSync != -1)
        return model.setStepLengthSync(step, *lengthSync);
    return true;
}

bool applyStepOverrideValues(TrackStepModel& model, int step, const StepOverrideValues& values,
                             bool sampleTrack) noexcept
{
    if (values.note && !model.setStepNote(step, *values.note))
        return false;
    if (!applyCopiedStepLength(model, step, values.length, values.lengthSync, sampleTrack, values.lengthSub))
        return false;
    if (values.velocity && !model.setStepVelocity(step, *values.velocity))
        return false;
    if (values.probability && !model.setStepProbability(step, *values.probability))
        return false;
    // The start follows the same order as the length: setStepStartMillionths frees the sync, so
    // the start sync is set only afterwards.
    if (values.start)
    {
        if (values.startSync && *values.startSync < -1)
            return false;
        if (!model.setStepStartMillionths(step, *values.start))
            return false;
    }
    if (values.startSync && *values.startSync != -1 && !model.setStepStartSync(step, *values.startSync))
        return false;
    if (values.fadeIn && !model.setStepFade(step, StepParameterKind::fadeIn, *values.fadeIn))
        return false;
    if (values.fadeOut && !model.setStepFade(step, StepParameterKind::fadeOut, *values.fadeOut))
        return false;
    if (values.lowCut && !model.setStepCutHz(StepToneKind::lowCut, step, *values.lowCut))
        return false;
    if (values.highCut && !model.setStepCutHz(StepToneKind::highCut, step, *values.highCut))
        return false;
    // The enum has a fixed 8-bit base, so casting an out-of-range number is well defined and the
    // setter can still refuse it.
    return !values.samplePlaybackMode ||
           model.setStepSamplePlaybackMode(step, static_cast<SamplePlaybackMode>(*values.samplePlaybackMode));
}

} // namespace velkora
