/*
 * Lists the folder of a track's sample on worker threads and steps to the neighbouring file.
 * Polling getSampleFolderBrowseState queues a plain listing when one is due, and stepSampleFolder
 * queues one with a direction. The job fills its request and sets done; applySampleFolderScans
 * then checks that the request still fits the track, copies the listing into the runtime and, for
 * a step, queues the sample load. The public calls and the apply step hold authoringMutex while
 * they use the queue and the folder fields, and folderGeneration tells a track's newest request
 * from its older ones.
 */
#include "processor/frame/PluginProcessor.h"

#include "engine/track/TrackEngine.h"
#include "hosting/seams/HostingClock.h"
#include "processor/samples/SampleWorkerQueue.h"

#include <algorithm>

namespace velkora
{
namespace
{
// How soon waiting folder work is looked at again.
constexpr int folderRetryMs = 30;
// The renewal back-off after a listing that offered no other file.
constexpr int firstRenewalDelayMs = 2000;
constexpr int longestRenewalDelayMs = 60000;

const juce::String scanFailed = "The sample folder could not be read (filesystem or memory error).";
const juce::String noOtherSample = "No other supported sample was found in the source folder.";

// Clears the track's load message when it is the browse state's folder message.
void clearFolderMessage(TrackRuntime& runtime)
{
    if (runtime.folderMessage.isEmpty())
        return;
    {
        // Compared and cleared under one lock, so a status text that something else has put there
        // in the meantime survives.
        const std::lock_guard<std::mutex> lock(runtime.statusMutex);
        if (runtime.sampleStatusText == runtime.folderMessage)
            runtime.sampleStatusText.clear();
    }
    runtime.folderMessage.clear();
}

// Stepping counts from the last chosen neighbour, or from the sample's own path when there is
// none.
SampleFilePath positionOf(const TrackRuntime& runtime)
{
    return runtime.folderPosition.isEmpty() ? SampleFilePath(runtime.folderSourcePath)
                                            : runtime.folderPosition;
}
} // namespace

//==============================================================================
PluginProcessor::SampleFolderBrowseState PluginProcessor::getSampleFolderBrowseState(int track)
{
    // Never waits: while another thread holds the mutex or a state is being restored, the caller
    // gets a default state and has to ask again. The mutex is recursive because stepSampleFolder
    // calls in here with it held.
    const std::unique_lock<std::recursive_mutex> authoring(authoringMutex, std::try_to_lock);
    if (!authoring.owns_lock() || restoringState.load())
        return {};
    const auto runtime = getTrackRuntime(track);
    if (runtime == nullptr || !runtime->engine->isSampleTrack())
        return {};
    // Declared after the lock, so it runs before the unlock, on each return path below.
    const juce::ScopeGuard publishSizes{[this] { publishSampleQueueSizes(); }};
    auto& engine = *runtime->engine;

    SampleFolderBrowseState state;
    state.hasSample = engine.getSampleName().isNotEmpty();
    const auto sourcePath = engine.getSampleSourcePath();
    const auto stamp = topologyStamp.load();
    if (sourcePath != runtime->folderSourcePath || runtime->folderStamp != stamp)
    {
        // The reset clears the path, position and stamp, so the new ones must be set after it.
        resetSampleFolderState(*runtime);
        runtime->folderSourcePath = sourcePath;
        runtime->folderPosition = SampleFilePath(sourcePath);
        runtime->folderStamp = stamp;
    }

    const bool loading = runtime->sampleLoadPending.load();
    if (!state.hasSample || !juce::File::isAbsolutePath(sourcePath))
    {
        // A sample saved with a path of another system, or none: there is no folder to list.
        runtime->folderListingValid = true;
        state.busy = loading;
        return state;
    }

    // Judged from the listing already held, without touching the disk.
    state.canStep = runtime->folderListingValid && runtime->folderListing.canStepFrom(positionOf(*runtime));
    // A listing that offers a step is kept. One that offers none is renewed once folderRetryAt has
    // passed, so a file added later is still found.
    const bool renewalDue =
        !runtime->folderListingValid ||
        (!state.canStep && HostingClock::millisecondCounterHiRes() >= runtime->folderRetryAt);
    if (!loading && !runtime->folderStepPending && renewalDue)
    {
        // Direction 0 asks for the listing only and loads nothing. The request can be refused,
        // which is why busy is read back from folderStepPending.
        enqueueSampleFolderStep(*runtime, 0);
        state.busy = runtime->folderStepPending;
    }
    else
    {
        state.busy = loading || runtime->folderStepPending;
    }
    return state;
}

void PluginProcessor::stepSampleFolder(int track, int direction)
{
    if (direction != -1 && direction != 1)
        return;
    const std::unique_lock<std::recursive_mutex> authoring(authoringMutex, std::try_to_lock);
    if (!authoring.owns_lock() || restoringState.load())
        return;
    const juce::ScopeGuard publishSizes{[this] { publishSampleQueueSizes(); }};
    // Brings the folder fields up to date first. A step asked for while a scan or load is busy is
    // dropped, not queued.
    const auto state = getSampleFolderBrowseState(track);
    const auto runtime = getTrackRuntime(track);
    if (runtime != nullptr && state.canStep && !state.busy)
        enqueueSampleFolderStep(*runtime, direction);
}

bool PluginProcessor::hasQueuedSampleFolderScans() const
{
    // Reads a separate count instead of the queue, so no mutex is taken.
    return queuedSampleFolderScans.load() > 0;
}

void PluginProcessor::enqueueSampleFolderStep(TrackRuntime& runtime, int direction)
{
    // Bounds the queue at one request more than there are tracks: with 4 tracks a fifth is
    // accepted and a sixth refused.
    if (shuttingDown.load() || sampleFolderScanQueue.size() >= static_cast<std::size_t>(getTrackCount()) + 1)
        return;
    auto request = std::make_shared<SampleFolderScanRequest>();
    request->runtimeId = runtime.runtimeId;
    // latencyChangeCount carries the engineGeneration here, and applySampleFolderScans compares
    // the two again.
    request->latencyChangeCount = runtime.engineGeneration.load();
    request->browseStamp = runtime.folderStamp;
    // Raising the generation makes the track's earlier requests stale, so only the newest can be
    // applied.
    request->generation = ++runtime.folderGeneration;
    request->sourcePath = runtime.folderSourcePath;
    request->position = positionOf(runtime);
    request->direction = direction;
    sampleFolderScanQueue.push_back(std::move(request));
    runtime.folderStepPending = true;
    dispatchSampleFolderScans();
}

void PluginProcessor::dispatchSampleFolderScans()
{
    // Once the processor is going, the pool takes no more jobs.
    if (shuttingDown.load())
        return;
    // The job holds the request and the gate by shared handles and does not capture this, so it
    // reaches the processor only through the gate.
    sampleworker::dispatchOldest(
        sampleFolderScanQueue, *sampleWorkerPool,
        [sharedGate = gate](const std::shared_ptr<SampleFolderScanRequest>& request)
        { return [request, sharedGate] { runSampleFolderScanJob(*request, *sharedGate, scanFailed); }; },
        [this](SampleFolderScanRequest& request)
        {
            // Finishes the request in the same form as a failed job, so applySampleFolderScans
            // needs no separate path for it.
            request.listing.message = scanFailed;
            request.done = true;
            triggerAsyncUpdate();
        });
}

void PluginProcessor::runSampleFolderScanJob(SampleFolderScanRequest& request, TopologyCallbackGate& gate,
                                             const juce::String& failureText)
{
    try
    {
        // The folder of the track's sample; a path of another system names no folder here.
        const auto folder = juce::File::isAbsolutePath(request.sourcePath)
                                ? juce::File(request.sourcePath).getParentDirectory().getFullPathName()
                                : request.sourcePath;
        request.listing = scanSampleFolder(folder, request.cancelled);
    }
    catch (...)
    {
        // An exception ends here as an empty listing with a message, so the request still
        // completes and the track does not stay busy.
        request.listing.names.clear();
        request.listing.message = failureText;
    }
    // Set after the listing is complete, since applySampleFolderScans reads the listing once it
    // sees done; the update is triggered last so that it finds the flag set.
    request.done = true;
    triggerUpdateThroughGate(gate);
}

void PluginProcessor::applySampleFolderScans()
{
    // The recursive mutex would let the same thread in again, so this flag keeps a nested call
    // from changing the queue under the loop.
    if (applyingSampleFolderScans)
        return;
    const juce::ScopedValueSetter<bool> applying(applyingSampleFolderScans, true);

    const std::unique_lock<std::recursive_mutex> authoring(authoringMutex, std::try_to_lock);
    if (!authoring.owns_lock() || restoringState.load())
    {
        // Tries again by timer, as the trigger that led here is used up and finished requests
        // would otherwise be left waiting.
        if (queuedSampleFolderScans.load() > 0)
            startTimer(folderRetryMs);
        return;
    }
    const juce::ScopeGuard publishSizes{[this] { publishSampleQueueSizes(); }};

    for (std::size_t position = 0; position < sampleFolderScanQueue.size();)
    {
        const auto request = sampleFolderScanQueue[position];
        const auto runtimes = snapshotTrackRuntimes();
        const auto found = std::find_if(runtimes.begin(), runtimes.end(),
                                        [&request](const std::shared_ptr<TrackRuntime>& runtime)
                                        { return runtime->runtimeId == request->runtimeId; });
        const auto runtime = found != runtimes.end() ? *found : nullptr;
        // The scan ran without the mutex, so the track, its engine, the topology or the sample may
        // have changed since the request was made. One mismatch is enough to discard the result.
        const bool valid = runtime != nullptr && runtime->engine->isSampleTrack() &&
                           runtime->engineGeneration.load() == request->latencyChangeCount &&
                           topologyStamp.load() == request->browseStamp &&
                           runtime->folderGeneration == request->generation &&
                           runtime->engine->getSampleSourcePath() == request->sourcePath;
        if (!valid)
        {
            // The track's newest request found stale no longer keeps its browse state busy.
            if (runtime != nullptr && runtime->folderGeneration == request->generation)
                runtime->folderStepPending = false;
            request->cancelled = true;
            // The call returns the position to go on from, so nothing is added to it here.
            position = sampleworker::dropUnlessRunning(sampleFolderScanQueue, position);
            continue;
        }
        if (!request->done)
        {
            // An unfinished request stays queued and does not hold up finished ones behind it.
            ++position;
            continue;
        }

        const auto& listing = request->listing;
        runtime->folderListing = listing;
        runtime->folderListingMessage = listing.message;
        runtime->folderStepPending = false;
        runtime->folderListingValid = true;
        if (listing.canStepFrom(request->position))
        {
            runtime->folderRetryAt = 0.0;
            runtime->folderRetryDelay = firstRenewalDelayMs;
            clearFolderMessage(*runtime);
        }
        else
        {
            runtime->folderRetryAt = HostingClock::millisecondCounterHiRes() + runtime->folderRetryDelay;
            // The delay is used first and doubled afterwards: retries wait 2, 4, 8, 16 and 32
            // seconds, then 60 each time.
            runtime->folderRetryDelay = std::min(runtime->folderRetryDelay * 2, longestRenewalDelayMs);
        }

        std::optional<juce::String> neighbour;
        if (request->direction != 0)
        {
            neighbour = listing.stepFrom(request->position, request->direction);
            if (!neighbour)
            {
                // The text is remembered as well as shown, so that clearFolderMessage can later
                // recognise and remove just this message. A plain listing shows no message when it
                // finds nothing.
                runtime->folderMessage = runtime->folderListingMessage.isNotEmpty()
                                             ? runtime->folderListingMessage
                                             : noOtherSample;
                const std::lock_guard<std::mutex> lock(runtime->statusMutex);
                runtime->sampleStatusText = runtime->folderMessage;
            }
        }
        sampleworker::remove(sampleFolderScanQueue, request);
        if (neighbour)
        {
            // The position moves ahead of the load, so that a further step counts from the chosen
            // neighbour while folderSourcePath still names the old file.
            runtime->folderPosition = SampleFilePath(*neighbour);
            enqueueSampleLoad(static_cast<int>(found - runtimes.begin()), *neighbour, true);
        }
    }
    dispatchSampleFolderScans();
}

void PluginProcessor::resetSampleFolderState(TrackRuntime& runtime)
{
    // Makes a result still on its way stale, even if its job can no longer be stopped.
    ++runtime.folderGeneration;
    runtime.folderSourcePath.clear();
    runtime.folderPosition = {};
    clearFolderMessage(runtime);
    runtime.folderRetryDelay = firstRenewalDelayMs;
    runtime.folderStamp = 0;
    runtime.folderStepPending = false;
    runtime.folderListingValid = false;
    runtime.folderRetryAt = 0.0;
    runtime.folderListing = {};
    runtime.folderListingMessage.clear();

    for (std::size_t position = 0; position < sampleFolderScanQueue.size();)
    {
        auto& request = *sampleFolderScanQueue[position];
        if (request.runtimeId != runtime.runtimeId)
        {
            ++position;
            continue;
        }
        // This flag was handed to scanSampleFolder, so setting it also reaches a scan that has
        // already started.
        request.cancelled = true;
        position = sampleworker::dropUnlessRunning(sampleFolderScanQueue, position);
    }
}

} // namespace velkora
