#pragma once

#include "editor/screenshots/ScreenshotStates.h"

#include <memory>

namespace velkora::editortest
{

// The knob in each of its looks, for the screenshot states: 0, 50 and 100 %, hovered, bipolar at 0 and
// 50, a caption with an effective value, the two-value display, "MULTI", disabled and the typed entry.
std::unique_ptr<ScreenshotScene> makeKnobGalleryScene();
// A note knob's right-click menu with a lock, the note randomise with a scale, and MOD 3 routed; at its
// top level or with "ADD MODULATOR" open.
std::unique_ptr<ScreenshotScene> makeKnobParameterMenuScene(bool openModulators);

} // namespace velkora::editortest
