#include "engine/track/TrackEngine.h"
#include "processor/frame/PluginProcessor.h"
#include "processor/mixing/OutputGain.h"
#include "processor/state/StateApplier.h"
#include "processor/state/StateReader.h"
#include "processor/state/elements/EngineTrackStateWriter.h"

#include <algorithm>

namespace velkora
{
namespace
{

// Sets a host parameter from the model: no change gesture, no host notification.
void setParameterQuietly(juce::RangedAudioParameter* parameter, float value)
{
    if (parameter == nullptr)
        return;
    const auto& range = parameter->getNormalisableRange();
    static_cast<juce::AudioProcessorParameter*>(parameter)->setValue(
        range.convertTo0to1(range.snapToLegalValue(value)));
}

} // namespace

class PluginProcessor::StateApplyProject : public StateApplier::Project
{
public:
    StateApplyProject(PluginProcessor& p, const HistoryImage* historyImage)
        : processor(p), image(historyImage), hostForm(historyImage == nullptr)
    {
    }

    StateApplier::TrackList snapshotTrackRuntimes() override { return processor.snapshotTrackRuntimes(); }
    std::uint64_t topologyStamp() override { return processor.topologyStamp.load(); }
    RenderConfiguration copyRenderConfig() override { return processor.copyRenderConfig(); }

    bool canApplySavedTrackState(TrackRuntime& runtime, const SavedTrackState& state) override
    {
        return runtime.engine->canApplySavedTrackState(state);
    }
    bool beginStateRestore(TrackRuntime& runtime, const SavedTrackState& state) override
    {
        return runtime.engine->beginStateRestore(state);
    }
    std::uint64_t getRestoreStartChangeCount(TrackRuntime& runtime) override
    {
        return runtime.engine->getRestoreStartChangeCount();
    }
    bool restoreTrackStateInPlace(TrackRuntime& runtime, const SavedTrackState& state) override
    {
        return runtime.engine->restoreTrackStateInPlace(state);
    }
    void endStateRestore(TrackRuntime& runtime) override { runtime.engine->endStateRestore(); }
    std::optional<SavedTrackState> captureTrackState(TrackRuntime& runtime) override
    {
        // The engine's content itself, with its sample asset and a saved child it holds: what a refused
        // commit gives back.
        return velkora::captureTrackState(*runtime.engine);
    }

    std::shared_ptr<TrackRuntime> createTrackRuntime() override { return processor.createTrackRuntime(); }
    void prepareTrackRuntime(TrackRuntime& runtime, const RenderConfiguration& configuration) override
    {
        processor.prepareTrackRuntime(runtime, configuration);
    }
    void restoreChildFromState(TrackRuntime& runtime, SavedTrackState state) override
    {
        runtime.engine->restoreChildFromState(std::move(state));
    }

    bool isSuspended() override { return processor.isSuspended(); }
    // The framework sets the flag under the callback lock, so no block runs across the change.
    void suspendProcessing(bool suspend) override { processor.suspendProcessing(suspend); }
    void waitForRunningBlock() override
    {
        const juce::ScopedLock audioCallbackLock(processor.getCallbackLock());
    }

    bool isTopologyUnchanged(std::uint64_t stamp) override
    {
        const juce::ScopedLock audioCallbackLock(processor.getCallbackLock());
        const std::lock_guard<std::mutex> tracksLock(processor.tracksMutex);
        return processor.topologyStamp == stamp;
    }

    bool commitTrackList(StateApplier::TrackList& newTracks, std::uint64_t stamp,
                         const RenderConfiguration& preparedWith, const StateReader::Result& state) override
    {
        // Copied first: nothing after the swap allocates, so a list that is swapped in is committed.
        auto routes = state.routes;
        const juce::ScopedLock audioCallbackLock(processor.getCallbackLock());
        const std::lock_guard<std::mutex> configLock(processor.renderConfigMutex);
        const std::lock_guard<std::mutex> tracksLock(processor.tracksMutex);
        const auto& now = processor.renderConfig;
        if (processor.topologyStamp != stamp || now.serial != preparedWith.serial ||
            now.prepared != preparedWith.prepared)
            return false;
        // The old list comes back to the caller, which releases it outside these locks.
        processor.tracks.swap(newTracks);
        processor.trackCount = static_cast<int>(processor.tracks.size());
        ++processor.topologyStamp;
        installRootValues(state, std::move(routes));
        return true;
    }

