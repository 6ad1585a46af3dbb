/*
 * Turns a played note into a step edit, changing the model and the enabled steps together or not
 * at all.
 */
#include "engine/recording/RecordedStepEdit.h"

namespace velkora
{

bool applyRecordedStep(TrackStepModel& model, StepMask& enabledSteps, int step, int note,
                       int velocity) noexcept
{
    if (step < 0 || step >= stepsPerPattern || note < 0 || note > 127 || velocity < 1 || velocity > 127)
        return false;

    const auto noteValue = static_cast<std::uint32_t>(note);
    const auto velocityValue = static_cast<std::uint32_t>(velocity);
    if (enabledSteps.contains(step) && model.stepNoteOverride(step) == noteValue &&
        model.stepVelocityOverride(step) == velocityValue)
        return false;

    // Either setter may refuse, so both run on a copy; model and enabledSteps change only once
    // both have succeeded.
    auto edited = model;
    if (!edited.setStepNote(step, noteValue) || !edited.setStepVelocity(step, velocityValue))
        return false;
    model = edited;
    enabledSteps.add(step);
    return true;
}

} // namespace velkora
