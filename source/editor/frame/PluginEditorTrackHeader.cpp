// The track header's actions: solo and mute, and the insert, remove and duplicate that change the track
// list, after which the rows are rebuilt, the selection stays with its track and a new track is scrolled
// into view.
#include "editor/frame/PluginEditor.h"

#include <algorithm>

namespace velkora
{

void PluginEditor::toggleTrackMix(int track, TrackMixAction action)
{
    if (tearingDown || !isTrackViewCurrent() || !isValidTrackIndex(track))
        return;
    if (action == TrackMixAction::toggleSolo)
        pluginProcessor.setTrackSoloed(track, !pluginProcessor.isTrackSoloed(track));
    else if (action == TrackMixAction::toggleMute)
        pluginProcessor.setTrackMuted(track, !pluginProcessor.isTrackMuted(track));
    if (auto& row = sessionForTrack(track)->row)
        row->setSoloMute(pluginProcessor.isTrackSoloed(track), pluginProcessor.isTrackMuted(track));
}

void PluginEditor::applyTrackMutation(int track, TrackMutationAction action)
{
    if (tearingDown || !isTrackViewCurrent() || !isValidTrackIndex(track))
        return;
    const int remembered = selectedTrack;
    const auto rememberedSteps = stepSelection;
    resetTransientTrackState();

    bool accepted = false;
    bool addsTrack = true;
    switch (action)
    {
        case TrackMutationAction::addInstrumentTrackAfter:
            accepted = pluginProcessor.insertTrack(track, false);
            break;
        case TrackMutationAction::addSampleTrackAfter:
            accepted = pluginProcessor.insertTrack(track, true);
            break;
        case TrackMutationAction::removeTrack:
            accepted = pluginProcessor.removeTrack(track);
            addsTrack = false;
            break;
        case TrackMutationAction::duplicateTrack:
            accepted = pluginProcessor.duplicateTrack(track);
            break;
    }

    if (!accepted)
    {
        // The reset above left the rows without their transient state: they are made whole again.
        rebuildTrackSessions();
        resized();
        pushSelectionState();
        return;
    }

    topologyStamp = 0; // the sync below sees a change
    syncTrackView(true);

    // The selection stays with its track, which the new or removed track may have moved.
    int mapped = remembered;
    if (remembered >= 0)
    {
        if (addsTrack)
            mapped = remembered > track ? remembered + 1 : remembered;
        else
            mapped = remembered == track ? -1 : (remembered > track ? remembered - 1 : remembered);
    }
    if (isValidTrackIndex(mapped))
    {
        selectedTrack = mapped;
        stepSelection = rememberedSteps;
        pushSelectionState();
    }

    // The new track's row starts at the middle of the list's view.
    if (addsTrack)
        trackListViewport.setViewPosition(
            0, std::max(0, (track + 1) * trackPitch - trackListViewport.getHeight() / 2));
}

} // namespace velkora
