// What the inspector's knobs send: values, clears and the cuts go to the selected track or steps (or to
// the target a drag pinned), TR LENGTH to the track alone, and a knob menu's modulator to the track's
// routes. Each edit ends by showing the model as it now is, accepted or not.
#include "editor/frame/PluginEditor.h"
#include "engine/steps/StepValueRules.h"

namespace velkora
{
namespace
{
// START and the fades exist on sample tracks only.
bool isSampleOnlyKind(StepParameterKind kind) noexcept
{
    return kind == StepParameterKind::start || kind == StepParameterKind::fadeIn ||
           kind == StepParameterKind::fadeOut;
}

// The highest musical length index an instrument track accepts; 30 passes and 31 is refused.
constexpr int lastInstrumentLengthIndex = 30;
// Two below the largest 32-bit int, so adding one or two to an accepted index still fits in an
// int.
constexpr int lastSampleLengthIndex = 2147483645;

// The sign is tested before the cast, since -1 would otherwise turn into 4294967295 and be judged
// as a frequency.
bool isValidCut(int hz) noexcept
{
    return hz >= 0 && isValidCutHz(static_cast<std::uint32_t>(hz));
}

int defaultCutHz(StepToneKind kind) noexcept
{
    return kind == StepToneKind::lowCut ? 20 : 20000;
}
} // namespace

// The common end of an edit. The panel is filled from the model again, so callers pass no value
// along; an edit that also changes the track strip has to refresh that itself.
void PluginEditor::showInspectorEdit()
{
    pushSelectionState();
    refreshInspector();
}

void PluginEditor::onInspectorValue(StepParameterKind kind, int value)
{
    if (tearingDown)
        return;
    const auto target = resolveValueEditTarget(kind);
    if (!target)
        return;
    const int track = target->track;
    // Asked of the target's track and not of selectedTrack, because during a drag the two can
    // differ, and the kind of track decides which setter receives the value.
    const bool sampleTrack = pluginProcessor.isSampleTrack(track);
    if (isSampleOnlyKind(kind) && !sampleTrack)
        return;

    // An empty mask sends the value to the track itself, whether it came from the live selection
    // or was pinned by a drag.
    const auto& steps = target->steps;
    if (!steps.isEmpty())
    {
        // A sample track's LENGTH comes as its fine length.
        if (kind == StepParameterKind::length && sampleTrack)
            pluginProcessor.setStepLengthPrecise(track, steps, value);
        else
            pluginProcessor.setStepParameter(track, kind, steps, value);
    }
    else
    {
        // There is no default case, so a kind added to the enum writes nothing at track level
        // until it gets a case here.
        switch (kind)
        {
        case StepParameterKind::note:
            pluginProcessor.setTrackNote(track, value);
            break;
        case StepParameterKind::length:
            if (sampleTrack)
                pluginProcessor.setTrackLengthPrecise(track, value);
            else
                pluginProcessor.setTrackLength(track, value);
            break;
        case StepParameterKind::velocity:
            pluginProcessor.setTrackVelocity(track, value);
            break;
        case StepParameterKind::probability:
            pluginProcessor.setTrackProbability(track, value);
            break;
        case StepParameterKind::start:
            pluginProcessor.setTrackStart(track, value);
            break;
        case StepParameterKind::fadeIn:
        case StepParameterKind::fadeOut:
            pluginProcessor.setTrackFade(track, kind, value);
            break;
        }
    }
    // Also a refused value: the knob goes back to what the model holds.
    showInspectorEdit();
}

// Shares the LENGTH knob's gesture slot, so a musical length sent during a LENGTH drag reaches the
// drag's pinned track and steps.
void PluginEditor::onInspectorMusicalLength(int index)
{
    if (tearingDown)
        return;
    const auto target = resolveValueEditTarget(StepParameterKind::length);
    if (!target)
        return;
    const int track = target->track;
    // An instrument track counts on its length ladder, a sample track on presets and then whole bars.
    const int last = pluginProcessor.isSampleTrack(track) ? lastSampleLengthIndex : lastInstrumentLengthIndex;
    // -1 is the only negative index let through. Index 40 is refused on an instrument track and
    // accepted on a sample track. A refusal here returns before the refresh.
    if (index < -1 || index > last)
        return;
    if (!target->steps.isEmpty())
        pluginProcessor.setStepLengthSync(track, target->steps, index);
    else
        pluginProcessor.setTrackLengthSync(track, index);
    showInspectorEdit();
}

// Shares START's gesture slot. Only the lower bound is checked here; any larger index goes on to
// the processor.
void PluginEditor::onInspectorMusicalStart(int index)
{
    if (tearingDown || index < -1)
        return;
    const auto target = resolveValueEditTarget(StepParameterKind::start);
    if (!target || !pluginProcessor.isSampleTrack(target->track))
        return;
    if (!target->steps.isEmpty())
        pluginProcessor.setStepStartSync(target->track, target->steps, index);
    else
        pluginProcessor.setTrackStartSync(target->track, index);
    showInspectorEdit();
}

// Works on the live selection and ignores any drag's pin. On steps it removes their overrides,
// while a track has nothing beneath its own values, so defaults are written there instead.
void PluginEditor::clearInspectorValue(StepParameterKind kind)
{
    if (tearingDown || !isValidStepParameterKind(kind) || !isTrackViewCurrent() || !isValidTrackIndex(selectedTrack))
        return;
    const int track = selectedTrack;
    if (isSampleOnlyKind(kind) && !pluginProcessor.isSampleTrack(track))
        return;

    if (!stepSelection.mask.isEmpty())
        pluginProcessor.clearStepOverrides(track, kind, stepSelection.mask);
    else
    {
        // The track's own defaults; LENGTH is one step on either kind of track.
        switch (kind)
        {
        case StepParameterKind::note:
            pluginProcessor.setTrackNote(track, 60);
            break;
        // 10000 basis points are 100 percent of a step. Both kinds of track take it through the
        // plain setter, unlike onInspectorValue, which uses the precise one for samples.
        case StepParameterKind::length:
            pluginProcessor.setTrackLength(track, 10000);
            break;
        case StepParameterKind::velocity:
            pluginProcessor.setTrackVelocity(track, 100);
            break;
        case StepParameterKind::probability:
            pluginProcessor.setTrackProbability(track, 100);
            break;
        case StepParameterKind::start:
            pluginProcessor.setTrackStart(track, 0);
            break;
        case StepParameterKind::fadeIn:
        case StepParameterKind::fadeOut:
            pluginProcessor.setTrackFade(track, kind, 0);
            break;
        }
    }
    showInspectorEdit();
}

void PluginEditor::onInspectorToneValue(StepToneKind kind, int hz)
{
    if (tearingDown || !toneGestureSlot(kind))
        return;
    const auto target = resolveToneEditTarget(kind);
    if (!target)
        return;
    // A cut that is not valid for steps writes nothing but still reaches the refresh, which puts
    // the knob back to the model's value.
    if (target->steps.isEmpty())
        pluginProcessor.setTrackToneCutoff(target->track, kind, hz);
    else if (isValidCut(hz))
        pluginProcessor.setStepsToneCutoff(target->track, kind, target->steps, hz);
    showInspectorEdit();
}

void PluginEditor::clearInspectorTone(StepToneKind kind)
{
    if (tearingDown || !toneGestureSlot(kind) || !isTrackViewCurrent() || !isValidTrackIndex(selectedTrack))
        return;
    // Steps lose their own cut. A track is set to the far end of the range instead, 20 Hz for the
    // low cut and 20000 Hz for the high cut.
    if (!stepSelection.mask.isEmpty())
        pluginProcessor.clearStepsToneOverride(selectedTrack, kind, stepSelection.mask);
    else
        pluginProcessor.setTrackToneCutoff(selectedTrack, kind, defaultCutHz(kind));
    showInspectorEdit();
}

void PluginEditor::onInspectorPatternLength(int length)
{
    if (tearingDown || !isTrackViewCurrent())
        return;
    // Read directly and not through resolveEditTarget, which would accept a live step selection as
    // the target.
    const auto& target = patternLengthGestureTarget;
    if (target.abandoned)
        return;
    int track = -1;
    // An open drag goes on editing its pinned track even if steps are selected after it began; the
    // selection is only tested outside a drag.
    if (target.open)
    {
        if (target.topologyStamp != pluginProcessor.getTopologyStamp() || !isValidTrackIndex(target.track))
            return;
        track = target.track;
    }
    else
    {
        // TR LENGTH is the track's alone: nothing while steps are selected.
        if (!isValidTrackIndex(selectedTrack) || !stepSelection.mask.isEmpty())
            return;
        track = selectedTrack;
    }
    // A length outside 1 to stepsPerPattern leaves the model alone, and the refreshes below show
    // the old length again.
    if (length >= 1 && length <= stepsPerPattern)
        pluginProcessor.setPatternLength(track, length);
    refreshTrackStrip(track);
    showInspectorEdit();
}

// ---- Modulation from a knob's menu ----

void PluginEditor::addModulatorForDestination(int track, ModulationDestination destination, int source)
{
    // The range of source is tested before it is narrowed to eight bits, where 256 would wrap to 0
    // and pass for another source.
    if (tearingDown || !isTrackViewCurrent() || !isValidTrackIndex(track) || source < 0 ||
        source >= modulationSourceCount || !isValidModulationDestination(destination))
        return;
    if (pluginProcessor.addRoute(static_cast<std::uint8_t>(source), track, destination, 1.0f))
        showRouteChange(track);
}

void PluginEditor::clearModulationForDestination(int track, ModulationDestination destination)
{
    if (tearingDown || !isTrackViewCurrent() || !isValidTrackIndex(track) ||
        !isValidModulationDestination(destination))
        return;
    if (pluginProcessor.clearDestinationRoutes(track, destination))
        showRouteChange(track);
}

// The row's handlers keep the track index and the topology stamp of the moment they were wired.
// After the stamp changes they do nothing, since the index may then mean another track, so rows
// must be wired again after such a change.
void PluginEditor::wireTrackModulationMenus(int track, DerevovadTrackComponent& row)
{
    const juce::Component::SafePointer<PluginEditor> editor(this);
    const auto stamp = pluginProcessor.getTopologyStamp();
    row.onAddModulation = [editor, stamp, track](ModulationDestination destination, int source)
    {
        // The null test has to come first, because the processor is reached through the editor,
        // and the safe pointer becomes null once the editor is deleted.
        if (editor != nullptr && editor->pluginProcessor.getTopologyStamp() == stamp)
            editor->addModulatorForDestination(track, destination, source);
    };
    row.onClearModulation = [editor, stamp, track](ModulationDestination destination)
    {
        if (editor != nullptr && editor->pluginProcessor.getTopologyStamp() == stamp)
            editor->clearModulationForDestination(track, destination);
    };
}

// A route can be changed from the row of a track that is not selected. Its strip is always
// redrawn, but the inspector only when it shows that track, and the matrix only while it is open.
void PluginEditor::showRouteChange(int track)
{
    refreshTrackStrip(track);
    if (track == selectedTrack)
        refreshInspector();
    if (matrixShown)
        matrixPanel.refresh();
}

} // namespace velkora
