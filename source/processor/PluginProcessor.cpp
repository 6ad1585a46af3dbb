/*
 * Owns the plug-in's tracks, each with an engine and an output mixer, and carries the host's
 * prepare, release and reset calls to them. Engines report back through callbacks that pass a
 * shared gate and end in a latency recompute or a change of the edit scopes. Latency changes found
 * while the host plays are held until serviceTrackEngines can apply them. Edits and host undo
 * revisions only set flags and ask for an async update. Where locks nest, the gate mutex comes
 * before latencyMutex, and latencyMutex before the configuration and track mutexes.
 */
#include "processor/PluginProcessor.h"

#include "engine/TrackEngine.h"
#include "processor/LastNoteOn.h"
#include "processor/OutputGain.h"
#include "processor/TrackSeed.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkora
{
namespace
{

constexpr int maxTrackDelaySamples = TrackOutputMixer::maxDelaySamples;
// Room for the MIDI of a block, so routing it to a track never allocates on the audio thread.
constexpr std::size_t trackMidiReserveBytes = 524288;

} // namespace

PluginProcessor::PluginProcessor()
    : juce::AudioProcessor(BusesProperties().withOutput("MAIN", juce::AudioChannelSet::stereo(), true))
{
    {
        // Engine callbacks reach the processor only through this pointer, so it is set before the
        // first engine exists.
        const std::lock_guard<std::recursive_mutex> lock(gate->mutex);
        gate->owner = this;
    }

    auto first = createTrackRuntime();
    first->midiInputChannel = 1;
    first->reportsLatency = true;
    first->mayOpenEditScopes = true;
    const std::lock_guard<std::mutex> lock(tracksMutex);
    tracks.push_back(std::move(first));
    trackCount = 1;
}

// The order matters: the flag stops new work, the gate cuts off the engines, then the timer and
// the pending update go, and the tracks last, while the other members still exist.
PluginProcessor::~PluginProcessor()
{
    shuttingDown = true;
    {
        // A callback holds this mutex for as long as it uses the owner, so taking it waits for a
        // running one; later ones find null and leave the processor alone.
        const std::lock_guard<std::recursive_mutex> lock(gate->mutex);
        gate->owner = nullptr;
    }
    engineServiceTimer.shutdown();
    cancelPendingUpdate();

    TrackList retired;
    {
        const std::lock_guard<std::mutex> lock(tracksMutex);
        retired.swap(tracks);
        trackCount = 0;
    }
    // The runtimes (and their children) go here, outside the tracks mutex.
}

//==============================================================================
bool PluginProcessor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    // Accepts no input bus and demands a stereo main output; a disabled main output fails that
    // test. Further outputs may be stereo or disabled, so a mono second output refuses the whole
    // layout.
    if (!layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;
    if (layout.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;
    return std::all_of(layout.outputBuses.begin(), layout.outputBuses.end(),
                       [](const juce::AudioChannelSet& set)
                       { return set == juce::AudioChannelSet::stereo() || set.isDisabled(); });
}

void PluginProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // The saved-state writer fills this; until then a project saves nothing of its own.
    destData.reset();
}

void PluginProcessor::setStateInformation(const void*, int)
{
    // The saved-state reader applies a chunk here; an unread chunk leaves the project as it is.
}

//==============================================================================
RenderConfiguration PluginProcessor::copyRenderConfig() const
{
    const std::lock_guard<std::mutex> lock(renderConfigMutex);
    return renderConfig;
}

void PluginProcessor::publishRenderConfigSnapshot(const RenderConfiguration& configuration)
{
    // prepareToPlay calls this with renderConfigMutex held, which keeps the published values in
    // step with the serial. The snapshot carries neither the serial nor the prepared and
    // non-realtime flags.
    renderConfigSlots.publish(
        [&configuration](RenderConfigSnapshot& slot)
        {
            slot.sampleRate = configuration.sampleRate;
            slot.blockSize = configuration.blockSize;
            slot.outputChannels = configuration.outputChannels;
        });
}

void PluginProcessor::publishBusMappingSnapshot(std::vector<int> firstChannels)
{
    // The swap leaves the slot's former vector in the by-value parameter, so it is freed when this
    // function is done and not inside the publishing step.
    busMappingSlots.publish([&firstChannels](BusMappingSnapshot& slot)
                            { slot.firstChannels.swap(firstChannels); });
}

// Marks the engines unprepared, stores a new configuration, prepares each track for it, then
// recomputes the latency and starts the service timer. A latency change reported during the
// preparation is only noted, and the recompute near the end covers it.
void PluginProcessor::prepareToPlay(double sampleRate, int maximumBlockSize)
{
    // 15 ms of samples, rounded down: 44100 Hz gives 661.5, so 661.
    outputGainRamp.setLength(static_cast<int>(std::floor(sampleRate * 0.015)));
    // Jumps to the current gain so that playback does not start with a fade. Without a parameter
    // the gain is 1.
    outputGainRamp.jumpTo(
        outputGainParameter != nullptr
            ? outputGainForDecibels(outputGainParameter->convertFrom0to1(outputGainParameter->getValue()))
            : 1.0f);
    {
        const std::lock_guard<std::recursive_mutex> lock(latencyMutex);
        enginesPrepared = false;
    }

    RenderConfiguration configuration;
    {
        const std::lock_guard<std::mutex> lock(renderConfigMutex);
        // The serial identifies one configuration. Tracks remember the one they were prepared for,
        // and replaceTrackList refuses new tracks whose serial differs.
        ++renderConfig.serial;
        renderConfig.sampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
        renderConfig.blockSize = std::max(1, maximumBlockSize);
        renderConfig.outputChannels = getTotalNumOutputChannels();
        renderConfig.prepared = true;
        publishRenderConfigSnapshot(renderConfig);
        // The tracks are prepared from this copy, so the mutex is not held during the engines'
        // preparation.
        configuration = renderConfig;
    }

    for (const auto& runtime : snapshotTrackRuntimes())
        prepareTrackRuntime(*runtime, configuration);

    {
        const std::lock_guard<std::recursive_mutex> lock(latencyMutex);
        enginesPrepared = true;
    }
    recomputeLatencyAndTail();

    const std::lock_guard<std::recursive_mutex> lock(latencyMutex);
    // Another prepareToPlay or a releaseResources may have run meanwhile. If this call stored
    // serial 5 and a release made it 6, the timer stays off.
    const auto current = copyRenderConfig();
    if (enginesPrepared && !shuttingDown && !restoringState && current.prepared &&
        current.serial == configuration.serial)
        engineServiceTimer.start();
}

void PluginProcessor::releaseResources()
{
    {
        // From here a latency callback only leaves latencyRecomputePending set, and does not query
        // engines that are being released.
        const std::lock_guard<std::recursive_mutex> lock(latencyMutex);
        enginesPrepared = false;
    }
    engineServiceTimer.stop();
    {
        const std::lock_guard<std::mutex> lock(renderConfigMutex);
        // Raising the serial makes tracks that were built for the old configuration fail the
        // comparison in replaceTrackList.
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
    {
        // Holds latency recomputes off while the engines are reset; one asked for meanwhile stays
        // pending for serviceTrackEngines.
        const std::lock_guard<std::recursive_mutex> lock(latencyMutex);
        enginesPrepared = false;
    }
    outputGainRamp.jumpTo(
        outputGainParameter != nullptr
            ? outputGainForDecibels(outputGainParameter->convertFrom0to1(outputGainParameter->getValue()))
            : 1.0f);
    for (const auto& runtime : snapshotTrackRuntimes())
    {
        runtime->outputMixer.restartGainRamps();
        runtime->engine->reset();
        runtime->outputMixer.invalidate();
    }
    const std::lock_guard<std::recursive_mutex> lock(latencyMutex);
    // Not simply true: a reset that comes after releaseResources must leave the engines marked as
    // unprepared.
    enginesPrepared = copyRenderConfig().prepared;
}

void PluginProcessor::setNonRealtime(bool isNonRealtime) noexcept
{
    // The exchange returns the former value, so a repeated call with the same mode does not touch
    // the engines again.
    if (nonRealtime.exchange(isNonRealtime) == isNonRealtime)
        return;
    juce::AudioProcessor::setNonRealtime(isNonRealtime);
    {
        const std::lock_guard<std::mutex> lock(renderConfigMutex);
        // The serial stays as it is, which is why replaceTrackList compares this flag separately.
        renderConfig.nonRealtime = isNonRealtime;
    }
    for (const auto& runtime : snapshotTrackRuntimes())
        runtime->engine->setNonRealtime(isNonRealtime);
}

void PluginProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    // Must come before the MIDI buffer is cleared at the end of the block, which keeps the
    // incoming events from going back to the host.
    noteLastNoteOn(midi, stepEntryActive);
    buffer.clear();
    // The tracks' render and mix join here with the block loop.
    applyOutputGain(buffer);
    midi.clear();
}

void PluginProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    buffer.clear();
    resetOutputDelayLines();
    // Walks the list without tracksMutex, so the audio thread does not wait for it:
    // replaceTrackList swaps the list under the callback lock, which JUCE's wrappers hold around
    // this call.
    for (const auto& runtime : tracks)
    {
        runtime->audibleStepRing.reset(-1);
        runtime->audibleStep = -1;
        runtime->engine->resetRenderPosition();
    }
}

