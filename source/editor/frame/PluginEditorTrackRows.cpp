// The live track rows: the callbacks each row is wired with, the checks that make a late one harmless, and
// the small handlers behind them (volume, pan, their drags and resets, the playback order).
#include "editor/frame/PluginEditor.h"
#include "editor/tracklist/TrackStripReading.h"

#include <limits>

namespace velkora
{
namespace
{
bool isMixKind(ModulationDestination kind)
{
    return kind == ModulationDestination::VOLUME || kind == ModulationDestination::PAN;
}
} // namespace

// ---- Captured context ----

bool PluginEditor::TrackCallbackContext::isAlive() const
{
    return editor != nullptr && !editor->tearingDown;
}

bool PluginEditor::TrackCallbackContext::isAliveAtStamp() const
{
    return isAlive() && editor->pluginProcessor.getTopologyStamp() == stamp;
}

bool PluginEditor::TrackCallbackContext::isCurrent() const
{
    return isAliveAtStamp() && editor->isTrackViewCurrent() && editor->isValidTrackIndex(track);
}

bool PluginEditor::TrackCallbackContext::isCurrentRow() const
{
    return row != nullptr && isCurrent() && editor->sessionForTrack(track)->row.get() == row.getComponent();
}

PluginEditor::TrackCallbackContext PluginEditor::makeTrackCallbackContext(int track, TrackUiSession& session)
{
    return {this, session.row.get(), pluginProcessor.getTopologyStamp(), track};
}

// ---- Wiring ----

void PluginEditor::wireTrackMutations(int track, TrackUiSession& session)
{
    // Insert, remove and duplicate rebuild every row, the calling one included: they run from a message
    // posted after the row's own click handler has returned.
    const auto context = makeTrackCallbackContext(track, session);
    session.row->onTrackMutation = [context](TrackMutationAction action)
    {
        if (!context.isAliveAtStamp() || context.row == nullptr)
            return;
        juce::MessageManager::callAsync(
            [context, action]
            {
                if (context.isAliveAtStamp() && context.row != nullptr)
                    context.editor->applyTrackMutation(context.track, action);
            });
    };
}

void PluginEditor::wireTrackMixButtons(int track, TrackUiSession& session)
{
    session.row->onMixAction = [this, track](TrackMixAction action) { toggleTrackMix(track, action); };
    session.row->setSoloMute(pluginProcessor.isTrackSoloed(track), pluginProcessor.isTrackMuted(track));
}

void PluginEditor::wireTrackMixKnobs(int track, TrackUiSession& session)
{
    auto& row = *session.row;
    const auto context = makeTrackCallbackContext(track, session);
    row.onVolumeChange = [context](float decibels)
    {
        if (context.isCurrentRow())
            context.editor->onTrackVolumeChanged(context.track, decibels);
    };
    row.onPanChange = [context](int pan)
    {
        if (context.isCurrentRow())
            context.editor->onTrackPanChanged(context.track, pan);
    };
    // A drag's end must reach its record whatever happened to the track list meanwhile, and so must a
    // press on a view the processor has moved past: it marks its drag dropped.
    row.onMixGesture = [context](ModulationDestination kind, bool start)
    {
        if (context.isAlive())
            context.editor->onTrackMixGesture(context.track, kind, start);
    };
    row.onResetMixValue = [context](ModulationDestination kind)
    {
        if (context.isCurrent())
            context.editor->resetTrackMixValue(context.track, kind);
    };
    showTrackMixValues(track, session);
}

void PluginEditor::wireTrackPlaybackOrder(int track, TrackUiSession& session)
{
    auto& row = *session.row;
    const auto context = makeTrackCallbackContext(track, session);
    row.onPlaybackModeCycle = [context]
    {
        if (context.isCurrentRow())
            context.editor->cycleTrackPlaybackMode(context.track);
    };
    row.onPlaybackModeChosen = [context](PlaybackMode mode)
    {
        if (context.isCurrentRow())
            context.editor->setTrackPlaybackMode(context.track, mode);
    };
    showTrackPlaybackMode(session, pluginProcessor.getPlaybackMode(track));
}

void PluginEditor::wireTrackSelection(int track, TrackUiSession& session)
{
    auto& row = *session.row;
    row.onTrackSelect = [this, track] { selectTrack(track); };
    const juce::Component::SafePointer<PluginEditor> editor(this);
    row.hasPageClipboard = [editor]
    { return editor != nullptr && !editor->tearingDown && editor->pluginProcessor.hasPageClipboard(); };
}

// ---- Volume and pan ----

void PluginEditor::showTrackMixValues(int track, TrackUiSession& session)
{
    const auto modulation = pluginProcessor.computeTrackModulation(track);
    const float volume = pluginProcessor.getTrackVolumeDecibels(track);
    const int pan = pluginProcessor.getTrackPan(track);
    const auto mix = computeTrackMixDisplay(volume, pan, modulation);

    auto& cache = session.display;
    cache.volume = volume;
    cache.effectiveVolume = mix.effectiveVolume;
    cache.pan = pan;
    cache.effectivePan = mix.effectivePan;
    cache.volumeSources = modulation.sourceBits[static_cast<std::size_t>(ModulationDestination::VOLUME)];
    cache.panSources = modulation.sourceBits[static_cast<std::size_t>(ModulationDestination::PAN)];
    if (session.row != nullptr)
        session.row->setMixValues(volume, mix.effectiveVolume, pan, mix.effectivePan, modulation);
}

void PluginEditor::onTrackVolumeChanged(int track, float decibels)
{
    // What a row still sends for a drag a rebuild abandoned would each become an undo step of its own.
    if (volumeGestureTargets[static_cast<std::size_t>(track)].abandoned)
        return;
    // A refused value changes nothing; the row then shows what the processor holds, so the knob snaps back.
    pluginProcessor.setTrackVolumeDecibels(track, decibels);
    showTrackMixValues(track, *sessionForTrack(track));
}

void PluginEditor::onTrackPanChanged(int track, int pan)
{
    if (panGestureTargets[static_cast<std::size_t>(track)].abandoned)
        return;
    pluginProcessor.setTrackPan(track, pan);
    showTrackMixValues(track, *sessionForTrack(track));
}

void PluginEditor::resetTrackMixValue(int track, ModulationDestination destination)
{
    auto* session = sessionForTrack(track);
    if (tearingDown || session == nullptr || !isTrackViewCurrent())
        return;
    bool accepted = false;
    if (destination == ModulationDestination::VOLUME)
    {
        accepted = pluginProcessor.setTrackVolumeDecibels(track, 0.0f);
        session->display.volume = std::numeric_limits<float>::quiet_NaN();
    }
    else if (destination == ModulationDestination::PAN)
    {
        accepted = pluginProcessor.setTrackPan(track, 0);
        session->display.pan = TrackRowDisplayCache::noPan;
    }
    // An unchanged value is accepted too, and the row still takes the model's value.
    if (accepted)
        refreshTrackStrip(track);
}

void PluginEditor::onTrackMixGesture(int track, ModulationDestination kind, bool start)
{
    if (tearingDown || !isMixKind(kind) || track < 0 ||
        track >= static_cast<int>(volumeGestureTargets.size()))
        return;
    auto& gestures = kind == ModulationDestination::VOLUME ? volumeGestureTargets : panGestureTargets;
    auto& gesture = gestures[static_cast<std::size_t>(track)];
    if (start)
    {
        if (gesture.open)
            return;
        // A press before the view has caught up with a restore opens no scope; the rest of its drag would
        // reach the model once the view is current, each value an undo step of its own, so it is dropped
        // until the drag's own end, as a rebuild drops an open drag.
        gesture.abandoned = !isTrackViewCurrent() || !isValidTrackIndex(track);
        if (gesture.abandoned)
            return;
        gesture = {true, false, track, pluginProcessor.getTopologyStamp()};
        pluginProcessor.beginEditScope();
        return;
    }
    if (gesture.abandoned)
        gesture.abandoned = false;
    else if (gesture.open)
    {
        gesture.open = false;
        gesture.track = -1;
        pluginProcessor.endEditScope(false);
    }
    else
        return;
    // The row takes the model's value again, even when the drag left it unchanged or was dropped.
    if (auto* session = sessionForTrack(track))
    {
        if (kind == ModulationDestination::VOLUME)
            session->display.volume = std::numeric_limits<float>::quiet_NaN();
        else
            session->display.pan = TrackRowDisplayCache::noPan;
        refreshTrackStrip(track);
    }
}

// ---- Playback order ----

void PluginEditor::showTrackPlaybackMode(TrackUiSession& session, int mode)
{
    session.display.playbackMode = static_cast<std::uint8_t>(mode);
    if (session.row != nullptr)
        session.row->setPlaybackMode(static_cast<PlaybackMode>(mode));
}

void PluginEditor::setTrackPlaybackMode(int track, PlaybackMode mode)
{
    if (static_cast<int>(mode) > static_cast<int>(PlaybackMode::randomFixed))
        return;
    pluginProcessor.setPlaybackMode(track, static_cast<int>(mode));
    showTrackPlaybackMode(*sessionForTrack(track), pluginProcessor.getPlaybackMode(track));
}

void PluginEditor::cycleTrackPlaybackMode(int track)
{
    // A track without a runtime comes out as forward.
    const int mode = pluginProcessor.cyclePlaybackMode(track);
    showTrackPlaybackMode(*sessionForTrack(track), mode);
}

} // namespace velkora
