#pragma once

#include "editor/screenshots/ScreenshotStates.h"

#include <memory>

namespace velkora::editortest
{

// The editor's track list as the live rows show the processor's tracks.
// Four tracks while the host plays: an instrument track without a child, Fixture Synth, a sample track
// with its sample and a sample track whose load failed; one soloed, one muted, the four playback orders,
// a 20-step pattern, and track 2 selected.
std::unique_ptr<ScreenshotScene> makeRowsMixedScene();
// Five tracks, then track 3 duplicated through its row: six rows, the copy scrolled to the list's middle.
std::unique_ptr<ScreenshotScene> makeRowsAfterDuplicateScene();

} // namespace velkora::editortest
