#include "processor/frame/PluginProcessor.h"

#include "engine/track/TrackEngine.h"
#include "hosting/seams/HostingClock.h"
#include "hosting/threads/PendingReleases.h"
#include "processor/block/LastNoteOn.h"
#include "processor/frame/RetiredThreadPools.h"
#include "processor/frame/TrackSeed.h"
#include "processor/mixing/OutputGain.h"
#include "processor/state/StateDocumentWriter.h"
#include "processor/state/StateWriteLock.h"
#include "processor/state/elements/EngineTrackStateWriter.h"
#include "processor/state/elements/ModulationMatrixElement.h"
#include "processor/state/elements/OutputsElement.h"
#include "processor/state/elements/SampleAssetsElement.h"
#include "processor/state/elements/SavedTrackRouting.h"
#include "processor/state/elements/TrackStateElement.h"

#include <algorithm>
#include <cmath>

namespace velkora
{
namespace
{

constexpr int maxTrackDelaySamples = TrackOutputMixer::maxDelaySamples;
// A continuous change is captured once it has been calm for this long.
constexpr int calmSpellMs = 300;
// How long, on the hosting clock, such a capture waits for a child's state copy still owed, and how often it
// looks again meanwhile.
constexpr double childStateCopyWaitLimitMs = 1000.0;
constexpr int childStateCopyRetryMs = 25;
// How long the destructor waits for a running sample job.
constexpr int sampleJobShutdownWaitMs = 1000;

bool isMessageThread()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && messageManager->isThisTheMessageThread();
}

} // namespace

// "MAIN", enabled, and the pool "OUT 1" to "OUT 15", all stereo and off until the host activates them:
// a host counts only buses active by default, so the plug-in still shows as a stereo instrument.
juce::AudioProcessor::BusesProperties PluginProcessor::outputBusPool()
{
    auto buses = BusesProperties().withOutput("MAIN", juce::AudioChannelSet::stereo(), true);
    for (int bus = 1; bus < outputBusPoolSize; ++bus)
        buses = buses.withOutput("OUT " + juce::String(bus), juce::AudioChannelSet::stereo(), false);
    return buses;
}

PluginProcessor::PluginProcessor() : juce::AudioProcessor(outputBusPool())
{
    publishBusMapping();
    hostParameters =
        HostParameters::addTo(*this, playTouched, [this](int value) { onHostUndoRevisionChanged(value); });
    outputGainParameter = hostParameters.outputGain;

    {
        const std::lock_guard<std::recursive_mutex> lock(gate->mutex);
        gate->owner = this;
    }

    auto first = createTrackRuntime();
    first->midiInputChannel = 1;
    first->reportsLatency = true;
    first->mayOpenEditScopes = true;
    {
        const std::lock_guard<std::mutex> lock(tracksMutex);
        tracks.reserve(1);
        tracks.push_back(std::move(first));
        trackCount = 1;
    }

    // The state as constructed is the history's one entry, under revision 0.
    HistoryImage initial;
    writeStateForHistory(initial);
    refreshHostStateCache();
    history.resetHistory(0, history.makeHistoryImage(0, initial.state, initial.assets, initial.trackKeys));
}