    void installRootValuesAndRoutes(const StateReader::Result& state) override
    {
        installRootValues(state, state.routes);
    }

    void installRootValues(const StateReader::Result& state, std::vector<ModulationRoute> routes)
    {
        processor.selectedScaleIndex = state.root.selectedScale;
        processor.playMode = state.root.playMode;
        processor.routeState.installRoutes(std::move(routes));
    }
    void distributeRoutesToTracks() override { processor.distributeRoutesToTracks(); }

    void raiseCommittedChildStateRevision(TrackRuntime& runtime, std::uint64_t changeCount) override
    {
        processor.editScopes.withLock(
            [&runtime, changeCount](EditScopeTracker::State&) {
                runtime.committedChildStateRevision =
                    std::max(runtime.committedChildStateRevision, changeCount);
            });
    }
    void resetOutputDelayLine(TrackRuntime& runtime) override { runtime.outputMixer.invalidate(); }
    int detachGestureScopes(TrackRuntime& runtime) override { return processor.detachGestureScopes(runtime); }
    void releaseGestureScopes(int count) override { processor.releaseGestureScopes(count); }

    void applyRootValues(const StateReader::Result& state) override
    {
        // The document is taken: each track is the one that held its place when the image was written, and
        // a choice made for that track finds it by the key.
        if (image != nullptr)
        {
            const auto tracks = processor.snapshotTrackRuntimes();
            if (tracks.size() == image->trackKeys.size())
                for (std::size_t i = 0; i < tracks.size(); ++i)
                    tracks[i]->trackKey = image->trackKeys[i];
        }

        auto& parameters = processor.hostParameters;
        setParameterQuietly(
            parameters.outputGain,
            std::clamp(static_cast<float>(state.root.outputGainMilliDecibels) / 1000.0f, -60.0f, 0.0f));
        for (std::size_t i = 0; i < parameters.modulationSources.size(); ++i)
            setParameterQuietly(
                parameters.modulationSources[i],
                std::clamp(static_cast<float>(state.sourceBasisPoints[i]) / 10000.0f, 0.0f, 1.0f));
        // A saved "play" counts only on the first host read, and only while nobody has touched Play.
        if (hostForm && !processor.playTouched.exchange(true) && state.root.playPresent)
            setParameterQuietly(parameters.play, state.root.play ? 1.0f : 0.0f);

        // A read never lowers the bus count the project asks for: buses already claimed stay claimed.
        processor.outputBuses.requestOutputBusCount(state.busCount);

        processor.recomputeLatencyAndTail();
        processor.adoptLoadedRevision(static_cast<std::uint32_t>(state.root.hostUndoRevision),
                                      state.normalisedDocument, state.assets);
    }

private:
    PluginProcessor& processor;
    const HistoryImage* image;
    const bool hostForm;
};

// Closes the restore bracket on every way out of a read, an exception included.
struct StateRestoreBracket
{
    explicit StateRestoreBracket(PluginProcessor& p) : processor(p) { processor.beginStateRestore(); }
    ~StateRestoreBracket() { processor.closeStateRestore(); }
    StateRestoreBracket(const StateRestoreBracket&) = delete;
    StateRestoreBracket& operator=(const StateRestoreBracket&) = delete;

