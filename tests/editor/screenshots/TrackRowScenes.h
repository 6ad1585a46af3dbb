#pragma once

#include "editor/screenshots/ScreenshotStates.h"

#include <memory>

namespace velkora::editortest
{

// Track rows as the editor shows them, for the screenshot states.
// A 1500-pixel instrument row on page 2 of 3: enabled and disabled steps, overrides, locks, the lock-edit
// step, the playhead with its trail, selection bars, the veil beyond TR LENGTH and a modulated volume.
std::unique_ptr<ScreenshotScene> makeInstrumentTrackRowScene();
// A sample row with its folder buttons, a long sample name, live recording and the step recorder's cursor.
std::unique_ptr<ScreenshotScene> makeSampleTrackRowScene();
// A row narrower than 182 pixels.
std::unique_ptr<ScreenshotScene> makeNarrowTrackRowScene();
// The instrument row with the page menu of page 3 (pasting possible) or the FILL menu open in its call-out.
std::unique_ptr<ScreenshotScene> makeTrackRowPageMenuScene();
std::unique_ptr<ScreenshotScene> makeTrackRowFillMenuScene();

} // namespace velkora::editortest
