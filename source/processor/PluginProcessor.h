#pragma once

#include "engine/SnapshotSlots.h"
#include "processor/BusMappingSnapshot.h"
#include "processor/GuardedServiceTimer.h"
#include "processor/LinearRamp.h"
#include "processor/ProcessorRoutes.h"
#include "processor/RenderConfigSnapshot.h"
#include "processor/RenderConfiguration.h"
#include "processor/TopologyCallbackGate.h"
#include "processor/TrackRuntime.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velkora
{

// The plug-in's audio processor and the owner of the whole model.
class PluginProcessor : public juce::AudioProcessor, private juce::AsyncUpdater
{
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
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }
    void reset() override;
    void setNonRealtime(bool isNonRealtime) noexcept override;
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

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
        // Runs under the routes mutex, so that route track indices move with the tracks.
        std::function<void(ProcessorRoutes&)> followRoutes;
    };
    // Swaps the list in with processing suspended, under the callback lock, the render-configuration,
    // tracks and routes mutexes; false (nothing changed) when anything moved since the snapshot.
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
    // Edit scopes.
    void beginEditScope();
    void endEditScope(bool continuous);
    void markEdited(bool continuous);
    void markChildStateChanged(TrackRuntime& runtime, bool continuous, std::uint64_t revision);
    void onHostUndoRevisionChanged(int value);

    struct EditScopeState
    {
        int depth = 0;
        bool editedSinceCapture = false;
        bool captureDueNow = false;
        bool captureDeferred = false;
    };
    EditScopeState getEditScopeState() const;
    int getRequestedHostRevision() const noexcept { return requestedHostRevision.load(); }

    std::atomic<bool> restoringState{false};
    std::atomic<std::uint64_t> stateLoadCounter{0};
    std::atomic<int> currentHostUndoRevision{0};
    std::atomic<int> revisionCallbackSuppression{0};

    //==============================================================================
    // Routes and snapshots.
    ProcessorRoutes routeState;

    // Message thread: hands every engine the hosted routes of its track (none for a track without any).
    void distributeRoutesToTracks();

    int acquireRenderConfigSnapshot() const noexcept { return renderConfigSlots.acquire(); }
    void releaseRenderConfigSnapshot(int slot) const noexcept { renderConfigSlots.release(slot); }
    const RenderConfigSnapshot& readRenderConfigSnapshot(int slot) const noexcept
    {
        return renderConfigSlots.read(slot);
    }
    // Under the render-configuration mutex.
    void publishRenderConfigSnapshot(const RenderConfiguration& configuration);

    int acquireBusMappingSnapshot() const noexcept { return busMappingSlots.acquire(); }
    void releaseBusMappingSnapshot(int slot) const noexcept { busMappingSlots.release(slot); }
    const BusMappingSnapshot& readBusMappingSnapshot(int slot) const noexcept
    {
        return busMappingSlots.read(slot);
    }
    // Writers are serialised by the caller; skipped when both spare slots are pinned.
    void publishBusMappingSnapshot(std::vector<int> firstChannels);

    juce::RangedAudioParameter* outputGainParameter = nullptr;

private:
    void handleAsyncUpdate() override;

    std::shared_ptr<TopologyCallbackGate> gate = std::make_shared<TopologyCallbackGate>();

    mutable std::mutex renderConfigMutex;
    RenderConfiguration renderConfig;
    SnapshotSlots<RenderConfigSnapshot, 3> renderConfigSlots{RenderConfigSnapshot{}};
    SnapshotSlots<BusMappingSnapshot, 3> busMappingSlots{BusMappingSnapshot{}};

    mutable std::mutex tracksMutex;
    TrackList tracks;
    std::atomic<int> trackCount{0};
    std::atomic<std::uint64_t> topologyStamp{1};
    std::atomic<std::uint64_t> nextRuntimeId{1};

    std::recursive_mutex latencyMutex;
    bool enginesPrepared = false;
    bool latencyRecomputePending = false;
    std::atomic<int> reportedLatencySamples{0};
    std::atomic<bool> latencyChangePending{false};
    std::atomic<int> pendingLatencySamples{0};
    std::atomic<bool> nonRealtime{false};

    LinearRamp outputGainRamp;
    std::atomic<std::uint32_t> lastNoteOnWord{0};

    mutable juce::SpinLock editScopeSpinLock;
    std::atomic<bool> shuttingDown{false};
    EditScopeState editScope;
    std::atomic<int> requestedHostRevision{-1};

    GuardedServiceTimer engineServiceTimer{25, [this] { serviceTrackEngines(); }};
};

} // namespace velkora
