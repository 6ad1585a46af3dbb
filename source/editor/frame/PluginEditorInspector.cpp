// The inspector as the editor drives it: what each refresh shows of the selected track or steps, the
// waveform view each track remembers, the global knobs kept on their host parameters, and the knob drags
// pinned to the target they started on.
#include "editor/frame/InspectorValueSummary.h"
#include "editor/frame/PluginEditor.h"
#include "editor/tracklist/TrackStripReading.h"
#include "engine/track/TrackEngine.h"

#include <algorithm>
#include <cmath>

namespace velkora
{
namespace
{
// A knob follows its host parameter once they differ by more than this.
constexpr float knobSyncTolerance = 1.0e-4f;

bool needsKnobSync(float displayed, float value) noexcept
{
    return !std::isfinite(displayed) || std::abs(displayed - value) > knobSyncTolerance;
}

// The processor hands the speed over as a plain int. Anything outside 0 to stepSpeedCount - 1
// becomes the default speed, so the cast never yields a value without an enumerator behind it.
StepSpeed stepSpeedOfIndex(int index) noexcept
{
    return index >= 0 && index < stepSpeedCount ? static_cast<StepSpeed>(index) : defaultStepSpeed;
}

// Values 0 to 3 pass through and anything higher is shown as oneShot. Only the mode button's state
// goes through here; showContent gets the mode as the summary gave it, and the model is not
// changed.
SamplePlaybackMode shownSamplePlaybackMode(SamplePlaybackMode mode) noexcept
{
    return static_cast<int>(mode) > 3 ? SamplePlaybackMode::oneShot : mode;
}
} // namespace

// The handlers capture nothing but the editor and read the selection when they fire, so one wiring
// serves whatever track or steps are selected later. They hold a plain pointer to the editor, so
// the inspector must not call them once it is gone.
void PluginEditor::configureInspector()
{
    using Kind = StepParameterKind;
    inspector.setNoteValueCallback([this](int value) { onInspectorValue(Kind::note, value); });
    inspector.setLengthValueCallback([this](int value) { onInspectorValue(Kind::length, value); });
    inspector.setMusicalLengthCallback([this](int index) { onInspectorMusicalLength(index); });
    inspector.setMusicalStartCallback([this](int index) { onInspectorMusicalStart(index); });
    inspector.setVelocityValueCallback([this](int value) { onInspectorValue(Kind::velocity, value); });
    inspector.setProbabilityValueCallback([this](int value) { onInspectorValue(Kind::probability, value); });
    inspector.setStartValueCallback([this](int value) { onInspectorValue(Kind::start, value); });
    inspector.setFadeInValueCallback([this](int value) { onInspectorValue(Kind::fadeIn, value); });
    inspector.setSampleViewRangeCallback(
        [this](std::uint64_t runtimeId, SampleWaveformDisplay::ViewRange range)
        {
            // Remembered for the track it was shown for; the next refresh hands it back.
            if (tearingDown || runtimeId == 0)
                return;
            // The session is found by runtime id and not by selectedTrack, because the selection
            // may have moved on since the view was shown. If no session has that id, the range is
            // dropped.
            for (auto& session : trackSessions)
                if (session.runtimeId == runtimeId)
                {
                    session.viewRange = range;
                    return;
                }
        });
    inspector.setFadeOutValueCallback([this](int value) { onInspectorValue(Kind::fadeOut, value); });
    inspector.setNoteClearCallback([this] { clearInspectorValue(Kind::note); });
    inspector.setLengthClearCallback([this] { clearInspectorValue(Kind::length); });
    inspector.setVelocityClearCallback([this] { clearInspectorValue(Kind::velocity); });
    inspector.setProbabilityClearCallback([this] { clearInspectorValue(Kind::probability); });
    inspector.setStartClearCallback([this] { clearInspectorValue(Kind::start); });
    inspector.setFadeInClearCallback([this] { clearInspectorValue(Kind::fadeIn); });
    inspector.setFadeOutClearCallback([this] { clearInspectorValue(Kind::fadeOut); });
    inspector.setToneValueCallback([this](StepToneKind kind, int hz) { onInspectorToneValue(kind, hz); });
    inspector.setToneClearCallback([this](StepToneKind kind) { clearInspectorTone(kind); });
    inspector.setModulationCallbacks([this](ModulationDestination destination, int source)
                                     { addModulatorForDestination(selectedTrack, destination, source); },
                                     [this](ModulationDestination destination)
                                     { clearModulationForDestination(selectedTrack, destination); });
    inspector.setRandomizeCallback(
        [this](StepParameterKind kind, StepRandomizationScope scope, StepRandomizationConstraint constraint,
               StepNoteRandomizationRange range) { randomizeSelectedTrack(kind, scope, constraint, range); });
    // The topology stamp is read at the click, so it describes the tracks as they were when the
    // menu was asked for.
    inspector.setAudioOutputMenuCallback(
        [this](juce::Button& button)
        { showTrackAudioOutputMenu(selectedTrack, button, pluginProcessor.getTopologyStamp()); });
    inspector.setNoteModeCallback([this](NotePlaybackMode mode) { onInspectorNoteMode(mode); });
    inspector.setSamplePlaybackModeCallback([this](SamplePlaybackMode mode, bool reset)
                                            { onInspectorSamplePlaybackMode(mode, reset); });
    inspector.setSamplePlaybackModeMenuCallback([this](SamplePlaybackModeButton& button)
                                                { showSamplePlaybackModeMenu(button); });
    inspector.setStepSpeedCallback([this](StepSpeed speed) { onInspectorStepSpeed(speed); });
    inspector.setValueGestureCallback([this](StepParameterKind kind, bool start)
                                      { onValueGesture(kind, start); });
    inspector.setToneGestureCallback([this](StepToneKind kind, bool start) { onToneGesture(kind, start); });
    inspector.setPatternLengthValueCallback([this](int length) { onInspectorPatternLength(length); });
    inspector.setPatternLengthGestureCallback([this](bool start) { onPatternLengthGesture(start); });
    addAndMakeVisible(inspector);
}

// ---- Refresh ----

void PluginEditor::refreshInspector()
{
    if (tearingDown)
        return;
    // Without a current view or a valid index, selectedTrack must not be used to read a track. The
    // global knobs belong to no track, so they are still brought up to date.
    if (!isTrackViewCurrent() || !isValidTrackIndex(selectedTrack))
    {
        inspector.clearContent();
        syncGlobalKnobs();
        return;
    }

    const int track = selectedTrack;
    const int focusStep = getFocusStep();
    const auto modulation = pluginProcessor.computeTrackModulation(track);
    // Kept in a local for the whole refresh, because engine below is a reference reached through
    // it.
    const auto runtime = pluginProcessor.getTrackRuntime(track);
    if (runtime == nullptr || runtime->engine == nullptr)
    {
        inspector.clearContent();
        return;
    }
    auto& engine = *runtime->engine;
    // One copy per refresh: every value shown comes from the same moment of the model.
    const auto model = engine.copyStepModel();
    const bool sampleTrack = pluginProcessor.isSampleTrack(track);
    const auto stepSpeed = stepSpeedOfIndex(pluginProcessor.getStepSpeed(track));
    const auto values =
        summariseInspectorValues({model, modulation, stepSelection.mask, focusStep, sampleTrack, stepSpeed});
    const int patternLength = pluginProcessor.getPatternLength(track);

    // LENGTH travels in basis points; a sample track's fine length also goes whole.
    const int lengthDivisor = sampleTrack ? 100 : 1;
    InspectorSelectionSummary selection;
    selection.selectedSteps = stepSelection.mask;
    selection.noteMixed = values.note.mixed;
    selection.lengthMixed = values.lengthMixed;
    selection.velocityMixed = values.velocity.mixed;
    selection.probabilityMixed = values.probability.mixed;
    selection.startMixed = values.startMixed;
    selection.lowCutMixed = values.lowCut.mixed;
    selection.highCutMixed = values.highCut.mixed;
    // Filled by position: effective, base, override and mixed, each as a pair with the fade-in
    // first. Neighbours share a type, so a swapped pair would still compile and show the wrong
    // fade.
    const InspectorFadeValues fades{
        values.fadeIn.effective,   values.fadeOut.effective,   values.fadeIn.base,  values.fadeOut.base,
        values.fadeIn.anyOverride, values.fadeOut.anyOverride, values.fadeIn.mixed, values.fadeOut.mixed};
    // A sample track's 12550 basis points go to the panel as 125 whole percent, the integer
    // division dropping the half, and here again as the full 12550. An instrument track sends
    // 12550 undivided and leaves the fine lengths at their defaults.
    const InspectorFineLengths fineLengths =
        sampleTrack ? InspectorFineLengths{values.length.effective, values.length.base}
                    : InspectorFineLengths{};

    // The arguments are matched by position alone and do not follow one pattern: velocity's base
    // comes after the tempo and the playback mode, away from the note and length bases. Check any
    // insertion or reordering against the declaration, since many neighbours are of the same kind
    // and would swap silently.
    inspector.showContent(
        track, focusStep, values.note.effective, values.length.effective / lengthDivisor,
        values.velocity.effective, values.note.base, values.length.base / lengthDivisor,
        values.lengthSync.effective, values.lengthSync.base, values.startSync.effective,
        values.startSync.base, inspectorTempo(pluginProcessor.getHostTempoMilliBpm()),
        values.samplePlaybackMode, values.velocity.base, values.start.effective, values.start.base,
        static_cast<NotePlaybackMode>(engine.getNotePlaybackMode()), stepSpeed, values.effectiveStepSpeed,
        effectivePatternLength(patternLength, modulation), patternLength, values.note.anyOverride,
        values.length.anyOverride, values.velocity.anyOverride, values.start.anyOverride,
        values.lowCut.effective, values.highCut.effective, values.lowCut.base, values.highCut.base,
        values.lowCut.anyOverride, values.highCut.anyOverride, modulation,
        inspectorScaleIndex(pluginProcessor.selectedScaleIndex.load()), sampleTrack, selection, fades,
        fineLengths, values.probability.effective, values.probability.base, values.probability.anyOverride);

    showInspectorWaveform(trackSessions[static_cast<std::size_t>(track)], engine, sampleTrack);

    inspector.setSamplePlaybackModeState(shownSamplePlaybackMode(values.samplePlaybackMode),
                                         values.samplePlaybackModeOverridden, values.samplePlaybackModeMixed);
    // A negative output index is shown as bus 0, so the activity lookup below never receives a
    // negative bus.
    const int bus = std::max(pluginProcessor.getTrackAudioOutput(track), 0);
    inspector.setAudioOutputState(bus, pluginProcessor.isOutputBusActive(bus));

    syncGlobalKnobs();
}

// The visible range lives in the track's session and not in the panel, so it survives switching to
// another track and back. The waveform goes in first, then the range is reset if the sample
// changed, and only then is it handed over; handing it over earlier would put the old sample's
// zoom on the new one.
void PluginEditor::showInspectorWaveform(TrackUiSession& session, TrackEngine& engine, bool sampleTrack)
{
    const auto state = sampleTrack ? engine.getSampleDisplayState() : TrackEngine::SampleDisplayState{};
    inspector.setSampleWaveform(state);

    // Another sample on the track starts from the whole file, also when it has the old one's name.
    const auto sampleId = state.waveform != nullptr ? state.waveform->id : juce::String();
    // Having no waveform counts as a change too. A sample that is unloaded and loaded again starts
    // from the whole file if a refresh ran in between.
    if (sampleId != session.shownSampleId)
    {
        session.shownSampleId = sampleId;
        session.viewRange = {};
    }
    // Keyed by the track's runtime, so a zoom reported back lands on this track; a drag of another
    // track's view ends, and the panel clamps and repaints only on a real move.
    inspector.setSampleViewRange(session.runtimeId, session.viewRange);
}

// Values are compared with the last one this method wrote, not with the previous reading, so slow
// drift still adds up. From 0.5, a reading of 0.50006 is skipped and the cache stays at 0.5, then
// 0.50012 exceeds the tolerance and moves the knob. The knobs are set without notification, so
// following the host is not taken for a user's edit.
void PluginEditor::syncGlobalKnobs()
{
    const float gain = pluginProcessor.getOutputGainDecibels();
    if (needsKnobSync(displayedOutputGain, gain))
    {
        displayedOutputGain = gain;
        outputKnob.setValue(gain, juce::dontSendNotification);
    }
    for (int source = 0; source < modulationSourceCount; ++source)
    {
        const float value = pluginProcessor.getModulationSourceValue(source);
        auto& displayed = displayedModValues[static_cast<std::size_t>(source)];
        if (needsKnobSync(displayed, value))
        {
            displayed = value;
            modKnobs[static_cast<std::size_t>(source)].setValue(value, juce::dontSendNotification);
        }
    }
}

// ---- Edit targets and drags ----

std::optional<InspectorEditTarget> PluginEditor::resolveEditTarget(const GestureTarget& target) const
{
    if (!isTrackViewCurrent())
        return std::nullopt;
    // An open drag answers with the track and steps stored at its start, so a selection change
    // halfway through does not send the rest of the drag elsewhere.
    if (target.open)
    {
        // The stored track is only an index. Once the topology stamp differs, that index may stand
        // for another track, so the value is dropped and not redirected to the selection.
        if (target.topologyStamp != pluginProcessor.getTopologyStamp() || !isValidTrackIndex(target.track))
            return std::nullopt;
        return InspectorEditTarget{target.track, target.steps};
    }
    // The editor closed this drag's scope: what it still sends is dropped.
    if (target.abandoned || !isValidTrackIndex(selectedTrack))
        return std::nullopt;
    // Values that arrive outside a drag follow the live selection. An empty mask means the track
    // itself, and callers test for that.
    return InspectorEditTarget{selectedTrack, stepSelection.mask};
}

// A kind without a gesture slot resolves to no target, so its values are dropped by the callers.
std::optional<InspectorEditTarget> PluginEditor::resolveValueEditTarget(StepParameterKind kind) const
{
    const auto slot = valueGestureSlot(kind);
    if (!slot)
        return std::nullopt;
    return resolveEditTarget(valueGestureTargets[*slot]);
}

std::optional<InspectorEditTarget> PluginEditor::resolveToneEditTarget(StepToneKind kind) const
{
    const auto slot = toneGestureSlot(kind);
    if (!slot)
        return std::nullopt;
    return resolveEditTarget(toneGestureTargets[*slot]);
}

// Leaves the target in one of three states: open with a pinned track and steps, abandoned until
// the drag ends, or untouched by a scope because nothing suitable is selected. With trackLevelOnly
// the drag needs an empty step selection and pins an empty mask.
void PluginEditor::beginInspectorGesture(GestureTarget& target, bool trackLevelOnly)
{
    // A second start while the drag is open keeps the first pin. Opening again would begin a
    // second edit scope that the single end could not close.
    if (target.open)
        return;
    // A press before the view has caught up with a restore opens no scope; once the view is current the
    // rest of its drag would make an undo step of each value, so it is dropped until the drag's own end.
    target.abandoned = !isTrackViewCurrent();
    if (target.abandoned || !isValidTrackIndex(selectedTrack))
        return;
    // Not marked abandoned, because no scope was opened and onInspectorPatternLength itself
    // refuses values while steps are selected.
    if (trackLevelOnly && !stepSelection.mask.isEmpty())
        return;
    target.open = true;
    target.abandoned = false;
    target.track = selectedTrack;
    target.steps = trackLevelOnly ? StepMask{} : stepSelection.mask;
    target.topologyStamp = pluginProcessor.getTopologyStamp();
    // From here on target.open stands for one scope owed to the processor. Either
    // endInspectorGesture or abandonInspectorGestures pays it back, and both clear the flag so
    // that it happens once.
    pluginProcessor.beginEditScope();
}

void PluginEditor::endInspectorGesture(GestureTarget& target)
{
    // The scope of an abandoned drag was either never opened or already closed, so only the mark
    // is removed. The knob's next value resolves normally again.
    if (target.abandoned)
    {
        target.abandoned = false;
        return;
    }
    // An end whose start opened nothing, for example with no valid track selected, must not close
    // a scope it does not own.
    if (!target.open)
        return;
    // Cleared before the calls below, so anything they trigger already resolves against the live
    // selection and not the finished drag's pin.
    target.open = false;
    // A drag that moved nothing closes its scope unmarked, so it leaves no history entry.
    pluginProcessor.endEditScope(false);
    // Shows the current selection, which need not be the track the drag was editing.
    refreshInspector();
}

void PluginEditor::onValueGesture(StepParameterKind kind, bool start)
{
    const auto slot = valueGestureSlot(kind);
    if (tearingDown || !slot)
        return;
    // Must stay a reference: begin and end write the drag's state into the slot that
    // resolveValueEditTarget reads for each value.
    auto& target = valueGestureTargets[*slot];
    if (start)
        beginInspectorGesture(target, false);
    else
        endInspectorGesture(target);
}

void PluginEditor::onToneGesture(StepToneKind kind, bool start)
{
    const auto slot = toneGestureSlot(kind);
    if (tearingDown || !slot)
        return;
    auto& target = toneGestureTargets[*slot];
    if (start)
        beginInspectorGesture(target, false);
    else
        endInspectorGesture(target);
}

void PluginEditor::onPatternLengthGesture(bool start)
{
    if (tearingDown)
        return;
    // TR LENGTH is the track's alone: a drag opens only while no step is selected.
    if (start)
        beginInspectorGesture(patternLengthGestureTarget, true);
    else
        endInspectorGesture(patternLengthGestureTarget);
}

// Ends the edit scope of each drag in progress while the mouse may still be down. The abandoned
// mark then makes resolveEditTarget and onInspectorPatternLength drop what the knob still sends,
// until the drag's own end removes it.
void PluginEditor::abandonInspectorGestures()
{
    const auto abandon = [this](GestureTarget& target)
    {
        // A target that is not open is left alone, including one abandoned earlier, whose mark has
        // to last until its drag ends.
        if (!target.open)
            return;
        target.open = false;
        target.abandoned = true;
        pluginProcessor.endEditScope(false);
    };
    for (auto& target : valueGestureTargets)
        abandon(target);
    for (auto& target : toneGestureTargets)
        abandon(target);
    abandon(patternLengthGestureTarget);
}

} // namespace velkora
