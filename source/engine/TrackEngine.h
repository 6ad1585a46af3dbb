#pragma once

#include "engine/BlockSegment.h"
#include "engine/ChildFade.h"
#include "engine/CutFilter.h"
#include "engine/HostedModulationCatalog.h"
#include "engine/HostedParameterBindings.h"
#include "engine/HostedParameterRoute.h"
#include "engine/MidiInputRecorder.h"
#include "engine/ModulationMath.h"
#include "engine/OrderSchedule.h"
#include "engine/ParameterLockStore.h"
#include "engine/PlayPositionDelayRing.h"
#include "engine/SampleVoice.h"
#include "engine/SnapshotSlots.h"
#include "engine/StepEventBuffer.h"
#include "engine/StepMask.h"
#include "engine/StepPatternSnapshot.h"
#include "engine/StepWindowContext.h"
#include "engine/TrackStepModel.h"
#include "hosting/HostedPluginRuntime.h"
#include "processor/SampleAsset.h"
#include "processor/SampleWaveform.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velkora
{

// True when path may be kept as a sample's source: empty, or an absolute path (a leading slash, two
// leading backslashes, or a drive letter with a colon and a separator) of at most 4096 printable
// characters.
bool isValidSampleSourcePath(const juce::String& path);

// The per-track engine: the track's child host, settings, step model and every structure the audio
// thread reads for the track. The message thread edits; the audio thread renders. The two meet only
// through slot sets (SnapshotSlots); the audio thread takes none of the engine's locks.
class TrackEngine
{
public:
    // A lifetime fence shared with every callback and posted task the engine hands out: they lock the
    // mutex and do nothing once the owner is cleared.
    struct AuthoringCallbackGate
    {
        std::recursive_mutex mutex;
        TrackEngine* owner = nullptr;
    };

    // What the editor shows of a sample track.
    struct SampleDisplayState
    {
        std::shared_ptr<const SampleWaveform> waveform;
        juce::String name;
        double playPosition = -1.0;
    };

    static constexpr std::uint8_t instrumentTrack = 0;
    static constexpr std::uint8_t sampleTrack = 1;
    static constexpr std::uint64_t defaultRandomSeed = 0x41a6e9d57c238bf1ull;

    TrackEngine(std::function<void()> onLatencyChanged, std::uint64_t randomSeed,
                std::function<void(bool, std::uint64_t)> onChildStateChanged,
                std::function<void(bool, bool)> onChildStateChangeGesture);
    ~TrackEngine();

    TrackEngine(const TrackEngine&) = delete;
    TrackEngine& operator=(const TrackEngine&) = delete;
    TrackEngine(TrackEngine&&) = delete;
    TrackEngine& operator=(TrackEngine&&) = delete;

    // ---- Lifecycle (message thread) ----
    // Returns the render child's latency in samples.
    int prepareToPlay(double sampleRate, int blockSize, int outputChannels);
    void releaseResources();
    void reset();
    void setNonRealtime(bool isNonRealtime);

    // ---- Called by the block loop on the audio thread ----
    void setOutputDelaySamples(int samples) noexcept;
    void resetRenderPosition() noexcept;

    // ---- Render (audio thread) ----
    // Renders the track for one transport segment into output (cleared first): the sample voice on a
    // sample track, the child through the runtime on an instrument track; then the cut filters. Takes no
    // lock and allocates nothing for segments up to the prepared block size.
    void renderBlock(juce::AudioBuffer<float>& output, const juce::MidiBuffer& hostMidi,
                     const BlockSegment& segment,
                     const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                     int lockRampMicroseconds, const ModulationAccumulator& modulation,
                     const std::array<float, modulationSourceCount>& modSources);

    // The runtime's graph calls this with the child's callback lock held while renderBlock runs it.
    static void renderChildCallback(void* userData, juce::AudioPluginInstance& child,
                                    juce::AudioBuffer<float>& buffer, juce::MidiBuffer& blockMidi,
                                    int sampleOffset);

    // ---- Step model publication (message thread) ----
    // Writes a snapshot of model (with the enabled steps) into a free pattern slot without making it
    // current; returns the slot or -1. Callers hold modelLock.
    int publishStepModelSnapshot(const TrackStepModel& stepModel);
    // Publishes the engine's model; returns the slot or -1 (then the publication stays pending).
    // Callers hold modelLock.
    int publishStepModel();
    // Replaces the enabled steps and publishes; 0 without publishing when nothing changed and nothing is
    // pending, else the slot or -1. Callers hold settingsLock and modelLock.
    int setEnabledSteps(const StepMask& steps);

    void switchToSampleTrack();
    bool isSampleTrack() const noexcept { return trackKind.load(std::memory_order_relaxed) == sampleTrack; }

    // ---- Sample asset (message thread) ----
    bool setSampleAsset(std::shared_ptr<const SampleAsset> asset, const juce::String& name,
                        const juce::String& sourcePath);
    std::shared_ptr<const SampleAsset> reclaimRetiredSampleAssets();
    juce::String getSampleName();
    juce::String getSampleSourcePath();
    SampleDisplayState getSampleDisplayState();

    // Audio thread: the one writer of the play-position slots.
    void publishPlayPosition(std::uint64_t sampleSerial, double position) noexcept;

    // ---- Child status ----
    juce::String getStatusText() const;
    void setStatusText(const juce::String& text);

    HostedPluginRuntime& getRuntime() noexcept { return runtime; }

    // ---- Child-parameter routes and modulation targets (message thread) ----
    // Installs the modulation routes that target this track's child (the list is taken over) and
    // publishes the render bindings they change; false, changing nothing, for an invalid list.
    bool setHostedParameterRoutes(std::vector<HostedParameterRoute> routes);
    // The child's parameters that routes can target, with the child identity they belong to.
    HostedModulationCatalog getHostedModulationCatalog() const;

    // Read by the block loop for the playhead it shows: the step under the play position at the block
    // start (-1 none) and a count that moves with every preparation, release and reset.
    std::int32_t getDisplayStep() const noexcept { return displayStep.load(std::memory_order_relaxed); }
    std::uint32_t getRenderResetCount() const noexcept { return renderResetCount.load(); }

private:
    friend struct TrackEngineTestAccess;
    friend struct TrackRenderTestAccess;

    struct SampleAssetSlot
    {
        std::shared_ptr<const SampleAsset> asset;
        std::uint64_t serial = 0;
    };

    struct CutFilterState
    {
        explicit CutFilterState(std::uint8_t type, double cutoff, std::uint32_t target)
            : filter(type), smoothedCutoff(cutoff), targetCutoff(target)
        {
        }
        CutFilter filter;
        double smoothedCutoff;
        std::uint32_t targetCutoff;
        std::uint8_t settled = 1;
        std::uint8_t active = 0;
    };

    // Serialises the writers of the play position: normally the audio thread alone, but preparation,
    // release and reset write it from the message thread too.
    class PlayPositionWriter
    {
    public:
        bool tryEnter() noexcept { return !busy.test_and_set(std::memory_order_acquire); }
        void enter() noexcept;
        void exit() noexcept { busy.clear(std::memory_order_release); }

    private:
        std::atomic_flag busy = ATOMIC_FLAG_INIT;
    };

    // What one renderBlock call works with; lives on the render's stack.
    struct RenderBlock;

    void renderSamplePath(juce::AudioBuffer<float>& output, const RenderBlock& block);
    void renderInstrumentPath(juce::AudioBuffer<float>& output, const juce::MidiBuffer& hostMidi,
                              const RenderBlock& block);
    void applyCutFilters(juce::AudioBuffer<float>& output, const RenderBlock& block, bool resetFilterStep);
    static void processCutRun(CutFilterState& cut, std::uint32_t target, std::uint32_t bypassHz, double glide,
                              float* const* channels, int channelCount, int from, int to);
    void advancePlayPosition(PlayPosition position, int blockLength) noexcept;
    void finishBlock(const RenderBlock& block) noexcept;

    StepPatternSnapshot makePatternSnapshot(const TrackStepModel& stepModel) const;
    void resetPlayPositionLocked(PlayPosition value) noexcept;
    void resetPlayPositionFromMessageThread(PlayPosition value) noexcept;
    void resetRenderState();
    void rebaseOrder();
    void installRuntimeCallbacks();

    // Parameter-lock render bindings (message thread). The first five expect childStateLock held.
    int rebuildRenderBindingSlot();
    void publishRenderBindingSlot(int slot) noexcept;
    void refreshRenderBinding();
    void reclaimRenderBindingSlots();
    void resolveHostedRoutes();
    void releaseRetiredRenderNodes();

    // The bodies of the runtime's callbacks; they run with the gate held and the owner alive.
    void handleAuthoringChange();
    void handlePersistentStateChanged(bool settled, int tag, bool persistent);
    void handleStateChangeGesture(bool starting, bool reported);
    void handleEditorSessionSettled();
    void handleRenderPreparation(HostedPluginRuntime::RenderPreparationToken token,
                                 HostedPluginRuntime::PluginSnapshot snapshot);

    // Constructed first and destroyed last: every other member may rely on the child host.
    HostedPluginRuntime runtime;
    std::atomic<std::uint8_t> trackKind{instrumentTrack};

    std::mutex sampleMutex;
    std::shared_ptr<const SampleAsset> sampleAsset;
    juce::String sampleName;
    juce::String sampleSourcePath;
    SnapshotSlots<SampleAssetSlot, 3> sampleAssetSlots;
    std::uint64_t sampleSerial = 0;
    std::atomic<std::uint64_t> voiceSampleSerial{0};
    SampleVoice voice;
    std::int32_t voiceStep = -1;
    double voiceStartPpq = 0.0;
    std::uint8_t voiceStartPpqValid = 0;
    std::uint8_t voiceNoteHeld = 0;

    SnapshotSlots<PlayPosition, 3> playPositionSlots;
    PlayPositionDelayRing playPositionDelay;
    PlayPositionWriter playPositionWriter;

    std::shared_ptr<AuthoringCallbackGate> callbackGate;
    ParameterLockStore parameterLocks;
    StepEventBuffer events;
    juce::MidiBuffer childMidi;
    juce::MidiBuffer childSliceMidi;

    SnapshotSlots<StepPatternSnapshot, 4> patternSlots;

    StepMask enabledSteps;
    std::uint8_t patternPublishPending = 0;
    std::atomic<std::uint8_t> playbackMode{0};
    std::atomic<std::uint8_t> notePlaybackMode{0};
    std::atomic<std::uint8_t> stepSpeed{18}; // "1/16"
    std::atomic<std::uint16_t> patternLength{32};
    std::atomic<std::uint64_t> randomSeed{defaultRandomSeed};
    std::atomic<std::uint64_t> childInstallCount{0};

    std::atomic<std::uint64_t> renderStateEpoch{0};
    std::atomic<std::uint8_t> playingSeen{0};
    std::atomic<std::uint8_t> childMissedBlock{0};
    std::atomic<std::int32_t> displayStep{-1};
    std::atomic<std::uint32_t> renderResetCount{0};
    // The recorder learns of preparations, releases and resets through renderResetCount, and gets the
    // output delay and the offline flag with every segment.
    MidiInputRecorder recorder;
    std::atomic<std::int32_t> outputDelaySamples{0};
    std::atomic<std::uint8_t> nonRealtime{0};

    mutable juce::CriticalSection statusLock;
    juce::String statusText{"No child instrument loaded"};

    std::mutex pluginOperationMutex;
    juce::CriticalSection settingsLock;
    juce::CriticalSection childStateLock;
    juce::CriticalSection modelLock;

    // The locks and child-parameter routes as the audio thread reads them; built under childStateLock.
    HostedParameterBindings hostedParameterBindings{runtime, parameterLocks, childStateLock};

    std::uint64_t lastRenderStateEpoch = 0;
    LockCursor lockCursor;
    std::uint64_t childInstallCountSeen = 0;
    std::uint8_t locksApplied = 0;
    std::uint8_t modSourcesRemembered = 0;

    TrackStepModel model;
    CutFilterState lowCut{CutFilter::lowCutType, 20.0, 20};
    CutFilterState highCut{CutFilter::highCutType, 20000.0, 20000};
    std::int32_t filterStep = -1;
    std::uint8_t previousBlockPlaying = 0;
    std::uint8_t lastSpeedIndex = 18;
    ChildFade childFade;
    float lastOutputGain = 1.0f;

    // The committed step order, the setting it was given and a pending change waiting for its step
    // boundary; the block's working order lives here too. Audio thread, and the lifecycle calls.
    OrderSchedule order;
    // The block's modulated copy of the pinned pattern: too large for the audio thread's stack.
    StepPatternSnapshot blockPattern;

    double sampleRate = 44100.0;

    std::function<void()> onLatencyChanged;
    std::function<void(bool, std::uint64_t)> onChildStateChanged;
    std::function<void(bool, bool)> onChildStateChangeGesture;
    std::int32_t reportedLatencySamples = 0;
};

} // namespace velkora
