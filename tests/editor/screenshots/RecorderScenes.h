#pragma once

#include "editor/screenshots/ScreenshotStates.h"

#include <memory>

namespace velkora::editortest
{

// The whole editor with a recorder armed on track 2 of three instrument tracks.
// Live recording armed while the sequencer waits: REC lit.
std::unique_ptr<ScreenshotScene> makeRecorderLiveWaitingScene();
// Live recording while the host plays: the armed row's playhead in the recording colour.
std::unique_ptr<ScreenshotScene> makeRecorderLiveRunningScene();
// The step recorder with its cursor on step 5: "STP", and SKP shown.
std::unique_ptr<ScreenshotScene> makeRecorderStepScene();
// The REC menu opened by a right-click while live recording is armed.
std::unique_ptr<ScreenshotScene> makeRecorderMenuScene();

} // namespace velkora::editortest
