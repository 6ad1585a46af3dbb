#include "engine/sequencing/StepCountAtOffset.h"
#include "engine/sequencing/StepWindowContext.h"
#include "engine/timing/SegmentPlayHead.h"
#include "engine/track/TrackEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkora
{

namespace
{

constexpr std::int64_t noStart = std::numeric_limits<std::int64_t>::max();
// How many step counts a slice looks ahead for the next step start before it settles for one sample.
constexpr int maxStepStartScan = 512;
constexpr float valueTolerance = 1.0e-6f;

// The first step start after block offset i, or i + 1 when none lies within the scan.
std::int64_t nextStepStartAfter(double ppq, double samplesPerBeat, double beatsPerStep, std::int64_t i) noexcept
{
    const auto k = stepCountAtOffset(ppq, samplesPerBeat, beatsPerStep, i);
    for (int c = 1; c <= maxStepStartScan; ++c)
    {
        const double count = static_cast<double>(k) + c;
        const double start = std::round((count * beatsPerStep - ppq) * samplesPerBeat);
        if (!std::isfinite(start) || start >= 9.0e18)
            break;
        if (start > static_cast<double>(i))
            return static_cast<std::int64_t>(start);
    }
    return i + 1;
}

} // namespace

void TrackEngine::feedChildBlock(ChildRenderContext& context, juce::AudioPluginInstance& child,
                                 juce::AudioBuffer<float>& buffer, juce::MidiBuffer& blockMidi, int sampleOffset)
{
    const auto& slot = hostedParameterBindings.slots().read(context.bindingSlot);
    const bool hasEntries = !slot.lockEntries.empty();
    // A child replaced while its binding is still current plays, but gets none of the binding's values.
    const bool nodeOk =
        slot.binding.renderChild == &child && slot.lockEntries.size() == slot.binding.entries.size();
    if (!nodeOk)
        context.fedOk = 0;

    const juce::ScopedLock childLock(child.getCallbackLock());
    context.childLatency = std::max(child.getLatencySamples(), 0);
    const auto epochNow = renderStateEpoch.load();
    const bool epochChanged = context.epoch != epochNow;
    context.epoch = epochNow;

    const int numSamples = buffer.getNumSamples();
    const auto& segment = context.segment;
    const auto& sources = context.modSources;
    const int offset = sampleOffset;

    if (segment.playing == 0)
    {
        // A stopped track holds the values of the step captured from the child's editor, or the baselines.
        if (offset == 0)
        {
            std::int32_t capture = -1;
            if (lockEditInProgress.load() == 0)
                capture = static_cast<std::int32_t>(static_cast<std::uint32_t>(runtime.getParameterCaptureState()));
            context.captureStep = capture >= 0 && capture < stepsPerPattern ? capture : -1;
        }
        if (context.stopped != 0 && offset == 0 && nodeOk)
        {
            applyLockValues(context.bindingSlot, context.lastLookAheadStep, context.captureStep,
                            context.locksDirty != 0, sources);
            context.lookAheadStep = context.captureStep;
        }
        renderChildSlice(child, buffer, blockMidi, offset, 0, numSamples, context.position);
        return;
    }

    const double ppq = segment.ppq;
    const double samplesPerBeat = context.samplesPerBeat;
    const double beatsPerStep = context.beatsPerStep;
    auto& windows = context.windows;
    auto& fade = context.fade;

    int current = activeStepAtOffset(ppq, samplesPerBeat, beatsPerStep, offset, windows).index;
    const bool fadingDown = fade.active != 0 && fade.closing == 0;
    if (fadingDown)
    {
        // The child keeps the values it has until the fade is down; a write into it meanwhile makes the
        // values go out whole then.
        if (epochChanged)
            fade.restart = 1;
        current = offset != 0 ? context.lookAheadStep : context.lastLookAheadStep;
    }

    if (nodeOk && !fadingDown)
    {
        const int from = offset != 0 ? context.lookAheadStep : context.lastLookAheadStep;
        if ((context.applyAllLocks != 0 && offset == 0) || epochChanged)
            applyLockValues(context.bindingSlot, from, current, context.locksDirty != 0 || epochChanged, sources);
        else if (context.lookAheadStep != current)
            applyLockValues(context.bindingSlot, context.lookAheadStep, current, false, sources);
    }

    if (!nodeOk || !hasEntries)
    {
        renderChildSlice(child, buffer, blockMidi, offset, 0, numSamples, context.position);
        if (numSamples > 0)
            context.lookAheadStep =
                activeStepAtOffset(ppq, samplesPerBeat, beatsPerStep, offset + numSamples - 1, windows).index;
        return;
    }

    const bool dips = context.rampSamples > 0 && windows.lockChangeCacheEnabled;
    LockChangeGainTracker gainNow;
    LockChangeGainTracker gainLate;
    for (int h = 0; h < numSamples;)
    {
        const std::int64_t i = static_cast<std::int64_t>(offset) + h;
        const auto active = activeStepAtOffset(ppq, samplesPerBeat, beatsPerStep, i, windows);

        const bool inFadeDown = fade.active != 0 && fade.closing == 0;
        if (inFadeDown)
        {
            // The values change while the output is silent.
            if (fade.clock + i >= fade.downLength)
            {
                applyLockValues(context.bindingSlot, current, active.index, fade.restart != 0, sources);
                current = active.index;
                fade.closing = 1;
            }
        }
        else if (active.index != current)
        {
            applyLockValues(context.bindingSlot, current, active.index, false, sources);
            current = active.index;
        }

        std::int64_t end = static_cast<std::int64_t>(offset) + numSamples;
        end = std::min(end, nextStepStartAfter(ppq, samplesPerBeat, beatsPerStep, i));
        if (active.nextStart != noStart)
            end = std::min(end, active.nextStart);
        if (fade.active != 0 && fade.closing == 0)
            end = std::min(end, fade.downLength - fade.clock);
        if (end <= i)
            end = i + 1;
        const auto sliceEnd = static_cast<int>(
            std::min<std::int64_t>(std::max<std::int64_t>(end - offset, h + 1), numSamples));

        renderChildSlice(child, buffer, blockMidi, offset, h, sliceEnd - h, context.position);

        if (sliceEnd > h && (dips || fade.active != 0))
        {
            const int latency = std::max(child.getLatencySamples(), 0);
            const int channels = buffer.getNumChannels();
            float* const* data = nullptr;
            for (int s = h; s < sliceEnd; ++s)
            {
                const float gain =
                    childOutputGainAt(ppq, samplesPerBeat, beatsPerStep, static_cast<std::int64_t>(offset) + s,
                                      latency, windows, context.rampSamples, sampleRate, fade, gainNow, gainLate);
                if (!(gain < 1.0f))
                    continue;
                if (data == nullptr)
                    data = buffer.getArrayOfWritePointers(); // marks the buffer as not clear
                for (int c = 0; c < channels; ++c)
                    data[c][s] *= gain;
            }
        }

        context.lookAheadStep = current;
        h = sliceEnd;
    }
}

void TrackEngine::applyLockValues(int bindingSlot, int fromStep, int toStep, bool force,
                                  const std::array<float, modulationSourceCount>& modSources) noexcept
{
    const auto& slot = hostedParameterBindings.slots().read(bindingSlot);
    const auto& entries = slot.lockEntries;
    const auto& bindings = slot.binding.entries;
    if (entries.size() != bindings.size())
        return;
    std::int32_t editStep = -1;
    if (lockEditInProgress.load() == 0)
        editStep = static_cast<std::int32_t>(static_cast<std::uint32_t>(runtime.getParameterCaptureState()));

    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const auto& binding = bindings[i];
        const float from = lockedValueAtStep(entries[i], &binding, fromStep, editStep, modSources);
        const float to = lockedValueAtStep(entries[i], &binding, toStep, editStep, modSources);
        if (force || !(std::abs(from - to) <= valueTolerance))
        {
            auto target = binding;
            runtime.applyRenderParameterValue(target, to);
        }
    }
}

void TrackEngine::renderChildSlice(juce::AudioPluginInstance& child, juce::AudioBuffer<float>& buffer,
                                   const juce::MidiBuffer& blockMidi, int sampleOffset, int start, int length,
                                   const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    if (length <= 0)
        return;
    buffer.setNotClear();
    // A view of the slice over the buffer's own memory; up to 31 channels keep their pointers inline.
    juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);

    // JUCE 7.0.5 turns childSliceMidi into the child's VST 3 event list, an array that grows on this thread
    // whenever a slice carries more events than any before (keeping about half as much again), and that
    // no public call sizes ahead without handing the child events; it passes the first 2048 messages of a
    // slice and drops the rest.
    const int sliceStart = sampleOffset + start;
    childSliceMidi.clear();
    childSliceMidi.addEvents(blockMidi, sliceStart, length, -sliceStart);

    if (position.hasValue())
    {
        SegmentPlayHead playHead(*position, sliceStart, sampleRate);
        child.setPlayHead(&playHead);
        child.processBlock(view, childSliceMidi);
        child.setPlayHead(nullptr);
    }
    else
    {
        child.setPlayHead(nullptr);
        child.processBlock(view, childSliceMidi);
    }
}

} // namespace velkora