PluginProcessor::~PluginProcessor()
{
    shuttingDown = true;
    {
        const std::lock_guard<std::recursive_mutex> lock(gate->mutex);
        gate->owner = nullptr;
    }
    // A deferred undo must not start over a processor being torn down.
    historyStepTimer.shutdown();
    waitingPluginLoadTimer.shutdown();
    // The apply steps may be running on the message thread while the host destroys the processor: the
    // queues are touched under the authoring mutex, which they hold.
    {
        const std::lock_guard<std::recursive_mutex> authoring(authoringMutex);
        for (const auto& request : sampleFolderScanQueue)
            request->cancelled = true;
    }
    // Queued jobs are dropped and running ones told to stop and waited for, within a bound: the host
    // waits on this call. A job that overruns it keeps the pool and finishes on its own; it holds only
    // its request and the gate, which no longer names this processor.
    retiredThreadPools::shutDown(std::move(sampleWorkerPool), sampleJobShutdownWaitMs);
    {
        const std::lock_guard<std::recursive_mutex> authoring(authoringMutex);
        sampleLoadQueue.clear();
        sampleFolderScanQueue.clear();
        publishSampleQueueSizes();
    }
    engineServiceTimer.shutdown();
    {
        // The update looks at the timer under the same mutex before it restarts it for sample work.
        const std::lock_guard<std::recursive_mutex> authoring(authoringMutex);
        stopTimer();
    }
    cancelPendingUpdate();
    if (hostParameters.stateRevision != nullptr && revisionGestureOpen.exchange(false))
        hostParameters.stateRevision->endChangeGesture();

    TrackList retired;
    {
        const std::lock_guard<std::mutex> lock(tracksMutex);
        retired.swap(tracks);
        trackCount = 0;
    }
    // The runtimes (and their children) go on the message thread, where their graphs are rebuilt, and
    // the wait for them is also the wait for an update or timer call of this processor running there.
    MessageThreadHandoff::runAndWait([released = std::move(retired)]() mutable { released.clear(); });
    // The children themselves go a grace period later, on the message thread: a host that unloads the
    // plug-in as soon as this returns would leave them undestroyed. Bounded like every other wait.
    // A thread that holds the message manager's lock cannot wait for the loop: they go at its next turn.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (!MessageThreadHandoff::mayRunHere())
        waitForPendingReleases(MessageThreadHandoff::waitLimitMs);
    else if (messageManager != nullptr && !messageManager->isThisTheMessageThread())
        expeditePendingReleases();
}

//==============================================================================
bool PluginProcessor::isBusesLayoutSupported(const BusesLayout& layout) const
{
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
    try
    {
        writeState(destData, nullptr, true);
    }
    catch (const std::bad_alloc&)
    {
        destData.reset();
    }
}

void PluginProcessor::writeState(juce::MemoryBlock& destination,
                                 std::vector<std::shared_ptr<const SampleAsset>>* assets, bool hostForm)
{
    writeState(&destination, assets, hostForm);
}

void PluginProcessor::refreshHostStateCache()
{
    writeState(nullptr, nullptr, true);
}

void PluginProcessor::writeState(juce::MemoryBlock* destination,
                                 std::vector<std::shared_ptr<const SampleAsset>>* assets, bool hostForm)
{
    const auto authoring = lockForStateWrite(authoringMutex, hostForm, lastHostState, destination);
    if (!authoring.owns_lock())
        return;

    // The root, the modulation matrix, the outputs, each track's routing followed by its engine's content,
    // and the samples.
    StateDocumentWriter::Parts parts;
    parts.root.outputGainMilliDecibels = hostParameters.outputGain != nullptr
                                             ? roundToSavedInteger(hostParameters.outputGain->get() * 1000.0)
                                             : 0;
    parts.root.hostUndoRevision = currentHostUndoRevision.load();
    parts.root.play = hostParameters.play == nullptr || hostParameters.play->get();
    parts.root.selectedScale = selectedScaleIndex.load();
    parts.root.playMode = playMode.load();

    std::array<float, HostParameters::modulationSourceCount> sources{};
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (const auto* source = hostParameters.modulationSources[i])
            sources[i] = source->get();
    {
        const std::lock_guard<std::mutex> routesLock(routeState.mutex);
        parts.modulationMatrix = ModulationMatrixElement::create(sources, routeState.routes);
    }
    // The buses the project asked for, whatever the host has activated.
    parts.outputs = OutputsElement::create(getRequestedOutputBusCount());

    const auto runtimes = snapshotTrackRuntimes();
    std::vector<std::shared_ptr<const SampleAsset>> trackAssets;
    for (std::size_t index = 0; index < runtimes.size(); ++index)
    {
        const auto& runtime = *runtimes[index];
        const auto flags = runtime.mixFlags.load();
        SavedTrackRouting routing;
        routing.index = static_cast<int>(index);
        routing.muted = (flags & 1) != 0;
        routing.soloed = (flags & 2) != 0;
        routing.audioOutput = runtime.audioOutput.load();
        routing.midiInputChannel = runtime.midiInputChannel.load();
        routing.volumeMilliDecibels = runtime.volumeMilliDecibels.load();
        routing.pan = runtime.pan.load();
        // The asset whose bytes are appended is the one the track element names: both come from one
        // capture of the engine, so a sample installed meanwhile cannot split them.
        auto content = captureTrackState(*runtime.engine);
        trackAssets.push_back(content.sampleAsset);
        parts.tracks.push_back(routing.createTrackElement());
        writeTrackState(content, *parts.tracks.back());
    }
    parts.assets = StateDocumentWriter::collectSampleAssets(trackAssets);
    if (!parts.assets.empty())
        parts.sampleAssets = SampleAssetsElement::create(parts.assets);
    if (assets != nullptr)
        *assets = parts.assets;

    if (!hostForm)
    {
        StateDocumentWriter::write(std::move(parts), false, *destination);
        return;
    }
    // The cache shares the samples' bytes with their assets; only the destination gets a flat copy.
    auto chunk =
        std::make_shared<const HostStateChunk>(StateDocumentWriter::writeHostChunk(std::move(parts)));
    if (destination != nullptr)
        chunk->copyTo(*destination);
    lastHostState.replace(std::move(chunk));
}

