// The step selection: which track, and which of its steps in the order they were chosen. The rows show it
// with every track's override marks.
#include "editor/frame/PluginEditor.h"

namespace velkora
{
namespace
{
bool isStepIndex(int step)
{
    return step >= 0 && step < stepsPerPattern;
}
} // namespace

int PluginEditor::getFocusStep() const noexcept
{
    return stepSelection.count > 0 ? stepSelection.order[static_cast<std::size_t>(stepSelection.count - 1)] : -1;
}

void PluginEditor::pushSelectionState()
{
    if (tearingDown)
        return;
    const int focus = getFocusStep();
    for (int i = 0; i < getNumTrackSessions(); ++i)
    {
        auto* session = sessionForTrack(i);
        if (session == nullptr || session->row == nullptr)
            continue;
        session->display.overrideSteps = pluginProcessor.getStepsWithOverrides(i);
        const bool selected = i == selectedTrack;
        session->row->setSelectionState(selected, selected ? focus : -1, session->display.overrideSteps,
                                        selected ? stepSelection.mask : StepMask{});
    }
}

void PluginEditor::selectTrack(int track)
{
    if (tearingDown || !isTrackViewCurrent() || !isValidTrackIndex(track))
        return;
    if (track == selectedTrack && stepSelection.count == 0)
        return;
    // A knob drag pinned to the old selection edits nothing further.
    abandonInspectorGestures();
    selectedTrack = track;
    stepSelection = {};
    pushSelectionState();
    refreshInspector();
}

void PluginEditor::selectSingleStep(int track, int step)
{
    if (tearingDown || !isTrackViewCurrent() || !isValidTrackIndex(track) || !isStepIndex(step))
        return;
    if (track == selectedTrack && stepSelection.count == 1 && getFocusStep() == step)
        return;
    // A knob drag pinned to the old selection edits nothing further.
    abandonInspectorGestures();
    selectedTrack = track;
    stepSelection = {};
    stepSelection.toggle(step);
    pushSelectionState();
    refreshInspector();
}

void PluginEditor::toggleStepInSelection(int track, int step)
{
    if (tearingDown || !isTrackViewCurrent() || !isValidTrackIndex(track) || !isStepIndex(step))
        return;
    // A knob drag pinned to the old selection edits nothing further.
    abandonInspectorGestures();
    if (track != selectedTrack)
        stepSelection = {};
    selectedTrack = track;
    stepSelection.toggle(step);
    pushSelectionState();
    refreshInspector();
}

} // namespace velkora
