#include "processor/frame/PluginProcessor.h"

#include "engine/timing/SampleRate.h"

#include "engine/track/TrackEngine.h"
#include "processor/block/TrackMidiRouting.h"
#include "processor/mixing/OutputGain.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkora
{

RenderConfiguration PluginProcessor::copyRenderConfig() const
{
    const std::lock_guard<std::mutex> lock(renderConfigMutex);
    return renderConfig;
}

void PluginProcessor::publishRenderConfigSnapshot(const RenderConfiguration& configuration)
{
    renderConfigSlots.publish(
        [&configuration](RenderConfigSnapshot& slot)
        {
            slot.sampleRate = configuration.sampleRate;
            slot.blockSize = configuration.blockSize;
            slot.outputChannels = configuration.outputChannels;
        });
}

void PluginProcessor::prepareToPlay(double sampleRate, int maximumBlockSize)
{
    publishBusMapping();
    {
        const std::lock_guard<std::recursive_mutex> lock(latencyMutex);
        enginesPrepared = false;
    }

    // A preparation resets everything a requested reset would.
    resetRequested = false;

    RenderConfiguration configuration;
    {
        const std::lock_guard<std::mutex> lock(renderConfigMutex);
        ++renderConfig.serial;
        renderConfig.sampleRate = usableSampleRate(sampleRate);
        renderConfig.blockSize = std::max(1, maximumBlockSize);
        renderConfig.outputChannels = getTotalNumOutputChannels();
        renderConfig.prepared = true;
        publishRenderConfigSnapshot(renderConfig);
        configuration = renderConfig;
    }

    clearTransportState(true);
    outputGainRamp.setLength(rampLengthSamples(configuration.sampleRate, 0.015));
    outputGainRamp.jumpTo(
        outputGainParameter != nullptr
            ? outputGainForDecibels(outputGainParameter->convertFrom0to1(outputGainParameter->getValue()))
            : 1.0f);
    // The block loop renders in chunks of at most this size, so the scratch never grows while playing.
    scratchBuffer.setSize(2, configuration.blockSize, false, false, true);
    scratchBuffer.clear();
    trackMidiInput.clear();
    trackMidiInput.ensureSize(trackMidiReserveBytes);

    for (const auto& runtime : snapshotTrackRuntimes())
        prepareTrackRuntime(*runtime, configuration);

    {
        const std::lock_guard<std::recursive_mutex> lock(latencyMutex);
        enginesPrepared = true;
    }
    recomputeLatencyAndTail();

    {
        const std::lock_guard<std::recursive_mutex> lock(latencyMutex);
        const auto current = copyRenderConfig();
        // A restore running meanwhile does not hold it back: its latency is applied by this service.
        if (enginesPrepared && !shuttingDown && current.prepared && current.serial == configuration.serial)
            engineServiceTimer.start();
    }

    // A host that saves without asking first still gets the state as prepared.
    refreshHostStateCache();
}

void PluginProcessor::releaseResources()
{
    {
        const std::lock_guard<std::recursive_mutex> lock(latencyMutex);
        enginesPrepared = false;
    }
    clearTransportState(false);
    engineServiceTimer.stop();
    {
        const std::lock_guard<std::mutex> lock(renderConfigMutex);
        ++renderConfig.serial;
        renderConfig.prepared = false;
    }
    for (const auto& runtime : snapshotTrackRuntimes())
    {
        runtime->engine->releaseResources();
        runtime->preparedConfigSerial = 0;
        runtime->outputMixer.invalidate();
    }
}

void PluginProcessor::reset()
{
    // The host may call this on its processing thread, beside a block or a change of the track list:
    // the block loop does the work before its next block, where the list and the block state are its own.
    resetRequested = true;
}

void PluginProcessor::resetBeforeBlock() noexcept
{
    clearTransportState(false);
    outputGainRamp.jumpTo(
        outputGainParameter != nullptr
            ? outputGainForDecibels(outputGainParameter->convertFrom0to1(outputGainParameter->getValue()))
            : 1.0f);
    for (const auto& runtime : tracks)
    {
        runtime->outputMixer.restartGainRamps();
        runtime->engine->reset();
        runtime->outputMixer.invalidate();
    }
}

void PluginProcessor::setNonRealtime(bool isNonRealtime) noexcept
{
    // Called inside every block: the engines read the flag from here at the next block.
    if (nonRealtime.exchange(isNonRealtime) == isNonRealtime)
        return;
    juce::AudioProcessor::setNonRealtime(isNonRealtime);
}

double PluginProcessor::getTailLengthSeconds() const
{
    // Children may ring on for as long as they like; a VST 3 host is told so.
    return wrapperType == wrapperType_VST3 ? std::numeric_limits<double>::infinity()
                                           : tailLengthSeconds.load();
}

void PluginProcessor::recomputeLatencyAndTail()
{
    const std::lock_guard<std::recursive_mutex> lock(latencyMutex);
    if (shuttingDown)
        return;
    if (!enginesPrepared)
    {
        latencyRecomputePending = true;
        return;
    }
    const auto stamp = topologyStamp.load();
    latencyRecomputePending = false;

    const auto runtimes = snapshotTrackRuntimes();
    int largest = 0;
    double longestTail = 0.0;
    for (const auto& runtime : runtimes)
    {
        auto& child = runtime->engine->getRuntime();
        runtime->ownLatencySamples = std::max(0, child.getRenderLatencySamples());
        largest = std::max(largest, runtime->ownLatencySamples.load());
        longestTail = std::max(longestTail, child.getRenderTailLengthSeconds());
    }
    tailLengthSeconds = longestTail;
    for (const auto& runtime : runtimes)
        resizeOutputDelayLine(*runtime, largest);

    if (topologyStamp != stamp)
        return; // the list was replaced meanwhile; its replacement recomputes again

    // A playing host, or an offline render, must not see the latency jump: the change waits.
    if (largest != reportedLatencySamples && (hostTransportPlaying || nonRealtime))
    {
        pendingLatencySamples = largest;
        latencyChangePending = true;
        return;
    }
    latencyChangePending = false;
    reportedLatencySamples = largest;
    pendingLatencySamples = largest;
    if (getLatencySamples() != largest)
        setLatencySamples(largest);
}

void PluginProcessor::serviceTrackEngines()
{
    // A reset or offline flag that reached the engines on the audio thread reaches their children here;
    // a child whose latency moved reports it through its engine's latency callback; an open child window
    // gets the view of the child a press in it is judged against.
    for (const auto& runtime : snapshotTrackRuntimes())
    {
        runtime->engine->getRuntime().applyPendingRenderChanges();
        runtime->engine->refreshReportedLatency();
        runtime->engine->refreshChildViewReference();
    }

    bool recompute = false;
    {
        const std::lock_guard<std::recursive_mutex> lock(latencyMutex);
        recompute = latencyRecomputePending;
    }
    if (recompute)
        recomputeLatencyAndTail();

    if (shuttingDown || !latencyChangePending || nonRealtime || hostTransportPlaying)
        return;
    const std::lock_guard<std::recursive_mutex> lock(latencyMutex);
    bool expected = true;
    if (enginesPrepared && !shuttingDown && !nonRealtime && !hostTransportPlaying &&
        latencyChangePending.compare_exchange_strong(expected, false))
    {
        reportedLatencySamples = std::max(0, pendingLatencySamples.load());
        setLatencySamples(reportedLatencySamples);
    }
}

} // namespace velkora
