#pragma once

#include "engine/recording/RecordMode.h"
#include "engine/recording/RecordedInputRecord.h"
#include "engine/steps/Scales.h"
#include "engine/steps/StepMask.h"
#include "engine/steps/StepTypes.h"
#include "engine/steps/TrackStepModel.h"
#include "engine/timing/BlockSegmentPlan.h"
#include "engine/timing/TransportClock.h"
#include "engine/track/SnapshotSlots.h"
#include "engine/track/TrackEngine.h"
#include "hosting/seams/ScopedOwnXErrorHandler.h"
#include "processor/block/HostTransportReader.h"
#include "processor/clipboard/ClipboardStates.h"
#include "processor/clipboard/StepClipboardImage.h"
#include "processor/clipboard/TrackPageImage.h"
#include "processor/editing/EditScopeTracker.h"
#include "processor/editing/StepRandomizer.h"
#include "processor/frame/GuardedServiceTimer.h"
#include "processor/frame/RenderConfigSnapshot.h"
#include "processor/frame/RenderConfiguration.h"
#include "processor/frame/TopologyCallbackGate.h"
#include "processor/frame/TrackRuntime.h"
#include "processor/history/HistoryGesture.h"
#include "processor/history/HistoryStore.h"
#include "processor/history/PendingHistoryStep.h"
#include "processor/mixing/LinearRamp.h"
#include "processor/outputs/OutputBusController.h"
#include "processor/outputs/OutputBusHost.h"
#include "processor/outputs/OutputBusMapping.h"
#include "processor/parameters/HostParameters.h"
#include "processor/routes/ProcessorRoutes.h"
#include "processor/routes/RouteValues.h"
#include "processor/samples/KnownSampleAssets.h"
#include "processor/samples/SampleFolderScanRequest.h"
#include "processor/samples/SampleLoadRequest.h"
#include "processor/state/HostStateCache.h"
#include "processor/state/StateRoot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velkora
{

class StateApplyTarget;
struct HostedEditorSession;

// The plug-in's audio processor and the owner of the whole model.
//
// The VST 3 client finds the extensions by casting the processor, so the processor carries them itself
// and hands the queries on to its output-bus controller.
class PluginProcessor : public juce::AudioProcessor,
                        public juce::VST3ClientExtensions,
                        public OutputBusHost,
                        private juce::AsyncUpdater,
                        private juce::Timer
{
    // First member, so the last to go: an X error on a connection of ours, made by anything the processor
    // and its editor hold, never reaches the host's handler, which may end the process.
    ScopedOwnXErrorHandler ownXErrors;

public:
    using TrackRuntime = velkora::TrackRuntime;
    using GuardedServiceTimer = velkora::GuardedServiceTimer;
    using TopologyCallbackGate = velkora::TopologyCallbackGate;
    using TrackList = std::vector<std::shared_ptr<TrackRuntime>>;

    PluginProcessor();
    ~PluginProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Velkora Derevovad"; }
    void prepareToPlay(double sampleRate, int blockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;
    bool canAddBus(bool isInput) const override { return !isInput; }
    // The buses are a fixed pool: none is ever added or removed.
    bool canApplyBusCountChange(bool, bool, BusProperties&) override { return false; }
    void processorLayoutsChanged() override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }
    // Any thread, the audio thread included: neither takes a lock, allocates or waits. A reset is done by
    // the block loop before its next block; the offline flag reaches the engines there too.
    void reset() override;
    void setNonRealtime(bool isNonRealtime) noexcept override;
    // A new editor owned by the caller; defined with the editor.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    //==============================================================================
    // VST 3 extensions: the host's queries for further interfaces.
    std::int32_t queryIAudioProcessor(const Steinberg::TUID interfaceId, void** object) override
    {
        return outputBuses.queryIAudioProcessor(interfaceId, object);
    }
    std::int32_t queryIEditController(const Steinberg::TUID interfaceId, void** object) override
    {
        return outputBuses.queryIEditController(interfaceId, object);
    }

    //==============================================================================
    // Output buses: "MAIN" and the pool "OUT 1" to "OUT 15", claimed by tracks. With all sixteen active the
    // host's buffer has 32 channels, one more than a JUCE 7.0.5 AudioBuffer keeps pointers for inline, so
    // the VST 3 client's buffer allocates its pointer table in every block, before our code runs.
    static constexpr int outputBusPoolSize = 16;

    // Host thread: records the host's activation of a bus and publishes the mapping.
    void setOutputBusActive(int index, bool active) override;
    // Message or host thread: where each bus's channels lie, for the block loop and the editor.
    void publishBusMapping();
    // The bus has a channel pair in the published mapping.
    bool isOutputBusActive(int bus) const { return busMapping.isBusActive(bus); }
    // How many buses the project asks for; only ever raised, and what the saved state keeps.
    int getRequestedOutputBusCount() const noexcept { return outputBuses.getRequestedBusCount(); }
    OutputBusController& getOutputBusController() noexcept { return outputBuses; }

    //==============================================================================
    // Track runtimes.

    // The three callbacks a track's engine calls into the processor with. Each holds the topology gate and
    // a weak pointer to its runtime, so it never keeps the runtime alive nor reaches a processor that is
    // gone.
    struct EngineCallbacks
    {
        std::function<void()> onLatencyChanged;
        std::function<void(bool continuous, std::uint64_t revision)> onChildStateChanged;
        std::function<void(bool begin, bool continuous)> onChildStateChangeGesture;
    };
    EngineCallbacks makeEngineCallbacks(const std::shared_ptr<TrackRuntime>& runtime) const;

    // Message thread: a new runtime with its engine, neither listed nor prepared.
    std::shared_ptr<TrackRuntime> createTrackRuntime();
    // With processing suspended or before the runtime is listed.
    void prepareTrackRuntime(TrackRuntime& runtime, const RenderConfiguration& configuration);
    RenderConfiguration copyRenderConfig() const;

    std::shared_ptr<TrackRuntime> getTrackRuntime(int index) const;
    TrackList snapshotTrackRuntimes() const;
    int getTrackCount() const noexcept { return trackCount.load(); }
    std::uint64_t getTopologyStamp() const noexcept { return topologyStamp.load(); }

    // A new track list built on a snapshot, and what must not have moved since the snapshot was taken.
    struct TrackListReplacement
    {
        TrackList tracks;                // the edited copy of the list
        TrackList newRuntimes;           // runtimes it adds; armed once listed
        std::uint64_t topologyStamp = 0; // as read with the snapshot
        std::uint64_t stateLoadCounter = 0;
        int trackCount = 0;
        RenderConfiguration preparedWith; // the configuration the new runtimes were prepared for
        // Runs under the routes mutex once the re-checks passed and before the swap, so that a route
        // change that may be refused (a duplicate's copied routes) refuses the whole replacement. False
        // refuses it, and then the step must have changed nothing.
        std::function<bool(ProcessorRoutes&)> admitRoutes;
        // Runs under the routes mutex right after the swap, so that route track indices move with the
        // tracks; it cannot refuse.
        std::function<void(ProcessorRoutes&)> followRoutes;
    };
    // Swaps the list in with processing suspended, under the callback lock, the render-configuration,
    // tracks and routes mutexes; false (nothing changed) when anything moved since the snapshot or the
    // route step refused. Processing is resumed on every way out, an exception included.
    bool replaceTrackList(TrackListReplacement replacement);

    // A track leaves: it opens no more scopes, and the scopes its child's gestures hold are handed back.
    int detachGestureScopes(TrackRuntime& runtime);
    void releaseGestureScopes(int count);

    //==============================================================================
    // Mixing (audio thread).
    void mixTrackOutput(TrackRuntime& runtime, const juce::AudioBuffer<float>& trackBuffer,
                        juce::AudioBuffer<float>& outputBuffer, int start, int count, int processorLatency,
                        float gainLeft, float gainRight, bool audible) noexcept;
    void applyOutputGain(juce::AudioBuffer<float>& outputBuffer) noexcept;
    void resetOutputDelayLines() noexcept;
    // Before a block's first segment: the track's output pair for this block; a new pair restarts its
    // delay line.
    static void setBlockOutputChannel(TrackRuntime& runtime, int outputChannel) noexcept;
    void noteLastNoteOn(const juce::MidiBuffer& midi, bool stepEntry) noexcept;
    // Message thread, inside the latency recomputation.
    void resizeOutputDelayLine(TrackRuntime& runtime, int latency);

    std::uint32_t getLastNoteOnWord() const noexcept { return lastNoteOnWord.load(); }
    // Set by the editor while it waits for a note to enter into a step.
    std::atomic<bool> stepEntryActive{false};
    int getAppliedLatencySamples() const noexcept { return reportedLatencySamples.load(); }

    //==============================================================================
    // Latency.
    void recomputeLatencyAndTail();
    void serviceTrackEngines();
    bool isEngineServiceRunning() const { return engineServiceTimer.isRunning(); }
    // Written by the block loop: a latency change waits while the host transport plays.
    std::atomic<bool> hostTransportPlaying{false};

    //==============================================================================
    // Transport as the block loop publishes it for the editor and the state code.

    // The host's tempo in thousandths of a BPM, 0 when it gives none.
    int getHostTempoMilliBpm() const noexcept { return transportReader.hostTempoMilliBpm.load(); }
    // The sequencer plays (the clock runs and is playing).
    std::atomic<bool> derevovadPlaying{false};
    // A start or stop waits for its bar line.
    std::atomic<bool> transportChangePending{false};
    std::atomic<int> transportRestartCount{0};
    // 0 SYNC: the pattern follows the host's position; 1 TRIGGER: a start counts from its bar line.
    std::atomic<int> playMode{0};
    // How long a child's parameter-lock change is ramped, in microseconds.
    std::atomic<int> clickGuardMicroseconds{10000};

    // The table into which the host reports each output bus's presentation latency; the playhead of a
    // track is delayed by its bus's value.
    PresentationLatency& getPresentationLatency() noexcept { return outputBuses.getPresentationLatency(); }

    //==============================================================================
    // Host parameters, in the order the host sees them.
    const HostParameters& getHostParameters() const noexcept { return hostParameters; }
    // Raised whenever "play" really changes; the state reader applies a saved "play" only while it is clear.
    std::atomic<bool> playTouched{false};

    //==============================================================================
    // Edit scopes. Every change of the authored state runs inside one; the outermost scope that saw a
    // change becomes one history entry. An edit still waiting to be captured becomes an entry of its own
    // first, unless the new scope continues it (cutsOffWaitingEdit false: a child's gesture in the same
    // turn as a change the child made itself).
    void beginEditScope(bool cutsOffWaitingEdit = true);
    void endEditScope(bool continuous);
    // The live recorder's take (message thread): a scope held open across many editor ticks so that a
    // take is one history entry. It never swallows another edit: any scope opened outside editTake
    // closes the take's first, so the take so far becomes an entry of its own, and the take's next edit
    // opens a new scope.
    void openTakeScope();
    void closeTakeScope();
    bool isTakeScopeOpen() const { return editScopes.getState().takeHeld; }
    // Runs edit as one of the take's own edits, which join its scope.
    template <typename Edit> decltype(auto) editTake(Edit&& edit)
    {
        editScopes.beginTakeEdit();
        const juce::ScopeGuard done{[this] { editScopes.endTakeEdit(); }};
        return edit();
    }
    // Any thread: the state changed; a continuous change is captured after a calm spell.
    void markEdited(bool continuous);
    // Any thread: a change inside a track's child, counted by the engine; a count that is not newer than
    // the acknowledged one is an echo and ignored.
    void markChildStateEdited(TrackRuntime& runtime, bool continuous, std::uint64_t changeCount);
    // The "stateRevision" callback: the host asks for the state of another revision.
    void onHostUndoRevisionChanged(int value);

    using EditScopeState = EditScopeTracker::State;
    EditScopeState getEditScopeState() const { return editScopes.getState(); }
    int getRequestedHostRevision() const noexcept { return requestedHostRevision.load(); }

    std::atomic<bool> restoringState{false};
    std::atomic<std::uint64_t> stateLoadCounter{0};
    std::atomic<int> currentHostUndoRevision{0};
    std::atomic<int> revisionCallbackSuppression{0};

    //==============================================================================
    // History capture.

    // Message thread: commits a waiting capture when an edit is waiting and nothing forbids it.
    void commitPendingHistoryCapture();
    // Message thread: a capture that waits (for the update or a calm spell) is committed now.
    void flushPendingHistoryCapture();
    // Outside the take's own edits: ends the live take's scope, if one is held, before another edit.
    void yieldTakeScope();
    // Message thread: the "stateRevision" change gesture that brackets an edit and its capture.
    void beginRevisionGesture();
    void endRevisionGesture();
    bool isRevisionGestureOpen() const noexcept { return revisionGestureOpen.load(); }

    //==============================================================================
    // Undo and redo (message thread). Each step restores a neighbouring entry and leaves the host one
    // fresh revision for it, announced inside one "stateRevision" gesture and followed by one state-change
    // notification; the revision left keeps the state that was left as its image, for the host's own undo.

    // -1 undo, +1 redo: true when the entry was restored, or when the step waits for busy children (it
    // then runs once they are idle, within half a second, unless anything moves first). False when refused:
    // nothing in that direction, the model busy, a restore or edit under way, a step already waiting.
    bool stepHistory(int direction);
    bool undo() { return stepHistory(-1); }
    bool redo() { return stepHistory(+1); }
    // Records the step to run once the children are idle; false when one is already waiting.
    bool deferHistoryStep(int direction);
    // The 10 ms timer's body: runs, keeps or drops the waiting step.
    void servicePendingHistoryStep();
    // Any thread: drops a waiting step.
    void clearPendingHistoryStep();
    bool hasPendingHistoryStep() const;
    bool isHistoryStepTimerRunning() const { return historyStepTimer.isRunning(); }
    // Every track's child has rendered its changes and has no gesture or editor session open.
    bool areChildrenIdle();
    // Any thread: whether undo and redo have an entry to go to, for the editor's buttons.
    using HistoryAvailability = HistoryStore::Availability;
    HistoryAvailability historyAvailability() const { return history.historyAvailability(); }
    // Gives the entry, which holds the state now in force, a fresh revision (never the excluded one) and
    // its image, and announces it to the host. False when refused or when no image could be made.
    bool restampHistoryEntry(std::uint64_t entryId, int excludedRevision);
    // Test seam: asked after the children by areChildrenIdle; a test stands in for a busy child with it.
    std::function<bool()> childrenIdleProbe;

    HistoryStore& getHistory() noexcept { return history; }
    const HistoryStore& getHistory() const noexcept { return history; }

    // The state document in history form (no sample bytes, no "play"), with the samples it names, or in
    // host form.
    void writeState(juce::MemoryBlock& destination, std::vector<std::shared_ptr<const SampleAsset>>* assets,
                    bool hostForm);
    // The history form into an image under construction, replacing what it held.
    void writeStateForHistory(HistoryImage& image);
    // The host form into the host-state cache alone, so that a host that saves without asking first (or
    // on the message thread while the model is busy) gets the state as it stands now; nothing is laid out
    // flat. Written at construction and after every preparation.
    void refreshHostStateCache();
    const HostStateCache& getHostStateCache() const noexcept { return lastHostState; }

    //==============================================================================
    // The output and MOD knobs (message thread). Their values are host parameters, not authored state: a
    // change takes no edit scope and no revision, yet each drag, and each single change outside one,
    // becomes a before/after pair of history entries.

    // Clamped to 0..1 (MOD) or -60..0 dB and snapped to the parameter's steps; sources 0 to 7.
    void setModulationSourceValue(int source, float value);
    void setOutputGainDecibels(float decibels);
    float getModulationSourceValue(int source) const;
    float getOutputGainDecibels() const;
    // A drag: the history gesture, then the parameter's change gesture towards the host; ended in reverse.
    void beginModulationSourceGesture(int source);
    void endModulationSourceGesture(int source);
    void beginOutputGainGesture();
    void endOutputGainGesture();

    // The history gestures of the nine controls: [0] the output gain, [1 + source] the MOD sources. Other
    // indices do nothing.
    static constexpr int outputGainHistoryGesture = 0;
    static constexpr int historyGestureCount = 1 + HostParameters::modulationSourceCount;
    void beginHistoryGesture(int control);
    void endHistoryGesture(int control);
    bool isHistoryGestureActive(int control) const;
    void markHistoryGestureChanged(int control);
    // True when the open gesture has its state before (noting it now if the model was busy at the begin);
    // false while it still cannot be noted. True with no gesture open.
    bool noteHistoryGestureStateBeforeChange(int control);

    // Held by authoring operations, history captures and the state writer; the audio thread never takes it.
    std::recursive_mutex authoringMutex;
    // The authoring mutex tried, never waited for, and given back at once while a read state is applied:
    // the caller refuses when the lock it gets is not owned.
    std::unique_lock<std::recursive_mutex> tryAuthoringUnlessRestoring();

    //==============================================================================
    // Queries through which the editor reaches one track; a track that is gone gives the fixed answer.

    // The runtime at the index, only while the stamp the caller saw is still current.
    std::shared_ptr<TrackRuntime> getTrackRuntimeIfCurrent(int index, std::uint64_t stamp) const;
    bool hasTrackChild(int index) const;
    juce::String getTrackStatusText(int index) const;
    juce::String getTrackChildName(int index) const;
    // Parameter learn on a track's child (the modulation learn session). A track that is gone is settled,
    // starts no learn (0) and gives a learn result of state 4 for a token, 0 without one.
    bool isTrackAuthoringSettled(int index) const;
    std::uint64_t beginTrackParameterLearn(int index);
    bool cancelTrackParameterLearn(int index, std::uint64_t token);
    HostedPluginRuntime::ParameterLearnStatus pollTrackParameterLearn(int index, std::uint64_t token);
    HostedPluginRuntime::ParameterLearnStatus finishTrackParameterLearn(int index, std::uint64_t token);
    // What the hosted-editor controller needs of a track: valid is false for a track that is gone or a
    // stamp that moved; childSerial names the installed child (its engine's install count).
    struct HostedEditorStatus
    {
        bool valid = false;
        bool busy = false;
        bool childLoaded = false;
        std::uint64_t childSerial = 0;
    };
    HostedEditorStatus getHostedEditorStatus(int index, std::uint64_t stamp) const;
    // 0 for a track that is gone.
    std::uint64_t getTrackChildToken(int index) const;
    void refreshTrackChild(int index);
    // Message thread: starts loading the file's first instrument on the track; the outcome is the track's
    // status text. False, starting nothing, when the stamp moved or the track is gone.
    bool loadTrackPluginFromFile(int index, std::uint64_t stamp, const juce::File& file);
    // Message thread: an instrument the user chose whose load had not started when the editor closed. It
    // starts once the engine of the track with this key (getTrackKey) is free, and is dropped when that
    // track is gone first or a newer choice comes for it (dropWaitingTrackPluginLoad). False, keeping
    // nothing, when no track has the key.
    // It follows the track through an undo or redo that keeps the track, and is dropped when the track is
    // a sample track then, which the track's sample line tells.
    bool loadTrackPluginWhenFree(std::uint64_t trackKey, const juce::File& file);
    void dropWaitingTrackPluginLoad(int index);
    bool hasWaitingTrackPluginLoad(int index) const;
    // Message thread: which track a track is to the user across undo and redo (TrackRuntime::trackKey; 0
    // for a track that is gone).
    std::uint64_t getTrackKey(int index) const;
    // Message thread: an instrument chosen for the track is not loaded, since an undo or redo made it a
    // sample track; its sample line says so. Nothing for an instrument track or a track that is gone.
    void tellInstrumentChoiceDropped(int index, const juce::File& file);
    // Whether the track offers the retry of a child load a crash interrupted; false for a track that is
    // gone.
    bool canRetryTrackLoad(int index) const;
    // Message thread: retries that load. False, starting nothing, when the stamp moved or the track is
    // gone; true otherwise, the outcome being the track's status text.
    bool retryTrackLoad(int index, std::uint64_t stamp);
    // The session's runtime is the one at the index, and the stamp is current; false for a session without
    // a runtime or engine.
    bool isSessionRuntimeCurrent(const HostedEditorSession& session, int index, std::uint64_t stamp) const;
    bool canRemoveTrack() const noexcept { return getTrackCount() > 1; }
    bool canInsertTrack() const noexcept { return getTrackCount() < StateRoot::maxTrackCount; }

    juce::ThreadPool& getSampleWorkerPool() noexcept { return *sampleWorkerPool; }

    //==============================================================================
    // Routes and snapshots.
    ProcessorRoutes routeState;

    // Message thread: hands every engine the hosted routes of its track (none for a track without any).
    void distributeRoutesToTracks();

    //==============================================================================
    // Route editing (message thread). Every change of a route that points somewhere is one undo step;
    // unassigned routes (rows the user has not pointed anywhere yet) come and go without one and are not
    // saved. A refused call changes nothing: no id, or false.

    // A route from MOD source (0 to 7) to a destination of the track, amount -1 to 1.
    std::optional<std::int32_t> addRoute(std::uint8_t source, std::int32_t track,
                                         ModulationDestination destination, float amount);
    std::optional<std::int32_t> addUnassignedRoute();
    // Replaces the route with newValue's id. With expected (parameter learn), only the target changes, and
    // only while the route still points where expected says.
    bool updateRoute(const ModulationRoute& newValue, std::optional<ModulationRoute> expected = std::nullopt);
    bool removeRoute(std::int32_t id);
    bool removeUnassignedRoute(std::int32_t id);
    // Removes every route to the destination of the track, whatever its source.
    bool clearDestinationRoutes(std::int32_t track, ModulationDestination destination);

    std::vector<ModulationRoute> getModulationRoutes() { return routeState.copyRoutes(); }
    std::uint64_t getRoutesRevision() const noexcept { return routeState.routesRevision.load(); }
    // The track's summed modulation from its routes at the current MOD values; all zero for no track.
    ModulationAccumulator computeTrackModulation(int track);
    RouteDestinationValue getRouteDestinationValue(int track, ModulationDestination destination);
    // Empty without a track or child.
    HostedModulationCatalog getHostedModulationCatalog(int track) const;
    HostedRouteValue getHostedRouteValue(int track, const HostedParameterIdentity& identity);
    bool isSampleTrack(int track) const;

    int acquireRenderConfigSnapshot() const noexcept { return renderConfigSlots.acquire(); }
    void releaseRenderConfigSnapshot(int slot) const noexcept { renderConfigSlots.release(slot); }
    const RenderConfigSnapshot& readRenderConfigSnapshot(int slot) const noexcept
    {
        return renderConfigSlots.read(slot);
    }
    // Under the render-configuration mutex.
    void publishRenderConfigSnapshot(const RenderConfiguration& configuration);

    int acquireBusMappingSnapshot() const noexcept { return busMapping.acquire(); }
    void releaseBusMappingSnapshot(int slot) const noexcept { busMapping.release(slot); }
    const BusMappingSnapshot& readBusMappingSnapshot(int slot) const noexcept
    {
        return busMapping.read(slot);
    }

    juce::RangedAudioParameter* outputGainParameter = nullptr;

    //==============================================================================
    // Authoring operations on one track's steps and values, and the global settings the editor edits.
    // Message thread. Each change runs in one edit scope, so it is one undo step; a refused call changes
    // nothing and gives false. Reads of an index that names no track give fixed defaults.

    bool setPlayMode(std::uint8_t mode);
    bool isTriggerPlayMode() const noexcept { return playMode.load() == 1; }
    void setPlaying(bool on);
    bool isPlaying() const;
    bool setScaleSelection(std::optional<ScaleSelection> selection);
    std::optional<ScaleSelection> getScaleSelection() const noexcept;
    // The host's tempo in BPM as the last block read it; none when the host gave none.
    std::optional<double> getHostTempo() const noexcept;
    std::uint32_t getLastNoteOn() const noexcept { return getLastNoteOnWord(); }
    void setStepEntryActive(bool on) noexcept { stepEntryActive.store(on); }

    bool isStepEnabled(int track, int step) const;
    StepMask getEnabledSteps(int track) const;
    StepMask getStepsWithOverrides(int track) const;
    StepMask getParameterLockedSteps(int track) const;
    int getLockEditStep(int track) const;
    std::optional<TrackStepModel> copyStepModel(int track) const;
    std::uint64_t getTrackRuntimeId(int track) const;
    int getPatternLength(int track) const;
    int getStepSpeed(int track) const;
    int getPlaybackMode(int track) const;
    int getNotePlaybackMode(int track) const;
    int getTrackNote(int track) const;
    int getTrackVelocity(int track) const;
    int getTrackProbability(int track) const;
    int getTrackLength(int track) const;
    int getTrackLengthPrecise(int track) const;
    int getTrackToneCutoff(int track, StepToneKind kind) const;
    int getAudibleStep(int track) const;

    void setStepEnabled(int track, int step, bool on);
    bool setTrackNote(int track, int note);
    bool setTrackVelocity(int track, int velocity);
    bool setTrackProbability(int track, int percent);
    bool setTrackLength(int track, int basisPoints);
    bool setTrackLengthPrecise(int track, int fine);
    bool setTrackToneCutoff(int track, StepToneKind kind, int hz);
    bool setStepParameter(int track, StepParameterKind kind, const StepMask& steps, int value);
    bool randomizeSteps(int track, StepParameterKind kind, StepRandomizationScope scope,
                        StepRandomizationConstraint constraint, StepNoteRandomizationRange range,
                        std::uint64_t seed);
    bool clearStepOverrides(int track, StepParameterKind kind, const StepMask& steps);
    bool setStepLengthPrecise(int track, const StepMask& steps, int fine);
    bool setStepsToneCutoff(int track, StepToneKind kind, const StepMask& steps, int hz);
    bool clearStepsToneOverride(int track, StepToneKind kind, const StepMask& steps);
    bool clearAllStepOverrides(int track, int step);
    bool clearStepParameterLocks(int track, int step);
    void setLockEditStep(int track, int step);
    bool fillPattern(int track, std::uint8_t preset, const StepMask& randomSteps);
    bool shiftPattern(int track, std::uint8_t direction);
    bool setPatternLength(int track, int length);
    bool setStepSpeed(int track, int index);
    bool setNotePlaybackMode(int track, int mode);
    bool setPlaybackMode(int track, int mode);
    std::uint8_t cyclePlaybackMode(int track);

    //==============================================================================
    // The sample-specific settings of a sample track (message thread). Each setter tries the authoring
    // mutex and refuses (false) while it is busy or a state is read, for bad arguments and for a track
    // that is not there or not of the right kind; an accepted change is one undo step, an accepted
    // unchanged value none. The setters whose change depends on the track list re-check it once their
    // scope is open. Reads of an index that names no track give fixed defaults.

    // What a sample-track setter asks of the track: to be a sample track, and to be the same track in
    // the same track list once the setter's scope is open.
    struct SampleTrackRules
    {
        bool sampleTrackOnly = true;
        bool recheck = false;
    };

    bool clearStepSamplePlaybackMode(int track, const StepMask& steps);
    bool setStepSamplePlaybackMode(int track, const StepMask& steps, SamplePlaybackMode mode);
    bool setTrackSamplePlaybackMode(int track, SamplePlaybackMode mode);
    // -1 (no sync) or a sync index; an instrument track takes at most 30.
    bool setStepLengthSync(int track, const StepMask& steps, int syncIndex);
    bool setTrackLengthSync(int track, int syncIndex);
    bool setStepStartSync(int track, const StepMask& steps, int syncIndex);
    bool setTrackStartSync(int track, int syncIndex);
    // kind fade-in or fade-out, 0 to 10000 basis points.
    bool setTrackFade(int track, StepParameterKind kind, int basisPoints);
    // 0 to 1000000 millionths of the sample; setting it also ends a start sync.
    bool setTrackStart(int track, int millionths);

    TrackEngine::SampleDisplayState getSampleDisplayState(int track) const;
    juce::String getSampleName(int track) const;
    juce::String getSampleSourcePath(int track) const;
    int getTrackFade(int track, StepParameterKind kind) const;
    int getTrackStartMillionths(int track) const;

    //==============================================================================
    // Sample import (message thread). A chosen file is queued for its track and decoded on the worker
    // pool, one file at a time, within what the project's budgets leave; the timer and the asynchronous
    // update install the result as one undo step. Progress and failure are the track's load message and
    // loading flag. A result that a newer choice, a track-list change, a state load or a latency report
    // made stale is dropped without a message.

    using SampleLoadRequest = velkora::SampleLoadRequest;
    // keepFolderState: the file comes from a step through the sample's folder, whose browse state stays.
    void enqueueSampleLoad(int track, const juce::String& path, bool keepFolderState = false);
    // The project stays within its budgets with asset on the track (each distinct asset counted once).
    bool fitsProjectSampleBudget(const std::shared_ptr<const SampleAsset>& asset, int track) const;
    bool hasQueuedSampleLoads() const;
    // Any thread.
    juce::String getTrackSampleLoadMessage(int track) const;
    bool isTrackSampleLoading(int track) const;

    //==============================================================================
    // Sample folder browsing (message thread). A sample track steps to the previous or next supported
    // file of its sample's folder, listed on the worker pool; the listing is renewed as the editor asks,
    // after a listing that offered no other file no sooner than 2 s, then 4, 8, 16, 32 and every 60 s.

    using SampleFolderScanRequest = velkora::SampleFolderScanRequest;
    struct SampleFolderBrowseState
    {
        bool hasSample = false;
        bool canStep = false; // the listing offers another file
        bool busy = false;    // a load or a listing for the track is under way
    };
    // Asked on every editor refresh: re-anchors the browse state when the track's sample or the track
    // list changed and queues the listing's renewal when it is due. All false when authoring is busy, a
    // state is read or the track plays no samples.
    SampleFolderBrowseState getSampleFolderBrowseState(int track);
    // direction -1 previous, +1 next: loads the neighbouring file, unless no step is possible or the
    // track is busy.
    void stepSampleFolder(int track, int direction);
    bool hasQueuedSampleFolderScans() const;

    //==============================================================================
    // A track's mixer and routing. Mute, solo, volume and pan take no authoring mutex and give true for
    // an unchanged value (without an undo step); the MIDI channel and the output bus are guarded and
    // give false for an unchanged value.

    bool setTrackMuted(int track, bool muted);
    bool setTrackSoloed(int track, bool soloed);
    bool isTrackMuted(int track) const;
    bool isTrackSoloed(int track) const;
    // -24 to 24 dB, kept in thousandths.
    bool setTrackVolumeDecibels(int track, float decibels);
    float getTrackVolumeDecibels(int track) const;
    // -100 (left) to 100 (right).
    bool setTrackPan(int track, int pan);
    int getTrackPan(int track) const;
    // 0 (no input) to 16.
    bool setTrackMidiInputChannel(int track, int channel);
    int getTrackMidiInputChannel(int track) const;
    // A bus below the requested bus count.
    bool setTrackAudioOutput(int track, int bus);
    int getTrackAudioOutput(int track) const;
    // Claims the next bus of the pool for the track: refused once every pool bus is claimed.
    bool assignTrackToNewOutput(int track);

    //==============================================================================
    // The track list (message thread). Each change is one undo step and raises the topology stamp by one;
    // a refused call changes nothing and gives false.

    // A new track at afterTrack + 1: an instrument track without a child, or a sample track.
    bool insertTrack(std::int32_t afterTrack, bool sampleTrack);
    bool insertInstrumentTrack(std::int32_t afterTrack) { return insertTrack(afterTrack, false); }
    bool insertSampleTrack(std::int32_t afterTrack) { return insertTrack(afterTrack, true); }
    // The last remaining track is never removed.
    bool removeTrack(std::int32_t track);
    // A copy of the track, its routes included, at track + 1.
    bool duplicateTrack(std::int32_t track);

    //==============================================================================
    // The step, page and track clipboards (message thread): one of each per instance, neither saved nor
    // part of the history. Every paste and clear is one undo step when it changed something.

    bool copyStep(std::int32_t track, std::int32_t step, std::uint8_t scope);
    bool pasteStep(std::int32_t track, std::int32_t step);
    bool clearStep(std::int32_t track, std::int32_t step, std::uint8_t scope);
    StepClipboardState getStepClipboardState(std::int32_t track);
    bool copyPage(std::int32_t track, std::int32_t page);
    bool pastePage(std::int32_t track, std::int32_t page, const TrackPageImage& image);
    bool pastePageClipboard(std::int32_t track, std::int32_t page);
    bool clearPage(std::int32_t track, std::int32_t page);
    bool hasPageClipboard() const;
    bool copyTrack(std::int32_t track, std::uint8_t kind);
    bool pasteTrack(std::int32_t track);
    TrackClipboardState getTrackClipboardState(std::int32_t track);
    bool clearTrack(std::int32_t track, std::uint8_t scope);
    bool isTrackParamsEditBlocked(std::int32_t track, std::uint8_t scope) const;

    //==============================================================================
    // Live and step recording (message thread).

    // Arms the track at the index in mode (off disarms); an index without a track disarms. Every engine
    // learns its own mode: the armed one mode, every other off.
    void setRecordingTrack(RecordMode mode, int track);
    // The armed track's index; -1 when nothing is armed or the armed track is gone.
    int getRecordingTrack() const;
    // The step recorder's note: switches the step on with that note and velocity, as one undo step. False
    // when it changed nothing or was refused (authoring busy, a state being read, the track replaced).
    bool recordStepNote(int track, int step, int note, int velocity);
    // Moves up to maxCount queued records of the track's recorder into destination; how many it moved.
    int readRecordedNotes(int track, RecordedInputRecord* destination, int maxCount);
    // The track's recorder run as the player hears it: whether it plays, and the transport run it belongs
    // to; not running and 0 for an index without a track.
    struct RecorderRun
    {
        bool active = false;
        int count = 0;

        bool operator==(const RecorderRun&) const = default;
    };
    RecorderRun getRecorderRun(int track) const;

    // Written by the message thread, read by the audio thread once per block. The armed track is named by
    // its runtime id, so a removed track is no longer armed without anyone disarming it.
    std::atomic<RecordMode> recordingMode{RecordMode::off};
    std::atomic<std::uint64_t> recordingRuntimeId{0};

    // Audio thread: moves the track's shown playhead on by one block, delayed like its audio.
    static void advanceAudibleStep(TrackRuntime& runtime, int blockLength) noexcept;

    // 0 no scale, else the scale's family * 12 + root + 1.
    std::atomic<int> selectedScaleIndex{0};

    //==============================================================================
    // Reading a saved state.

    // Checks the whole document first and changes nothing unless it passes; then replaces the tracks,
    // routes, parameters and history position. Without an image the chunk is in host form (the samples
    // follow it); with one it is in history form and the image carries the samples. Runs on the caller's
    // thread. False when the document was refused.
    bool readState(const void* data, std::size_t size, const HistoryImage* image = nullptr);
    // The last step of every applied read: the document's revision (0 when it names none) becomes current
    // and the parameter's value, later revisions are handed out above it, and the history re-anchors on
    // the loaded state: the cursor moves to the entry that holds it under that revision, or the history
    // restarts from it. An undo or redo step only takes the revision; it moves the cursor itself.
    void adoptLoadedRevision(std::uint32_t revision, const juce::MemoryBlock& normalisedState,
                             const std::vector<std::shared_ptr<const SampleAsset>>& assets);
    // The bracket around a read that passed its checks: while it is open no capture, host request or
    // history step proceeds. The end marks child changes held back during it and always posts the
    // asynchronous update, which applies or drops a host request that came in meanwhile.
    void beginStateRestore();
    void endStateRestore();
    // endStateRestore that ends the restore even when memory runs out on the way.
    void closeStateRestore() noexcept;

    // Message thread: restores the revision image of the revision the host asked for through
    // "stateRevision". True only when the restore took hold; a request that cannot be served (no image,
    // the image refused, authoring busy) sets the parameter back to the current revision. False, with the
    // request left waiting, while shutting down, restoring or inside an edit scope.
    bool applyHostRevisionRequest();

    // Set while an undo or redo step reads its entry, and while a host request reads its revision image.
    std::atomic<bool> historyStepApplying{false};
    std::atomic<bool> hostRevisionApplying{false};

    // Samples still held somewhere, by id, so that a read reuses them.
    KnownSampleAssets knownSampleAssets;
    // Test seam: wraps what a state read applies to the project, so that a test can bring about what
    // only another thread or memory running out could (a preparation at the commit, a failing step).
    std::function<std::unique_ptr<StateApplyTarget>(StateApplyTarget&)> wrapStateApplyTarget;

    // Test seam: sees the MIDI each track is given for a chunk, on the audio thread right before the
    // track renders. Tracks share one buffer, so this is the only place where what one track got is
    // still there to see.
    class TrackMidiObserver
    {
    public:
        virtual ~TrackMidiObserver() = default;
        virtual void trackMidiGiven(const TrackRuntime& track, const juce::MidiBuffer& midi) = 0;
    };
    // Set while no block runs; nullptr removes it.
    std::atomic<TrackMidiObserver*> trackMidiObserver{nullptr};

private:
    struct AuthoringOutcome
    {
        bool accepted = false;
        bool edited = false;
    };
    // The two shapes of a changing operation: read (before the scope) gives what apply compares, or
    // nothing to refuse; apply runs inside the scope. The guarded shape also holds the authoring mutex and
    // re-checks that no state read or track change came in between.
    template <typename Read, typename Apply> bool runGuardedAuthoring(int track, Read&& read, Apply&& apply);
    template <typename Read, typename Apply> bool runDirectAuthoring(int track, Read&& read, Apply&& apply);
    // The sample-track setters' shape: the guarded one, with a refusal of instrument tracks where the
    // setting exists only for samples, and the re-check of the topology stamp only where asked.
    template <typename Read, typename Apply>
    bool runSampleTrackAuthoring(int track, SampleTrackRules rules, Read&& read, Apply&& apply);
    // The state before a knob gesture and what it was noted under; the caller holds the authoring mutex and
    // the gesture mutex.
    void noteHistoryGestureState(HistoryGesture& gesture);

private:
    static BusesProperties outputBusPool();
    // The page and track pastes' last step, in one edit scope, with the authoring mutex held: refused when
    // a state read or a track list change came in meanwhile.
    bool pasteTrackCopyInScope(std::int32_t track, const std::shared_ptr<TrackRuntime>& runtime,
                               const TrackCopy& copy, bool resetEvents);
    class StateApplyProject;
    // The one state writer: without a destination the host form only refreshes the cache.
    void writeState(juce::MemoryBlock* destination, std::vector<std::shared_ptr<const SampleAsset>>* assets,
                    bool hostForm);
    void handleAsyncUpdate() override;
    void timerCallback() override;
    // The update's history steps: a pending gesture end, a host revision request, a waiting capture.
    void handleHistoryUpdate();
    // Whether the calm spell's capture waits for a child's state copy still owed, for a bounded time, so
    // that one entry holds the values a child reported and the state they came with (a program it loaded).
    bool captureAwaitsChildStateCopies();
    // When that wait began on the hosting clock (negative: none).
    double childStateCopyAwaitedSinceMs = -1.0;
    // Sample import: starts the oldest request when none runs; the job on the worker pool; the apply
    // step of the timer and the update (not re-entered).
    void dispatchSampleLoad();
    static void runSampleLoadJob(SampleLoadRequest& request, TopologyCallbackGate& gate,
                                 const juce::String& failureText);
    void applyFinishedSampleLoads();
    // The processor's timer runs at its short retry pace while sample work waits.
    void startSampleTimerWhilePending();
    // Sample folder browsing: a request for the runtime's browse state; the one scan at a time; the job;
    // the apply step (not re-entered); forgetting the browse state, which cancels its requests.
    void enqueueSampleFolderStep(TrackRuntime& runtime, int direction);
    void dispatchSampleFolderScans();
    static void runSampleFolderScanJob(SampleFolderScanRequest& request, TopologyCallbackGate& gate,
                                       const juce::String& failureText);
    void applySampleFolderScans();
    void resetSampleFolderState(TrackRuntime& runtime);
    // A worker job's end: the processor hears of it through its update while the gate names it.
    static void triggerUpdateThroughGate(TopologyCallbackGate& gate);
    // Under the authoring mutex, after the queues changed: what is read of them without it.
    void publishSampleQueueSizes() noexcept;
    void captureHistoryEntry();
    // Sets "stateRevision" without taking it for a host request; announced, the host hears of it too.
    void setRevisionParameter(int revision, bool announce);
    void tellHostStateChanged();
    // Forgets the host transport the block loop followed; the next playing block starts afresh.
    void clearTransportState(bool clearClock) noexcept;
    // The runtime id of the track whose gate is open in this block; 0 when recording is not active.
    std::uint64_t activeRecordingRuntimeId() const noexcept;
    void readModulationSources(std::array<float, modulationSourceCount>& values) const noexcept;
    // Route editing: the track's destination values as the track holds them now.
    TrackDestinationBases readDestinationBases(int track) const;
    // The index names a listed track; compared unsigned, so a negative index names none.
    bool isTrackIndex(std::int32_t track) const noexcept;
    // Audio thread, before a block: what reset() asked for.
    void resetBeforeBlock() noexcept;
    // With the authoring mutex held: writes the state after a change of a knob and appends the pair
    // (the before state only when the current entry does not hold it already); nothing when they are equal.
    void appendHistoryPair(HistoryImage before);
    // The setters' one procedure over a knob's parameter and history gesture.
    void setHistoryControlValue(juce::RangedAudioParameter* parameter, int control, float value,
                                float minimum, float maximum);

    std::shared_ptr<TopologyCallbackGate> gate = std::make_shared<TopologyCallbackGate>();
    // One thread per logical processor, for sample decoding and folder listings. Held by pointer: a job
    // that overruns the destructor's wait keeps the pool, which then outlives the processor.
    std::unique_ptr<juce::ThreadPool> sampleWorkerPool = std::make_unique<juce::ThreadPool>();
    // Oldest first; changed on the message thread under the authoring mutex.
    std::vector<std::shared_ptr<SampleLoadRequest>> sampleLoadQueue;
    std::vector<std::shared_ptr<SampleFolderScanRequest>> sampleFolderScanQueue;
    bool applyingSampleLoads = false;
    bool applyingSampleFolderScans = false;
    // The queues' sizes for readers that do not hold the authoring mutex (the timer and update, which
    // only try it, the destructor's host thread, tests).
    std::atomic<std::size_t> queuedSampleLoads{0};
    std::atomic<std::size_t> queuedSampleFolderScans{0};

    mutable std::mutex stepClipboardMutex;
    std::optional<StepClipboardImage> stepClipboard;
    mutable std::mutex trackClipboardMutex;
    std::optional<TrackCopy> trackClipboard;
    mutable std::mutex pageClipboardMutex;
    std::optional<TrackPageImage> pageClipboard;

    mutable std::mutex renderConfigMutex;
    RenderConfiguration renderConfig;
    SnapshotSlots<RenderConfigSnapshot, 3> renderConfigSlots{RenderConfigSnapshot{}};

    mutable std::mutex tracksMutex;
    TrackList tracks;
    std::atomic<int> trackCount{0};
    std::atomic<std::uint64_t> topologyStamp{1};
    std::atomic<std::uint64_t> nextRuntimeId{1};

    OutputBusController outputBuses{outputBusPoolSize};
    OutputBusMapping busMapping;

    std::recursive_mutex latencyMutex;
    bool enginesPrepared = false;
    bool latencyRecomputePending = false;
    std::atomic<int> reportedLatencySamples{0};
    std::atomic<bool> latencyChangePending{false};
    std::atomic<int> pendingLatencySamples{0};
    // The longest tail of the tracks' children, in seconds.
    std::atomic<double> tailLengthSeconds{0.0};
    std::atomic<bool> nonRealtime{false};
    std::atomic<bool> resetRequested{false};

    LinearRamp outputGainRamp;
    std::atomic<std::uint32_t> lastNoteOnWord{0};

    // Block loop memory (audio thread, and the preparation calls while no block runs).
    HostTransportReader transportReader;
    TransportClock transportClock;
    BlockSegmentPlan blockPlan;
    juce::AudioBuffer<float> scratchBuffer;
    // The MIDI one track gets for one chunk. Tracks are rendered one after the other and nothing keeps
    // it past a track's render, so every track shares this one buffer and its room.
    juce::MidiBuffer trackMidiInput;

    HostParameters hostParameters;

    std::atomic<bool> shuttingDown{false};
    std::atomic<int> requestedHostRevision{-1};
    EditScopeTracker editScopes{shuttingDown, restoringState, requestedHostRevision};
    std::atomic<bool> revisionGestureOpen{false};
    std::atomic<bool> revisionGestureEndPending{false};

    // The last host-form chunk written: what a host's save on the message thread gets while an authoring
    // operation of another thread holds the model.
    HostStateCache lastHostState;

    HistoryStore history;
    // Never held while the history mutex is taken.
    mutable std::mutex historyGestureMutex;
    std::array<HistoryGesture, historyGestureCount> historyGestures;

    GuardedServiceTimer engineServiceTimer{25, [this] { serviceTrackEngines(); }};

    // Never held together with the history store's mutex.
    mutable std::mutex pendingHistoryStepMutex;
    PendingHistoryStep pendingHistoryStep;
    // Runs only while a step waits.
    GuardedServiceTimer historyStepTimer{10, [this] { servicePendingHistoryStep(); }};

    // Message thread only: the chosen instruments that wait for their track's engine, and the timer that
    // runs only while one waits.
    struct WaitingPluginLoad
    {
        std::uint64_t trackKey = 0;
        juce::File file;
    };
    std::vector<WaitingPluginLoad> waitingPluginLoads;
    void serviceWaitingPluginLoads();
    bool isPluginLoadWaitingFor(std::uint64_t trackKey) const;
    // A load from a file that runs on a track when an undo or redo begins.
    struct FileLoadInFlight
    {
        std::shared_ptr<TrackRuntime> runtime;
        std::uint64_t trackKey = 0;
        juce::File file;
    };
    std::vector<FileLoadInFlight> noteFileLoadsInFlight() const;
    void continueFileLoadsEndedByRestore(const std::vector<FileLoadInFlight>& loads);
    GuardedServiceTimer waitingPluginLoadTimer{25, [this] { serviceWaitingPluginLoads(); }};
};

} // namespace velkora