double PluginProcessor::getTailLengthSeconds() const
{
    // Children may ring on for as long as they like; a VST 3 host is told so.
    return wrapperType == wrapperType_VST3 ? std::numeric_limits<double>::infinity() : 0.0;
}

//==============================================================================
PluginProcessor::EngineCallbacks
PluginProcessor::makeEngineCallbacks(const std::shared_ptr<TrackRuntime>& runtime) const
{
    // The runtime owns the engine and the engine keeps these callbacks, so a shared pointer here
    // would form a cycle that is never freed. The gate is shared instead, so its mutex outlives
    // the processor for as long as a callback can still run.
    const std::weak_ptr<TrackRuntime> weak = runtime;
    const auto sharedGate = gate;
    EngineCallbacks callbacks;

    callbacks.onLatencyChanged = [sharedGate, weak]
    {
        const std::lock_guard<std::recursive_mutex> lock(sharedGate->mutex);
        if (const auto target = weak.lock())
        {
            // Counted even when the track does not report latency or the owner is gone, since
            // prepare and mix pass the generation to the output mixer.
            ++target->engineGeneration;
            if (sharedGate->owner != nullptr && target->reportsLatency)
                sharedGate->owner->recomputeLatencyAndTail();
        }
    };

    callbacks.onChildStateChanged = [sharedGate, weak](bool continuous, std::uint64_t revision)
    {
        const std::lock_guard<std::recursive_mutex> lock(sharedGate->mutex);
        const auto target = weak.lock();
        // A track whose mayOpenEditScopes is off, as after detachGestureScopes, makes no edits.
        if (sharedGate->owner != nullptr && target != nullptr && target->mayOpenEditScopes)
            sharedGate->owner->markChildStateChanged(*target, continuous, revision);
    };

    callbacks.onChildStateChangeGesture = [sharedGate, weak](bool begin, bool continuous)
    {
        const std::lock_guard<std::recursive_mutex> lock(sharedGate->mutex);
        const auto target = weak.lock();
        if (sharedGate->owner == nullptr || target == nullptr)
            return;
        if (begin)
        {
            if (!target->mayOpenEditScopes)
                return;
            // The track's own count rises along with the processor's depth, so that
            // detachGestureScopes can tell how many open scopes belong to this track.
            ++target->gestureScopeCount;
            sharedGate->owner->beginEditScope();
            return;
        }
        // Claims one of the track's open scopes, or none. A failed exchange reloads the count;
        // after a successful one, open still holds the value from before the decrement. If
        // detachGestureScopes has already taken the count, a late end finds 0 and does not close a
        // scope a second time.
        auto open = target->gestureScopeCount.load();
        while (open > 0 && !target->gestureScopeCount.compare_exchange_weak(open, open - 1))
        {
        }
        if (open > 0)
            sharedGate->owner->endEditScope(continuous);
    };
    return callbacks;
}

