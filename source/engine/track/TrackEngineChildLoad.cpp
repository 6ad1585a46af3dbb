#include "engine/track/AuthoringValueList.h"
#include "engine/track/ChildStatusTexts.h"
#include "engine/track/TrackEngine.h"
#include "hosting/runtime/LoadFailureTexts.h"
#include "hosting/text/StoredText.h"
#include "hosting/threads/ExceptionBarrier.h"

#include <algorithm>

namespace velkora
{

namespace
{
const char* const busyText = "Another child plug-in operation is still in progress.";
const char* const editorOpenText = "Close the child editor before replacing its plug-in.";
const char* const nothingFoundText = "No supported plug-in was found in the selected file.";
const char* const noInstrumentText = "The selected plug-in does not expose an instrument class.";
const char* const descriptionNotStorableText =
    "The selected plug-in's name or file path is not valid text, so the project could not keep it.";
const char* const catalogRefusedSuffix = ", but its parameter-lock catalog could not be prepared.";

} // namespace

void TrackEngine::loadPluginFromFile(const juce::File& file)
{
    if (busy.load() != 0)
    {
        setStatusText(busyText);
        return;
    }

    // Only tried: a state restore on a host thread may hold the mutex while it waits for this thread.
    std::unique_lock<std::mutex> operation(pluginOperationMutex, std::try_to_lock);
    if (!operation.owns_lock())
    {
        setStatusText(busyText);
        return;
    }
    if (runtime.isEditorSessionMounted())
    {
        setStatusText(editorOpenText);
        return;
    }
    std::uint8_t expected = 0;
    if (!busy.compare_exchange_strong(expected, 1))
    {
        setStatusText(busyText);
        return;
    }
    operation.unlock();
    {
        const juce::ScopedLock saved(savedChildLock);
        fileLoadInFlight = file;
    }
    setStatusText("Inspecting " + file.getFileName() + "...");

    // A restore or a newer load moves the generation before the stage runs and so cancels this load; it
    // sets its own text once it is under way, so only the flag is given back.
    const auto generation = runtime.getLoadGeneration();
    const auto gate = callbackGate;
    runtime.postLifetimeFencedStage(
        [gate, file, generation](HostedPluginRuntime& host)
        {
            const std::lock_guard<std::recursive_mutex> fence(gate->mutex);
            auto* engine = gate->owner;
            if (engine == nullptr)
                return;
            if (host.getLoadGeneration() == generation)
                engine->continueLoadPluginFromFile(file);
            else
            {
                engine->endFileLoad();
                engine->busy.store(0);
            }
        });
}

void TrackEngine::continueLoadPluginFromFile(const juce::File& file)
{
    // A host that dies while the bundle's code is scanned leaves this marker behind.
    const auto path = file.getFullPathName();
    const auto scanMarker = writeQuarantineMarker(path, "scan");

    // The busy flag and the marker are this stage's until the runtime's load has them; every way out
    // before that gives both back.
    bool handedOver = false;
    const juce::ScopeGuard giveBackUnlessHandedOver{[this, &handedOver, scanMarker]
                                                    {
                                                        if (handedOver)
                                                            return;
                                                        endFileLoad();
                                                        busy.store(0);
                                                        scanMarker.release();
                                                    }};

    // Listing the bundle runs its code: what that throws ends the load as a failure, as it does in a
    // stage of the runtime's load.
    std::vector<juce::PluginDescription> found;
    if (!runBehindExceptionBarrier([&] { found = runtime.scanPluginFile(path); }))
    {
        setStatusText(childStatusText::loadFailed(loadFailureText::childNotCreated));
        return;
    }
    const auto instrument = std::find_if(found.begin(), found.end(),
                                         [](const juce::PluginDescription& d) { return d.isInstrument; });
    if (instrument == found.end())
    {
        setStatusText(found.empty() ? nothingFoundText : noInstrumentText);
        return;
    }
    // The project keeps the description: one that would not read back whole (a name or path whose bytes
    // are not well-formed UTF-8) is refused before anything changes.
    if (!isStorableDescription(*instrument))
    {
        setStatusText(descriptionNotStorableText);
        return;
    }

    lockEditStep.store(-1);
    refreshChildState();
    setStatusText("Loading " + instrument->name + "...");

    std::vector<PendingMarker> markers;
    markers.push_back({scanMarker, path});
    // The module the description names is another file: its instantiation is marked under its own name.
    if (instrument->fileOrIdentifier != path)
        markers.push_back({writeQuarantineMarker(instrument->fileOrIdentifier, "instantiate"),
                           instrument->fileOrIdentifier});
    setPendingMarkers(std::move(markers));
    handedOver = true;

    {
        // A file load replaces whatever restore was pending.
        const juce::ScopedLock saved(savedChildLock);
        childRestorePending = false;
    }

    const auto gate = callbackGate;
    runtime.loadAsync(
        *instrument, {},
        [gate](HostedPluginRuntime::LoadResult result)
        {
            const std::lock_guard<std::recursive_mutex> fence(gate->mutex);
            if (auto* engine = gate->owner)
                engine->completeChildLoad(result, false);
        },
        false);
}

void TrackEngine::setPendingMarkers(std::vector<PendingMarker> markers)
{
    releasePendingMarkers(false);
    const juce::ScopedLock saved(savedChildLock);
    quarantineMarkers = std::move(markers);
}

void TrackEngine::releasePendingMarkers(bool deleteStale)
{
    std::vector<PendingMarker> taken;
    {
        const juce::ScopedLock saved(savedChildLock);
        taken.swap(quarantineMarkers);
        retryAllowed = false;
    }
    for (const auto& pending : taken)
    {
        pending.marker.release();
        // What earlier crashes of the same child left behind is no longer news once it loaded.
        if (deleteStale)
            removeQuarantineMarkers(pending.identity);
    }
}

std::optional<juce::File> TrackEngine::getFileLoadInFlight() const
{
    const juce::ScopedLock saved(savedChildLock);
    return fileLoadInFlight;
}

void TrackEngine::endFileLoad()
{
    const juce::ScopedLock saved(savedChildLock);
    fileLoadInFlight.reset();
}

void TrackEngine::completeChildLoad(const HostedPluginRuntime::LoadResult& result, bool fromRestore)
{
    // Whatever the outcome, the load has ended.
    endFileLoad();
    if (!result.success)
    {
        releasePendingMarkers(false);
        if (fromRestore)
        {
            const juce::ScopedLock saved(savedChildLock);
            childRestorePending = false;
        }
        busy.store(0);
        setStatusText(childStatusText::loadFailed(result.message));
        return;
    }

    // The operation holds the busy flag, which every other writer of the sequence word needs first, so
    // this wait never meets a restore that waits for the message thread.
    const SeqlockWriteSection writer(childStateSeqlock);

    bool finished = false;
    const juce::ScopeGuard giveBackUnlessFinished{[this, &finished]
                                                  {
                                                      if (finished)
                                                          return;
                                                      releasePendingMarkers(false);
                                                      busy.store(0);
                                                  }};

    childInstallCount.fetch_add(1);
    lockEditStep.store(-1);
    runtime.setParameterCaptureStep(-1);

    bool restorePending = false;
    if (!fromRestore)
    {
        // A new child from a file starts without locks and without route amounts of the child before.
        const juce::ScopedLock childState(childStateLock);
        parameterLocks.clear();
        hostedParameterBindings.forgetRouteAmounts();
        refreshRenderBinding();
    }
    else
    {
        const juce::ScopedLock saved(savedChildLock);
        restorePending = childRestorePending && savedChild.hasValue() && !savedChild->state.isEmpty();
    }

    const bool catalogReady = prepareParameterLockCatalog(fromRestore, restorePending);
    if (catalogReady)
    {
        if (const auto snapshot = runtime.capturePluginSnapshot())
        {
            const juce::ScopedLock saved(savedChildLock);
            savedChild.assign(*snapshot);
            if (!fromRestore || childStateLineage.isEmpty() || childStateRevision == 0)
                startNewChildLineage(childStateLineage, childStateRevision);
            savedChildStateLineage = childStateLineage;
            savedChildStateRevision = childStateRevision;
            childRestorePending = false;
        }
        if (!fromRestore)
            runtime.captureRestoreBaseline();
        renderStateEpoch.fetch_add(1);
    }

    // The render feeds the child its notes only once their buffers have room.
    reserveChildMidiBuffers();
    runtime.completeRenderPreparation(runtime.getRenderPreparationToken());
    releasePendingMarkers(true);
    busy.store(0);
    finished = true;
    const auto name = runtime.getChildName();
    setStatusText(catalogReady ? "Loaded " + name : "Loaded " + name + catalogRefusedSuffix);

    reportedLatencySamples = runtime.getRenderLatencySamples();
    if (onLatencyChanged)
        onLatencyChanged();
    if (!fromRestore && onChildStateChanged)
        onChildStateChanged(false, 0);
}

bool TrackEngine::prepareParameterLockCatalog(bool keepBaselines, bool restorePending)
{
    // Noted before the values are read: a reset after this point is answered by its own preparation.
    const auto resets = runtime.getAuthoringStateResetCount();
    std::vector<ParameterCatalogEntry> catalog;
    for (const auto& parameter : runtime.getAuthoringParameters())
        if (parameter.mapped)
            catalog.push_back({parameter.parameterId, parameter.index, parameter.value});

    std::vector<HostedPluginRuntime::AuthoringParameterValue> baselines;
    std::vector<HostedPluginRuntime::AuthoringParameterValue> stepValues;
    {
        const juce::ScopedLock childState(childStateLock);
        if (!parameterLocks.replaceKnownParameters(catalog, keepBaselines, restorePending))
            return false;
        resolveHostedRoutes();
        refreshRenderBinding();
        if (keepBaselines)
            baselines = toAuthoringValues(parameterLocks.baselineValues());
        // The editor edits a step's locks on the authoring instance, which must show that step's values.
        if (const auto capture = currentCaptureStep(); capture != -1)
            stepValues = toAuthoringValues(parameterLocks.stepValueChanges(-1, capture));
    }

    const bool baselinesApplied = applyAuthoringValues(baselines);
    const bool stepValuesApplied = applyAuthoringValues(stepValues);
    if (!baselinesApplied || !stepValuesApplied)
        return false;
    baselinedStateResetCount.store(resets);
    return true;
}

} // namespace velkora
