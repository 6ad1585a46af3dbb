/*
 * Renders a block by splitting it into chunks that cross no transport segment and never exceed the
 * prepared size. The host's position passes through the transport reader and the clock, which
 * plans the segments. Track settings, modulation and gains are then fixed for the whole block,
 * before the first chunk is rendered. Within a chunk each track gets its MIDI, renders into a
 * shared scratch buffer and is mixed into the output before the next track reuses that buffer.
 * Render settings, bus mapping and routes are read from snapshot slots that are acquired and
 * released around the reads.
 */
#include "processor/frame/PluginProcessor.h"

#include "engine/track/TrackEngine.h"
#include "engine/timing/SegmentPlayHead.h"
#include "processor/block/TrackMidiRouting.h"
#include "processor/mixing/TrackMixGains.h"
#include "processor/outputs/PresentationLatency.h"

#include <algorithm>
#include <cmath>

namespace velkora
{
namespace
{

constexpr int maxPlayheadDelaySamples = TrackOutputMixer::maxDelaySamples;

// The transport of one chunk: its segment, advanced to the chunk's first sample.
BlockSegment chunkTransport(const BlockSegmentPlan::Entry& entry, int chunkStart, int chunkLength) noexcept
{
    BlockSegment chunk = entry.segment;
    chunk.numSamples = chunkLength;
    // Only the chunk at the segment's start keeps the flag; otherwise a segment cut into three
    // chunks would restart three times.
    chunk.startedHere = chunkStart == entry.startOffset && entry.segment.startedHere != 0 ? 1 : 0;
    // At 48000 Hz and 120 BPM a quarter note has 24000 samples, so a chunk 480 samples into its
    // segment starts 0.02 later. A stopped transport keeps its position.
    if (chunk.playing != 0 && std::isfinite(chunk.bpm) && chunk.bpm > 0.0)
        chunk.ppq += (chunkStart - entry.startOffset) / (chunk.sampleRate * 60.0 / chunk.bpm);
    return chunk;
}

// Forgets the delayed audio, the remembered steps (-1 stands for no step) and the engine's render
// position together, so that none of them carries over from the previous run.
void restartTrackPlayback(TrackRuntime& runtime) noexcept
{
    runtime.outputMixer.invalidate();
    runtime.audibleStepRing.reset(-1);
    runtime.engine->resetRenderPosition();
}

} // namespace

void PluginProcessor::readModulationSources(std::array<float, modulationSourceCount>& values) const noexcept
{
    for (std::size_t index = 0; index < values.size(); ++index)
    {
        const auto* parameter = hostParameters.modulationSources[index];
        values[index] = parameter != nullptr ? parameter->get() : 0.0f;
    }
}

// Gives the armed runtime's id only while that runtime is still listed, so a removed track cannot
// remain the recording target. 0 means none, as ids are counted from 1.
std::uint64_t PluginProcessor::activeRecordingRuntimeId() const noexcept
{
    // Offline rendering plays the project as written, never what the player does meanwhile.
    if (recordingMode.load() == RecordMode::off || nonRealtime.load())
        return 0;
    const auto armed = recordingRuntimeId.load();
    for (const auto& runtime : tracks)
        if (runtime->runtimeId == armed)
            return armed;
    return 0;
}

// Once the reader's playing flag is cleared, the next block with a usable playing transport counts
// as a fresh start. The reader's start count is kept.
void PluginProcessor::clearTransportState(bool clearClock) noexcept
{
    transportReader.predictedPpqValid = false;
    transportReader.transportWasPlaying = false;
    transportReader.hostTransportPlaying = false;
    hostTransportPlaying = false;
    derevovadPlaying = false;
    transportChangePending = false;
    transportReader.hostTempoMilliBpm = 0;
    if (clearClock)
        transportClock = TransportClock{};
}

void PluginProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    // The exchange takes the request and clears it in one step, so a request made meanwhile is
    // kept for the next block.
    if (resetRequested.exchange(false))
        resetBeforeBlock();
    const bool offline = nonRealtime.load();
    const bool stepGesture = stepEntryActive.load();
    noteLastNoteOn(midi, stepGesture);

