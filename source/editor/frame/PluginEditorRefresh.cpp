// The editor's 33 ms refresh, which reads the model by polling, and the asynchronous update that gives the
// tracks' child windows and instrument replacements their turns.
#include "editor/frame/PluginEditor.h"
#include "engine/steps/Scales.h"
#include "hosting/seams/UnheardRelease.h"

#include <algorithm>
#include <cmath>

namespace velkora
{

void PluginEditor::timerCallback()
{
    if (tearingDown)
        return;
    // The window the host shows the editor in: its return ends a press whose release went unheard.
    UnheardRelease::watchWindowOf(*this);
    // An undo or redo of the editor's that waited for the children resizes the window when it lands.
    syncTrackView(takeSettledHistoryStep());
    learnSession.poll();
    publishStepHoldState();
    drainRecordedNotes();
    flashPhase = (flashPhase + 1) % 30;
    refreshPlayControls();
    applyIncomingNoteToSteps();
    refreshHistoryButtons();

    const bool latencyChangeWaiting = isLatencyChangeWaiting();
    for (int i = 0; i < getNumTrackSessions(); ++i)
    {
        if (auto& row = trackSessions[static_cast<std::size_t>(i)].row)
            row->tickPlayheadTrail();
        refreshTrackStrip(i, latencyChangeWaiting);
    }

    if (hasPendingHostedWork())
        triggerAsyncUpdate();

    followKeyboardFocus();
    refreshTempoLabel();
    refreshScaleButton();
    if (matrixShown)
        matrixPanel.refresh();
    refreshInspector();
}

void PluginEditor::handleAsyncUpdate()
{
    if (tearingDown)
        return;
    const auto stamp = pluginProcessor.getTopologyStamp();
    for (std::size_t i = 0; i < trackSessions.size(); ++i)
    {
        // Checked for every track: a step may change the track list under the loop.
        if (stamp != topologyStamp || pluginProcessor.getTopologyStamp() != stamp ||
            pluginProcessor.getTrackCount() != static_cast<int>(trackSessions.size()))
            return;
        auto& session = trackSessions[i];
        const int track = static_cast<int>(i);
        pluginReplacer.continueReplacement(track, session.replacement, session.editorSession);
        hostedEditors.updateSession(track, session.editorSession, stamp, session.replacement.topologyStamp);
    }
}

void PluginEditor::followKeyboardFocus()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // No focus at all: the window is away. When it has the focus again, JUCE gives it back to the same
    // control, which the user may have scrolled away from meanwhile; it stays remembered, so that it is not
    // followed a second time. (A control that lost the focus otherwise takes it again only by a new Tab or
    // value entry, each of which moves the focus through another control first.)
    if (focused == nullptr)
        return;
    if (!trackListContent.isParentOf(focused))
    {
        focusFollowTarget = nullptr;
        return;
    }
    // Each control is followed once, when it takes the focus; the user may scroll away from it after.
    if (focused == focusFollowTarget.get())
        return;
    focusFollowTarget = focused;

    const auto bounds = trackListContent.getLocalArea(focused, focused->getLocalBounds());
    const int viewTop = trackListViewport.getViewPositionY();
    const int viewHeight = trackListViewport.getViewHeight();
    int newTop = viewTop;
    if (bounds.getY() < viewTop)
        newTop = bounds.getY();
    else if (bounds.getBottom() > viewTop + viewHeight)
        newTop = bounds.getBottom() - viewHeight;
    if (newTop != viewTop)
        trackListViewport.setViewPosition(0, std::max(0, newTop));
}

void PluginEditor::refreshTempoLabel()
{
    const int milliBpm = pluginProcessor.getHostTempoMilliBpm();
    std::optional<double> tempo;
    std::int32_t key = 0;
    if (milliBpm > 0)
    {
        tempo = milliBpm / 1000.0;
        key = static_cast<std::int32_t>(std::lround(*tempo * 1000.0));
    }
    if (key == displayedMilliBpm)
        return;
    displayedMilliBpm = key;
    bpmLabel.setText(formatBpmText(tempo), juce::dontSendNotification);
}

void PluginEditor::refreshScaleButton()
{
    const int stored = pluginProcessor.selectedScaleIndex.load();
    std::optional<ScaleSelection> selection;
    std::int32_t key = 0;
    if (stored >= 1 && stored <= 192)
    {
        selection = ScaleSelection{static_cast<std::uint8_t>((stored - 1) % 12),
                                   static_cast<ScaleFamily>((stored - 1) / 12)};
        key = scaleMenuIndex(*selection);
    }
    if (key == displayedScaleIndex)
        return;
    displayedScaleIndex = key;
    scaleButton.setScale(selection);
    resized(); // the button is as wide as its text
}

} // namespace velkora
