// The step menu, the track menu with its clears and pastes (which may wait for the track's child editor to
// let go), and the track's MIDI input menu. Every result arrives later and is dropped when the editor, the
// control or the track list it was made for is gone.
#include "editor/frame/PluginEditor.h"

#include "editor/tracklist/TrackContextCommands.h"
#include "editor/menus/MenuPresentations.h"

namespace velkora
{
namespace
{
bool isStepIndex(int step) noexcept
{
    return step >= 0 && step < stepsPerPattern;
}
} // namespace

// ---- Step menu ----

StepMenuState PluginEditor::stepMenuState(int track, int step) const
{
    StepMenuState state;
    state.stepEnabled = pluginProcessor.isStepEnabled(track, step);
    state.stepSelected = track == selectedTrack && stepSelection.mask.contains(step);
    state.trackHasChild = pluginProcessor.hasTrackChild(track);
    state.hasInternalParams = pluginProcessor.getStepsWithOverrides(track).contains(step);
    state.hasSynthParams = pluginProcessor.getParameterLockedSteps(track).contains(step);
    const auto clipboard = pluginProcessor.getStepClipboardState(track);
    state.clipboardKind = clipboard.scope;
    state.canPaste = clipboard.pasteable;
    return state;
}

void PluginEditor::showStepContextMenu(int track, int step)
{
    if (tearingDown || !isTrackViewCurrent() || !isValidTrackIndex(track) || !isStepIndex(step))
        return;
    auto* row = trackSessions[static_cast<std::size_t>(track)].row.get();
    // A step off the shown page has no button to point at.
    auto* button = row != nullptr ? row->stepButtonForStep(step) : nullptr;
    if (button == nullptr)
        return;

    const juce::Component::SafePointer<PluginEditor> editor(this);
    const auto stamp = pluginProcessor.getTopologyStamp();
    showMenuPanel(lookAndFeel, *button, makeStepMenu(stepMenuState(track, step)),
                  menuPresentations::step(track + 1, step + 1),
                  [editor, track, step, stamp](int id)
                  {
                      if (id > 0 && editor != nullptr)
                          editor->applyStepMenuCommand(track, step, id, stamp);
                  });
}

void PluginEditor::applyStepMenuCommand(int track, int step, int id, std::uint64_t stamp)
{
    if (tearingDown || !isTrackViewCurrent() || pluginProcessor.getTopologyStamp() != stamp ||
        !isValidTrackIndex(track) || !isStepIndex(step))
        return;

    bool refresh = false;
    switch (id)
    {
    case 1:
        pluginProcessor.setStepEnabled(track, step, !pluginProcessor.isStepEnabled(track, step));
        refresh = true;
        break;
    case 2:
        selectSingleStep(track, step);
        return;
    case 3:
        if (pluginProcessor.hasTrackChild(track))
            onStepClick(track, step, StepClickAction::toggleLockEditStep);
        return;
    case 4:
    case 5:
    case 6:
        refresh = pluginProcessor.clearStep(track, step, static_cast<std::uint8_t>(id - 4));
        break;
    case 7:
    case 8:
    case 9:
        pluginProcessor.copyStep(track, step, static_cast<std::uint8_t>(id - 7));
        return;
    case 10:
        refresh = pluginProcessor.pasteStep(track, step);
        break;
    default:
        return;
    }
    if (!refresh)
        return;
    refreshTrackStrip(track);
    // The inspector shows this step when it is selected, or the whole track when nothing is.
    if (track == selectedTrack && (stepSelection.mask.contains(step) || stepSelection.mask.isEmpty()))
        refreshInspector();
}

// ---- Track menu ----

TrackMenuState PluginEditor::trackMenuState(int track) const
{
    TrackMenuState state;
    state.hasEnabledSteps = !pluginProcessor.getEnabledSteps(track).isEmpty();
    state.hasInternalParams = !pluginProcessor.getStepsWithOverrides(track).isEmpty();
    state.hasSynthParams = !pluginProcessor.getParameterLockedSteps(track).isEmpty();
    const auto clipboard = pluginProcessor.getTrackClipboardState(track);
    state.clipboardKind = clipboard.kind;
    state.canPaste = clipboard.pasteable;
    state.midiInputChannel = pluginProcessor.getTrackMidiInputChannel(track);
    return state;
}

void PluginEditor::showTrackContextMenu(int track, TrackNumberButton& button)
{
    if (tearingDown || !isTrackViewCurrent() || !isValidTrackIndex(track))
        return;
    const juce::Component::SafePointer<PluginEditor> editor(this);
    const juce::Component::SafePointer<TrackNumberButton> source(&button);
    const auto stamp = pluginProcessor.getTopologyStamp();
    showMenuPanel(lookAndFeel, button, makeTrackMenu(trackMenuState(track)), menuPresentations::track(track + 1),
                  [editor, source, track, stamp](int id)
                  {
                      if (id <= 0 || editor == nullptr || source == nullptr)
                          return;
                      if (id == trackContextCommand::midiInput)
                          editor->showTrackMidiInputMenu(track, *source, stamp);
                      else
                          editor->applyTrackMenuResult(track, id, stamp);
                  });
}

void PluginEditor::applyTrackMenuResult(int track, int id, std::uint64_t stamp)
{
    if (tearingDown || !isTrackViewCurrent() || pluginProcessor.getTopologyStamp() != stamp ||
        !isValidTrackIndex(track) || id < trackContextCommand::clearAll || id > trackContextCommand::paste)
        return;
    auto& session = trackSessions[static_cast<std::size_t>(track)];

    if (id == trackContextCommand::copyTrackParams || id == trackContextCommand::copySteps)
    {
        pluginProcessor.copyTrack(track, static_cast<std::uint8_t>(id - trackContextCommand::copyTrackParams));
        return;
    }
    if (id == trackContextCommand::paste && !pluginProcessor.getTrackClipboardState(track).pasteable)
        return;

    auto& editorSession = session.editorSession;
    if (trackContextCommand::touchesParameterLocks(id) && editorSession.active)
    {
        // The child's editor may be showing the locks: it goes first, and the controller hands the command
        // back once the session is idle.
        editorSession.pendingTrackCommand = id;
        editorSession.trackCommandPending = true;
        editorSession.pendingLockEditStep = -1;
        if (!hostedEditors.close(editorSession, true))
        {
            triggerAsyncUpdate();
            return;
        }
    }
    runTrackContextCommand(track, session, id);
}

bool PluginEditor::runTrackContextCommand(int track, TrackUiSession& session, TrackContextMenuCommand command)
{
    auto& editorSession = session.editorSession;
    bool accepted = false;
    switch (command)
    {
    case trackContextCommand::clearAll:
    case trackContextCommand::clearSynthParams:
        // The locks go, so no step is left to capture into.
        editorSession.mountCaptureStep = -1;
        editorSession.pendingLockEditStep = -1;
        accepted = pluginProcessor.clearTrack(track, *trackContextCommand::clearScope(command));
        break;
    case trackContextCommand::clearInternalParams:
        accepted = pluginProcessor.clearTrack(track, *trackContextCommand::clearScope(command));
        break;
    case trackContextCommand::paste:
        if (!pluginProcessor.getTrackClipboardState(track).pasteable)
        {
            editorSession.trackCommandPending = false;
            return false;
        }
        accepted = pluginProcessor.pasteTrack(track);
        break;
    case trackContextCommand::copyTrackParams:
    case trackContextCommand::copySteps:
    case trackContextCommand::midiInput:
        // Never deferred; one left pending would be handed back on every update.
        editorSession.trackCommandPending = false;
        return false;
    default:
        editorSession.trackCommandPending = false;
        refreshAfterPatternEdit(track);
        return false;
    }

    if (accepted || command == trackContextCommand::paste)
        editorSession.trackCommandPending = false;
    else if (pluginProcessor.isTrackParamsEditBlocked(track, *trackContextCommand::clearScope(command)))
    {
        // The engine is busy (a load, a restore, another edit, the child's editor session): the clear
        // waits. No update is asked for here: the refresh tick asks for one while a command is pending,
        // so the retries come once per tick instead of back to back for as long as the engine is busy.
        editorSession.pendingTrackCommand = command;
        editorSession.trackCommandPending = true;
    }
    else
        editorSession.trackCommandPending = false; // nothing to clear

    refreshAfterPatternEdit(track);
    return accepted;
}

bool PluginEditor::runTrackCommand(int track, TrackContextMenuCommand command)
{
    // Handed back by the controller from the asynchronous update; a stale view waits for the rebuild.
    auto* session = sessionForTrack(track);
    if (tearingDown || session == nullptr || !isTrackViewCurrent())
        return false;
    return runTrackContextCommand(track, *session, command);
}

// ---- MIDI input menu ----

void PluginEditor::showTrackMidiInputMenu(int track, TrackNumberButton& button, std::uint64_t stamp)
{
    if (tearingDown || !isTrackViewCurrent() || pluginProcessor.getTopologyStamp() != stamp ||
        !isValidTrackIndex(track))
        return;
    const juce::Component::SafePointer<PluginEditor> editor(this);
    const juce::Component::SafePointer<TrackNumberButton> source(&button);
    showMenuPanel(lookAndFeel, button, makeMidiInputMenu(pluginProcessor.getTrackMidiInputChannel(track)),
                  menuPresentations::midiInput(),
                  [editor, source, track, stamp](int id)
                  {
                      if (editor != nullptr && source != nullptr)
                          editor->applyMidiInputMenuResult(track, id, stamp);
                  });
}

void PluginEditor::applyMidiInputMenuResult(int track, int id, std::uint64_t stamp)
{
    if (id < 1 || id > 17 || tearingDown || !isTrackViewCurrent() || pluginProcessor.getTopologyStamp() != stamp ||
        !isValidTrackIndex(track))
        return;
    // Refused for an unchanged channel and while authoring is busy.
    if (pluginProcessor.setTrackMidiInputChannel(track, id - 1))
        refreshTrackStrip(track);
}

} // namespace velkora
