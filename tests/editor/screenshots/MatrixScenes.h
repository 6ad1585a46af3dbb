#pragma once

#include "editor/screenshots/ScreenshotStates.h"

#include <memory>

namespace velkora::editortest
{

// The modulation matrix at 1564 x 300 over a real processor: with no routes; with five routes (unassigned,
// bypassed, a sample track's PITCH, VOL with a modulated value and a hosted parameter the track does not
// offer); and two panels of 150 pixels each showing a learn on a row, without and with a candidate.
std::unique_ptr<ScreenshotScene> makeMatrixEmptyScene();
std::unique_ptr<ScreenshotScene> makeMatrixRoutesScene();
std::unique_ptr<ScreenshotScene> makeMatrixLearnScene();
// A learn session run on a route of a test double's track: the top panel as the row arms and listens, the
// bottom one once the child's move became the candidate.
std::unique_ptr<ScreenshotScene> makeRouteLearningScene();

} // namespace velkora::editortest