void PluginProcessor::writeStateForHistory(HistoryImage& image)
{
    juce::MemoryBlock written;
    image.assets.clear();
    writeState(written, &image.assets, false);
    image.state = std::move(written);
    image.trackKeys.clear();
    for (const auto& runtime : snapshotTrackRuntimes())
        image.trackKeys.push_back(runtime->trackKey.load());
}

// After a host load through here, JUCE 7.0.5's VST 3 wrapper tells the host that every parameter value
// changed (restartComponent from its setComponentState); Ardour 7.3 freezes in that call when it loads one
// of its own presets, whatever the plug-in does here.
void PluginProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    try
    {
        readState(data, static_cast<std::size_t>(sizeInBytes));
    }
    catch (...)
    {
        // Out of memory (or any other failure) ends the read, which leaves nothing half done; nothing may
        // reach the host, which is told nothing.
    }
}

//==============================================================================
void PluginProcessor::processorLayoutsChanged()
{
    // The framework turns the host's bus activations into a layout; each bus whose state moved is an
    // activation change.
    const int count = getBusCount(false);
    for (int index = 0; index < count; ++index)
    {
        const bool enabled = getBus(false, index)->isEnabled();
        if (busMapping.isActivationSet(index) != enabled)
            setOutputBusActive(index, enabled);
    }
    publishBusMapping();
}

void PluginProcessor::setOutputBusActive(int index, bool active)
{
    const int count = getBusCount(false);
    if (index < 0 || index >= count)
        return;
    busMapping.setActive(index, active, count);
    publishBusMapping();
}

void PluginProcessor::publishBusMapping()
{
    std::vector<int> channelCounts;
    const int count = getBusCount(false);
    channelCounts.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index)
        channelCounts.push_back(getChannelCountOfBus(false, index));
    // Only a VST 3 host activates buses; elsewhere an enabled stereo bus is heard.
    busMapping.publish(channelCounts, wrapperType == wrapperType_VST3);
}

//==============================================================================
PluginProcessor::EngineCallbacks
PluginProcessor::makeEngineCallbacks(const std::shared_ptr<TrackRuntime>& runtime) const
{
    const std::weak_ptr<TrackRuntime> weak = runtime;
    const auto sharedGate = gate;
    EngineCallbacks callbacks;

    callbacks.onLatencyChanged = [sharedGate, weak]
    {
        const std::lock_guard<std::recursive_mutex> lock(sharedGate->mutex);
        if (const auto target = weak.lock())
        {
            ++target->engineGeneration;
            if (sharedGate->owner != nullptr && target->reportsLatency)
                sharedGate->owner->recomputeLatencyAndTail();
        }
    };

    callbacks.onChildStateChanged = [sharedGate, weak](bool continuous, std::uint64_t revision)
    {
        const std::lock_guard<std::recursive_mutex> lock(sharedGate->mutex);
        const auto target = weak.lock();
        if (sharedGate->owner != nullptr && target != nullptr && target->mayOpenEditScopes)
            sharedGate->owner->markChildStateEdited(*target, continuous, revision);
    };

    // reported: an end the child made (false: made up for a gesture it left open), which is captured as a
    // continuous change; a start that is a new edit (false: it continues the child's own change of this
    // turn).
    callbacks.onChildStateChangeGesture = [sharedGate, weak](bool begin, bool reported)
    {
        const std::lock_guard<std::recursive_mutex> lock(sharedGate->mutex);
        const auto target = weak.lock();
        if (sharedGate->owner == nullptr || target == nullptr)
            return;
        if (begin)
        {
            if (!target->mayOpenEditScopes)
                return;
            ++target->gestureScopeCount;
            sharedGate->owner->beginEditScope(reported);
            return;
        }
        auto open = target->gestureScopeCount.load();
        while (open > 0 && !target->gestureScopeCount.compare_exchange_weak(open, open - 1))
        {
        }
        if (open > 0)
            sharedGate->owner->endEditScope(reported);
    };
    return callbacks;
}

