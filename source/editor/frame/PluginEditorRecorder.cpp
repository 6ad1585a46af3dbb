// The recorders: REC and SKIP, arming the selected track for live or step recording, turning what the
// engines recorded into step edits on the refresh tick, one undo step per live take, and a played key
// entered into a held or the selected steps.
#include "editor/frame/PluginEditor.h"

#include "editor/menus/MenuBuilders.h"
#include "editor/menus/MenuPresentations.h"
#include "editor/recorder/RecorderMath.h"
#include "hosting/seams/RealtimeModifiers.h"

#include <array>

namespace velkora
{
namespace
{
// These values are stored in recorderMode and cast straight to RecordMode, so they must stay in
// step with that enum. Their order counts too: setRecorderMode turns away a mode below modeOff or
// above modeStep.
constexpr int modeOff = 0;
constexpr int modeLive = 1;
constexpr int modeStep = 2;

// About half a second of refresh ticks: how long a take's undo step waits for its last note-offs.
constexpr int takeHoldoffTicks = 15;
// Size of one read only. The readers ask again until a read returns nothing, so a longer backlog
// takes more rounds.
constexpr int recordsPerRead = 128;

// Bit 7 of the processor's last note-on word: a step button was held when the note arrived.
constexpr std::uint32_t heldStepBit = 0x80u;
// The low seven bits are the key, 0 to 127: a word ending in 0xBC has the held bit set and key 60.
constexpr std::uint32_t keyBits = 0x7Fu;

StepMask maskOfStep(int step)
{
    // A step outside the pattern range leaves the mask empty, so the edit made with it names no
    // step.
    StepMask mask;
    if (step >= 0 && step < stepsPerPattern)
        mask.add(step);
    return mask;
}
} // namespace

// ---- Buttons and arming ----

void PluginEditor::wireRecorderControls()
{
    recordButton.moveAssignRecordClickCallback(
        [this](RecordClickAction action)
        {
            if (!tearingDown)
                onRecordClick(action);
        });
    skipButton.onClick = [this]
    {
        if (!tearingDown)
            skipStepRecorderCursor();
    };
    refreshRecordControls();
}

void PluginEditor::onRecordClick(RecordClickAction action)
{
    switch (action)
    {
    case RecordClickAction::plainClick:
        // A plain click stops whichever recorder runs, step as well as live; it starts live
        // recording only from off.
        setRecorderMode(recorderMode != modeOff ? modeOff : modeLive);
        break;
    case RecordClickAction::holdOrAltClick:
        // From live this goes straight to step recording, without passing through off.
        setRecorderMode(recorderMode == modeStep ? modeOff : modeStep);
        break;
    case RecordClickAction::rightClick:
        showRecorderMenu();
        break;
    case RecordClickAction::none:
        break;
    }
}

void PluginEditor::showRecorderMenu()
{
    juce::Component::SafePointer<PluginEditor> editor(this);
    showMenuPanel(lookAndFeel, recordButton, makeRecorderMenu(recorderMode), menuPresentations::recorder(),
                  [editor](int id)
                  {
                      // The answer may come after the editor closed, or once nothing can be armed.
                      if (editor != nullptr && !editor->tearingDown && editor->recordButton.isEnabled())
                          editor->applyRecorderMenuResult(id);
                  });
}

void PluginEditor::applyRecorderMenuResult(int id)
{
    // Both entries are toggles: choosing the running mode switches it off. Other ids change
    // nothing.
    if (id == 1)
        setRecorderMode(recorderMode == modeLive ? modeOff : modeLive);
    else if (id == 2)
        setRecorderMode(recorderMode == modeStep ? modeOff : modeStep);
}

// Every change of mode by button or menu comes through here. It first settles what becomes of a
// take's open undo step, while recorderMode still holds the old mode, and only then stores the new
// mode and tells the processor.
void PluginEditor::setRecorderMode(int mode)
{
    if (tearingDown || mode < modeOff || mode > modeStep)
        return;
    // With no track to record into, a request to arm is carried out as a switch to off.
    if (mode != modeOff && !isValidTrackIndex(selectedTrack))
        mode = modeOff;

    // Set once the live branch has decided about the open take. Without it, going from live to
    // step would set the hold-off to 15 ticks and the block below would close the scope at once,
    // before the last note-offs could join it.
    bool holdOffHandled = false;
    if (recorderMode == modeLive || mode == modeLive)
    {
        if (mode != modeLive)
        {
            // The take's last note-offs still arrive: its undo step closes after the hold-off.
            recordingHoldoffTicks = takeHoldoffTicks;
            if (mode == modeOff)
                lastNoteOnWordSeen = pluginProcessor.getLastNoteOnWord(); // played into the take, not steps
            holdOffHandled = true;
        }
        else if (recordingHoldoffTicks > 0 && isRecordingScopeOpen())
        {
            // Live again straight after live: the new take carries on in the step still open.
            recordingHoldoffTicks = 0;
            holdOffHandled = true;
        }
    }
    if (!holdOffHandled)
    {
        // Another recorder starts while an old take still waits for its note-offs: that take is
        // closed now, so that nothing of the new one lands in its undo step.
        if (mode != modeOff && recordingHoldoffTicks > 0)
        {
            recordingHoldoffTicks = 0;
            closeRecordingScope();
        }
        // The last key played counts as seen, or applyIncomingNoteToSteps would enter it into the
        // selected steps as soon as the recorder is off.
        if (mode == modeOff)
            lastNoteOnWordSeen = pluginProcessor.getLastNoteOnWord();
    }

    recorderMode = static_cast<std::uint8_t>(mode);
    if (mode != modeOff)
    {
        // drainRecordedNotes compares this id with the selected track's to notice that the
        // recorder must move; a track index could come to mean another track.
        armedRuntimeId = pluginProcessor.getTrackRuntimeId(selectedTrack);
        pluginProcessor.setRecordingTrack(static_cast<RecordMode>(mode), selectedTrack);
        if (mode == modeStep)
            resetStepRecorderCursor();
    }
    else
    {
        armedRuntimeId = 0;
        pluginProcessor.setRecordingTrack(RecordMode::off, selectedTrack);
    }
    refreshRecordControls();
}

// The cursor starts at the focused step, or else at the first step of the page the row shows: page
// 2 gives 2 * stepSlots. Without a row it starts at 0.
void PluginEditor::resetStepRecorderCursor()
{
    int start = getFocusStep();
    if (start < 0)
    {
        const auto* session = sessionForTrack(selectedTrack);
        start = session != nullptr && session->row != nullptr
                    ? session->row->getShownPage() * DerevovadTrackComponent::stepSlots
                    : 0;
    }
    // The count is the number of flags set, so both are cleared together. A key left over from an
    // earlier run would make the next first key look like part of a chord and go unrecorded.
    stepRecorderHeldKeys.fill(false);
    stepRecorderHeldKeyCount = 0;
    stepRecorderCursor = wrapRecorderStep(start, pluginProcessor.getPatternLength(selectedTrack));
}

// Serves the SKIP button and the sustain pedal alike. It moves on the track the processor records,
// and writes nothing to the step it leaves.
void PluginEditor::skipStepRecorderCursor()
{
    if (tearingDown || recorderMode != modeStep)
        return;
    const int track = pluginProcessor.getRecordingTrack();
    if (!isValidTrackIndex(track))
        return;
    stepRecorderCursor = wrapRecorderStep(stepRecorderCursor + 1, pluginProcessor.getPatternLength(track));
    refreshRecordControls();
}

// True means the recorder took the click as a cursor move. It does so only on the armed track in
// step mode; otherwise the cursor stays where it is.
bool PluginEditor::stepRecorderTakesClick(int track, int step)
{
    if (recorderMode != modeStep || armedRuntimeId != pluginProcessor.getTrackRuntimeId(track))
        return false;
    stepRecorderCursor = wrapRecorderStep(step, pluginProcessor.getPatternLength(track));
    refreshRecordControls();
    return true;
}

bool PluginEditor::stepRecorderTakesBrushBegin(int track, int step, const juce::MouseEvent& event)
{
    if (recorderMode != modeStep || armedRuntimeId != pluginProcessor.getTrackRuntimeId(track) || step < 0 ||
        step >= stepsPerPattern)
        return false;
    // A drag begins again with every move of the same press: the cursor moves for the press once.
    const auto pressTime = event.eventTime.toMilliseconds();
    if (pressTime != lastBrushEventTime)
    {
        lastBrushEventTime = pressTime;
        stepRecorderTakesClick(track, step);
    }
    // Also true for the repeated begins of one press, so the whole drag stays with the recorder.
    return true;
}

// ---- The recording scope ----

void PluginEditor::joinRecordingScope(std::uint32_t take)
{
    // The scope may have been closed by another edit meanwhile: the take goes on in a new one.
    if (isRecordingScopeOpen() && take <= recordingScopeTake)
        return;
    // With take 4 open, late records of 3 or 4 stay in its scope, while take 5 gets here and opens
    // its own. The countdown is cleared because it belonged to the previous take and would close
    // the new scope early.
    recordingHoldoffTicks = 0;
    pluginProcessor.openTakeScope();
    recordingScopeTake = take;
}

// Leaves recordingHoldoffTicks alone. The callers here have it at zero first, so that a countdown
// left running cannot close a later scope.
void PluginEditor::closeRecordingScope()
{
    pluginProcessor.closeTakeScope();
}

// Tells whether the take that owns the open scope is still being played. A restarted transport has
// a new count, so the old take is no longer current even though playback goes on.
bool PluginEditor::isRecordingTakeCurrent() const
{
    if (pluginProcessor.derevovadPlaying.load() &&
        static_cast<std::uint32_t>(pluginProcessor.transportRestartCount.load()) == recordingScopeTake)
        return true;
    // A sample track's output reaches the player later than it is rendered; its take lasts as heard.
    const int armed = pluginProcessor.getRecordingTrack();
    if (armed < 0 || !pluginProcessor.isSampleTrack(armed))
        return false;
    const auto run = pluginProcessor.getRecorderRun(armed);
    return run.active && static_cast<std::uint32_t>(run.count) == recordingScopeTake;
}

// Closes the take as a finished undo step and forgets the keys still down. Their note-offs then
// find no entry in applyRecordedNote, and so write no length after the history step.
void PluginEditor::settleRecorderBeforeHistoryStep()
{
    recordingHoldoffTicks = 0;
    closeRecordingScope();
    pendingRecordedNotes.clear();
}

void PluginEditor::tearDownRecorder()
{
    pluginProcessor.setRecordingTrack(RecordMode::off, -1);
    // publishStepHoldState returns early once the editor is tearing down, so the flag has to be
    // withdrawn here.
    pluginProcessor.setStepEntryActive(false);
    recordingHoldoffTicks = 0;
    closeRecordingScope();
}

// ---- The refresh tick ----

void PluginEditor::dropQueuedRecordedNotes()
{
    std::array<RecordedInputRecord, recordsPerRead> records{};
    for (int track = 0; track < pluginProcessor.getTrackCount(); ++track)
        while (pluginProcessor.readRecordedNotes(track, records.data(), recordsPerRead) > 0)
        {
        }
}

void PluginEditor::publishStepHoldState()
{
    if (tearingDown)
        return;
    bool held = false;
    for (const auto& session : trackSessions)
        if (session.row != nullptr && session.row->hasHeldStep())
        {
            held = true;
            // A held step takes keys only when the modifiers give its press the plain toggle
            // action.
            break;
        }
    // The modifiers are a round trip to the windowing system: asked only while a step is held.
    if (held)
        held = stepClickActionForModifiers(RealtimeModifiers::get()) == StepClickAction::toggleTrigger;
    // Published on every tick, false included, so that letting go of the step withdraws it.
    pluginProcessor.setStepEntryActive(held);
}

// Runs once per refresh tick, in a fixed order: the recorder follows the selection, the queues are
// emptied, then the hold-off counts down. Reading before counting lets a note-off that arrives on
// the last tick still join its take.
void PluginEditor::drainRecordedNotes()
{
    if (tearingDown)
        return;

    // A running recorder follows the selection, and stops once it has nothing to record into.
    if (recorderMode != modeOff)
    {
        if (!isValidTrackIndex(selectedTrack) || pluginProcessor.getRecordingTrack() < 0 ||
            pluginProcessor.recordingMode.load() == RecordMode::off)
        {
            setRecorderMode(modeOff);
        }
        else if (const auto selectedId = pluginProcessor.getTrackRuntimeId(selectedTrack);
                 selectedId != armedRuntimeId)
        {
            // The move bypasses setRecorderMode on purpose of its effect: an open take is neither
            // closed nor given a hold-off by it.
            armedRuntimeId = selectedId;
            pluginProcessor.setRecordingTrack(static_cast<RecordMode>(recorderMode), selectedTrack);
            if (recorderMode == modeStep)
                resetStepRecorderCursor();
        }
    }

    bool notesRead = false;
    std::array<RecordedInputRecord, recordsPerRead> records{};
    // Every track is read, not just the armed one: a track the recorder has left may still have
    // note-offs queued.
    for (int track = 0; track < pluginProcessor.getTrackCount(); ++track)
    {
        const bool armed =
            recorderMode != modeOff && armedRuntimeId == pluginProcessor.getTrackRuntimeId(track);
        for (;;)
        {
            const int count = pluginProcessor.readRecordedNotes(track, records.data(), recordsPerRead);
            if (count <= 0)
                break;
            for (int i = 0; i < count; ++i)
            {
                const auto& record = records[static_cast<std::size_t>(i)];
                notesRead = notesRead || record.kind == RecordedInputKind::noteOn ||
                            record.kind == RecordedInputKind::noteOff;
                applyRecordedNote(track, armed && recorderMode == modeStep, record);
            }
        }
    }

    if (isRecordingScopeOpen())
    {
        // While the take plays on in live mode, a countdown is cancelled. Once live is switched
        // off it must run on even though the transport still plays, hence the inner test. A take
        // that stopped playing starts the countdown, unless one is already running.
        if (isRecordingTakeCurrent())
        {
            if (recorderMode == modeLive)
                recordingHoldoffTicks = 0;
        }
        else if (recordingHoldoffTicks == 0)
        {
            recordingHoldoffTicks = takeHoldoffTicks;
        }
    }
    // The tick that starts the countdown also counts: 15 becomes 14 at once, and the scope closes
    // on the fifteenth tick.
    if (recordingHoldoffTicks > 0 && --recordingHoldoffTicks == 0)
        closeRecordingScope();

    recordBlinkPhase = (recordBlinkPhase + 1) % 30;
    refreshRecordControls();
    if (notesRead)
    {
        pushSelectionState();
        refreshInspector();
    }
}

// Live records are handled by the mode they carry, not by the recorder's present mode, so those
// that arrive after live was switched off still complete their take. Step note-ons also need the
// track to be armed now.
void PluginEditor::applyRecordedNote(int track, bool armedForStep, const RecordedInputRecord& record)
{
    const auto runtimeId = pluginProcessor.getTrackRuntimeId(track);
    const int note = record.note;
    const auto take = static_cast<std::uint32_t>(record.restartCount);

    if (record.kind == RecordedInputKind::noteOn && record.mode == RecordMode::live)
    {
        auto& pending = pendingRecordedNotes[runtimeId];
        if (record.timed == 0 || record.stepIndex < 0 || note >= 128)
            return;
        auto& key = pending.keys[static_cast<std::size_t>(note)];
        // A repeated note-on without a note-off starts the key afresh. Until stepKnown is set
        // below, its note-off will change no length.
        key = {};
        key.active = true;
        key.noteOnTime = record.position;
        key.stepDuration = record.beatsPerStep;
        const auto slot = static_cast<std::uint64_t>(record.stepCount);
        // A second key in the same slot of the same pass is not recorded. It stays active with
        // stepKnown false, so its release cannot alter the length of the first key's step.
        if (pending.wasRecorded(record.pass, slot, record.beatsPerStep))
            return;
        pending.rememberRecorded(record.pass, slot, record.beatsPerStep);
        key.stepKnown = true;
        key.step = record.stepIndex;
        joinRecordingScope(take);
        pluginProcessor.editTake(
            [&] { pluginProcessor.recordStepNote(track, record.stepIndex, note, record.velocity); });
        return;
    }

    if (record.kind == RecordedInputKind::noteOff && record.mode == RecordMode::live)
    {
        const auto found = pendingRecordedNotes.find(runtimeId);
        if (found == pendingRecordedNotes.end() || note >= 128)
            return;
        auto& slot = found->second.keys[static_cast<std::size_t>(note)];
        // Copied and cleared before any test, so one note-on is ended once at most, whatever the
        // tests decide.
        const auto key = slot;
        slot = {};
        // Written as a negated comparison, the last test rejects NaN as well as zero and negative
        // durations before the division.
        if (!key.active || !key.stepKnown || record.timed == 0 || !(key.stepDuration > 0.0))
            return;
        // Held time in steps: on at 4.0 and off at 4.75 with a stepDuration of 0.25 gives 3.
        const int length = recordedLengthForHeldSteps((record.position - key.noteOnTime) / key.stepDuration);
        if (pluginProcessor.isSampleTrack(track))
            return; // a sample plays as long as its own length and fades
        joinRecordingScope(take);
        pluginProcessor.editTake(
            [&] {
                pluginProcessor.setStepParameter(track, StepParameterKind::length, maskOfStep(key.step),
                                                 length);
            });
        return;
    }

    if (record.kind == RecordedInputKind::noteOff && record.mode == RecordMode::step)
    {
        // Only a key marked as held lowers the count, so a stray or repeated note-off cannot push
        // it below the number of flags.
        if (note < 128 && stepRecorderHeldKeys[static_cast<std::size_t>(note)])
        {
            stepRecorderHeldKeys[static_cast<std::size_t>(note)] = false;
            --stepRecorderHeldKeyCount;
        }
        return;
    }

    if (record.kind == RecordedInputKind::noteOn && record.mode == RecordMode::step)
    {
        if (!armedForStep || note >= 128)
            return;
        const int patternLength = pluginProcessor.getPatternLength(track);
        auto& held = stepRecorderHeldKeys[static_cast<std::size_t>(note)];
        // Counts the other keys down. With 60 held, a new 64 finds 1 and is not recorded; 60
        // struck again without a release finds 1 - 1 = 0 and is.
        const int heldBefore = stepRecorderHeldKeyCount - (held ? 1 : 0);
        if (!held)
        {
            held = true;
            ++stepRecorderHeldKeyCount;
        }
        if (heldBefore > 0)
            return; // a chord records its first key only
        // Wrapped again before use, since the pattern may have become shorter since the cursor was
        // set.
        const int step = wrapRecorderStep(stepRecorderCursor, patternLength);
        stepRecorderCursor = wrapRecorderStep(step + 1, patternLength);
        // Each step-recorded note is an undo step of its own.
        recordingHoldoffTicks = 0;
        closeRecordingScope();
        pluginProcessor.recordStepNote(track, step, note, record.velocity);
        return;
    }

    if (record.kind == RecordedInputKind::sustainPress && record.mode == RecordMode::step)
    {
        if (armedForStep)
            skipStepRecorderCursor();
        return;
    }

    if (record.kind == RecordedInputKind::recordingEnded)
    {
        // Keys still down are dropped, so a later note-off has no start to measure a length from.
        if (record.mode == RecordMode::live)
            pendingRecordedNotes.erase(runtimeId);
        // Outside live mode the scope closes now instead of waiting out the hold-off. In live mode
        // it is left to drainRecordedNotes.
        if (recorderMode != modeLive)
        {
            recordingHoldoffTicks = 0;
            closeRecordingScope();
        }
    }
}

void PluginEditor::refreshRecordControls()
{
    if (tearingDown)
        return;
    const int armedTrack = pluginProcessor.getRecordingTrack();
    // An armed sample track counts as running by its own recorder run, any other case by the
    // transport.
    const bool running = armedTrack >= 0 && pluginProcessor.isSampleTrack(armedTrack)
                             ? pluginProcessor.getRecorderRun(armedTrack).active
                             : pluginProcessor.derevovadPlaying.load();
    // 0 is off, 1 live but waiting for playback, 2 live and running, 3 step.
    int state = 0;
    if (recorderMode == modeStep)
        state = 3;
    else if (recorderMode == modeLive)
        state = running ? 2 : 1;
    // Has to come before setRecordState, which gives the button the new state; a change of state
    // restarts the blink.
    if (state != recordButton.getMode())
        recordBlinkPhase = 0;
    recordButton.setRecordState(state, recordBlinkOn(state, recordBlinkPhase));

    // Stays enabled while a recorder is on, even without a valid selection, so that it can still
    // be switched off.
    recordButton.setEnabled(recorderMode != modeOff || isValidTrackIndex(selectedTrack));
    skipButton.setVisible(recorderMode == modeStep);
    if (recorderMode == modeStep)
        stepRecorderCursor =
            wrapRecorderStep(stepRecorderCursor, pluginProcessor.getPatternLength(armedTrack));

    for (int i = 0; i < getNumTrackSessions(); ++i)
    {
        auto* row = trackSessions[static_cast<std::size_t>(i)].row.get();
        if (row == nullptr)
            continue;
        // Rows that are not armed get false and -1 below, which clears the marks from a track the
        // recorder has left.
        const bool armed = recorderMode != modeOff && armedRuntimeId == pluginProcessor.getTrackRuntimeId(i);
        row->setLiveRecording(armed && recorderMode == modeLive);
        row->setStepCursor(armed && recorderMode == modeStep ? stepRecorderCursor : -1);
        // The armed row turns to the cursor's page, but never under a press on it.
        if (armed && recorderMode == modeStep && stepRecorderCursor >= 0 &&
            stepRecorderCursor < stepsPerPattern && stepRecorderCursor != followedCursorStep &&
            !row->isMouseButtonDown(true))
        {
            // The step is remembered only when the page was really turned. A press on the row thus
            // delays the turn to a later refresh, and a user who pages away is not pulled back
            // until the cursor moves.
            row->showPage(stepRecorderCursor / DerevovadTrackComponent::stepSlots, false);
            followedCursorStep = stepRecorderCursor;
        }
    }
}

// ---- Keys into steps ----

void PluginEditor::applyIncomingNoteToSteps()
{
    if (tearingDown)
        return;
    const auto word = pluginProcessor.getLastNoteOnWord();
    if (word == lastNoteOnWordSeen)
        return;
    // Marked as seen before the tests below, so a key refused now is not entered on a later tick
    // when the recorder is off.
    lastNoteOnWordSeen = word;
    // While a recorder has the keys, only a key played onto a held step button is entered here.
    const bool onlyHeldSteps = recorderMode != modeOff || recordingHoldoffTicks > 0;
    if (onlyHeldSteps && (word & heldStepBit) == 0)
        return;
    if (!isTrackViewCurrent())
        return;
    const int key = static_cast<int>(word & keyBits);

    int track = -1;
    int heldStep = -1;
    // The first row with a held step wins, and the rows after it are not asked to give up theirs.
    for (int i = 0; i < getNumTrackSessions() && heldStep < 0; ++i)
        if (auto* row = trackSessions[static_cast<std::size_t>(i)].row.get())
            if (const int step = row->claimHeldStep(); step >= 0 && step < stepsPerPattern)
            {
                track = i;
                heldStep = step;
            }

    StepMask steps;
    if (heldStep >= 0)
    {
        steps.add(heldStep);
    }
    else
    {
        // With no step held the key goes to the selected steps, all of them at once.
        if (onlyHeldSteps || !isValidTrackIndex(selectedTrack) || stepSelection.mask.isEmpty())
            return;
        track = selectedTrack;
        steps = stepSelection.mask;
    }

    // One scope around the note and the switching on, so that both belong to the same edit.
    pluginProcessor.beginEditScope();
    const bool accepted = pluginProcessor.setStepParameter(track, StepParameterKind::note, steps, key);
    if (heldStep >= 0)
    {
        // A key onto a held step switches it on; its release then toggles nothing.
        if (!pluginProcessor.isStepEnabled(track, heldStep))
            if (auto* session = sessionForTrack(track))
                applyStepEnabled(track, *session, heldStep, true);
        pluginProcessor.endEditScope(false);
    }
    else
    {
        pluginProcessor.endEditScope(false);
        // Nothing changed in the selected steps, so nothing is refreshed. The held-step branch
        // does not test this, because the step may have been switched on even if the note was not
        // accepted.
        if (!accepted)
            return;
    }
    pushSelectionState();
    refreshInspector();
}

} // namespace velkora
