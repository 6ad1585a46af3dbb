// Step editing: what the step buttons' clicks and paint drags do, the child editor's focus on one step's
// parameter locks, and the row's page, fill and shift commands.
#include "editor/frame/PluginEditor.h"

#include "editor/frame/StepBrushPath.h"

#include <algorithm>

namespace velkora
{
namespace
{
// Valid steps run from 0 to stepsPerPattern - 1. The -1 that stands for "no step" elsewhere fails
// the test, and so does stepsPerPattern itself.
bool isStepIndex(int step) noexcept
{
    return step >= 0 && step < stepsPerPattern;
}

// A window on its own does not count: it can be there with no content in it, and then there is no
// child editor to close.
bool holdsEditor(const HostedEditorController::Session& session)
{
    return session.window != nullptr && session.window->getContentComponent() != nullptr;
}
} // namespace

// ---- Row callbacks ----

void PluginEditor::wireStepEditing(int track, TrackUiSession& session)
{
    auto& row = *session.row;
    // Callbacks that hold the context ask isCurrentRow() before they touch the editor. The step
    // callbacks hold only the track index, so their handlers check the track view themselves. The
    // index stays right because every rebuild of the sessions wires each row again under its new
    // number.
    const auto context = makeTrackCallbackContext(track, session);
    row.onPatternShift = [context](PatternShiftDirection direction)
    {
        if (context.isCurrentRow())
            context.editor->shiftTrackPattern(context.track, direction);
    };
    row.onPatternFill = [context](PatternFillPreset preset)
    {
        if (context.isCurrentRow())
            context.editor->fillTrackPattern(context.track, preset);
    };
    row.onStepAction = [this, track](int step, StepClickAction action) { onStepClick(track, step, action); };
    row.onStepBrush = [this, track](int step, StepBrushPhase phase, const juce::MouseEvent& event)
    { return onStepBrush(track, step, phase, event); };
    row.onTrackMenu = [context](TrackNumberButton& button)
    {
        if (context.isCurrentRow())
            context.editor->showTrackContextMenu(context.track, button);
    };
    row.onPageMenuAction = [context](int page, TrackPageMenuAction action)
    {
        if (context.isCurrentRow())
            context.editor->onTrackPageMenuAction(context.track, page, action);
    };
}

// ---- Step clicks ----

void PluginEditor::onStepClick(int track, int step, StepClickAction action)
{
    // The index goes straight into trackSessions below, so a click that comes while the sessions
    // lag behind the processor's track list has to stop here.
    if (tearingDown || !isTrackViewCurrent() || !isValidTrackIndex(track) || !isStepIndex(step))
        return;
    auto& session = trackSessions[static_cast<std::size_t>(track)];
    // The helpers below partly rely on this: clearStepOverridesFromClick uses the row without a
    // check of its own.
    if (session.row == nullptr || action == StepClickAction::none)
        return;
    // A click edits or reselects under an open inspector knob drag: that drag stops here, its scope
    // closed, so its later values cannot land in the click's undo step or on the wrong steps.
    abandonInspectorGestures();

    switch (action)
    {
    case StepClickAction::clearStepValues:
        clearStepOverridesFromClick(track, session, step);
        break;
    case StepClickAction::clearParameterLocks:
        clearStepLocksFromClick(track, session, step);
        break;
    case StepClickAction::showStepMenu:
        showStepContextMenu(track, step);
        break;
    case StepClickAction::toggleLockEditStep:
        toggleSynthEditFocus(track, session, step);
        break;
    case StepClickAction::toggleTrigger:
        // On the step recorder's own track the click moves its cursor there; the trigger stays.
        if (!stepRecorderTakesClick(track, step))
            applyStepEnabled(track, session, step, !pluginProcessor.isStepEnabled(track, step));
        break;
    case StepClickAction::selectStep:
        selectSingleStep(track, step);
        break;
    case StepClickAction::toggleSelection:
        toggleStepInSelection(track, step);
        break;
    case StepClickAction::none:
    default:
        break;
    }
}

// Reads the override marks back from the processor after the clear, so the row shows what the
// model holds. Only this track's marks can have changed, so one row is updated instead of all of
// them through pushSelectionState. The inspector is refreshed only when the cleared step is among
// the selected ones.
void PluginEditor::clearStepOverridesFromClick(int track, TrackUiSession& session, int step)
{
    pluginProcessor.clearAllStepOverrides(track, step);
    session.display.overrideSteps = pluginProcessor.getStepsWithOverrides(track);
    const bool selected = track == selectedTrack;
    session.row->setSelectionState(selected, selected ? getFocusStep() : -1, session.display.overrideSteps,
                                   selected ? stepSelection.mask : StepMask{});
    if (selected && stepSelection.mask.contains(step))
        refreshInspector();
}

// The locked steps are read back before the push, because pushSynthFocus sends the stored mask and
// does not fetch it.
void PluginEditor::clearStepLocksFromClick(int track, TrackUiSession& session, int step)
{
    pluginProcessor.clearStepParameterLocks(track, step);
    session.display.lockedSteps = pluginProcessor.getParameterLockedSteps(track);
    pushSynthFocus(track, session);
}

// Asks the processor for the lock-edit step only. The playhead and the locked steps come from
// session.display as last stored, so a caller that changed the locks stores the new mask first.
void PluginEditor::pushSynthFocus(int track, TrackUiSession& session)
{
    session.display.lockEditStep = pluginProcessor.getLockEditStep(track);
    if (session.row != nullptr)
        session.row->setPlayheadAndSynthFocus(session.display.playheadStep, session.display.lockEditStep,
                                              session.display.lockedSteps);
}

// Does nothing when the step already has the wanted state, so a paint drag can cross the same
// button many times and writes it once.
void PluginEditor::applyStepEnabled(int track, TrackUiSession& session, int step, bool enabled)
{
    if (session.row == nullptr || pluginProcessor.isStepEnabled(track, step) == enabled)
        return;
    pluginProcessor.setStepEnabled(track, step, enabled);
    // What the model holds now: a refused write (the model busy) shows no trigger that is not there.
    session.row->setStepEnabled(step, pluginProcessor.isStepEnabled(track, step));
    session.row->repaint();
}

// ---- The child editor's focus on one step ----

void PluginEditor::toggleSynthEditFocus(int track, TrackUiSession& session, int step)
{
    auto& editorSession = session.editorSession;
    const int focus = pluginProcessor.getLockEditStep(track);
    // The editor can stand open for a step that is no longer the processor's focus, so the step it
    // was mounted for is compared as well. A click on either one closes instead of opening again.
    const bool shown = editorSession.active && editorSession.mountCaptureStep == step && holdsEditor(editorSession);

    if (step == focus || shown)
    {
        if (holdsEditor(editorSession))
        {
            // As the window's own close button: its close path clears the focus and the outline.
            onHostedWindowCloseRequested(*editorSession.window);
            // A busy child puts the close off, and the focus then stays until a later try
            // succeeds. Clearing it here would take it from an editor that is still open.
            return;
        }
        // With no editor in a window, the close path above has nothing to work on, so the session,
        // the waiting step and the focus are cleared one by one.
        hostedEditors.releaseSession(editorSession);
        // A step left waiting would keep hasPendingHostedWork true and could bring back the focus
        // that this click just took away.
        editorSession.pendingLockEditStep = -1;
        pluginProcessor.setLockEditStep(track, -1);
        pushSynthFocus(track, session);
        return;
    }

    // Comes after the closing branch, so a focus left on a track without a child can still be
    // cleared; only a new focus needs a child.
    if (!pluginProcessor.hasTrackChild(track))
        return;

    // The session runs for another step here. It has to end before the editor can be opened for
    // the new one.
    if (editorSession.active)
    {
        bool closed = false;
        if (holdsEditor(editorSession))
            closed = hostedEditors.close(editorSession, true);
        else
        {
            // The session is finishing without an editor: the step waits, and the controller opens the
            // editor for it once the session is idle.
            editorSession.pendingLockEditStep = step;
            pluginProcessor.setLockEditStep(track, step);
            pushSynthFocus(track, session);
            closed = hostedEditors.close(editorSession, false);
        }
        // Not closed yet: without an editor the new step is already stored as waiting; with one,
        // this function has not touched the focus, so the old step keeps it.
        if (!closed)
            return;
        // The session is idle already and the editor is opened below, so nothing may stay waiting
        // for the same step.
        editorSession.pendingLockEditStep = -1;
    }

    pluginProcessor.setLockEditStep(track, step);
    // The processor may refuse the step. Reading it back shows this, and the earlier focus, which
    // may be -1, is put back before any editor opens.
    if (pluginProcessor.getLockEditStep(track) != step)
    {
        pluginProcessor.setLockEditStep(track, focus);
        pushSynthFocus(track, session);
        return;
    }
    // When the editor cannot open now, the focus stays on the step and the step is kept as waiting
    // for the update triggered here.
    if (!openHostedEditor(track))
    {
        editorSession.pendingLockEditStep = step;
        triggerAsyncUpdate();
    }
    pushSynthFocus(track, session);
}

// ---- Paint drags ----

juce::Point<float> PluginEditor::positionInTrackList(const juce::MouseEvent& event)
{
    // A drag crosses rows, so its points need one common origin. The list's coordinates are also
    // those of each row's bounds, which paintStepsAlong tests against.
    return event.getEventRelativeTo(&trackListContent).position;
}

// A press fixes the drag's track, mode and target value, and moves apply that value along the
// pointer's path. Any other phase, or a move after the track list changed, ends the drag. Returns
// true only for a press that started a drag and for a move that was followed.
bool PluginEditor::onStepBrush(int track, int step, StepBrushPhase phase, const juce::MouseEvent& event)
{
    if (tearingDown)
        return false;

    if (phase == StepBrushPhase::begin)
    {
        // A drag whose end never arrived is finished first, so its edit scope is closed before
        // this press opens another.
        endStepBrush();
        const bool selecting = isSelectionBrushPress(event.mods);
        // On the step recorder's own track a press moves its cursor, and nothing is painted.
        if (!selecting && stepRecorderTakesBrushBegin(track, step, event))
            return false;
        if (!isTrackViewCurrent() || !isValidTrackIndex(track) || !isStepIndex(step))
            return false;
        auto& session = trackSessions[static_cast<std::size_t>(track)];
        if (session.row == nullptr)
            return false;
        // Before the drag's own scope opens or the selection changes under an inspector knob drag.
        abandonInspectorGestures();

        stepBrush.active = true;
        stepBrush.selecting = selecting;
        stepBrush.track = track;
        // Marks the pointer that owns the drag, so a second finger can neither paint nor end it.
        stepBrush.pointerIndex = event.source.getIndex();
        stepBrush.topologyStamp = pluginProcessor.getTopologyStamp();
        stepBrush.lastPosition = positionInTrackList(event);
        // The first step decides for the whole drag: pressed while off, it makes the target on,
        // and steps crossed that are already on stay on rather than flipping. Selecting on another
        // track always gives true, since that track has no selected steps yet.
        stepBrush.target = selecting ? (track != selectedTrack || !stepSelection.mask.contains(step))
                                     : !pluginProcessor.isStepEnabled(track, step);
        if (selecting)
        {
            // The mask holds bare step numbers that belong to one track; kept, they would select
            // the same numbers on the new track.
            if (track != selectedTrack)
                stepSelection = {};
            selectedTrack = track;
            setStepSelected(step, stepBrush.target);
            pushSelectionState();
            refreshInspector();
        }
        else
        {
            // One scope for the whole drag: however many steps it crosses, it is one undo step.
            pluginProcessor.beginEditScope();
            // The pressed step is painted at once, so a press without any move still switches it.
            applyStepEnabled(track, session, step, stepBrush.target);
        }
        return true;
    }

    if (!stepBrush.active || event.source.getIndex() != stepBrush.pointerIndex)
        return false;

    // After a change of the track list the stored indexes may mean other tracks, so such a move
    // falls through and ends the drag.
    if (phase == StepBrushPhase::move && isTrackViewCurrent() &&
        pluginProcessor.getTopologyStamp() == stepBrush.topologyStamp)
    {
        const auto position = positionInTrackList(event);
        paintStepsAlong(stepBrush.lastPosition, position);
        stepBrush.lastPosition = position;
        return true;
    }
    endStepBrush();
    return false;
}

// Pointer events can lie several buttons apart, so the path between two of them is sampled point
// by point, and the steps in between are painted too. Each point looks for the row that contains
// it, then for the button within that row.
void PluginEditor::paintStepsAlong(juce::Point<float> from, juce::Point<float> to)
{
    if (!stepBrush.active)
        return;
    const int count = StepBrushPath::pointCount(from, to);
    // The sessions and the processor can briefly disagree on the number of tracks; the smaller
    // count is a valid index range for both.
    const int tracks = std::min(getNumTrackSessions(), pluginProcessor.getTrackCount());
    bool selectionChanged = false;
    for (int i = 1; i <= count; ++i)
    {
        const auto point = StepBrushPath::point(from, to, i, count);
        for (int track = 0; track < tracks; ++track)
        {
            auto& session = trackSessions[static_cast<std::size_t>(track)];
            auto* row = session.row.get();
            if (row == nullptr || !row->getBounds().contains(point))
                continue;
            const auto inRow = point - row->getPosition();
            const auto& bounds = row->getStepBounds();
            const auto slot = std::find_if(bounds.begin(), bounds.end(),
                                           [inRow](const auto& button) { return button.contains(inRow); });
            if (slot != bounds.end())
            {
                // A slot counts within the shown page: slot 3 while page 2 shows is step 2 *
                // stepSlots + 3.
                const int step = row->getShownPage() * DerevovadTrackComponent::stepSlots +
                                 static_cast<int>(slot - bounds.begin());
                if (!isStepIndex(step))
                    break;
                // Triggers are painted on whichever row the pointer crosses. A selection stays on
                // the track where the drag began, and only while that track is still the selected
                // one.
                if (!stepBrush.selecting)
                    applyStepEnabled(track, session, step, stepBrush.target);
                else if (track == stepBrush.track && track == selectedTrack)
                    selectionChanged = setStepSelected(step, stepBrush.target) || selectionChanged;
            }
            // The row holding the point is found, so the search ends even when the point fell
            // between two buttons.
            break;
        }
    }
    // Sent once for the whole path, not once per step, as it updates every row and the inspector.
    if (selectionChanged)
    {
        pushSelectionState();
        refreshInspector();
    }
}

// The selection can only toggle, so a step already in the wanted state must be left alone or it
// would flip back. The result tells whether anything changed.
bool PluginEditor::setStepSelected(int step, bool selected)
{
    if (!isStepIndex(step) || stepSelection.mask.contains(step) == selected)
        return false;
    stepSelection.toggle(step);
    return true;
}

// May be called at any time: without an active drag it does nothing, which lets a new press and a
// session rebuild call it unconditionally.
void PluginEditor::endStepBrush()
{
    if (!stepBrush.active)
        return;
    // Read before the reset wipes it. Only a trigger drag opened a scope, so only that kind may
    // close one.
    const bool heldScope = !stepBrush.selecting;
    // Cleared before the scope closes, so a call back into this method from there finds no drag
    // and cannot close the scope twice.
    stepBrush = {};
    if (heldScope)
        pluginProcessor.endEditScope(false);
}

// ---- Pages, fills and shifts ----

void PluginEditor::refreshAfterPatternEdit(int track)
{
    refreshTrackStrip(track);
    if (track == selectedTrack)
        refreshInspector();
}

void PluginEditor::onTrackPageMenuAction(int track, int page, TrackPageMenuAction action)
{
    if (tearingDown || !isTrackViewCurrent() || !isValidTrackIndex(track) || page < 0 ||
        page >= stepsPerPattern / stepsPerPage)
        return;
    bool changed = false;
    switch (action)
    {
    case TrackPageMenuAction::copyPage:
        // Copying leaves the pattern as it was, so there is nothing to refresh.
        pluginProcessor.copyPage(track, page);
        return;
    case TrackPageMenuAction::pastePage:
        // Copies the clipboard under its mutex and pastes only a held page, with no lock held across.
        changed = pluginProcessor.pastePageClipboard(track, page);
        break;
    case TrackPageMenuAction::clearPage:
        changed = pluginProcessor.clearPage(track, page);
        break;
    default:
        return;
    }
    if (changed)
        refreshAfterPatternEdit(track);
}

void PluginEditor::fillTrackPattern(int track, PatternFillPreset preset)
{
    // Presets 1 to 6 pass; a 0 or a 7 returns before the processor sees it.
    const auto value = static_cast<std::uint8_t>(preset);
    if (tearingDown || !isTrackViewCurrent() || !isValidTrackIndex(track) || value < 1 || value > 6)
        return;
    StepMask randomSteps;
    // nextInt covers the full 32-bit range, so each bit of the mask is an even chance. The other
    // presets hand over the mask as constructed.
    if (preset == PatternFillPreset::random)
        for (auto& word : randomSteps.words)
            word = static_cast<std::uint32_t>(juce::Random::getSystemRandom().nextInt());
    // One undo step, and only when the triggers changed.
    if (pluginProcessor.fillPattern(track, value, randomSteps))
        refreshAfterPatternEdit(track);
}

void PluginEditor::shiftTrackPattern(int track, PatternShiftDirection direction)
{
    // The direction reaches the processor as a plain byte, of which only 0 and 1 are accepted.
    const auto value = static_cast<std::uint8_t>(direction);
    if (tearingDown || !isTrackViewCurrent() || !isValidTrackIndex(track) || value > 1)
        return;
    auto& session = trackSessions[static_cast<std::size_t>(track)];
    if (session.row == nullptr || pluginProcessor.getTrackRuntime(track) == nullptr)
        return;

    if (pluginProcessor.shiftPattern(track, value))
    {
        // The steps the child editor captures, or waits to capture, move with the pattern.
        const int span = std::clamp(pageAlignedStepCount(pluginProcessor.getPatternLength(track)), 1,
                                    stepsPerPattern);
        // Without this, toggleSynthEditFocus would compare a click with the step's old place and
        // take the open editor for another step's. The steps wrap within the page-aligned length,
        // held between 1 and stepsPerPattern, not within the raw pattern length.
        auto& editorSession = session.editorSession;
        editorSession.mountCaptureStep = wrapStepIndex(editorSession.mountCaptureStep, value, span);
        editorSession.pendingLockEditStep = wrapStepIndex(editorSession.pendingLockEditStep, value, span);
    }
    refreshAfterPatternEdit(track);
}

} // namespace velkora
