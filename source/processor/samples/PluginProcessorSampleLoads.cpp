#include "processor/frame/PluginProcessor.h"

#include "engine/track/TrackEngine.h"
#include "processor/editing/EditScopeGuard.h"
#include "processor/samples/ProjectSampleBudget.h"
#include "processor/samples/SampleFolderListing.h"
#include "processor/samples/SampleImport.h"
#include "processor/samples/SampleWorkerQueue.h"

#include <algorithm>

namespace velkora
{
namespace
{
constexpr int maxSampleNameCharacters = 255;
// How soon a waiting sample load is looked at again.
constexpr int sampleRetryMs = 30;

const juce::String loadFailed = "The sample could not be loaded (decoder or memory error).";
const juce::String queueFull = "Sample load queue is full.";
const juce::String projectLimit = "Project sample limit: 256 MiB source data / 512 MiB decoded audio.";
const juce::String pathNotStorable = "The sample's file path is too long or not valid text; rename the file.";

void setLoadStatus(TrackRuntime& runtime, const juce::String& message)
{
    const std::lock_guard<std::mutex> lock(runtime.statusMutex);
    runtime.sampleStatusText = message;
}
} // namespace

//==============================================================================
void PluginProcessor::enqueueSampleLoad(int track, const juce::String& path, bool keepFolderState)
{
    const std::unique_lock<std::recursive_mutex> authoring(authoringMutex, std::try_to_lock);
    if (!authoring.owns_lock() || restoringState.load() || shuttingDown.load())
        return;
    const juce::ScopeGuard publishSizes{[this] { publishSampleQueueSizes(); }};
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr || !runtime->engine->isSampleTrack())
        return;
    // A file chosen by hand ends the browse through the old sample's folder; a step keeps it.
    if (!keepFolderState)
        resetSampleFolderState(*runtime);

    const auto runtimes = snapshotTrackRuntimes();
    std::vector<std::shared_ptr<const SampleAsset>> trackAssets;
    std::size_t target = runtimes.size();
    for (std::size_t index = 0; index < runtimes.size(); ++index)
    {
        trackAssets.push_back(runtimes[index]->engine->reclaimRetiredSampleAssets());
        if (runtimes[index] == runtime)
            target = index;
    }

    // A newer choice replaces one of the same track that has not started. The queue is judged as it would
    // stand after the replacement, but nothing is removed before the choice is accepted: a refused choice
    // leaves the earlier one queued, so the track's loading flag still tells the truth.
    const auto replaced = [&runtime](const std::shared_ptr<SampleLoadRequest>& queued)
    { return queued->runtimeId == runtime->runtimeId && !queued->started; };
    const auto replacedCount =
        static_cast<std::size_t>(std::count_if(sampleLoadQueue.begin(), sampleLoadQueue.end(), replaced));
    if (sampleLoadQueue.size() - replacedCount >= runtimes.size() + 1)
    {
        setLoadStatus(*runtime, queueFull);
        return;
    }
    sampleLoadQueue.erase(std::remove_if(sampleLoadQueue.begin(), sampleLoadQueue.end(), replaced),
                          sampleLoadQueue.end());

    auto request = std::make_shared<SampleLoadRequest>();
    request->runtimeId = runtime->runtimeId;
    request->latencyChangeCount = runtime->engineGeneration.load();
    request->serial = runtime->sampleLoadSerial.fetch_add(1) + 1;
    request->topologyStamp = topologyStamp.load();
    request->path = path;
    request->name = sampleFileNameOf(path).substring(0, maxSampleNameCharacters);
    request->budget = makeProjectImportBudget(trackAssets, target, knownSampleAssets.copyLiving());

    runtime->sampleLoadPending = true;
    setLoadStatus(*runtime, {});
    sampleLoadQueue.push_back(std::move(request));
    dispatchSampleLoad();
}

void PluginProcessor::dispatchSampleLoad()
{
    // Once the processor is going, the pool takes no more jobs.
    if (shuttingDown.load())
        return;
    sampleworker::dispatchOldest(
        sampleLoadQueue, *sampleWorkerPool,
        [sharedGate = gate](const std::shared_ptr<SampleLoadRequest>& request)
        { return [request, sharedGate] { runSampleLoadJob(*request, *sharedGate, loadFailed); }; },
        [this](SampleLoadRequest& request)
        {
            request.message = loadFailed;
            request.done = true;
            triggerAsyncUpdate();
        });
}

void PluginProcessor::runSampleLoadJob(SampleLoadRequest& request, TopologyCallbackGate& gate,
                                       const juce::String& failureText)
{
    try
    {
        // A path that is not absolute here names no file this system can find. One that the track could
        // not keep (a file name whose bytes are not well-formed UTF-8 decodes to other characters) is refused
        // whole before any file is opened: loaded, the sample would lose its path and its folder, or be saved
        // under a name that is another file's, or that the state reader refuses.
        auto result = !juce::File::isAbsolutePath(request.path)
                          ? SampleImportResult{nullptr, sampleFileMissingMessage()}
                      : !isValidSampleSourcePath(request.path)
                          ? SampleImportResult{nullptr, pathNotStorable}
                          : readSampleFile(juce::File(request.path), request.budget);
        request.asset = std::move(result.asset);
        request.message = std::move(result.message);
    }
    catch (...)
    {
        request.asset.reset();
        request.message = failureText;
    }
    request.done = true;
    triggerUpdateThroughGate(gate);
}