    PluginProcessor& processor;
};

bool PluginProcessor::readState(const void* data, std::size_t size, const HistoryImage* image)
{
    if (shuttingDown)
        return false;
    auto read = StateReader::read(data, size, image != nullptr ? &image->assets : nullptr, knownSampleAssets);
    if (!read)
        return false;

    // Released after the authoring mutex, below.
    HostStateCache::ChunkPtr previousHostState;
    const std::lock_guard<std::recursive_mutex> authoring(authoringMutex);
    const bool hostForm = image == nullptr;
    if (hostForm)
        previousHostState = lastHostState.replace(read->hostChunk);

    // An undo or redo that rebuilds a track ends the load running on it: noted first, to be taken up again.
    const auto loadsInFlight =
        image != nullptr && juce::MessageManager::existsAndIsCurrentThread() ? noteFileLoadsInFlight() : std::vector<FileLoadInFlight>{};

    bool taken = false;
    {
        // Opened only now: a refused document changes nothing, not even the stamp.
        const StateRestoreBracket bracket(*this);
        try
        {
            for (const auto& asset : read->assets)
                knownSampleAssets.enter(asset);
            StateApplyProject project(*this, image);
            const auto wrapped = wrapStateApplyTarget ? wrapStateApplyTarget(project) : nullptr;
            StateApplier::apply(wrapped != nullptr ? *wrapped : project, *read, taken);
        }
        catch (...)
        {
            // The applier has ended what it began; the bracket closes on the way out.
            if (hostForm && !taken)
                previousHostState = lastHostState.replace(std::move(previousHostState));
            throw;
        }
    }
    // What a save on the message thread falls back on is never a document the project did not take (a
    // refused commit).
    if (hostForm && !taken)
        previousHostState = lastHostState.replace(std::move(previousHostState));
    if (taken)
        continueFileLoadsEndedByRestore(loadsInFlight);
    return true;
}

void PluginProcessor::beginStateRestore()
{
    // A load cancels an undo or redo that waits, unless the load is that step.
    if (!historyStepApplying)
        clearPendingHistoryStep();
    ++stateLoadCounter;
    {
        // Every restore is a new topology for whatever outlives a call (gestures, deferred steps, queued
        // loads, the editor's answers), also when it keeps the runtimes; a rebuild raises it once more.
        const std::lock_guard<std::mutex> tracksLock(tracksMutex);
        ++topologyStamp;
    }
    editScopes.withLock(
        [this](EditScopeTracker::State& state)
        {
            restoringState = true;
            state.editedSinceCapture = false;
            state.captureDueNow = false;
            state.captureDeferred = false;
            // A load ends any request for another revision, unless the load is the request (or an undo
            // step, which answers for the revision itself).
            if (!historyStepApplying && !hostRevisionApplying)
                requestedHostRevision = -1;
            if (revisionGestureOpen)
                revisionGestureEndPending = true;
        });
    stopTimer();
    cancelPendingUpdate();
}

void PluginProcessor::closeStateRestore() noexcept
{
    try
    {
        endStateRestore();
    }
    catch (...)
    {
        // Out of memory on the way: the restore still ends, so that edits are not refused for good.
        editScopes.withLock([this](EditScopeTracker::State&) { restoringState = false; });
    }
}

void PluginProcessor::endStateRestore()
{
    stopTimer();
    cancelPendingUpdate();
    const auto runtimes = snapshotTrackRuntimes();
    editScopes.withLock(
        [this, &runtimes](EditScopeTracker::State& state)
        {
            restoringState = false;
            for (const auto& runtime : runtimes)
            {
                const auto held = runtime->heldChildStateRevision.exchange(0);
                const bool oneShot = runtime->heldChildStateOneShot.exchange(false);
                if (!runtime->mayOpenEditScopes)
                    continue;
                const auto absorbed = runtime->engine->getChildStateChangeCount();
                if (held != 0 && held > absorbed)
                    EditScopeTracker::applyMark(state, !oneShot);
            }
            // An edit that came in during the restore is captured by the next update.
            if (state.editedSinceCapture && state.depth == 0 && !state.captureDueNow &&
                !state.captureDeferred)
                state.captureDueNow = true;
        });
    // Always: a host request that came in during the restore is applied now, or dropped when it names
    // the revision the read adopted.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        triggerAsyncUpdate();
}

} // namespace velkora
