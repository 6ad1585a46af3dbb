#pragma once

namespace velkora
{

// The step a recorder cursor lands on: step modulo the pattern length (at least 1), never negative.
int wrapRecorderStep(int step, int patternLength) noexcept;

// LENGTH of a live-recorded note held for this many steps: up to one step in ten-thousandths of a step,
// beyond that whole sixteenths of a step (625 each) up to 128 steps; 0 for a hold that is not a positive
// number. Halves round away from zero.
int recordedLengthForHeldSteps(double heldSteps) noexcept;

} // namespace velkora