    double sampleRate = 44100.0;
    int preparedBlockSize = 512;
    {
        const int slot = acquireRenderConfigSnapshot();
        const auto& snapshot = readRenderConfigSnapshot(slot);
        sampleRate = snapshot.sampleRate;
        preparedBlockSize = std::max(1, snapshot.blockSize);
        releaseRenderConfigSnapshot(slot);
    }

    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
    if (auto* hostPlayHead = getPlayHead())
        position = hostPlayHead->getPosition();

    const int numSamples = buffer.getNumSamples();
    // Must be read before readHostTransport, which overwrites the flag with this block's state.
    const bool wasPlaying = transportReader.transportWasPlaying;
    const auto host = transportReader.readHostTransport(numSamples, sampleRate, position);
    hostTransportPlaying = transportReader.hostTransportPlaying.load();

    // Without a play parameter, playing counts as requested.
    const bool playRequested = hostParameters.play == nullptr || hostParameters.play->get();
    const auto triggerMode = static_cast<std::uint8_t>(playMode.load() == 1 ? 1 : 0);
    transportClock.planBlockSegments(blockPlan, host, computeBarGrid(position, host), playRequested,
                                     triggerMode);
    transportRestartCount = transportClock.restartCount;
    derevovadPlaying = transportClock.initialised && transportClock.playing;
    transportChangePending = transportClock.pendingAction != TransportClock::none;

    const int clickGuard = clickGuardMicroseconds.load();
    const int processorLatency = reportedLatencySamples.load();
    const int listedTracks = static_cast<int>(tracks.size());

    // Per-track settings are read once for the whole block.
    {
        const int slot = acquireBusMappingSnapshot();
        const auto& mapping = readBusMappingSnapshot(slot);
        for (const auto& runtime : tracks)
        {
            const int bus = runtime->audioOutput.load();
            // The track is heard later by the processor's latency plus that of its output bus. The
            // engine and the step display use the same clamped sum.
            const int delay = std::clamp(processorLatency + getPresentationLatency().getLatencySamples(bus),
                                         0, maxPlayheadDelaySamples);
            runtime->delaySamples = delay;
            runtime->engine->setOutputDelaySamples(delay);
            runtime->engine->setStepGestureActive(stepGesture);
            runtime->engine->setNonRealtime(offline);
            // Cleared here because the routes add their amounts to it further down.
            runtime->modulation = {};
            runtime->blockMidiChannel = runtime->midiInputChannel.load();
            setBlockOutputChannel(*runtime, mapping.outputChannelFor(bus, buffer.getNumChannels()));
        }
        releaseBusMappingSnapshot(slot);
    }

    std::array<float, modulationSourceCount> sources{};
    readModulationSources(sources);
    {
        const int slot = routeState.acquireRouteSnapshot();
        routeState.readRouteSnapshot(slot).accumulate(
            sources, listedTracks,
            [this](int track) -> ModulationAccumulator&
            { return tracks[static_cast<std::size_t>(track)]->modulation; });
        routeState.releaseRouteSnapshot(slot);
    }

    // Solo on one track affects the others, so the flags of the whole list are gathered before any
    // track is mixed.
    bool anySoloed = false;
    for (const auto& runtime : tracks)
    {
        runtime->blockMixFlags = runtime->mixFlags.load();
        const auto gains =
            trackMixGains(runtime->volumeMilliDecibels.load(), runtime->pan.load(), runtime->modulation);
        runtime->gainLeft = gains.left;
        runtime->gainRight = gains.right;
        anySoloed = anySoloed || (runtime->blockMixFlags & 2) != 0;
    }

    // The host has just started: what the delay lines and the engines remember belongs to the old run.
    if (host.playing != 0 && !wasPlaying)
        for (const auto& runtime : tracks)
            restartTrackPlayback(*runtime);

    // Looked up once, so the recording target cannot change between the chunks of a block.
    const auto recordingTarget = activeRecordingRuntimeId();
    auto* const midiObserver = trackMidiObserver.load(std::memory_order_relaxed);