std::shared_ptr<TrackRuntime> PluginProcessor::createTrackRuntime()
{
    // The id also seeds the engine. The runtime is made before the engine because the callbacks
    // need a weak reference to it.
    const auto id = nextRuntimeId.fetch_add(1);
    auto runtime = std::make_shared<TrackRuntime>(id);
    auto callbacks = makeEngineCallbacks(runtime);
    runtime->engine = std::make_unique<TrackEngine>(std::move(callbacks.onLatencyChanged), makeTrackSeed(id),
                                                    std::move(callbacks.onChildStateChanged),
                                                    std::move(callbacks.onChildStateChangeGesture));
    return runtime;
}

void PluginProcessor::prepareTrackRuntime(TrackRuntime& runtime, const RenderConfiguration& configuration)
{
    runtime.midiInput.clear();
    runtime.midiInput.ensureSize(trackMidiReserveBytes);

    runtime.engine->setNonRealtime(configuration.nonRealtime);
    runtime.engine->prepareToPlay(configuration.sampleRate, configuration.blockSize, 2);

    // Sized for the larger of the two latencies, as a held change may come into force later: with
    // 512 reported and 2048 pending, the mixer is prepared for 2048.
    const int latency = std::max(pendingLatencySamples.load(), reportedLatencySamples.load());
    runtime.outputMixer.prepare(configuration.sampleRate, latency, runtime.engineGeneration.load());
    // Set last, so a matching serial means that the engine and the mixer have both been prepared
    // for this configuration.
    runtime.preparedConfigSerial = configuration.serial;
}

