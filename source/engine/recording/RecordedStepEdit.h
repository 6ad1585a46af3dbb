#pragma once

#include "engine/steps/StepMask.h"
#include "engine/steps/TrackStepModel.h"

namespace velkora
{

// Writes a recorded note into a step of a model copy and its enabled-step set: the step takes the note
// and velocity as overrides and is switched on. False, changing nothing, for a step outside 0..255, a
// note outside 0..127 or a velocity outside 1..127, and when the step already plays exactly that note
// and velocity (so a repeated note makes no edit and no undo step). The track engine calls it on copies
// under its settings and model locks and publishes the result.
bool applyRecordedStep(TrackStepModel& model, StepMask& enabledSteps, int step, int note,
                       int velocity) noexcept;

} // namespace velkora
