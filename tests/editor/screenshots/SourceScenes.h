#pragma once

#include "editor/screenshots/ScreenshotStates.h"

#include <memory>

namespace velkora::editortest
{

// A track's sound source and the inspector's menus, in the whole editor.
// The instrument dialog the source button opens (JUCE's own browser), shown in Fixture Synth's folder.
std::unique_ptr<ScreenshotScene> makeSourcesInstrumentChooserScene();
// The sample dialog in a folder of five samples after a click on the row "~b take.wav": its side panel says
// why that name cannot be opened there.
std::unique_ptr<ScreenshotScene> makeSourcesSampleChooserTildeScene();
// A sample track after a WAV was dropped on its row, selected.
std::unique_ptr<ScreenshotScene> makeSourcesSampleLoadedScene();
// A folder without a plug-in chosen on a track without a child and on one playing Fixture Synth (its
// help card tells why the old child still plays), and a broken WAV dropped on a sample track.
std::unique_ptr<ScreenshotScene> makeSourcesLoadFailedScene();
// The SAMPLE MODE menu of a selected sample track.
std::unique_ptr<ScreenshotScene> makeSampleModeMenuScene();
// The OUTPUT menu of a track while another track's bus waits for the host.
std::unique_ptr<ScreenshotScene> makeOutputMenuScene();

} // namespace velkora::editortest
