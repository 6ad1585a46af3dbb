// What the inspector's option buttons, menus, waveform view and musical Alt-drags report, and the state the
// editor hands back to them.
#include "editor/inspector/InspectorDisplayPanel.h"

#include "editor/inspector/InspectorControlMath.h"
#include "editor/inspector/InspectorMenus.h"
#include "editor/inspector/InspectorSampleView.h"
#include "editor/knob/KnobParameterMenu.h"
#include "editor/menus/MenuBuilders.h"
#include "editor/menus/MenuPresentations.h"

namespace velkora
{
namespace
{
// This is a double because the synced values divided by it are ints: 250000 / 1000000 must come
// out as 0.25, while integer division would give 0.
constexpr double millionths = 1000000.0;
// The two last indexes bound the musical choice only while no usable sample is loaded; otherwise
// the index is worked out from the waveform.
constexpr int lastLengthPresetIndex = 24;
constexpr int lastStartSyncIndex = 25;
} // namespace

// The closures look up the editor's callbacks when they run, not here, so this may be called
// before or after the editor installs them. They capture this, which holds because the controls
// are members of the panel.
void InspectorDisplayPanel::bindControlActions()
{
    stepSpeedButton.setOnClickAction([this](StepSpeedClickAction action) { handleStepSpeedAction(action); });
    noteModeButton.setOnClickAction([this](NoteModeClickAction action) { handleNoteModeAction(action); });
    samplePlaybackModeButton.setOnClickAction([this](SamplePlaybackModeClickAction action, SamplePlaybackMode mode)
                                              { handleSamplePlaybackModeAction(action, mode); });
    audioOutputButton.setOnOutputClick([this] { handleAudioOutputClick(); });

    waveformDisplay.onViewRangeChanged = [this](SampleWaveformDisplay::ViewRange range)
    {
        // Key 0 means the view belongs to no track, as after clearContent; a range reported then
        // has no owner and is dropped.
        if (sampleViewRangeCallback && sampleViewKey != 0)
            sampleViewRangeCallback(sampleViewKey, range);
    };

    // Each mapper returns the position the knob should show after the musical value was chosen, or
    // nullopt when the panel has no musical answer for the drag.
    lengthKnobSlider.setDragValueMapper([this](double position) { return mapLengthAltDrag(position); });
    startKnobSlider.setDragValueMapper([this](double position) { return mapStartAltDrag(position); });
    // A plain drag over a musical value reports the free value even where it did not move, so the editor
    // leaves the musical selection.
    lengthKnobSlider.setDragPredicate([this] { return stateValid && storedState.effectiveLengthSync != -1; });
    // A sync index of -1 marks a free value. START also asks for a sample track, since its knob is
    // shown on those alone.
    startKnobSlider.setDragPredicate(
        [this] { return stateValid && storedState.sampleTrack && storedState.effectiveStartSync != -1; });
}

// State handed back by the editor.

void InspectorDisplayPanel::setAudioOutputState(int busIndex, bool available)
{
    audioOutputButton.setOutput(std::max(busIndex, 0), available);
}

void InspectorDisplayPanel::setSamplePlaybackModeState(SamplePlaybackMode mode, bool overridden, bool mixed)
{
    samplePlaybackModeButton.setModeState(mode, overridden, mixed);
}

void InspectorDisplayPanel::setSampleViewRange(std::uint64_t key, SampleWaveformDisplay::ViewRange range)
{
    // A range of another track: a drag of the old one must not carry over.
    if (key != sampleViewKey)
        waveformDisplay.cancelDrag();
    // The key is replaced only after the drag was cancelled, so anything the view reports while
    // cancelling still goes out under the old track's key.
    sampleViewKey = key;
    waveformDisplay.setViewRangeQuietly(range);
}

// The option buttons.

void InspectorDisplayPanel::handleStepSpeedAction(StepSpeedClickAction action)
{
    if (action == StepSpeedClickAction::openMenu)
    {
        showStepSpeedMenu();
        return;
    }
    // The step is taken from the base speed and not from the modulated one, otherwise a wheel turn
    // would write modulation into the stored speed. An empty result means there is nothing to
    // report.
    const auto next = wheelStepSpeed(stepSpeedButton.getBaseSpeed(), action);
    if (next && stepSpeedCallback)
        stepSpeedCallback(*next);
}

// A plain click reports the mode that follows the one shown, with the track kind deciding the
// sequence. The button itself is not changed here: it follows at the next refresh, through
// updateButtons. Actions other than these two do nothing.
void InspectorDisplayPanel::handleNoteModeAction(NoteModeClickAction action)
{
    if (action == NoteModeClickAction::rightClick)
        showNoteModeMenu();
    else if (action == NoteModeClickAction::plainClick && noteModeCallback)
        noteModeCallback(clickedNoteMode(noteModeButton.getNoteMode(), noteModeButton.isSampleTrack()));
}

void InspectorDisplayPanel::handleSamplePlaybackModeAction(SamplePlaybackModeClickAction action,
                                                           SamplePlaybackMode mode)
{
    switch (action)
    {
    case SamplePlaybackModeClickAction::setMode:
    case SamplePlaybackModeClickAction::resetOverride:
        // One callback serves both cases; its second argument is true when the step's override is
        // to be removed and false when the mode is to be set.
        if (samplePlaybackModeCallback)
            samplePlaybackModeCallback(mode, action == SamplePlaybackModeClickAction::resetOverride);
        break;
    case SamplePlaybackModeClickAction::openMenu:
        if (samplePlaybackModeMenuCallback)
            samplePlaybackModeMenuCallback(samplePlaybackModeButton);
        break;
    case SamplePlaybackModeClickAction::none:
        break;
    }
}

void InspectorDisplayPanel::handleAudioOutputClick()
{
    // The output belongs to the track, so a shown step blocks the menu. The editor opens it and
    // can later test its answer with isShowingTrackOutput.
    if (audioOutputMenuCallback && contentShown && stateValid && !storedState.showsStep() &&
        audioOutputButton.isVisible())
        audioOutputMenuCallback(audioOutputButton);
}

// The menus. Each opens only for a visible button whose token names a track; a choice acts only while the
// token it was opened with still holds.

void InspectorDisplayPanel::showStepSpeedMenu()
{
    if (stepSpeedToken.track < 0 || !stepSpeedButton.isVisible())
        return;
    // The token is copied when the menu opens, so the answer is compared with the selection it was
    // opened for, even if a refresh has moved stepSpeedToken meanwhile. The SafePointer turns null
    // if the panel is destroyed first.
    showMenuPanel(lookAndFeel, stepSpeedButton,
                  makeInspectorStepSpeedMenu(stepSpeedButton.getBaseSpeed(), speedSources),
                  menuPresentations::stepSpeed(stepSpeedButton.isMouseOver(true)),
                  [panel = juce::Component::SafePointer<InspectorDisplayPanel>(this),
                   token = stepSpeedToken](int result)
                  {
                      if (panel != nullptr)
                          panel->applyStepSpeedMenuResult(result, token);
                  });
}

// One result number carries three kinds of choice: 1 to stepSpeedCount are speeds, eight numbers
// from firstModulator are modulation sources, and clearModulation stands alone. Zero or less means
// no choice.
void InspectorDisplayPanel::applyStepSpeedMenuResult(int result, MenuToken token)
{
    if (result <= 0 || token != stepSpeedToken || !stepSpeedButton.isVisible())
        return;
    if (result >= 1 && result <= stepSpeedCount)
    {
        // Menu numbers start at 1 and the enum at 0, so result 3 reports the speed with value 2.
        if (stepSpeedCallback)
            stepSpeedCallback(static_cast<StepSpeed>(result - 1));
        return;
    }
    if (token.track < 0)
        return;
    const int firstModulator = knobMenuCommands::firstModulator;
    if (result >= firstModulator && result < firstModulator + 8)
    {
        // The offset is the source's bit number. With speedSources at binary 101, firstModulator +
        // 2 gives source 2, whose bit is already set, so it is not added twice.
        const int source = result - firstModulator;
        if (addModulatorCallback && (speedSources & (1u << source)) == 0)
            addModulatorCallback(ModulationDestination::SPEED, source);
    }
    else if (result == knobMenuCommands::clearModulation)
    {
        if (clearModulationCallback && speedSources != 0)
            clearModulationCallback(ModulationDestination::SPEED);
    }
}

void InspectorDisplayPanel::showNoteModeMenu()
{
    if (noteModeToken.track < 0 || !noteModeButton.isVisible())
        return;
    showMenuPanel(lookAndFeel, noteModeButton,
                  makeNoteModeMenu(noteModeButton.getNoteMode(), noteModeButton.isSampleTrack()),
                  menuPresentations::noteMode(),
                  [panel = juce::Component::SafePointer<InspectorDisplayPanel>(this), token = noteModeToken,
                   sampleTrack = noteModeButton.isSampleTrack()](int result)
                  {
                      if (panel != nullptr)
                          panel->applyNoteModeMenuResult(result, token, sampleTrack);
                  });
}

void InspectorDisplayPanel::applyNoteModeMenuResult(int result, MenuToken token, bool sampleTrack)
{
    // The kind is the one the menu was built for: result 3 is a choice on an instrument track and
    // out of range on a sample track. If the track has changed kind since, the answer is dropped.
    const int lastItem = sampleTrack ? 2 : 3;
    if (result < 1 || result > lastItem || token != noteModeToken || !noteModeButton.isVisible() ||
        !stateValid || storedState.sampleTrack != sampleTrack || noteModeButton.isSampleTrack() != sampleTrack ||
        !noteModeCallback)
        return;
    noteModeCallback(static_cast<NotePlaybackMode>(result - 1));
}

// The musical Alt-drags. The editor refreshes the panel inside the musical callbacks, so what the knob shows
// afterwards is read from the state they left.

std::optional<double> InspectorDisplayPanel::mapLengthAltDrag(double position)
{
    if (!stateValid || !musicalLengthCallback)
        return std::nullopt;
    // The call runs on a copy, so the function stays alive even if the editor replaces the member
    // while it is running.
    const auto callback = musicalLengthCallback;

    if (!storedState.sampleTrack)
    {
        // The choice holds index and position together, so the knob position is known before the
        // callback and needs no second look at the state.
        const auto choice =
            instrumentMusicalLength(position, static_cast<StepSpeed>(storedState.baseStepSpeed));
        callback(choice.index);
        return choice.position;
    }
    const auto* waveform = sampleState.waveform.get();
    if (!isUsableSample(waveform))
    {
        callback(linearMusicalIndex(position, lastLengthPresetIndex));
        return position;
    }
    // The index is computed before the callback starts. The waveform pointer must not be used
    // afterwards, because a refresh inside the callback may replace sampleState.
    callback(sampleMusicalLengthIndex(*waveform, storedState, position));
    // The callback may have led to clearContent; storedState then describes nothing shown, and the
    // drag position is returned unchanged.
    if (!stateValid)
        return position;
    return syncedSampleLengthValue(storedState.effectiveLengthSync) / millionths;
}

std::optional<double> InspectorDisplayPanel::mapStartAltDrag(double position)
{
    // Works like mapLengthAltDrag, but instrument tracks get no answer at all, as musical starts
    // exist here for samples only.
    if (!stateValid || !storedState.sampleTrack || !musicalStartCallback)
        return std::nullopt;
    const auto callback = musicalStartCallback;

    const auto* waveform = sampleState.waveform.get();
    if (!isUsableSample(waveform))
    {
        callback(linearMusicalIndex(position, lastStartSyncIndex));
        return position;
    }
    callback(sampleMusicalStartIndex(*waveform, storedState, position));
    if (!stateValid)
        return position;
    // The start the model accepted is read back, so the knob lands on the musical point: 125000
    // becomes position 0.125.
    return syncedStartValue(storedState.effectiveStartSync) / millionths;
}

} // namespace velkora
