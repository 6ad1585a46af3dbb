#include "engine/track/TrackEngine.h"

#include "hosting/audio/UsableSampleRate.h"
#include "hosting/text/StoredText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

namespace velkora
{

namespace
{
constexpr int maxSampleNameLength = 255;
constexpr int maxSourcePathLength = 4096;
constexpr int childMidiReserveBytes = 524288;
constexpr std::uint8_t defaultSpeedIndex = 18;

bool isAsciiLetter(juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
} // namespace

bool isValidSampleSourcePath(const juce::String& path)
{
    if (path.isEmpty())
        return true;
    // Bytes that are not well-formed UTF-8 decode to other characters: saved, the path would name
    // another file, or be written as what the state reader refuses.
    if (path.length() > maxSourcePathLength || !isStorableText(path))
        return false;
    for (auto p = path.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < 32 || c == 127)
            return false;
    }
    if (path.startsWithChar('/') || path.startsWith("\\\\"))
        return true;
    return path.length() >= 3 && isAsciiLetter(path[0]) && path[1] == ':' &&
           (path[2] == '/' || path[2] == '\\');
}

//==============================================================================
void TrackEngine::PlayPositionWriter::enter() noexcept
{
    while (!tryEnter())
        std::this_thread::yield();
}

//==============================================================================
TrackEngine::TrackEngine(std::function<void()> latencyChanged, std::uint64_t seed,
                         std::function<void(bool, std::uint64_t)> childStateChanged,
                         std::function<void(bool, bool)> childStateChangeGesture)
    : callbackGate(std::make_shared<AuthoringCallbackGate>())
{
    onLatencyChanged = std::move(latencyChanged);
    onChildStateChanged = std::move(childStateChanged);
    onChildStateChangeGesture = std::move(childStateChangeGesture);

    // The caller replaces a zero seed by the default; the engine keeps whatever it is given.
    randomSeed = seed;
    order.rebase(OrderSetting{PlaybackMode::forward, 32, seed});

    const auto initial = makePatternSnapshot(model);
    for (int slot = 0; slot < decltype(patternSlots)::slotCount; ++slot)
        patternSlots.writable(slot) = initial;

    callbackGate->owner = this;
    installRuntimeCallbacks();
}

TrackEngine::~TrackEngine()
{
    runtime.shutdown();
    {
        const std::lock_guard<std::recursive_mutex> fence(callbackGate->mutex);
        callbackGate->owner = nullptr;
    }
    // A pending sync goes now, with its copy of the gate.
    delayedCalls.cancelAll();
    runtime.cancelPendingLoad();
    // The operation in flight never completes now: its markers go with it, or the next session would
    // report a crash that never happened.
    releasePendingMarkers(false);
}

void TrackEngine::installRuntimeCallbacks()
{
    // Each callback holds the gate, so one that arrives after the engine is gone does nothing.
    const auto gate = callbackGate;
    runtime.onAuthoringChange = [gate]
    {
        const std::lock_guard<std::recursive_mutex> fence(gate->mutex);
        if (auto* engine = gate->owner)
            engine->handleAuthoringChange();
    };
    runtime.onPersistentStateChanged = [gate](bool settled, int tag, bool persistent)
    {
        const std::lock_guard<std::recursive_mutex> fence(gate->mutex);
        if (auto* engine = gate->owner)
            engine->handlePersistentStateChanged(settled, tag, persistent);
    };
    runtime.onPointerGestureConfirmed = [gate](int tag)
    {
        const std::lock_guard<std::recursive_mutex> fence(gate->mutex);
        if (auto* engine = gate->owner)
            engine->handlePointerGestureConfirmed(tag);
    };
    runtime.onStateChangeGesture = [gate](bool starting, bool reported)
    {
        const std::lock_guard<std::recursive_mutex> fence(gate->mutex);
        if (auto* engine = gate->owner)
            engine->handleStateChangeGesture(starting, reported);
    };
    runtime.onEditorSessionSettled = [gate]
    {
        const std::lock_guard<std::recursive_mutex> fence(gate->mutex);
        if (auto* engine = gate->owner)
            engine->handleEditorSessionSettled();
    };
    runtime.onRenderPreparation = [gate](HostedPluginRuntime::RenderPreparationToken token,
                                         HostedPluginRuntime::PluginSnapshot snapshot)
    {
        const std::lock_guard<std::recursive_mutex> fence(gate->mutex);
        if (auto* engine = gate->owner)
            engine->handleRenderPreparation(token, std::move(snapshot));
    };
}

//==============================================================================
int TrackEngine::prepareToPlay(double newSampleRate, int blockSize, int outputChannels)
{
    // An infinite rate would stop the cut filters' glide for good.
    sampleRate = usableSampleRate(newSampleRate);
    voice.prepare(sampleRate);

    voiceStep = -1;
    voiceSampleSerial.store(0, std::memory_order_relaxed);
    voiceStartPpqValid = 0;
    voiceNoteHeld = 0;
    resetPlayPositionFromMessageThread({0, -1.0});
    recorder.setStepGestureActive(false);

    resetRenderState();

    // Only a track with a child feeds it MIDI; the others keep no room for it.
    if (runtime.hasLoadedChild())
        reserveChildMidiBuffers();
    else
        freeChildMidiBuffersUnlessNeeded();

    // The runtime applies its own defaults to the unchanged arguments.
    runtime.prepareToPlay(newSampleRate, blockSize, outputChannels);
    const auto latency = runtime.getRenderLatencySamples();
    reportedLatencySamples = latency;
    return latency;
}

void TrackEngine::reserveChildMidiBuffers()
{
    // The render writes the buffers only once they are ready, so making room here never meets it.
    for (;;)
    {
        auto room = childMidiRoom.load(std::memory_order_acquire);
        if (room == ChildMidiRoom::ready)
            return;
        if (room == ChildMidiRoom::none &&
            childMidiRoom.compare_exchange_weak(room, ChildMidiRoom::reserving, std::memory_order_acq_rel))
        {
            childMidi.clear();
            childMidi.ensureSize(childMidiReserveBytes);
            childSliceMidi.clear();
            childSliceMidi.ensureSize(childMidiReserveBytes);
            childMidiRoom.store(ChildMidiRoom::ready, std::memory_order_release);
            return;
        }
        // Another thread makes or frees the room: a moment's work without locks.
        std::this_thread::yield();
    }
}

void TrackEngine::freeChildMidiBuffersUnlessNeeded()
{
    auto room = ChildMidiRoom::ready;
    if (!childMidiRoom.compare_exchange_strong(room, ChildMidiRoom::reserving, std::memory_order_acq_rel))
        return; // no room to free, or another thread is making it for a child
    // Asked again now that no one else can take the room: a child installed since the caller looked, or
    // a load that will install one, keeps it.
    if (busy.load() != 0 || runtime.hasLoadedChild())
    {
        childMidiRoom.store(ChildMidiRoom::ready, std::memory_order_release);
        return;
    }
    childMidi = juce::MidiBuffer();
    childSliceMidi = juce::MidiBuffer();
    childMidiRoom.store(ChildMidiRoom::none, std::memory_order_release);
}

void TrackEngine::releaseResources()
{
    stopVoiceAndPlayPosition(false);
    displayStep.store(-1, std::memory_order_relaxed);
    renderResetCount.fetch_add(1);
    playingSeen.store(0, std::memory_order_relaxed);
    childMissedBlock.store(0, std::memory_order_relaxed);
    previousBlockPlaying = 0;
    order.changePending = false;
    forgetChildFeed();

    runtime.releaseResources();
}

void TrackEngine::reset() noexcept
{
    stopVoiceAndPlayPosition(true);
    resetRenderState();
    playingSeen.store(0, std::memory_order_relaxed);

    runtime.reset();
}

void TrackEngine::stopVoiceAndPlayPosition(bool onAudioThread) noexcept
{
    voice.resetPlayback();
    const PlayPosition stopped{voiceSampleSerial.load(std::memory_order_relaxed), -1.0};
    if (onAudioThread)
        resetPlayPositionFromAudioThread(stopped);
    else
        resetPlayPositionFromMessageThread(stopped);
    recorder.setStepGestureActive(false);
    voiceStep = -1;
    voiceStartPpqValid = 0;
    voiceNoteHeld = 0;
}

void TrackEngine::resetRenderState()
{
    eventsResetPending.store(1, std::memory_order_release);
    for (auto* cut : {&lowCut, &highCut})
    {
        cut->filter.setSampleRate(sampleRate);
        cut->filter.reset();
        cut->settled = 1;
        cut->smoothedCutoff = static_cast<double>(cut->targetCutoff);
        // A settled filter is not retuned by the render, so one stopped in the middle of a glide would
        // keep the cutoff it had reached.
        cut->filter.setCutoff(cut->smoothedCutoff);
    }
    filterStep = -1;

    childMissedBlock.store(0, std::memory_order_relaxed);
    childInstallCountSeen = childInstallCount.load();
    displayStep.store(-1, std::memory_order_relaxed);
    renderResetCount.fetch_add(1);

    rebaseOrder();

    previousBlockPlaying = 0;
    forgetChildFeed();

    renderStateEpoch.fetch_add(1);
}

void TrackEngine::forgetChildFeed() noexcept
{
    // The next block sends the child every locked value again, from the block's own step.
    childFade = ChildFade{};
    lastOutputGain = 1.0f;
    lockCursor.lastLockStep = -1;
    lockCursor.previousLockStep = -1;
    lockCursor.valid = 0;
    locksApplied = 0;
    modSourcesRemembered = 0;
    childRenderedWhilePlaying = 0;
    lastLookAheadStep = -1;
    lastRampMicroseconds = 10000;
}

void TrackEngine::rebaseOrder()
{
    const auto storedMode = playbackMode.load(std::memory_order_relaxed);
    const auto mode = storedMode <= 3 ? storedMode : std::uint8_t{0};
    const auto speed = stepSpeed.load(std::memory_order_relaxed);
    lastSpeedIndex = speed < 25 ? speed : defaultSpeedIndex;
    const auto length =
        static_cast<std::uint16_t>(std::clamp<int>(patternLength.load(std::memory_order_relaxed), 1, 256));
    const auto seed = randomSeed.load(std::memory_order_relaxed);

    order.rebase(OrderSetting{static_cast<PlaybackMode>(mode), length, seed});
}

void TrackEngine::setNonRealtime(bool isNonRealtime) noexcept
{
    runtime.setNonRealtime(isNonRealtime);
    nonRealtime.store(isNonRealtime ? 1 : 0, std::memory_order_relaxed);
}

//==============================================================================
void TrackEngine::setOutputDelaySamples(int samples) noexcept
{
    outputDelaySamples.store(std::max(0, samples), std::memory_order_relaxed);
}

void TrackEngine::resetRenderPosition() noexcept
{
    // The recorder keeps its pass: it tells a loop wrap from a jump by the segments themselves, and
    // this is called on jumps that may be wraps. Its histories go with renderResetCount instead.

    resetPlayPositionFromAudioThread({voiceSampleSerial.load(std::memory_order_relaxed), -1.0});
}

void TrackEngine::resetPlayPositionFromAudioThread(PlayPosition value) noexcept
{
    // Only a reset running at the same time on the message thread holds the writer; it empties the
    // ring as well, so there is nothing left to do.
    if (!playPositionWriter.tryEnter())
        return;
    resetPlayPositionLocked(value);
    playPositionWriter.exit();
}

void TrackEngine::resetPlayPositionFromMessageThread(PlayPosition value) noexcept
{
    playPositionWriter.enter();
    resetPlayPositionLocked(value);
    playPositionWriter.exit();
}

void TrackEngine::resetPlayPositionLocked(PlayPosition value) noexcept
{
    playPositionDelay.reset(value);
    playPositionSlots.publish([value](PlayPosition& slot) { slot = value; });
}

void TrackEngine::publishPlayPosition(std::uint64_t serial, double position) noexcept
{
    if (!playPositionWriter.tryEnter())
        return;
    // Dropped when the editor holds both other slots; it keeps showing the previous position.
    playPositionSlots.publish([serial, position](PlayPosition& slot) { slot = {serial, position}; });
    playPositionWriter.exit();
}

//==============================================================================
StepPatternSnapshot TrackEngine::makePatternSnapshot(const TrackStepModel& stepModel) const
{
    auto snapshot = stepModel.makeSnapshot();
    snapshot.enabledSteps = enabledSteps;
    return snapshot;
}

int TrackEngine::publishStepModelSnapshot(const TrackStepModel& stepModel)
{
    const auto slot = patternSlots.findWritableSlot();
    if (slot < 0)
        return -1;
    auto& target = patternSlots.writable(slot);
    target = stepModel.makeSnapshot();
    target.enabledSteps = enabledSteps;
    return slot;
}

int TrackEngine::publishStepModel()
{
    const auto slot = publishStepModelSnapshot(model);
    if (slot < 0)
    {
        // The audio thread keeps the last published pattern; the next edit publishes again.
        patternPublishPending = 1;
        return -1;
    }
    patternSlots.commit(slot);
    patternPublishPending = 0;
    return slot;
}

int TrackEngine::setEnabledSteps(const StepMask& steps)
{
    if (steps == enabledSteps && patternPublishPending == 0)
        return 0;
    enabledSteps = steps;
    return publishStepModel();
}

void TrackEngine::switchToSampleTrack()
{
    notePlaybackMode.store(static_cast<std::uint8_t>(NotePlaybackMode::retrig), std::memory_order_relaxed);
    const juce::ScopedLock modelScope(modelLock);
    model.setTrackSamplePlaybackMode(SamplePlaybackMode::oneShot);
    publishStepModel();
    trackKind.store(sampleTrack, std::memory_order_relaxed);
}

//==============================================================================
bool TrackEngine::setSampleAsset(std::shared_ptr<const SampleAsset> asset, const juce::String& name,
                                 const juce::String& sourcePath)
{
    if (!isSampleTrack())
        return false;

    std::unique_lock<std::mutex> lock(sampleMutex);

    juce::String newName;
    juce::String newPath;
    if (asset != nullptr)
    {
        newName = (name.isNotEmpty() ? name : asset->name).substring(0, maxSampleNameLength);
        if (isValidSampleSourcePath(sourcePath))
            newPath = sourcePath;
    }

    if (asset == sampleAsset)
    {
        sampleName = newName;
        sampleSourcePath = newPath;
        return true;
    }

    const auto slot = sampleAssetSlots.findWritableSlot();
    if (slot < 0)
    {
        lock.unlock();
        return false; // the audio thread reads both other slots; the previous sample stays
    }

    auto& target = sampleAssetSlots.writable(slot);
    target.asset = std::move(asset); // releases what the slot held, here on the message thread
    target.serial = ++sampleSerial;
    sampleAsset = target.asset;
    sampleName = newName;
    sampleSourcePath = newPath;
    sampleAssetSlots.commit(slot);

    sampleAssetSlots.forEachWritableSlot([](SampleAssetSlot& retired) { retired.asset.reset(); });
    return true;
}

std::shared_ptr<const SampleAsset> TrackEngine::reclaimRetiredSampleAssets()
{
    std::array<std::shared_ptr<const SampleAsset>, 3> retired;
    std::shared_ptr<const SampleAsset> current;
    {
        const std::lock_guard<std::mutex> lock(sampleMutex);
        std::size_t count = 0;
        sampleAssetSlots.forEachWritableSlot([&](SampleAssetSlot& slot)
                                             { retired[count++] = std::move(slot.asset); });
        current = sampleAsset;
    }
    // The retired assets are released here, outside the lock.
    return current;
}

juce::String TrackEngine::getSampleName()
{
    reclaimRetiredSampleAssets();
    const std::lock_guard<std::mutex> lock(sampleMutex);
    return sampleName;
}

juce::String TrackEngine::getSampleSourcePath()
{
    const std::lock_guard<std::mutex> lock(sampleMutex);
    return sampleSourcePath;
}

TrackEngine::SampleDisplayState TrackEngine::getSampleDisplayState()
{
    SampleDisplayState state;
    std::uint64_t serial = 0;
    {
        const std::lock_guard<std::mutex> lock(sampleMutex);
        if (sampleAsset == nullptr)
            return state;
        state.waveform = sampleAsset->waveform;
        state.name = sampleName;
        serial = sampleSerial;
    }

    const auto pin = playPositionSlots.pin();
    state.playPosition = pin->sampleSerial == serial ? pin->position : -1.0;
    return state;
}

//==============================================================================
juce::String TrackEngine::getStatusText() const
{
    const juce::ScopedLock scope(statusLock);
    return statusText;
}

void TrackEngine::setStatusText(const juce::String& text)
{
    const juce::ScopedLock scope(statusLock);
    statusText = text;
}

bool TrackEngine::setHostedParameterRoutes(std::vector<HostedParameterRoute> routes)
{
    return hostedParameterBindings.setHostedParameterRoutes(std::move(routes));
}

HostedModulationCatalog TrackEngine::getHostedModulationCatalog() const
{
    return takeHostedModulationCatalog(runtime, parameterLocks, childInstallCount);
}

void TrackEngine::resetEventsFromMessageThread()
{
    // A reset still asked for has already ended the note.
    if (eventsResetPending.load(std::memory_order_acquire) == 0 && events.noteSounding)
        childNoteOffPending = events.soundingNote;
    events.reset();
}

bool TrackEngine::reserveLockEditSlots(bool withBinding, bool withPattern,
                                       const juce::CriticalSection& callbackLock, LockEditSlots& slots)
{
    const auto missing = [&]
    { return (withBinding && slots.binding < 0) || (withPattern && slots.pattern < 0); };
    if (withBinding)
        slots.binding = rebuildRenderBindingSlot();
    if (withPattern)
        slots.pattern = publishStepModelSnapshot(model);
    if (missing())
    {
        const juce::ScopedLock block(callbackLock);
        if (withBinding && slots.binding < 0)
            slots.binding = rebuildRenderBindingSlot();
        if (withPattern && slots.pattern < 0)
            slots.pattern = publishStepModelSnapshot(model);
    }
    return !missing();
}

int TrackEngine::rebuildRenderBindingSlot()
{
    return hostedParameterBindings.rebuildRenderBindingSlot();
}

void TrackEngine::publishRenderBindingSlot(int slot) noexcept
{
    hostedParameterBindings.publishRenderBindingSlot(slot);
}

void TrackEngine::refreshRenderBinding()
{
    hostedParameterBindings.refreshRenderBinding();
}

void TrackEngine::reclaimRenderBindingSlots()
{
    hostedParameterBindings.reclaimRenderBindingSlots();
}

void TrackEngine::resolveHostedRoutes()
{
    hostedParameterBindings.resolveHostedRoutes();
}

void TrackEngine::releaseRetiredRenderNodes()
{
    hostedParameterBindings.releaseRetiredRenderNodes();
}

} // namespace velkora
