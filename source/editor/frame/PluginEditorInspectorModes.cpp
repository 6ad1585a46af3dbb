// The inspector's mode buttons, the SAMPLE MODE menu and RANDOMIZE: each acts on the selected track as the
// editor sees it now, and a menu's answer only while the inspector still shows what the menu was opened on.
#include "editor/frame/PluginEditor.h"
#include "editor/menus/MenuBuilders.h"
#include "editor/menus/MenuPresentations.h"
#include "processor/editing/StepRandomizer.h"

namespace velkora
{

void PluginEditor::onInspectorStepSpeed(StepSpeed speed)
{
    if (tearingDown || !isTrackViewCurrent() || !isValidTrackIndex(selectedTrack) || stepSelection.count != 0)
        return;
    const int index = static_cast<int>(speed);
    if (index < stepSpeedCount)
        pluginProcessor.setStepSpeed(selectedTrack, index);
    // The rows show no speed: the inspector alone shows the model as it now is.
    refreshInspector();
}

void PluginEditor::onInspectorNoteMode(NotePlaybackMode mode)
{
    if (tearingDown || !isTrackViewCurrent() || !isValidTrackIndex(selectedTrack) || stepSelection.count != 0)
        return;
    // A sample has no slide.
    const int highest = pluginProcessor.isSampleTrack(selectedTrack) ? 1 : 2;
    const int value = static_cast<int>(mode);
    if (value > highest)
        return;
    pluginProcessor.setNotePlaybackMode(selectedTrack, value);
    refreshInspector();
}

void PluginEditor::onInspectorSamplePlaybackMode(SamplePlaybackMode mode, bool reset)
{
    if (tearingDown || static_cast<int>(mode) > 3)
        return;
    if (!isTrackViewCurrent() || !isValidTrackIndex(selectedTrack) || !pluginProcessor.isSampleTrack(selectedTrack))
        return;

    const int track = selectedTrack;
    if (stepSelection.count != 0)
    {
        if (reset)
            pluginProcessor.clearStepSamplePlaybackMode(track, stepSelection.mask);
        else
            pluginProcessor.setStepSamplePlaybackMode(track, stepSelection.mask, mode);
    }
    else if (!reset)
    {
        // A track has no override to remove; its own mode is one undo step when it changes.
        pluginProcessor.setTrackSamplePlaybackMode(track, mode);
    }
    pushSelectionState();
    refreshInspector();
}

void PluginEditor::showSamplePlaybackModeMenu(SamplePlaybackModeButton& button)
{
    if (tearingDown || !isTrackViewCurrent() || !isValidTrackIndex(selectedTrack) ||
        !pluginProcessor.isSampleTrack(selectedTrack))
        return;
    const int track = selectedTrack;
    const auto revision = inspector.getContentRevision();
    if (!inspector.isShowingSamplePlaybackMode(track, revision))
        return;

    const auto menu = makeSamplePlaybackModeMenu(button.getMode(), button.isMixed());
    const auto stamp = pluginProcessor.getTopologyStamp();
    juce::Component::SafePointer<PluginEditor> editor(this);
    showMenuPanel(lookAndFeel, button, menu, menuPresentations::samplePlaybackMode(),
                  [editor, track, stamp, revision](int id)
                  {
                      // Only while the inspector still shows this track's mode as it was when the menu opened.
                      auto* self = editor.getComponent();
                      if (self == nullptr || self->tearingDown || id < 1 || id > 4 || !self->isTrackViewCurrent() ||
                          self->pluginProcessor.getTopologyStamp() != stamp || self->selectedTrack != track ||
                          !self->inspector.isShowingSamplePlaybackMode(track, revision))
                          return;
                      self->onInspectorSamplePlaybackMode(static_cast<SamplePlaybackMode>(id - 1), false);
                  });
}

void PluginEditor::randomizeSelectedTrack(StepParameterKind kind, StepRandomizationScope scope,
                                          StepRandomizationConstraint constraint, StepNoteRandomizationRange range)
{
    if (tearingDown || !isTrackViewCurrent() || !isValidTrackIndex(selectedTrack) || stepSelection.count != 0)
        return;
    if (!isValidStepRandomization(static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(scope),
                                  static_cast<std::uint8_t>(constraint), range))
        return;

    const int track = selectedTrack;
    const auto seed = static_cast<std::uint64_t>(juce::Random::getSystemRandom().nextInt64());
    if (!pluginProcessor.randomizeSteps(track, kind, scope, constraint, range, seed))
        return;
    refreshTrackStrip(track);
    pushSelectionState();
    refreshInspector();
}

} // namespace velkora