std::shared_ptr<TrackRuntime> PluginProcessor::createTrackRuntime()
{
    const auto id = nextRuntimeId.fetch_add(1);
    auto runtime = std::make_shared<TrackRuntime>(id);
    runtime->trackKey = id;
    auto callbacks = makeEngineCallbacks(runtime);
    runtime->engine.reset(new TrackEngine(std::move(callbacks.onLatencyChanged), makeTrackSeed(id),
                                          std::move(callbacks.onChildStateChanged),
                                          std::move(callbacks.onChildStateChangeGesture)));
    return runtime;
}

void PluginProcessor::prepareTrackRuntime(TrackRuntime& runtime, const RenderConfiguration& configuration)
{
    runtime.engine->setNonRealtime(nonRealtime.load());
    runtime.engine->prepareToPlay(configuration.sampleRate, configuration.blockSize, 2);

    const int latency = std::max(pendingLatencySamples.load(), reportedLatencySamples.load());
    runtime.outputMixer.prepare(configuration.sampleRate, latency, runtime.engineGeneration.load());
    runtime.preparedConfigSerial = configuration.serial;
}

std::shared_ptr<TrackRuntime> PluginProcessor::getTrackRuntime(int index) const
{
    const std::lock_guard<std::mutex> lock(tracksMutex);
    if (index < 0 || static_cast<std::size_t>(index) >= tracks.size())
        return {};
    return tracks[static_cast<std::size_t>(index)];
}

PluginProcessor::TrackList PluginProcessor::snapshotTrackRuntimes() const
{
    const std::lock_guard<std::mutex> lock(tracksMutex);
    return tracks;
}