// An index outside the list gives null. The returned reference keeps the track alive even if the
// list is replaced while the caller uses it.
std::shared_ptr<TrackRuntime> PluginProcessor::getTrackRuntime(int index) const
{
    const std::lock_guard<std::mutex> lock(tracksMutex);
    if (index < 0 || static_cast<std::size_t>(index) >= tracks.size())
        return {};
    return tracks[static_cast<std::size_t>(index)];
}

// Copies the references so that callers can work on the engines without holding tracksMutex. A
// track removed meanwhile lives on until the copy goes.
PluginProcessor::TrackList PluginProcessor::snapshotTrackRuntimes() const
{
    const std::lock_guard<std::mutex> lock(tracksMutex);
    return tracks;
}

// Installs a list that was built beforehand, but only if nothing it was based on has changed
// since. On false the tracks and routes are as they were, and the caller has to build again from
// the current state.
bool PluginProcessor::replaceTrackList(TrackListReplacement replacement)
{
    // A processor that was already suspended stays so afterwards; only a suspension made here is
    // lifted.
    const bool wasSuspended = isSuspended();
    if (!wasSuspended)
        suspendProcessing(true);

    // Declared outside the locked block, so the old tracks' last references held here go when the
    // function returns, with the locks released and processing resumed.
    TrackList retired;
    bool replaced = false;
    {
        const juce::ScopedLock audioCallbackLock(getCallbackLock());
        const std::lock_guard<std::mutex> configLock(renderConfigMutex);
        const std::lock_guard<std::mutex> tracksLock(tracksMutex);
        const std::lock_guard<std::mutex> routesLock(routeState.mutex);

        // If the list was built at stamp 4 and another replacement has made it 5, installing it
        // would undo that one, so it is refused.
        bool unchanged = topologyStamp == replacement.topologyStamp &&
                         stateLoadCounter == replacement.stateLoadCounter &&
                         trackCount == replacement.trackCount;
        if (unchanged && !replacement.newRuntimes.empty())
        {
            // New runtimes must be prepared for the configuration the audio thread runs with now.
            const auto& built = replacement.preparedWith;
            // With nothing prepared, matching flags are enough, since the next prepareToPlay
            // prepares every track in the list. Otherwise the configuration and each new track
            // must carry the current serial.
            unchanged = built.prepared == renderConfig.prepared &&
                        built.nonRealtime == renderConfig.nonRealtime &&
                        (!renderConfig.prepared ||
                         (built.serial == renderConfig.serial &&
                          std::all_of(replacement.newRuntimes.begin(), replacement.newRuntimes.end(),
                                      [this](const std::shared_ptr<TrackRuntime>& runtime)
                                      { return runtime->preparedConfigSerial == renderConfig.serial; })));
        }

        if (unchanged)
        {
            // The list and the routes change under the same locks, so no holder of both mutexes
            // sees routes that belong to the former track order.
            retired.swap(tracks);
            tracks = std::move(replacement.tracks);
            if (replacement.followRoutes)
                replacement.followRoutes(routeState);
            for (const auto& runtime : replacement.newRuntimes)
            {
                // Turned on only once the track is installed, so a list that is refused leaves its
                // new tracks without these rights.
                runtime->reportsLatency = true;
                runtime->mayOpenEditScopes = true;
            }
            trackCount = static_cast<int>(tracks.size());
            ++topologyStamp;
            replaced = true;
        }
    }

    if (replaced)
    {
        // Runs after the block's locks are released: the recompute takes latencyMutex first, and
        // prepareToPlay takes renderConfigMutex while holding that one, so the opposite order here
        // could deadlock.
        recomputeLatencyAndTail();
        markEdited(false);
    }
    if (!wasSuspended)
        suspendProcessing(false);
    return replaced;
}

