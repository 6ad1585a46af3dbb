#pragma once

#include "editor/choosers/FileChoice.h"
#include "editor/tracklist/TrackRowDisplayCache.h"
#include "editor/inspector/SampleWaveformDisplay.h"
#include "editor/trackrow/DerevovadTrackComponent.h"
#include "processor/childeditor/HostedEditorController.h"
#include "processor/childeditor/HostedPluginReplacer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace velkora
{

// Everything the editor keeps for one track: its row, its child editor window and the session around it,
// a pending instrument replacement, the file choosers and what the row last showed. Moving a session
// takes all of it, the row and the window included, so a track keeps its window when it moves.
struct TrackUiSession
{
    std::unique_ptr<DerevovadTrackComponent> row;
    HostedEditorController::Session editorSession;
    // The instrument chooser heads the replacement it may start.
    std::unique_ptr<FileChoice> instrumentChooser;
    HostedPluginReplacer::Request replacement;
    std::unique_ptr<FileChoice> sampleChooser;
    TrackRowDisplayCache display;
    // The waveform view the user left on this track's sample, and the sample (its asset id) it belongs to:
    // another sample, even under the old name, starts from the whole file.
    juce::String shownSampleId;
    SampleWaveformDisplay::ViewRange viewRange;
    std::uint64_t runtimeId = 0;
    // The track's key (PluginProcessor::getTrackKey), which an instrument choice follows.
    std::uint64_t trackKey = 0;
    // 1-based, as wired.
    int trackNumber = 0;
};

} // namespace velkora