bool PluginProcessor::replaceTrackList(TrackListReplacement replacement)
{
    // Resumes what it suspended however the replacement is left.
    struct SuspensionGuard
    {
        explicit SuspensionGuard(PluginProcessor& p) : processor(p), suspended(!p.isSuspended())
        {
            if (suspended)
                processor.suspendProcessing(true);
        }
        ~SuspensionGuard()
        {
            if (suspended)
                processor.suspendProcessing(false);
        }
        SuspensionGuard(const SuspensionGuard&) = delete;
        SuspensionGuard& operator=(const SuspensionGuard&) = delete;

        PluginProcessor& processor;
        const bool suspended;
    };

    // Declared before the guard: the old list is dropped only once processing runs again, outside every
    // lock.
    TrackList retired;
    const SuspensionGuard suspension(*this);
    bool replaced = false;
    {
        const juce::ScopedLock audioCallbackLock(getCallbackLock());
        const std::lock_guard<std::mutex> configLock(renderConfigMutex);
        const std::lock_guard<std::mutex> tracksLock(tracksMutex);
        const std::lock_guard<std::mutex> routesLock(routeState.mutex);

        bool unchanged = topologyStamp == replacement.topologyStamp &&
                         stateLoadCounter == replacement.stateLoadCounter &&
                         trackCount == replacement.trackCount;
        if (unchanged && !replacement.newRuntimes.empty())
        {
            // New runtimes must be prepared for the configuration the audio thread runs with now.
            const auto& built = replacement.preparedWith;
            unchanged = built.prepared == renderConfig.prepared &&
                        (!renderConfig.prepared ||
                         (built.serial == renderConfig.serial &&
                          std::all_of(replacement.newRuntimes.begin(), replacement.newRuntimes.end(),
                                      [this](const std::shared_ptr<TrackRuntime>& runtime)
                                      { return runtime->preparedConfigSerial == renderConfig.serial; })));
        }
        if (unchanged && replacement.admitRoutes)
            unchanged = replacement.admitRoutes(routeState);

        if (unchanged)
        {
            // Nothing from here on allocates, so a list that is swapped in stays swapped in.
            retired.swap(tracks);
            tracks = std::move(replacement.tracks);
            if (replacement.followRoutes)
                replacement.followRoutes(routeState);
            for (const auto& runtime : replacement.newRuntimes)
            {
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
        recomputeLatencyAndTail();
        markEdited(false);
    }
    return replaced;
}

int PluginProcessor::detachGestureScopes(TrackRuntime& runtime)
{
    runtime.mayOpenEditScopes = false;
    const std::lock_guard<std::recursive_mutex> lock(gate->mutex);
    return runtime.gestureScopeCount.exchange(0);
}

void PluginProcessor::releaseGestureScopes(int count)
{
    // Closed like continuous scopes: the history entry follows from the deferred capture.
    for (int i = 0; i < count; ++i)
        endEditScope(true);
}

//==============================================================================
void PluginProcessor::mixTrackOutput(TrackRuntime& runtime, const juce::AudioBuffer<float>& trackBuffer,
                                     juce::AudioBuffer<float>& outputBuffer, int start, int count,
                                     int processorLatency, float gainLeft, float gainRight,
                                     bool audible) noexcept
{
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
    velkora::applyOutputGain(outputGainRamp, target, outputBuffer);
}

void PluginProcessor::resetOutputDelayLines() noexcept
{
    for (const auto& runtime : tracks)
        runtime->outputMixer.invalidate();
}

void PluginProcessor::setBlockOutputChannel(TrackRuntime& runtime, int outputChannel) noexcept
{
    runtime.blockOutputChannel = outputChannel;
    if (outputChannel != runtime.lastOutputChannel)
    {
        runtime.outputMixer.invalidate();
        runtime.lastOutputChannel = outputChannel;
    }
}

void PluginProcessor::noteLastNoteOn(const juce::MidiBuffer& midi, bool stepEntry) noexcept
{
    lastNoteOnWord = nextLastNoteOnWord(lastNoteOnWord.load(), midi, stepEntry);
}

void PluginProcessor::resizeOutputDelayLine(TrackRuntime& runtime, int latency)
{
    runtime.outputMixer.growForLatency(latency, getCallbackLock());
}

void PluginProcessor::distributeRoutesToTracks()
{
    const auto routes = routeState.copyRoutes();
    const auto runtimes = snapshotTrackRuntimes();
    for (std::size_t index = 0; index < runtimes.size(); ++index)
        runtimes[index]->engine->setHostedParameterRoutes(
            hostedRoutesForTrack(routes, static_cast<int>(index)));
}

//==============================================================================
void PluginProcessor::beginEditScope(bool cutsOffWaitingEdit)
{
    yieldTakeScope();
    // An undo or redo still waiting for the children is dropped: it was asked for before this edit. A
    // capture still waiting from an earlier edit becomes its own entry before this edit starts.
    clearPendingHistoryStep();
    if (cutsOffWaitingEdit)
        flushPendingHistoryCapture();
    if (editScopes.begin())
        beginRevisionGesture();
}

void PluginProcessor::endEditScope(bool continuous)
{
    switch (editScopes.end(continuous, isMessageThread()))
    {
    case EditScopeTracker::Close::nothing:
        break;
    case EditScopeTracker::Close::endGesture:
        endRevisionGesture();
        break;
    case EditScopeTracker::Close::commitNow:
        commitPendingHistoryCapture();
        break;
    case EditScopeTracker::Close::postUpdate:
        triggerAsyncUpdate();
        break;
    }
}

void PluginProcessor::openTakeScope()
{
    closeTakeScope();
    beginEditScope();
    editScopes.holdTake();
}

void PluginProcessor::closeTakeScope()
{
    if (editScopes.releaseTake())
        endEditScope(false);
}

void PluginProcessor::yieldTakeScope()
{
    // Another edit never joins the live take: the take so far becomes an entry of its own first.
    if (editScopes.yieldTake())
        endEditScope(false);
}

void PluginProcessor::markEdited(bool continuous)
{
    if (editScopes.mark(continuous) && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        triggerAsyncUpdate();
}

void PluginProcessor::markChildStateEdited(TrackRuntime& runtime, bool continuous, std::uint64_t changeCount)
{
    if (changeCount == 0)
    {
        markEdited(continuous);
        return;
    }
    const bool post = editScopes.withLock(
        [&](EditScopeTracker::State& state)
        {
            // A count a restore in place already absorbed is no edit either.
            const auto absorbed = runtime.engine != nullptr ? runtime.engine->getChildStateChangeCount() : 0;
            if (shuttingDown || changeCount <= std::max(absorbed, runtime.committedChildStateRevision))
                return false;
            if (restoringState)
            {
                // The restore's end turns the highest newer count into one marking.
                auto held = runtime.heldChildStateRevision.load();
                while (held < changeCount &&
                       !runtime.heldChildStateRevision.compare_exchange_weak(held, changeCount))
                {
                }
                if (!continuous)
                    runtime.heldChildStateOneShot = true;
                return false;
            }
            EditScopeTracker::applyMark(state, continuous);
            return true;
        });
    if (post && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        triggerAsyncUpdate();
}

void PluginProcessor::onHostUndoRevisionChanged(int value)
{
    if (static_cast<unsigned int>(value) > HostUndoRevisionParameter::maximumRevision || shuttingDown ||
        revisionCallbackSuppression > 0 || (value == currentHostUndoRevision && !restoringState))
        return;
    requestedHostRevision = value;
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        triggerAsyncUpdate();
}

//==============================================================================
void PluginProcessor::beginRevisionGesture()
{
    auto* parameter = hostParameters.stateRevision;
    if (!isMessageThread() || parameter == nullptr || shuttingDown || restoringState)
        return;
    bool closed = false;
    if (revisionGestureOpen.compare_exchange_strong(closed, true))
        parameter->beginChangeGesture();
}

void PluginProcessor::endRevisionGesture()
{
    auto* parameter = hostParameters.stateRevision;
    if (!isMessageThread() || parameter == nullptr)
        return;
    bool open = true;
    if (revisionGestureOpen.compare_exchange_strong(open, false))
        parameter->endChangeGesture();
}

void PluginProcessor::setRevisionParameter(int revision, bool announce)
{
    auto* parameter = hostParameters.stateRevision;
    const auto normalised = parameter->convertTo0to1(static_cast<float>(revision));
    ++revisionCallbackSuppression;
    static_cast<juce::AudioProcessorParameter*>(parameter)->setValue(normalised);
    if (announce)
        parameter->sendValueChangedMessageToListeners(normalised);
    --revisionCallbackSuppression;
}

void PluginProcessor::tellHostStateChanged()
{
    updateHostDisplay(juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged(true));
}

void PluginProcessor::captureHistoryEntry()
{
    if (hostParameters.stateRevision == nullptr || shuttingDown || restoringState)
        return;
    beginRevisionGesture();
    const auto revision = history.allocateHostUndoRevision(-1);
    currentHostUndoRevision = static_cast<int>(revision);

    // The parameter's own callback must not take the new revision for a host request while the entry for
    // it is being written.
    ++revisionCallbackSuppression;
    setRevisionParameter(static_cast<int>(revision), true);
    HistoryImage written;
    writeStateForHistory(written);
    history.appendHistoryEntryForRevision(
        revision, history.makeHistoryImage(revision, written.state, written.assets, written.trackKeys));
    --revisionCallbackSuppression;
}

void PluginProcessor::commitPendingHistoryCapture()
{
    std::unique_lock<std::recursive_mutex> authoring(authoringMutex, std::try_to_lock);
    if (!authoring.owns_lock())
    {
        // An authoring operation is under way; its end posts the update that retries.
        triggerAsyncUpdate();
        return;
    }
    if (!editScopes.takeEditForCapture())
        return;
    captureHistoryEntry();
    tellHostStateChanged();
    endRevisionGesture();
}

void PluginProcessor::flushPendingHistoryCapture()
{
    // The timer at the calm spell's interval is the capture's; at the sample interval it only retries loads.
    const bool calmSpellRunning = isTimerRunning() && getTimerInterval() == calmSpellMs;
    if (!isMessageThread() || !editScopes.takeCaptureToFlush(calmSpellRunning))
        return;
    stopTimer();
    commitPendingHistoryCapture();
    if (editScopes.isIdle())
        endRevisionGesture();
    // Stopping the timer for the capture must not strand a sample load that waits for its retry.
    startSampleTimerWhilePending();
}

void PluginProcessor::timerCallback()
{
    stopTimer();
    applySampleFolderScans();
    applyFinishedSampleLoads();
    if (captureAwaitsChildStateCopies())
    {
        startTimer(childStateCopyRetryMs);
        return;
    }
    if (editScopes.takeTimerCapture())
    {
        commitPendingHistoryCapture();
        if (editScopes.isSettled())
            endRevisionGesture();
    }
    startSampleTimerWhilePending();
}

bool PluginProcessor::captureAwaitsChildStateCopies()
{
    const auto edited = editScopes.getState().editedSinceCapture ? snapshotTrackRuntimes() : TrackList{};
    if (std::none_of(edited.begin(), edited.end(),
                     [](const auto& runtime) { return runtime->engine->isChildStateCopyOwed(); }))
    {
        childStateCopyAwaitedSinceMs = -1.0;
        return false;
    }
    const auto now = HostingClock::millisecondCounterHiRes();
    if (childStateCopyAwaitedSinceMs < 0.0)
        childStateCopyAwaitedSinceMs = now;
    if (now - childStateCopyAwaitedSinceMs < childStateCopyWaitLimitMs)
        return true;
    childStateCopyAwaitedSinceMs = -1.0;
    return false;
}

void PluginProcessor::handleAsyncUpdate()
{
    applySampleFolderScans();
    applyFinishedSampleLoads();
    handleHistoryUpdate();
    startSampleTimerWhilePending();
}

void PluginProcessor::handleHistoryUpdate()
{
    if (revisionGestureEndPending.exchange(false) && isMessageThread() &&
        hostParameters.stateRevision != nullptr)
    {
        bool open = true;
        if (revisionGestureOpen.compare_exchange_strong(open, false))
            hostParameters.stateRevision->endChangeGesture();
    }

    // A restored revision replaced whatever edit was waiting: there is nothing left to capture.
    if (applyHostRevisionRequest())
        return;

    switch (editScopes.takeUpdateCapture())
    {
    case EditScopeTracker::Update::nothing:
        break;
    case EditScopeTracker::Update::commitNow:
        stopTimer();
        commitPendingHistoryCapture();
        break;
    case EditScopeTracker::Update::startCalmSpell:
        // Every further continuous change posts another update and so restarts the wait.
        startTimer(calmSpellMs);
        break;
    }
}

//==============================================================================
std::shared_ptr<TrackRuntime> PluginProcessor::getTrackRuntimeIfCurrent(int index, std::uint64_t stamp) const
{
    const std::lock_guard<std::mutex> lock(tracksMutex);
    if (stamp != topologyStamp || index < 0 || static_cast<std::size_t>(index) >= tracks.size())
        return {};
    return tracks[static_cast<std::size_t>(index)];
}

bool PluginProcessor::hasTrackChild(int index) const
{
    const auto runtime = getTrackRuntime(index);
    return runtime != nullptr && runtime->engine->getRuntime().hasLoadedChild();
}

juce::String PluginProcessor::getTrackStatusText(int index) const
{
    const auto runtime = getTrackRuntime(index);
    return runtime != nullptr ? runtime->engine->getStatusText() : juce::String();
}

juce::String PluginProcessor::getTrackChildName(int index) const
{
    const auto runtime = getTrackRuntime(index);
    return runtime != nullptr ? runtime->engine->getRuntime().getChildName() : juce::String();
}

} // namespace velkora

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new velkora::PluginProcessor();
}
