// The editor's sessions, one per track: how they follow the processor's track list, and what the child
// editor windows they hold ask of the editor.
#include "editor/frame/EditorLayout.h"
#include "editor/frame/PluginEditor.h"
#include "engine/track/TrackEngine.h"

#include <algorithm>
#include <utility>

namespace velkora
{
namespace
{
// A track's window moves to another track: it keeps the child editor and the session around it, while
// what belonged to the old place (a reopening after a replacement, a deferred command) starts over.
HostedEditorController::Session takeMovedEditorSession(HostedEditorController::Session& from)
{
    auto moved = std::move(from);
    moved.reopenChildSerial = 0;
    moved.reopenArmed = false;
    moved.reopenDeadline = 0.0;
    moved.mountTopologyStamp = 0;
    moved.pendingTrackCommand = 0;
    moved.trackCommandPending = false;
    return moved;
}

bool isLockEditStep(int step)
{
    return step >= 0 && step < stepsPerPattern;
}

// A row leaves the list before it is taken apart: each control taken out of a row in the shown list asks
// the X server whether it shows, a round trip per control.
void destroyRow(std::unique_ptr<DerevovadTrackComponent>& row)
{
    if (auto* parent = row->getParentComponent())
        parent->removeChildComponent(row.get());
    row.reset();
}
} // namespace

void PluginEditor::syncTrackView(bool resizeToFit)
{
    const auto stamp = pluginProcessor.getTopologyStamp();
    if (stamp == topologyStamp && pluginProcessor.getTrackCount() == static_cast<int>(trackSessions.size()))
        return;

    // The selection survives a restore that keeps the number of tracks.
    const auto rememberedTrack = selectedTrack;
    const auto rememberedSteps = stepSelection;
    const int count = pluginProcessor.getTrackCount();
    const bool restoreSelection =
        rememberedTrack >= 0 && count == static_cast<int>(trackSessions.size()) && rememberedTrack < count;

    abandonInspectorGestures();
    resetTransientTrackState();
    selectedTrack = -1;
    stepSelection = {};
    inspector.clearContent();

    rebuildTrackSessions();
    topologyStamp = stamp;

    if (restoreSelection)
    {
        selectedTrack = rememberedTrack;
        stepSelection = rememberedSteps;
    }
    // Rows kept through the rebuild still show what they showed before it.
    pushSelectionState();

    const int height = std::min(maximumHeight, preferredHeightForTracks(pluginProcessor.getTrackCount()));
    if (resizeToFit && height != getHeight())
        setSize(getWidth(), height);
    else
        resized();
}

void PluginEditor::resetTransientTrackState()
{
    endStepBrush();
    for (auto& session : trackSessions)
    {
        session.instrumentChooser.reset();
        session.sampleChooser.reset();
    }
    // An instrument the user chose and that still waits or loads is left to the rebuild, which keeps it
    // with its track's runtime.
}

void PluginEditor::abandonTrackMixGestures()
{
    for (auto* gestures : {&volumeGestureTargets, &panGestureTargets})
        for (auto& gesture : *gestures)
            if (gesture.open)
            {
                gesture.open = false;
                gesture.abandoned = true;
                pluginProcessor.endEditScope(false);
            }
}

void PluginEditor::rebuildTrackSessions()
{
    const int count = pluginProcessor.getTrackCount();
    const bool mayInsert = pluginProcessor.canInsertTrack();
    const bool mayRemove = pluginProcessor.canRemoveTrack();

    abandonTrackMixGestures();
    // A drag's record goes with its row: the row's knob still ends its drag, under the row's new number.
    decltype(volumeGestureTargets) volumeGestures(static_cast<std::size_t>(count));
    decltype(panGestureTargets) panGestures(static_cast<std::size_t>(count));

    // An instrument choice that waits or loads is the user's newest word on its track, newer than any
    // undo step: it follows the track by its key, which an undo or redo gives back to the track it
    // restores even on a runtime built anew.
    struct HeldChoice
    {
        std::uint64_t trackKey;
        std::uint64_t runtimeId;
        HostedPluginReplacer::Request request;
    };
    std::vector<HeldChoice> choices;
    for (auto& old : trackSessions)
        if (old.row != nullptr && (old.replacement.path.has_value() || old.replacement.loadStarted))
            choices.push_back({old.trackKey, old.runtimeId, std::exchange(old.replacement, {})});

    // A track keeps what it had by its runtime id, its row included: a row that changed its number takes
    // the new one in place, so that what it shows and what is typed into it stay. What belonged to the old
    // place of the track's window (a reopening, a deferred command) starts over.
    std::vector<TrackUiSession> fresh(static_cast<std::size_t>(count));
    const auto stamp = pluginProcessor.getTopologyStamp();
    for (int i = 0; i < count; ++i)
    {
        auto& session = fresh[static_cast<std::size_t>(i)];
        const auto runtimeId = pluginProcessor.getTrackRuntimeId(i);
        if (runtimeId != 0)
        {
            // Tracks keep their order through an edit: the old session is nearly always near the track.
            const auto old = findKeptSession(runtimeId, i);
            if (old != nullptr)
            {
                const bool moved = old->trackNumber != i + 1;
                const auto oldIndex = static_cast<std::size_t>(old->trackNumber - 1);
                if (oldIndex < volumeGestureTargets.size())
                {
                    volumeGestures[static_cast<std::size_t>(i)] = volumeGestureTargets[oldIndex];
                    panGestures[static_cast<std::size_t>(i)] = panGestureTargets[oldIndex];
                }
                if (moved)
                {
                    old->instrumentChooser.reset();
                    old->sampleChooser.reset();
                    old->editorSession = takeMovedEditorSession(old->editorSession);
                }
                session = std::move(*old);
                old->runtimeId = 0;
            }
        }
        session.runtimeId = runtimeId;
        session.trackKey = pluginProcessor.getTrackKey(i);
        if (session.editorSession.sessionToken != 0 || session.editorSession.active)
            session.editorSession.mountTopologyStamp = stamp;
        const auto choice = std::find_if(choices.begin(), choices.end(),
                                         [&](const HeldChoice& held)
                                         { return held.trackKey != 0 && held.trackKey == session.trackKey; });
        if (choice != choices.end())
        {
            if (choice->runtimeId == runtimeId)
                session.replacement = std::move(choice->request); // the runtime goes on with its load
            else if (pluginProcessor.isSampleTrack(i))
            {
                if (choice->request.path.has_value())
                    pluginProcessor.tellInstrumentChoiceDropped(i, juce::File(*choice->request.path));
            }
            else
            {
                // The choice that waited is newer than the load the restore ended, which the processor
                // would otherwise take up again first.
                if (choice->request.path.has_value())
                    pluginProcessor.dropWaitingTrackPluginLoad(i);
                session.replacement = HostedPluginReplacer::restartedOnRestoredTrack(choice->request, stamp);
            }
            choices.erase(choice);
        }
        // A choice goes on under the new stamp, which the replacer checks.
        pluginReplacer.followTrack(session.replacement, session.editorSession, stamp);
    }
    // The choices left belong to tracks that are gone.
    volumeGestureTargets = std::move(volumeGestures);
    panGestureTargets = std::move(panGestures);

    // Tracks that are gone take their windows with them.
    for (auto& old : trackSessions)
        if (old.row != nullptr)
        {
            old.instrumentChooser.reset();
            old.sampleChooser.reset();
            hostedEditors.close(old.editorSession, true);
            destroyRow(old.row);
        }

    trackSessions = std::move(fresh);

    for (int j = 0; j < count; ++j)
    {
        auto& session = trackSessions[static_cast<std::size_t>(j)];
        if (session.row == nullptr)
        {
            session.row = std::make_unique<DerevovadTrackComponent>(j + 1, lookAndFeel);
            // Laid out before it joins the list, where laying it out would ask the X server about each
            // control.
            session.row->setBounds(
                trackRowBounds(j, trackListViewport.getWidth(), trackListViewport.getScrollBarThickness()));
        }
        else
            session.row->setTrackNumber(j + 1);
        wireTrackSession(j, session, mayInsert, mayRemove);
    }
    orderTrackRows();
    layoutTrackRows();
}

TrackUiSession* PluginEditor::findKeptSession(std::uint64_t runtimeId, int track)
{
    const auto holds = [runtimeId](const TrackUiSession& s)
    { return s.row != nullptr && s.runtimeId == runtimeId; };
    const int size = static_cast<int>(trackSessions.size());
    // An insert, remove or duplicate moves a track by one place at most.
    for (const int at : {track, track - 1, track + 1})
        if (at >= 0 && at < size && holds(trackSessions[static_cast<std::size_t>(at)]))
            return &trackSessions[static_cast<std::size_t>(at)];
    const auto old = std::find_if(trackSessions.begin(), trackSessions.end(), holds);
    return old != trackSessions.end() ? &*old : nullptr;
}

void PluginEditor::orderTrackRows()
{
    // The rows stay in track order among the list's children, as a row added to the list comes last.
    int next = 0;
    bool ordered = true;
    for (auto* child : trackListContent.getChildren())
        if (dynamic_cast<DerevovadTrackComponent*>(child) != nullptr)
        {
            if (next >= static_cast<int>(trackSessions.size()) ||
                trackSessions[static_cast<std::size_t>(next)].row.get() != child)
            {
                ordered = false;
                break;
            }
            ++next;
        }
    if (ordered)
        return;
    for (auto& session : trackSessions)
        if (session.row != nullptr)
            session.row->toFront(false);
}

void PluginEditor::wireTrackSession(int track, TrackUiSession& session, bool canInsert, bool canRemove)
{
    session.trackNumber = track + 1;

    // A window that moved with its track takes the track's new number.
    if (auto* window = session.editorSession.window.get())
    {
        const auto title = HostedEditorWindow::titleForTrack(track);
        if (window->getName() != title)
        {
            window->setName(title);
            window->repaint();
        }
    }

    auto& row = *session.row;
    wireTrackSources(track, session);
    wireTrackMutations(track, session);
    row.setTrackMutationsEnabled(canInsert, canRemove, canInsert);
    wireTrackMixButtons(track, session);
    wireTrackMixKnobs(track, session);
    wireTrackModulationMenus(track, row);
    wireTrackPlaybackOrder(track, session);
    wireTrackSelection(track, session);
    wireStepEditing(track, session);
    row.onStepPressChanged = [this] { publishStepHoldState(); };
    row.setEnabledSteps(pluginProcessor.getEnabledSteps(track));
    session.editorSession.openedChildSerial = pluginProcessor.getTrackChildToken(track);

    if (row.getParentComponent() != &trackListContent)
    {
        // A new row joins the list right behind the row before it, which keeps the rows in track order.
        int zOrder = -1;
        if (auto* previous =
                track > 0 ? trackSessions[static_cast<std::size_t>(track - 1)].row.get() : nullptr)
            if (const int at = trackListContent.getIndexOfChildComponent(previous);
                at >= 0 && at + 1 < trackListContent.getNumChildComponents())
                zOrder = at + 1;
        trackListContent.addAndMakeVisible(row, zOrder);
    }
    else
        row.setVisible(true);
}

bool PluginEditor::openHostedEditor(int track)
{
    auto* session = sessionForTrack(track);
    return !tearingDown && session != nullptr && hostedEditors.open(track, session->editorSession);
}

int PluginEditor::trackOfWindow(const HostedEditorWindow& window) const
{
    for (std::size_t i = 0; i < trackSessions.size(); ++i)
        if (trackSessions[i].editorSession.window.get() == &window)
            return static_cast<int>(i);
    return -1;
}

bool PluginEditor::isChildEditorShown(int track)
{
    // Still open while its session runs, also once the window went out of sight.
    auto* session = sessionForTrack(track);
    if (session == nullptr)
        return false;
    const auto* window = session->editorSession.window.get();
    return session->editorSession.active || (window != nullptr && window->isVisible());
}

void PluginEditor::onHostedWindowCloseRequested(HostedEditorWindow& window)
{
    if (tearingDown)
        return;
    const int track = trackOfWindow(window);
    if (track < 0)
        return;
    auto& session = trackSessions[static_cast<std::size_t>(track)];
    if (session.row != nullptr && !hostedEditors.close(session.editorSession, false) &&
        window.getContentComponent() != nullptr)
    {
        // The child is busy: the next update tries again.
        session.editorSession.closeRequestPending = true;
        triggerAsyncUpdate();
        return;
    }
    if (!isTrackViewCurrent())
        return;

    // A learn on this track ends with its window; its stop may give the track its lock-edit step back,
    // which closing the window then clears.
    learnSession.cancelForTrack(track);
    pluginProcessor.setLockEditStep(track, -1);
    session.display.lockEditStep = pluginProcessor.getLockEditStep(track);
    session.display.lockedSteps = pluginProcessor.getParameterLockedSteps(track);
    if (session.row != nullptr)
        session.row->setPlayheadAndSynthFocus(session.display.playheadStep, session.display.lockEditStep,
                                              session.display.lockedSteps);
}

void PluginEditor::onHostedWindowEscape(HostedEditorWindow& window)
{
    if (tearingDown || !isTrackViewCurrent())
        return;
    const int track = trackOfWindow(window);
    if (track >= 0 && learnSession.isActive() && learnSession.getState().track == track)
        learnSession.stop(true, false);
}

bool PluginEditor::hasPendingHostedWork() const
{
    return std::any_of(trackSessions.begin(), trackSessions.end(),
                       [](const TrackUiSession& session)
                       {
                           const auto& editor = session.editorSession;
                           return editor.reopenArmed || editor.active || isLockEditStep(editor.pendingLockEditStep) ||
                                  editor.trackCommandPending || editor.closeRequestPending ||
                                  session.replacement.path.has_value() || session.replacement.loadStarted;
                       });
}

} // namespace velkora
