#include "processor/frame/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace velkora
{
namespace
{
// Of a range without steps, values closer than this share of its span are one value.
constexpr float sameValueShare = 1.0e-7f;

bool isHistoryGestureIndex(int control) noexcept
{
    return control >= 0 && control < PluginProcessor::historyGestureCount;
}

bool isModulationSource(int source) noexcept
{
    return source >= 0 && source < HostParameters::modulationSourceCount;
}
} // namespace

//==============================================================================
void PluginProcessor::beginHistoryGesture(int control)
{
    if (!isHistoryGestureIndex(control))
        return;
    // An edit whose capture still waits becomes its own entry before the state is noted.
    flushPendingHistoryCapture();
    // The gesture counts even when the model is busy: its state is then noted at its first change, or each
    // step of the drag would become an entry of its own.
    const auto authoring = tryAuthoringUnlessRestoring();

    HistoryImage dropped;
    const std::lock_guard<std::mutex> lock(historyGestureMutex);
    auto& gesture = historyGestures[static_cast<std::size_t>(control)];
    if (gesture.depth++ > 0)
        return;
    gesture.changed = false;
    gesture.noted = false;
    std::swap(dropped, gesture.before);
    if (authoring.owns_lock())
        noteHistoryGestureState(gesture);
}

bool PluginProcessor::noteHistoryGestureStateBeforeChange(int control)
{
    {
        const std::lock_guard<std::mutex> lock(historyGestureMutex);
        const auto& gesture = historyGestures[static_cast<std::size_t>(control)];
        if (gesture.depth < 1 || gesture.noted)
            return true;
    }
    flushPendingHistoryCapture();
    const auto authoring = tryAuthoringUnlessRestoring();
    if (!authoring.owns_lock())
        return false;
    const std::lock_guard<std::mutex> lock(historyGestureMutex);
    auto& gesture = historyGestures[static_cast<std::size_t>(control)];
    if (gesture.depth > 0 && !gesture.noted)
        noteHistoryGestureState(gesture);
    return true;
}

void PluginProcessor::noteHistoryGestureState(HistoryGesture& gesture)
{
    gesture.noted = true;
    gesture.topologyStamp = topologyStamp.load();
    gesture.stateLoadCounter = stateLoadCounter.load();
    writeStateForHistory(gesture.before);
}

void PluginProcessor::endHistoryGesture(int control)
{
    if (!isHistoryGestureIndex(control))
        return;
    HistoryGesture ended;
    {
        const std::lock_guard<std::mutex> lock(historyGestureMutex);
        auto& gesture = historyGestures[static_cast<std::size_t>(control)];
        if (gesture.depth > 1)
        {
            --gesture.depth;
            return;
        }
        // The last end, or an end without a begin: either way the record is left empty.
        std::swap(ended, gesture);
    }
    if (ended.depth < 1 || !ended.changed)
        return;

    const std::unique_lock<std::recursive_mutex> authoring(authoringMutex, std::try_to_lock);
    if (!authoring.owns_lock() || ended.before.state.isEmpty() || shuttingDown.load() ||
        restoringState.load() || ended.topologyStamp != topologyStamp.load() ||
        ended.stateLoadCounter != stateLoadCounter.load())
        return;
    appendHistoryPair(std::move(ended.before));
}

bool PluginProcessor::isHistoryGestureActive(int control) const
{
    if (!isHistoryGestureIndex(control))
        return false;
    const std::lock_guard<std::mutex> lock(historyGestureMutex);
    return historyGestures[static_cast<std::size_t>(control)].depth > 0;
}

void PluginProcessor::markHistoryGestureChanged(int control)
{
    if (!isHistoryGestureIndex(control))
        return;
    const std::lock_guard<std::mutex> lock(historyGestureMutex);
    auto& gesture = historyGestures[static_cast<std::size_t>(control)];
    if (gesture.depth > 0)
        gesture.changed = true;
}

void PluginProcessor::appendHistoryPair(HistoryImage before)
{
    HistoryImage after;
    writeStateForHistory(after);
    // A state that could not be written is no entry; the before state alone would stand for a state that
    // is not in force.
    if (after.state.isEmpty() ||
        historyImagesEqual(before.state, after.state.getData(), after.state.getSize()))
        return;

    const auto current = history.currentImage();
    if (current == nullptr ||
        !historyImagesEqual(current->state, before.state.getData(), before.state.getSize()))
        history.appendHistoryImage(makeSharedHistoryImage(std::move(before)));

    // The change moves no host revision, so the revision in force now stands for the state after it (the
    // written state carries that revision already): a host undo back to this revision keeps the change
    // instead of reverting it along with whatever the host undoes.
    const auto revision = static_cast<std::uint32_t>(currentHostUndoRevision.load());
    if (const auto image = history.makeHistoryImage(revision, after.state, after.assets, after.trackKeys))
        history.appendHistoryEntryForRevision(revision, image);
    else
        history.appendHistoryImage(makeSharedHistoryImage(std::move(after)));
}

//==============================================================================
void PluginProcessor::setHistoryControlValue(juce::RangedAudioParameter* parameter, int control, float value,
                                             float minimum, float maximum)
{
    if (parameter == nullptr || !std::isfinite(value))
        return;
    const auto& range = parameter->getNormalisableRange();
    const float snapped = range.snapToLegalValue(std::clamp(value, minimum, maximum));
    const float target = range.convertTo0to1(snapped);
    // Setting the value it has is no change. Compared in the parameter's own units: a skewed range
    // squeezes its low end into normalised values so close together that a tolerance there would swallow
    // real steps (-59.9 dB against the output's floor of -60 dB).
    const float sameWithin =
        range.interval > 0.0f ? range.interval * 0.5f : (range.end - range.start) * sameValueShare;
    if (std::abs(range.convertFrom0to1(parameter->getValue()) - snapped) < sameWithin)
        return;

    if (isHistoryGestureActive(control))
    {
        // A drag pressed while the model was busy takes its state before its first change, and refuses the
        // change while it still cannot.
        if (!noteHistoryGestureStateBeforeChange(control))
            return; // the parameter keeps its value
        // The host sees the change inside the change gesture the drag began; the entries follow its end.
        parameter->setValueNotifyingHost(target);
        markHistoryGestureChanged(control);
        return;
    }

    // A single change records its own pair. The mutex is held from the before state through the change to
    // its entry, so that no other thread can take it in between and leave the change without one (the
    // revision's own announcement is made under it as well).
    flushPendingHistoryCapture();
    const std::unique_lock<std::recursive_mutex> authoring(authoringMutex, std::try_to_lock);
    if (!authoring.owns_lock() || restoringState.load())
        return; // the parameter keeps its value
    const auto stamp = topologyStamp.load();
    const auto loads = stateLoadCounter.load();
    HistoryImage before;
    writeStateForHistory(before);
    parameter->setValueNotifyingHost(target);
    if (before.state.isEmpty() || shuttingDown.load() || restoringState.load() ||
        stamp != topologyStamp.load() || loads != stateLoadCounter.load())
        return;
    appendHistoryPair(std::move(before));
}

void PluginProcessor::setModulationSourceValue(int source, float value)
{
    if (!isModulationSource(source))
        return;
    setHistoryControlValue(hostParameters.modulationSources[static_cast<std::size_t>(source)], 1 + source,
                           value, 0.0f, 1.0f);
}

void PluginProcessor::setOutputGainDecibels(float decibels)
{
    setHistoryControlValue(hostParameters.outputGain, outputGainHistoryGesture, decibels, -60.0f, 0.0f);
}

float PluginProcessor::getModulationSourceValue(int source) const
{
    if (!isModulationSource(source))
        return 0.0f;
    const auto* parameter = hostParameters.modulationSources[static_cast<std::size_t>(source)];
    return parameter != nullptr ? parameter->get() : 0.0f;
}

float PluginProcessor::getOutputGainDecibels() const
{
    return hostParameters.outputGain != nullptr ? hostParameters.outputGain->get() : 0.0f;
}

void PluginProcessor::beginModulationSourceGesture(int source)
{
    if (!isModulationSource(source))
        return;
    beginHistoryGesture(1 + source);
    if (auto* parameter = hostParameters.modulationSources[static_cast<std::size_t>(source)])
        parameter->beginChangeGesture();
}

void PluginProcessor::endModulationSourceGesture(int source)
{
    if (!isModulationSource(source))
        return;
    if (auto* parameter = hostParameters.modulationSources[static_cast<std::size_t>(source)])
        parameter->endChangeGesture();
    endHistoryGesture(1 + source);
}

void PluginProcessor::beginOutputGainGesture()
{
    beginHistoryGesture(outputGainHistoryGesture);
    if (auto* parameter = hostParameters.outputGain)
        parameter->beginChangeGesture();
}

void PluginProcessor::endOutputGainGesture()
{
    if (auto* parameter = hostParameters.outputGain)
        parameter->endChangeGesture();
    endHistoryGesture(outputGainHistoryGesture);
}

} // namespace velkora
