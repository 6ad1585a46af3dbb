// The header's controls: the global scale menu, undo and redo from the editor, the MOD and OUTPUT knobs,
// PLAY and the play mode.
#include "editor/buttons/header/HeaderButtonActions.h"
#include "editor/frame/PluginEditor.h"
#include "editor/menus/MenuBuilders.h"
#include "editor/menus/MenuPresentations.h"

#include <cstddef>

namespace velkora
{
namespace
{
constexpr int outputControl = PluginProcessor::outputGainHistoryGesture;
constexpr int lastScaleId = 192;

int modulationControl(int source) noexcept
{
    return 1 + source;
}

bool isGlobalKnobControl(int control) noexcept
{
    return control >= 0 && control < PluginProcessor::historyGestureCount;
}

struct PlayModeTexts
{
    const char* text;
    const char* title;
    const char* help;
    const char* tooltip;
};

constexpr PlayModeTexts syncTexts{"SNC", "PLAY MODE: SYNC",
                                  "SYNC: the sequencer follows the DAW position, and switching PLAY on joins "
                                  "at the next bar line. Click for TRIGGER",
                                  "SYNC - PLAY follows the DAW position; click for TRIGGER"};
constexpr PlayModeTexts triggerTexts{"TRG", "PLAY MODE: TRIGGER",
                                     "TRIGGER: switching PLAY on plays step 1 at the next bar line, and a "
                                     "DAW start counts from the bar it starts in. Click for SYNC",
                                     "TRIGGER - PLAY on plays step 1 at the next bar line; click for SYNC"};
} // namespace

void PluginEditor::wireHeaderControls()
{
    scaleButton.onClick = [this] { showScaleSelectionMenu(); };

    for (int source = 0; source < modulationSourceCount; ++source)
    {
        auto& knob = modKnobs[static_cast<std::size_t>(source)];
        const int control = modulationControl(source);
        knob.onValueChange = [this, control] { onGlobalKnobValueChange(control); };
        knob.onDragStart = [this, control] { beginGlobalKnobGesture(control); };
        knob.onDragEnd = [this, control] { endGlobalKnobGesture(control); };
    }
    outputKnob.onValueChange = [this] { onGlobalKnobValueChange(outputControl); };
    outputKnob.onDragStart = [this] { beginGlobalKnobGesture(outputControl); };
    outputKnob.onDragEnd = [this] { endGlobalKnobGesture(outputControl); };

    undoButton.onClick = [this] { undoRedoFromEditor(false); };
    redoButton.onClick = [this] { undoRedoFromEditor(true); };
    playButton.onClick = [this] { togglePlaying(); };
    playModeButton.onClick = [this] { togglePlayMode(); };
    refreshPlayControls();
}

// ---- Global knobs ----

void PluginEditor::onGlobalKnobValueChange(int control)
{
    if (tearingDown || !isGlobalKnobControl(control))
        return;
    // The knob sync compares the parameter with what the knob shows, so a value the parameter clamped,
    // snapped or refused (while the model is busy) gives way to the parameter's value at the next refresh.
    if (control == outputControl)
    {
        displayedOutputGain = static_cast<float>(outputKnob.getValue());
        pluginProcessor.setOutputGainDecibels(displayedOutputGain);
        return;
    }
    const int source = control - 1;
    const auto index = static_cast<std::size_t>(source);
    displayedModValues[index] = static_cast<float>(modKnobs[index].getValue());
    pluginProcessor.setModulationSourceValue(source, displayedModValues[index]);
}

void PluginEditor::beginGlobalKnobGesture(int control)
{
    if (tearingDown || !isGlobalKnobControl(control))
        return;
    auto& open = globalKnobGestureOpen[static_cast<std::size_t>(control)];
    if (open)
        return; // one drag at a time: a second start would leave the first for ever open
    open = true;
    if (control == outputControl)
        pluginProcessor.beginOutputGainGesture();
    else
        pluginProcessor.beginModulationSourceGesture(control - 1);
}

void PluginEditor::endGlobalKnobGesture(int control)
{
    if (tearingDown || !isGlobalKnobControl(control))
        return;
    auto& open = globalKnobGestureOpen[static_cast<std::size_t>(control)];
    if (!open)
        return;
    open = false;
    if (control == outputControl)
        pluginProcessor.endOutputGainGesture();
    else
        pluginProcessor.endModulationSourceGesture(control - 1);
}

void PluginEditor::endOpenGlobalKnobGestures()
{
    // A drag left open would keep the host's gesture and keep every later change of its control from
    // becoming an undo step while the instance lives.
    for (int control = 0; control < PluginProcessor::historyGestureCount; ++control)
    {
        auto& open = globalKnobGestureOpen[static_cast<std::size_t>(control)];
        if (!open)
            continue;
        open = false;
        if (control == outputControl)
            pluginProcessor.endOutputGainGesture();
        else
            pluginProcessor.endModulationSourceGesture(control - 1);
    }
}

// ---- Transport ----

void PluginEditor::togglePlaying()
{
    if (tearingDown)
        return;
    // "play" is no part of the history: the processor commits a waiting capture first and adds no step.
    pluginProcessor.setPlaying(!pluginProcessor.isPlaying());
    refreshPlayControls();
}

void PluginEditor::togglePlayMode()
{
    if (tearingDown)
        return;
    pluginProcessor.setPlayMode(pluginProcessor.playMode.load() == 1 ? 0 : 1);
    refreshPlayControls();
}

void PluginEditor::refreshPlayControls()
{
    const bool on = pluginProcessor.isPlaying();
    const bool pending = pluginProcessor.transportChangePending.load();
    // A new state blinks from the start of its lit phase.
    if (on != playButton.isPlaying() || pending != playButton.isPending())
        flashPhase = 0;
    playButton.setPlayState(on, pending, playBlinkOn(flashPhase));

    const auto& texts = pluginProcessor.playMode.load() == 1 ? triggerTexts : syncTexts;
    if (playModeButton.getButtonText() == texts.text && playModeButton.getDescription().isNotEmpty())
        return;
    playModeButton.setButtonText(texts.text);
    playModeButton.setTitle(texts.title);
    playModeButton.setDescription(texts.help);
    playModeButton.setTooltip(texts.tooltip);
    if (auto* handler = playModeButton.getAccessibilityHandler())
        handler->notifyAccessibilityEvent(juce::AccessibilityEvent::titleChanged);
}

// ---- Global scale ----

void PluginEditor::showScaleSelectionMenu()
{
    if (tearingDown)
        return;
    const auto menu = makeScaleMenu(pluginProcessor.getScaleSelection());
    const auto token = ++scaleMenuToken;
    showMenuPanel(lookAndFeel, scaleButton, menu, menuPresentations::scale(),
                  [editor = juce::Component::SafePointer<PluginEditor>(this), token](int resultId)
                  {
                      if (editor != nullptr)
                          editor->applyScaleMenuResult(token, resultId);
                  });
}

void PluginEditor::applyScaleMenuResult(std::uint64_t menuToken, int resultId)
{
    if (tearingDown || menuToken != scaleMenuToken || resultId < 1 || resultId > lastScaleId)
        return;
    // One edit scope, marked only when the stored index moved: the ticked scale again is no undo step.
    // The button follows at the next refresh, which lays the header out for its new width.
    pluginProcessor.setScaleSelection(ScaleSelection{static_cast<std::uint8_t>((resultId - 1) % 12),
                                                     static_cast<ScaleFamily>((resultId - 1) / 12)});
}

// ---- Undo and redo ----

bool PluginEditor::undoRedoFromEditor(bool redo)
{
    if (tearingDown)
        return false;
    settleRecorderBeforeHistoryStep();
    const auto availability = pluginProcessor.historyAvailability();
    if (!(redo ? availability.canRedo : availability.canUndo))
        return false;

    // A paint drag's open edit scope would refuse the step; the rest of the tracks' transient state (open
    // dialogs) goes only with a step that is taken.
    endStepBrush();
    if (!pluginProcessor.stepHistory(redo ? 1 : -1))
    {
        // Refused (the model busy, a restore under way): the buttons show what is possible now.
        refreshHistoryButtons();
        return false;
    }
    resetTransientTrackState();
    // A step held until the children are idle lands later; the refresh picks it up then, and resizes
    // for it as for a step that landed here.
    if (pluginProcessor.hasPendingHistoryStep())
        historyStepAwaited = true;

    syncTrackView(true);
    pushSelectionState();
    refreshInspector();
    for (int track = 0; track < static_cast<int>(trackSessions.size()); ++track)
        refreshTrackStrip(track);
    refreshHistoryButtons();
    return true;
}

bool PluginEditor::takeSettledHistoryStep()
{
    if (!historyStepAwaited || pluginProcessor.hasPendingHistoryStep())
        return false;
    historyStepAwaited = false;
    return true;
}

} // namespace velkora
