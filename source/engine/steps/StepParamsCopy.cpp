#include "engine/steps/StepParamsCopy.h"

#include "engine/steps/TrackStepModel.h"

#include <algorithm>
#include <bit>

namespace velkora
{

bool operator==(const StepParamsCopy& a, const StepParamsCopy& b) noexcept
{
    const auto sameLocks = std::equal(a.locks.begin(), a.locks.end(), b.locks.begin(), b.locks.end(),
                                      [](const StepLockEntry& x, const StepLockEntry& y) {
                                          return x.id == y.id && std::bit_cast<std::uint32_t>(x.value) ==
                                                                     std::bit_cast<std::uint32_t>(y.value);
                                      });
    return a.scope == b.scope && a.trackKind == b.trackKind && a.enabled == b.enabled && a.note == b.note &&
           a.length == b.length && a.lengthSub == b.lengthSub && a.lengthSync == b.lengthSync &&
           a.velocity == b.velocity && a.probability == b.probability && a.start == b.start &&
           a.startSync == b.startSync && a.fadeIn == b.fadeIn && a.fadeOut == b.fadeOut &&
           a.samplePlaybackMode == b.samplePlaybackMode && a.lowCut == b.lowCut && a.highCut == b.highCut &&
           sameLocks;
}

void readStepOverrides(const TrackStepModel& model, int step, std::uint8_t trackKind, StepParamsCopy& copy)
{
    copy.note = model.stepNoteOverride(step);
    const auto length = model.stepLengthOverride(step);
    copy.length = length ? std::optional<std::int32_t>(static_cast<std::int32_t>(*length)) : std::nullopt;
    const auto fine = model.stepLengthFineOverride(step);
    copy.lengthSub = fine ? static_cast<std::uint8_t>(*fine % 100) : std::uint8_t{0};
    copy.lengthSync = model.stepLengthSyncOverride(step);
    copy.velocity = model.stepVelocityOverride(step);
    copy.probability = model.stepProbabilityOverride(step);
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

} // namespace velkora
