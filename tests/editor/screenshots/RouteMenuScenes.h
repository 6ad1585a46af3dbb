#pragma once

#include "editor/screenshots/ScreenshotStates.h"

#include <memory>

namespace velkora::editortest
{

// A route's DESTINATION menu open in its call-out over the editor, for a project of an instrument track
// whose child is a test double and a sample track without one (its SYNTH PARAMETER unavailable); with the
// search "TRACK 2" typed when asked.
std::unique_ptr<ScreenshotScene> makeRouteDestinationMenuScene(bool searchTrack2);
// The hosted parameter picker in its call-out: a long list filtered by "filter", the route's own
// parameter selected.
std::unique_ptr<ScreenshotScene> makeRoutePickerScene();

} // namespace velkora::editortest
