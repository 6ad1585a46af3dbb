#pragma once

#include "editor/screenshots/ScreenshotStates.h"

#include <memory>

namespace velkora::editortest
{

// The editor while steps are edited, with real mouse input.
// Two rows in the middle of a paint drag from track 1 into track 2 (the button still held).
std::unique_ptr<ScreenshotScene> makeStepsPaintDragScene();
// Steps of track 1 selected by an Alt + Shift drag.
std::unique_ptr<ScreenshotScene> makeStepsSelectionScene();
// A 64-step pattern on its second page, chosen with the page button.
std::unique_ptr<ScreenshotScene> makeStepsPageTwoScene();
// The step menu of an enabled step with overrides, the track menu, and the MIDI input menu of a track on
// channel 3, each open in its call-out.
std::unique_ptr<ScreenshotScene> makeStepMenuScene();
std::unique_ptr<ScreenshotScene> makeTrackMenuScene();
std::unique_ptr<ScreenshotScene> makeMidiInputMenuScene();

} // namespace velkora::editortest