void PluginProcessor::triggerUpdateThroughGate(TopologyCallbackGate& gate)
{
    const std::lock_guard<std::recursive_mutex> lock(gate.mutex);
    if (gate.owner != nullptr)
        gate.owner->triggerAsyncUpdate();
}

void PluginProcessor::applyFinishedSampleLoads()
{
    if (applyingSampleLoads)
        return;
    const juce::ScopedValueSetter<bool> applying(applyingSampleLoads, true);

    const std::unique_lock<std::recursive_mutex> authoring(authoringMutex, std::try_to_lock);
    if (!authoring.owns_lock() || restoringState.load())
    {
        if (queuedSampleLoads.load() > 0)
            startTimer(sampleRetryMs);
        return;
    }
    const juce::ScopeGuard publishSizes{[this] { publishSampleQueueSizes(); }};

    bool dispatchNext = true;
    for (std::size_t position = 0; position < sampleLoadQueue.size();)
    {
        const auto request = sampleLoadQueue[position];
        const auto drop = [&] { position = sampleworker::dropUnlessRunning(sampleLoadQueue, position); };

        const auto runtimes = snapshotTrackRuntimes();
        const auto found = std::find_if(runtimes.begin(), runtimes.end(),
                                        [&request](const std::shared_ptr<TrackRuntime>& runtime)
                                        { return runtime->runtimeId == request->runtimeId; });
        if (found == runtimes.end() || (*found)->sampleLoadSerial.load() != request->serial)
        {
            drop();
            continue;
        }
        const auto runtime = *found;
        const int track = static_cast<int>(found - runtimes.begin());
        auto& engine = *runtime->engine;
        if (!engine.isSampleTrack() || runtime->engineGeneration.load() != request->latencyChangeCount ||
            topologyStamp.load() != request->topologyStamp)
        {
            runtime->sampleLoadPending = false;
            drop();
            continue;
        }
        if (!request->done)
        {
            ++position;
            continue;
        }

        auto message = request->message;
        if (request->asset != nullptr)
        {
            // One asset stands for equal bytes, wherever else they are held.
            const auto asset = knownSampleAssets.findOrEnter(request->asset);
            if (!fitsProjectSampleBudget(asset, track))
            {
                message = projectLimit;
            }
            else if (asset != engine.reclaimRetiredSampleAssets() ||
                     engine.getSampleName() != request->name || engine.getSampleSourcePath() != request->path)
            {
                beginEditScope();
                const EditScopeGuard scope(*this, false);
                // Opening the scope may have committed a waiting capture, which can run further code.
                if (std::find(sampleLoadQueue.begin(), sampleLoadQueue.end(), request) ==
                    sampleLoadQueue.end())
                    break;
                const bool newest = runtime->sampleLoadSerial.load() == request->serial;
                if (topologyStamp.load() != request->topologyStamp || getTrackRuntime(track) != runtime ||
                    !newest || runtime->engineGeneration.load() != request->latencyChangeCount)
                {
                    if (newest)
                        runtime->sampleLoadPending = false;
                    sampleworker::remove(sampleLoadQueue, request);
                    startTimer(sampleRetryMs);
                    dispatchNext = false;
                    break;
                }
                if (!engine.setSampleAsset(asset, request->name, request->path))
                {
                    // The audio thread still reads the engine's other asset slots; the request waits.
                    startTimer(sampleRetryMs);
                    dispatchNext = false;
                    break;
                }
                markEdited(false);
            }
        }

        if (runtime->sampleLoadSerial.load() == request->serial)
        {
            setLoadStatus(*runtime, message);
            runtime->sampleLoadPending = false;
        }
        sampleworker::remove(sampleLoadQueue, request);
    }
    if (dispatchNext)
        dispatchSampleLoad();
}

bool PluginProcessor::fitsProjectSampleBudget(const std::shared_ptr<const SampleAsset>& asset,
                                              int track) const
{
    const auto runtimes = snapshotTrackRuntimes();
    std::vector<std::shared_ptr<const SampleAsset>> assets;
    for (std::size_t index = 0; index < runtimes.size(); ++index)
        assets.push_back(
            static_cast<int>(index) == track ? asset : runtimes[index]->engine->reclaimRetiredSampleAssets());
    return velkora::fitsProjectSampleBudget(sumDistinctSampleAssets(assets));
}

void PluginProcessor::startSampleTimerWhilePending()
{
    // Under the authoring mutex, as the destructor stops the timer: the framework reads whether the timer
    // runs without a lock of its own. While the mutex is busy, the apply steps have started the timer.
    const std::unique_lock<std::recursive_mutex> authoring(authoringMutex, std::try_to_lock);
    if (authoring.owns_lock() && !shuttingDown.load() &&
        (queuedSampleLoads.load() > 0 || queuedSampleFolderScans.load() > 0) && !isTimerRunning())
        startTimer(sampleRetryMs);
}

void PluginProcessor::publishSampleQueueSizes() noexcept
{
    queuedSampleLoads = sampleLoadQueue.size();
    queuedSampleFolderScans = sampleFolderScanQueue.size();
}

bool PluginProcessor::hasQueuedSampleLoads() const
{
    return queuedSampleLoads.load() > 0;
}

juce::String PluginProcessor::getTrackSampleLoadMessage(int track) const
{
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr)
        return {};
    const std::lock_guard<std::mutex> lock(runtime->statusMutex);
    return runtime->sampleStatusText;
}

bool PluginProcessor::isTrackSampleLoading(int track) const
{
    const auto runtime = getTrackRuntime(track);
    return runtime != nullptr && runtime->sampleLoadPending.load();
}

} // namespace velkora