// Takes over the track's open gesture scopes and returns their number, which the caller must pass
// to releaseGestureScopes or the processor's depth never returns to 0.
int PluginProcessor::detachGestureScopes(TrackRuntime& runtime)
{
    runtime.mayOpenEditScopes = false;
    // The flag is cleared first. A gesture that had already passed its check holds this mutex
    // until its scope is counted, and later ones are refused, so the number taken is final.
    const std::lock_guard<std::recursive_mutex> lock(gate->mutex);
    return runtime.gestureScopeCount.exchange(0);
}

// Closes count scopes one by one. With a depth of 3 and a count of 2, one scope stays open and no
// update is asked for.
void PluginProcessor::releaseGestureScopes(int count)
{
    for (int i = 0; i < count; ++i)
    {
        bool notify = false;
        {
            const juce::SpinLock::ScopedLockType lock(editScopeSpinLock);
            if (shuttingDown)
                continue;
            if (editScope.depth <= 0)
            {
                editScope.depth = 0;
                continue;
            }
            if (--editScope.depth == 0)
            {
                // Closed like a continuous scope: the history entry follows from the deferred capture.
                if (requestedHostRevision < 0)
                    editScope.captureDeferred = true;
                notify = !restoringState;
            }
        }
        // Outside the spin lock, as posting a message may take time that other threads would spend
        // spinning.
        if (notify)
            triggerAsyncUpdate();
    }
}

//==============================================================================
void PluginProcessor::mixTrackOutput(TrackRuntime& runtime, const juce::AudioBuffer<float>& trackBuffer,
                                     juce::AudioBuffer<float>& outputBuffer, int start, int count,
                                     int processorLatency, float gainLeft, float gainRight,
                                     bool audible) noexcept
{
    // Delays each track by what it lacks to the processor's latency: 512 against its own 128 gives
    // 384. A track above the processor's latency, possible while a change is held back, gets 0 and
    // not a negative delay.
    const auto delay =
        std::clamp(static_cast<std::int64_t>(processorLatency) - runtime.ownLatencySamples.load(),
                   std::int64_t{0}, std::int64_t{maxTrackDelaySamples});
    runtime.outputMixer.mix(trackBuffer, outputBuffer, start, count, runtime.blockOutputChannel,
                            static_cast<int>(delay), runtime.engineGeneration.load(), gainLeft, gainRight,
                            audible);
}