    std::int32_t entryIndex = 0;
    // With 600 samples, a prepared size of 256 and a second segment at 300, the chunks start at 0,
    // 256, 300 and 556 and are 256, 44, 256 and 44 long. An empty block skips the loop.
    for (int chunkStart = 0; chunkStart < numSamples;)
    {
        // Moves to the last entry that starts at or before this chunk; of several entries with the
        // same offset the last one applies.
        while (entryIndex + 1 < blockPlan.count &&
               blockPlan.entries[static_cast<std::size_t>(entryIndex + 1)].startOffset <= chunkStart)
            ++entryIndex;
        const auto& entry = blockPlan.entries[static_cast<std::size_t>(entryIndex)];
        // The last segment runs to the end of the block. The minimum length of 1 below guarantees
        // that the loop advances.
        const int segmentEnd = entryIndex + 1 < blockPlan.count
                                   ? blockPlan.entries[static_cast<std::size_t>(entryIndex + 1)].startOffset
                                   : numSamples;
        // Chunks never exceed the prepared size, so nothing below grows once prepared.
        const int chunkLength = std::min(std::max(segmentEnd - chunkStart, 1), preparedBlockSize);
        const auto transport = chunkTransport(entry, chunkStart, chunkLength);

        // Stays empty when the host gives no position; later chunks see the host's position moved
        // on by chunkStart samples.
        juce::Optional<juce::AudioPlayHead::PositionInfo> chunkPosition;
        if (position.hasValue())
            chunkPosition =
                chunkStart == 0 ? position : SegmentPlayHead(*position, chunkStart, sampleRate).getPosition();

        // The last argument keeps the existing memory when a chunk is shorter than the one before.
        // The old samples are not cleared.
        scratchBuffer.setSize(2, chunkLength, false, false, true);

        for (const auto& runtime : tracks)
        {
            auto& track = *runtime;
            // The host's MIDI is routed afresh for each track and chunk, so midi must stay intact
            // until the loop has ended.
            routeTrackMidi(track, recordingTarget != 0, track.runtimeId == recordingTarget, midi, chunkStart,
                           chunkLength, trackMidiInput);
            if (midiObserver != nullptr)
                midiObserver->trackMidiGiven(track, trackMidiInput);

            track.engine->renderBlock(scratchBuffer, trackMidiInput, transport, chunkPosition, clickGuard,
                                      track.modulation, sources);
            mixTrackOutput(track, scratchBuffer, buffer, chunkStart, chunkLength, processorLatency,
                           track.gainLeft, track.gainRight, isTrackAudible(track.blockMixFlags, anySoloed));

            // Follows renderBlock, because it reads the step and the reset count that the engine
            // then holds.
            advanceAudibleStep(track, chunkLength);
        }
        chunkStart += chunkLength;
    }

    applyOutputGain(buffer);
    // The processor produces no MIDI, so the input must not pass through to the host.
    midi.clear();
}

// Delays the engine's current step by the track's output delay, so that the published step matches
// what is heard. When the engine's reset count has changed, the steps remembered from before are
// dropped first, and the count is published after the step.
void PluginProcessor::advanceAudibleStep(TrackRuntime& runtime, int blockLength) noexcept
{
    const auto step = runtime.engine->getDisplayStep();
    const auto counter = static_cast<std::int32_t>(runtime.engine->getRenderResetCount());
    if (counter != runtime.audibleStepEngineCounter)
    {
        runtime.audibleStepEngineCounter = counter;
        runtime.audibleStepRing.reset(-1);
    }
    runtime.audibleStep.store(runtime.audibleStepRing.advance(step, blockLength, runtime.delaySamples));
    runtime.audibleStepCounter.store(counter);
}

// Outputs silence and renders nothing. Delay lines, step displays and engine positions are reset
// in each bypassed block, so no old audio or step is left when normal processing resumes.
void PluginProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    buffer.clear();
    if (resetRequested.exchange(false))
        resetBeforeBlock();
    resetOutputDelayLines();
    derevovadPlaying = false;
    transportChangePending = false;
    for (const auto& runtime : tracks)
    {
        runtime->audibleStepRing.reset(-1);
        runtime->audibleStep = -1;
        runtime->engine->resetRenderPosition();
    }
}

} // namespace velkora
