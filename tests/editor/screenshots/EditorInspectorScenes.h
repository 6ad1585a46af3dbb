#pragma once

#include "editor/screenshots/ScreenshotStates.h"

#include <memory>

namespace velkora::editortest
{

// The whole editor with its inspector showing a track or steps as the editor computes them.
// Track 1 of four instrument tracks selected, with a few values of its own.
std::unique_ptr<ScreenshotScene> makeEditorInspectorInstrumentScene();
// The focused step's NOTE overridden at 64 while MOD 1 at 0.5 is routed to NOTE.
std::unique_ptr<ScreenshotScene> makeEditorInspectorStepOverrideScene();
// Three steps of different velocities and lengths selected.
std::unique_ptr<ScreenshotScene> makeEditorInspectorMixedScene();
// A sample track playing a test-written WAV, its waveform whole, and zoomed in by the wheel.
std::unique_ptr<ScreenshotScene> makeEditorInspectorSampleScene();
std::unique_ptr<ScreenshotScene> makeEditorInspectorSampleZoomedScene();

} // namespace velkora::editortest