void PluginProcessor::applyOutputGain(juce::AudioBuffer<float>& outputBuffer) noexcept
{
    const float target =
        outputGainParameter != nullptr
            ? outputGainForDecibels(outputGainParameter->convertFrom0to1(outputGainParameter->getValue()))
            : 1.0f;
    // The qualified name is needed: inside the class, the plain name finds this member and not the
    // free function.
    velkora::applyOutputGain(outputGainRamp, target, outputBuffer);
}

void PluginProcessor::resetOutputDelayLines() noexcept
{
    for (const auto& runtime : tracks)
        runtime->outputMixer.invalidate();
}

void PluginProcessor::setBlockOutputChannel(TrackRuntime& runtime, int outputChannel) noexcept
{
    // May be called for every block, as the mixer is invalidated only when the channel differs
    // from the last one.
    runtime.blockOutputChannel = outputChannel;
    if (outputChannel != runtime.lastOutputChannel)
    {
        runtime.outputMixer.invalidate();
        runtime.lastOutputChannel = outputChannel;
    }
}

void PluginProcessor::noteLastNoteOn(const juce::MidiBuffer& midi, bool stepEntry) noexcept
{
    // The load and the store are separate steps, so an update from a second thread in between
    // would be lost.
    lastNoteOnWord = nextLastNoteOnWord(lastNoteOnWord.load(), midi, stepEntry);
}

void PluginProcessor::resizeOutputDelayLine(TrackRuntime& runtime, int latency)
{
    runtime.outputMixer.growForLatency(latency, getCallbackLock());
}

void PluginProcessor::distributeRoutesToTracks()
{
    // Routes and tracks are copied first, so the engines are called with neither mutex held. A
    // track's position in the list selects its routes, so this has to run again when the order
    // changes.
    const auto routes = routeState.copyRoutes();
    const auto runtimes = snapshotTrackRuntimes();
    for (std::size_t index = 0; index < runtimes.size(); ++index)
        runtimes[index]->engine->setHostedParameterRoutes(
            hostedRoutesForTrack(routes, static_cast<int>(index)));
}

//==============================================================================
void PluginProcessor::recomputeLatencyAndTail()
{
    // Takes the largest latency of all tracks as the plug-in's own, makes room in each mixer for
    // it, and then reports it or holds it back. The mutex is recursive, so a call that comes back
    // on the same thread while the host is being told does not deadlock.
    const std::lock_guard<std::recursive_mutex> lock(latencyMutex);
    if (shuttingDown)
        return;
    if (!enginesPrepared)
    {
        latencyRecomputePending = true;
        return;
    }
    // Read before the list is copied, so a replacement at any later point shows as a different
    // stamp.
    const auto stamp = topologyStamp.load();
    latencyRecomputePending = false;

    const auto runtimes = snapshotTrackRuntimes();
    int largest = 0;
    for (const auto& runtime : runtimes)
    {
        // Stored per track because mixTrackOutput subtracts it. Latencies of 0, 128 and 512 make
        // the largest 512 and the delays 512, 384 and 0.
        runtime->ownLatencySamples = std::max(0, runtime->engine->getRuntime().getRenderLatencySamples());
        largest = std::max(largest, runtime->ownLatencySamples.load());
    }
    // The mixers grow before the new latency is stored, so that a longer delay is not asked of a
    // line still sized for the old one.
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
    // Also drops a change that has become pointless: if 1024 was pending over a reported 512 and
    // the tracks are back at 512, nothing is left to apply.
    latencyChangePending = false;
    reportedLatencySamples = largest;
    pendingLatencySamples = largest;
    // The host is told only of a real difference, since a latency change can make it rebuild its
    // delay compensation.
    if (getLatencySamples() != largest)
        setLatencySamples(largest);
}

