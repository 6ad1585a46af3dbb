#pragma once

#include "editor/screenshots/ScreenshotStates.h"

#include <memory>

namespace velkora::editortest
{

// The inspector panel at 1564 x 96 in its states: idle with a hint half typed; an instrument track with NOTE
// modulated; a sample track with its waveform and fades; a step with NOTE and LENGTH overridden; three
// steps of a sample track with mixed values; the SPEED menu open (its call-out written beside it); LENGTH
// Alt-dragged to a musical length on an instrument track; START and LENGTH Alt-dragged to musical values on a
// step of a sample track with its playback mode overridden; the NOTE MODE menu open.
std::unique_ptr<ScreenshotScene> makeInspectorIdleScene();
std::unique_ptr<ScreenshotScene> makeInspectorInstrumentScene();
std::unique_ptr<ScreenshotScene> makeInspectorSampleScene();
std::unique_ptr<ScreenshotScene> makeInspectorStepOverridesScene();
std::unique_ptr<ScreenshotScene> makeInspectorMixedScene();
std::unique_ptr<ScreenshotScene> makeInspectorSpeedMenuScene();
std::unique_ptr<ScreenshotScene> makeInspectorLengthMusicalScene();
std::unique_ptr<ScreenshotScene> makeInspectorSampleMusicalScene();
std::unique_ptr<ScreenshotScene> makeInspectorNoteModeMenuScene();

} // namespace velkora::editortest