// Finishes what recomputeLatencyAndTail had to put off: first a recompute asked for while the
// engines were unprepared, then a latency change held back during playback or an offline render.
void PluginProcessor::serviceTrackEngines()
{
    bool recompute = false;
    {
        const std::lock_guard<std::recursive_mutex> lock(latencyMutex);
        recompute = latencyRecomputePending;
    }
    if (recompute)
        recomputeLatencyAndTail();

    // A quick test without the mutex. The conditions are tested again under it, because playback
    // may start or the engines be released in between.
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

//==============================================================================
void PluginProcessor::beginEditScope()
{
    // Scopes nest by count. While the depth is above 0, a one-shot edit waits for the outermost
    // scope to close.
    const juce::SpinLock::ScopedLockType lock(editScopeSpinLock);
    if (!shuttingDown)
        ++editScope.depth;
}

// Only the close that brings the depth to 0 decides on a capture. A continuous scope defers it, a
// one-shot scope with edits makes it due now, and one without edits leaves no trace. An end
// without a matching begin is ignored.
void PluginProcessor::endEditScope(bool continuous)
{
    {
        const juce::SpinLock::ScopedLockType lock(editScopeSpinLock);
        if (shuttingDown || editScope.depth <= 0)
            return;
        if (--editScope.depth > 0)
            return;
        // A value of 0 or more is a revision the host has asked for. The capture flags stay
        // untouched then, but the update is still triggered.
        if (requestedHostRevision < 0)
        {
            if (continuous)
                editScope.captureDeferred = true;
            else if (!editScope.editedSinceCapture)
                return;
            else
                editScope.captureDueNow = true;
        }
    }
    // During a restore the flags stay set, but no update is asked for here.
    if (!restoringState)
        triggerAsyncUpdate();
}

void PluginProcessor::markEdited(bool continuous)
{
    {
        const juce::SpinLock::ScopedLockType lock(editScopeSpinLock);
        if (shuttingDown)
            return;
        // Remembered even inside an open scope, where a one-shot edit makes no capture due yet:
        // endEditScope reads it to tell an edited scope from an empty one.
        editScope.editedSinceCapture = true;
        if (continuous)
            editScope.captureDeferred = true;
        else if (editScope.depth == 0)
            editScope.captureDueNow = true;
    }
    if (!restoringState)
        triggerAsyncUpdate();
}

void PluginProcessor::markChildStateChanged(TrackRuntime& runtime, bool continuous, std::uint64_t revision)
{
    // Revision 0 cannot be compared with the others, so such a change always counts as an edit.
    if (revision == 0)
    {
        markEdited(continuous);
        return;
    }
    // The committed revision already covers this change: with 7 committed, a late 7 is dropped and
    // 8 goes on.
    if (revision <= runtime.committedChildStateRevision)
        return;
    if (restoringState)
    {
        // Changes during a restore are held and not marked as edits. The loop keeps the highest
        // revision whatever the order of arrival: 5 then 8 gives 8, and a late 6 changes nothing.
        auto held = runtime.heldChildStateRevision.load();
        while (held < revision && !runtime.heldChildStateRevision.compare_exchange_weak(held, revision))
        {
        }
        // Never cleared here, so a single one-shot change among continuous ones marks the whole
        // held change.
        if (!continuous)
            runtime.heldChildStateOneShot = true;
        return;
    }
    markEdited(continuous);
}

void PluginProcessor::onHostUndoRevisionChanged(int value)
{
    // The cast turns a negative value into a very large one, so a single comparison limits the
    // range to 0 through 65535. The current revision is ignored unless a restore is under way.
    if (static_cast<unsigned int>(value) >= 65536u || shuttingDown || revisionCallbackSuppression > 0 ||
        (value == currentHostUndoRevision && !restoringState))
        return;
    requestedHostRevision = value;
    // Without a message manager nothing could deliver the update; the request itself stays stored.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        triggerAsyncUpdate();
}

PluginProcessor::EditScopeState PluginProcessor::getEditScopeState() const
{
    // The whole state is copied under the lock, so its depth and flags belong to the same moment.
    const juce::SpinLock::ScopedLockType lock(editScopeSpinLock);
    return editScope;
}

void PluginProcessor::handleAsyncUpdate()
{
    // History captures and host revision restores are taken here once the undo history is in place.
}

} // namespace velkora

// JUCE's plug-in wrapper calls this for each new instance and takes ownership of the returned
// object.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new velkora::PluginProcessor();
}
