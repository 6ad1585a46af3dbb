#pragma once

#include "engine/locks/HostedParameterBindings.h"
#include "engine/locks/ParameterLockStore.h"
#include "engine/modulation/HostedModulationCatalog.h"
#include "engine/modulation/HostedParameterRoute.h"
#include "engine/modulation/ModulationMath.h"
#include "engine/recording/MidiInputRecorder.h"
#include "engine/sequencing/OrderSchedule.h"
#include "engine/sequencing/StepEventBuffer.h"
#include "engine/sequencing/StepWindowContext.h"
#include "engine/steps/StepMask.h"
#include "engine/steps/StepParamsCopy.h"
#include "engine/steps/StepPatternSnapshot.h"
#include "engine/steps/TrackCopy.h"
#include "engine/steps/TrackParamsImage.h"
#include "engine/steps/TrackStepModel.h"
#include "engine/timing/BlockSegment.h"
#include "engine/timing/PlayPositionDelayRing.h"
#include "engine/track/ChildFade.h"
#include "engine/track/ChildRenderContext.h"
#include "engine/track/ChildViewReference.h"
#include "engine/track/SavedChildState.h"
#include "engine/track/SavedTrackState.h"
#include "engine/track/SeqlockWriteSection.h"
#include "engine/track/SnapshotSlots.h"
#include "engine/voice/CutFilter.h"
#include "engine/voice/SampleAsset.h"
#include "engine/voice/SampleVoice.h"
#include "engine/voice/SampleWaveform.h"
#include "hosting/quarantine/QuarantineMarker.h"
#include "hosting/runtime/HostedPluginRuntime.h"
#include "hosting/threads/OwnedDelayedCalls.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velkora
{

// True when path may be kept as a sample's source: empty, or an absolute path (a leading slash, two
// leading backslashes, or a drive letter with a colon and a separator) of at most 4096 printable
// characters whose bytes are well-formed UTF-8 (isStorableText).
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

    // ---- Lifecycle (message thread, or the host's thread while no block runs) ----
    // Returns the render child's latency in samples. Makes room for the child's MIDI only when a child
    // is loaded.
    int prepareToPlay(double sampleRate, int blockSize, int outputChannels);
    // Makes room for the MIDI the render feeds a child (the sequencer's notes and the host's MIDI, and
    // one slice of them), which the render uses only from then on. Whatever installs a child calls it
    // first; nothing while the room is there. Any thread but the audio thread; when another thread is
    // making or freeing the room at that moment, it waits for that to end.
    void reserveChildMidiBuffers();
    void releaseResources();
    // Audio thread (the block loop, before a block): takes no lock, allocates nothing and waits on
    // nothing; the runtime hands its part to the message thread.
    void reset() noexcept;
    // Any thread, the audio thread included: stores the flag for the render and the recorder.
    void setNonRealtime(bool isNonRealtime) noexcept;

    // ---- Called by the block loop on the audio thread ----
    void setOutputDelaySamples(int samples) noexcept;
    void resetRenderPosition() noexcept;
    // Every block before rendering: a step button is held, so a played note belongs to that step and is
    // not recorded.
    void setStepGestureActive(bool active) noexcept { recorder.setStepGestureActive(active); }

    // ---- Render (audio thread) ----
    // Renders the track for one transport segment into output (cleared first): the sample voice on a
    // sample track, the child through the runtime on an instrument track; then the cut filters. Takes no
    // lock and allocates nothing for segments up to the prepared block size.
    void renderBlock(juce::AudioBuffer<float>& output, const juce::MidiBuffer& hostMidi,
                     const BlockSegment& segment,
                     const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                     int lockRampMicroseconds, const ModulationAccumulator& modulation,
                     const std::array<float, modulationSourceCount>& modSources);

    // The runtime's graph node calls this with the child's callback lock held while renderBlock runs it;
    // userData is the block's ChildRenderContext. Forwards to feedChildBlock.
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

    // ---- Child editor session and parameter learn (message thread) ----
    // The child's editor window and the modulation learn reach the runtime through these; most forward
    // unchanged (see HostedPluginRuntime). Refusals are a 0 token or false; no status text is set.
    // 0 while a child operation runs or the authoring instance has changes it has not rendered yet.
    std::uint64_t beginParameterLearn();
    bool cancelParameterLearn(std::uint64_t token);
    HostedPluginRuntime::ParameterLearnStatus pollParameterLearn(std::uint64_t token);
    HostedPluginRuntime::ParameterLearnStatus finishParameterLearn(std::uint64_t token);
    // The runtime's setters; a render latency they changed is reported through the latency callback.
    bool setAuthoringProgram(int programIndex);
    bool setAuthoringParameterValue(const juce::String& parameterId, float value);

    // ---- Child instrument loading (message thread) ----
    // Starts loading the first instrument of file as the track's child: one child operation at a time,
    // the outcome told by the status text.
    void loadPluginFromFile(const juce::File& file);
    // Raised by every completed load, every restore start and every unload: names the installed child.
    std::uint64_t getChildInstallCount() const noexcept { return childInstallCount.load(); }
    // Any thread: a child load, restore, retry or unload is running.
    bool isChildOperationBusy() const noexcept { return busy.load() != 0; }
    // The file of a load from a file that has begun and not ended: the choice a restore that rebuilds the
    // track would end.
    std::optional<juce::File> getFileLoadInFlight() const;

    // ---- Child state sync (message thread) ----
    // Before the state writer writes the track: the child's current values become the lock baselines.
    // False, changing nothing, while an operation, an edit, a session or playback makes them unsettled.
    bool refreshKnownParameterValues();
    // The processor's service timer: refreshes the render child's latency and reports a change.
    void refreshReportedLatency();
    // Reports the render child's latency whether or not it changed.
    void reportLatencyNow();
    // The processor's service timer: while the child's window is open and at rest, reads what the
    // authoring instance shows again once every move of it has settled, so that a press in the window
    // can be judged against it.
    void refreshChildViewReference();

    // ---- Child-parameter routes and modulation targets (message thread) ----
    // Installs the modulation routes that target this track's child (the list is taken over) and
    // publishes the render bindings they change; false, changing nothing, for an invalid list.
    bool setHostedParameterRoutes(std::vector<HostedParameterRoute> routes);
    // The child's parameters that routes can target, with the child identity they belong to.
    HostedModulationCatalog getHostedModulationCatalog() const;

    // ---- Child editor session (message thread) ----
    // The runtime's editor session for the child's editor window. A mount is refused (0) while a child
    // operation runs, while a finish of the last session is still pending, or while another operation
    // holds the plug-in operation lock; the others forward to the runtime.
    // The authoring instance's editor for the child's window: with a session token the mounted session's
    // baseline, without one only while no session work is pending. Empty when refused.
    std::unique_ptr<juce::AudioProcessorEditor> createCurrentEditor(std::uint64_t sessionToken);
    std::uint64_t mountEditorSession(bool longWait);
    HostedPluginRuntime::EditorMountStatus settleEditorMountBaseline(std::uint64_t token);
    bool markEditorEdited(std::uint64_t token);
    bool commitEditorSession(std::uint64_t token, std::uint64_t editorRevision, std::uint64_t authoringRevision);
    bool finishEditorSession(std::uint64_t token);

    // ---- MIDI input recording ----
    // Message thread: the armed track records in mode, every other track is given off. The first arming
    // makes the recorder's rings (it allocates), which the track keeps from then on.
    void setRecordArmed(RecordMode mode) { recorder.setRecordArmed(mode); }
    bool hasRecorderRings() const noexcept { return recorder.hasRings(); }
    // Message thread: moves up to maxCount queued records, oldest first, into destination.
    int readRecordedEvents(RecordedInputRecord* destination, int maxCount)
    {
        return recorder.readRecordedEvents(destination, maxCount);
    }
    // Any thread: whether the position the player hears is a playing one, and the transport run it belongs
    // to. On a delayed sample track these follow what is heard, so a take there outlasts the rendering.
    bool isRecorderRunActive() const noexcept { return recorder.isAudibleRecording(); }
    int getRecorderRunCount() const noexcept { return recorder.getAudibleRestartCount(); }
    // Message thread: a recorded note becomes the step's note and velocity and switches the step on.
    // False, changing nothing, for a step, note or velocity out of range, when the step already plays
    // exactly that, or when the pattern could not be handed to the audio thread.
    bool recordStep(int step, int note, int velocity, const juce::CriticalSection& callbackLock);

    // Read by the block loop for the playhead it shows: the step under the play position at the block
    // start (-1 none) and a count that moves with every preparation, release and reset.
    std::int32_t getDisplayStep() const noexcept { return displayStep.load(std::memory_order_relaxed); }
    std::uint32_t getRenderResetCount() const noexcept { return renderResetCount.load(); }

private:
    friend struct TrackEngineTestAccess;
    friend struct TrackRenderTestAccess;
    // The state writer reads the content under the engine's own locks.
    friend SavedTrackState captureTrackState(TrackEngine& engine);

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

    void copyPinnedPattern() noexcept;
    void renderSamplePath(juce::AudioBuffer<float>& output, const RenderBlock& block);
    void renderInstrumentPath(juce::AudioBuffer<float>& output, const juce::MidiBuffer& hostMidi,
                              const RenderBlock& block);
    void applyCutFilters(juce::AudioBuffer<float>& output, const RenderBlock& block, bool resetFilterStep);

    // ---- Child feeding (audio thread, inside the child's callback lock) ----
    // Renders the part of the block the node hands over (sampleOffset samples of the block are already
    // rendered) in slices cut at step starts, with the locked values of each step set at its first
    // sample and the output dipped around every step start where they change.
    void feedChildBlock(ChildRenderContext& context, juce::AudioPluginInstance& child,
                        juce::AudioBuffer<float>& buffer, juce::MidiBuffer& blockMidi, int sampleOffset);
    // Sets every locked parameter of the pinned slot whose value at step `to` differs from its value at
    // step `from` (all of them when force is set).
    void applyLockValues(int bindingSlot, int fromStep, int toStep, bool force,
                         const std::array<float, modulationSourceCount>& modSources) noexcept;
    // Renders samples [start, start + length) of buffer with their MIDI and a play head moved to them.
    void renderChildSlice(juce::AudioPluginInstance& child, juce::AudioBuffer<float>& buffer,
                          const juce::MidiBuffer& blockMidi, int sampleOffset, int start, int length,
                          const juce::Optional<juce::AudioPlayHead::PositionInfo>& position);
    // The lock bookkeeping of an instrument block before and after the child renders.
    void prepareChildBlock(ChildRenderContext& context, const RenderBlock& block, StepMask& lockMask);
    void finishChildBlock(ChildRenderContext& context, const RenderBlock& block, const StepMask& lockMask,
                          bool rendered);

    // The one call into the runtime for an instrument block. Tests put a stand-in for the runtime's graph
    // node here.
    using ChildBlockRenderer = bool (*)(HostedPluginRuntime& runtime, juce::AudioBuffer<float>& output,
                                        juce::MidiBuffer& childMidi, void* userData,
                                        HostedPluginRuntime::RenderChildCallback callback);
    static bool renderThroughRuntime(HostedPluginRuntime& runtime, juce::AudioBuffer<float>& output,
                                     juce::MidiBuffer& childMidi, void* userData,
                                     HostedPluginRuntime::RenderChildCallback callback);
    ChildBlockRenderer childBlockRenderer = &renderThroughRuntime;
    static void processCutRun(CutFilterState& cut, std::uint32_t target, std::uint32_t bypassHz, double glide,
                              juce::AudioBuffer<float>& output, int channelCount, int from, int to);
    void advancePlayPosition(PlayPosition position, int blockLength) noexcept;
    void finishBlock(const RenderBlock& block) noexcept;

    StepPatternSnapshot makePatternSnapshot(const TrackStepModel& stepModel) const;
    void resetPlayPositionLocked(PlayPosition value) noexcept;
    void resetPlayPositionFromMessageThread(PlayPosition value) noexcept;
    // The audio thread's reset: a writer of another thread that holds the play position empties it too.
    void resetPlayPositionFromAudioThread(PlayPosition value) noexcept;
    // Silences the voice, forgets the note it played and the shown play position, and ends a held step.
    // On the audio thread it never waits for the play-position writer.
    void stopVoiceAndPlayPosition(bool onAudioThread) noexcept;
    void resetRenderState();
    // Forgets what the child was last given (its locked values, the cursor, the fade).
    void forgetChildFeed() noexcept;
    void rebaseOrder();
    void installRuntimeCallbacks();
    // Under the callback lock: restarts the event generator, keeping the note-off of a sounding child note
    // for the next block.
    void resetEventsFromMessageThread();

    // Parameter-lock render bindings (message thread). The first five expect childStateLock held.
    int rebuildRenderBindingSlot();
    void publishRenderBindingSlot(int slot) noexcept;
    void refreshRenderBinding();
    void reclaimRenderBindingSlots();
    void resolveHostedRoutes();
    void releaseRetiredRenderNodes();
    // The slots a lock edit commits: a render binding when asked, a pattern snapshot of the model when
    // asked (-1 where not asked), under the locks those two publications expect. A slot the audio thread
    // still reads is tried once more under the callback lock, where no block reads one. False when an
    // asked slot is still missing.
    struct LockEditSlots
    {
        int binding = -1;
        int pattern = -1;
    };
    bool reserveLockEditSlots(bool withBinding, bool withPattern, const juce::CriticalSection& callbackLock,
                              LockEditSlots& slots);

    // The bodies of the runtime's callbacks; they run with the gate held and the owner alive.
    void handleAuthoringChange();
    void handlePersistentStateChanged(bool settled, int tag, bool persistent);
    void handlePointerGestureConfirmed(int tag);
    // A change of the child's state to copy: its own report, or a pointer gesture's confirmation.
    void noteChildStateChange(bool settled, bool reportedByChild);
    void handleStateChangeGesture(bool starting, bool reported);
    void handleEditorSessionSettled();
    void handleRenderPreparation(HostedPluginRuntime::RenderPreparationToken token,
                                 HostedPluginRuntime::PluginSnapshot snapshot);

    // ---- Child loading (message thread) ----
    friend struct TrackEngineChildLoadTestAccess;
    // A quarantine marker of the operation in flight with the identity it was written for.
    struct PendingMarker
    {
        QuarantineMarker marker;
        juce::String identity;
    };
    void continueLoadPluginFromFile(const juce::File& file);
    // The end of the runtime's load, for a file load or (fromRestore) a restore or retry.
    void completeChildLoad(const HostedPluginRuntime::LoadResult& result, bool fromRestore);
    bool prepareParameterLockCatalog(bool keepBaselines, bool restorePending);
    void setPendingMarkers(std::vector<PendingMarker> markers);
    void releasePendingMarkers(bool deleteStale);

    // ---- Child state sync (message thread) ----
    friend struct TrackEngineSyncTestAccess;
    // Runs work on the message thread at a later message, unless the engine is gone by then.
    void postGated(std::function<void(TrackEngine&)> work);
    // One attempt to copy the authoring instance's state into the render instance and the saved child.
    void syncOpaqueChildState(bool force);
    // Arms the one delayed sync attempt.
    void schedulePendingOpaqueStateSync(std::uint32_t delayMs);
    // Callers hold childStateLock.
    void absorbCapturedParameterChanges();
    bool applyAuthoringValues(const std::vector<HostedPluginRuntime::AuthoringParameterValue>& values);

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
    // The pending state sync's delayed call: it goes with the engine.
    OwnedDelayedCalls delayedCalls;
    ParameterLockStore parameterLocks;
    // The block's step events. Only the render writes them, and the message thread while it holds the
    // callback lock (no block runs then); every other reset, such as a preparation on the host's thread,
    // is asked for here and done by the render before its next block.
    StepEventBuffer events;
    std::atomic<std::uint8_t> eventsResetPending{0};
    // Set under the callback lock when the message thread restarts the event generator while a note of
    // the child sounds: its note-off was forgotten, so the next block sends it.
    std::int32_t childNoteOffPending = -1;
    // Whose the two child MIDI buffers are: a preparation on the host's thread and a child's install on
    // the message thread may both want them at once, so one word says who has them. Only the thread
    // that moves it from none (or ready) to reserving changes them; the render touches them only while
    // it reads ready.
    enum class ChildMidiRoom : std::uint8_t
    {
        none,
        reserving,
        ready
    };
    juce::MidiBuffer childMidi;
    juce::MidiBuffer childSliceMidi;
    std::atomic<ChildMidiRoom> childMidiRoom{ChildMidiRoom::none};
    // A preparation frees the room only when no child is loaded and no load is under way.
    void freeChildMidiBuffersUnlessNeeded();
    // What the render hands the runtime meanwhile: always empty, so it never needs room.
    juce::MidiBuffer noChildMidi;

    SnapshotSlots<StepPatternSnapshot, 4> patternSlots;

    StepMask enabledSteps;
    std::uint8_t patternPublishPending = 0;
    std::atomic<std::uint8_t> playbackMode{0};
    std::atomic<std::uint8_t> notePlaybackMode{0};
    std::atomic<std::uint8_t> stepSpeed{18}; // "1/16"
    std::atomic<std::uint16_t> patternLength{32};
    std::atomic<std::uint64_t> randomSeed{defaultRandomSeed};
    std::atomic<std::uint64_t> childInstallCount{0};

    // Even while the child-related state is stable, odd while one writer (SeqlockWriteSection) changes it.
    std::atomic<std::uint64_t> childStateSeqlock{0};
    // The runtime's authoring-state reset count when the lock baselines and the authoring instance last
    // agreed (set by the catalog preparation): until it catches up with the runtime's, the authoring
    // instance may hold the child's saved values instead of the baselines, and nothing reads it as them.
    std::atomic<std::uint64_t> baselinedStateResetCount{0};
    // The sync's bookkeeping (message thread): the install count of the last change, the time before
    // which no unforced sync runs (32-bit millisecond clock, compared by wrapping difference), whether
    // a change ended outside a gesture since the last report, and the one pending delayed attempt.
    // The first three are written by onPersistentStateChanged, which may come on any thread.
    std::atomic<std::uint64_t> changeInstallCount{0};
    std::atomic<std::uint32_t> syncDeadline{0};
    std::atomic<std::uint8_t> settledChangeFlag{0};
    std::atomic<std::uint8_t> syncScheduled{0};
    // The child's own state reports among the changes (raised before the change count, from any thread),
    // and their count at the last sync (message thread): the changes since are pointer gestures' alone
    // while the two agree.
    std::atomic<std::uint64_t> childReportCount{0};
    std::uint64_t childReportsAtSync = 0;
    // Message thread: what the authoring instance showed of the project's view (see ChildViewReference).
    ChildViewReference childViewReference;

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

    // What the child was last given, so that an unchanged block sets no parameter (audio thread).
    std::uint64_t lastRenderStateEpoch = 0;
    std::uint64_t lastBindingSerial = 0;
    std::int32_t lastRampMicroseconds = 10000;
    std::int32_t lastLookAheadStep = -1;
    LockCursor lockCursor;
    std::uint64_t childInstallCountSeen = 0;
    std::uint8_t locksApplied = 0;
    std::uint8_t modSourcesRemembered = 0;
    std::array<float, modulationSourceCount> rememberedModSources{};
    std::uint8_t childRenderedWhilePlaying = 0;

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
    // The track values of blockPattern as published, before the block modulated them, and the publish
    // counter they were copied at: while no new pattern is published a block restores these instead of
    // copying the whole pattern again.
    struct PatternTrackValues
    {
        std::int32_t note = 60;
        std::uint32_t length = 10000;
        std::uint8_t lengthSub = 0;
        std::int32_t lengthSync = -1;
        double syncReferenceBeatsPerStep = 0.0;
        std::uint8_t trackSyncCappedToStep = 0;
        std::uint8_t velocity = 100;
        std::uint8_t probability = 100;
        std::uint16_t lowCut = 20;
        std::uint16_t highCut = 20000;
    };
    PatternTrackValues blockPatternTrackValues;
    std::uint64_t blockPatternCounter = 0;
    std::uint8_t blockPatternCopied = 0;

    double sampleRate = 44100.0;

    std::function<void()> onLatencyChanged;
    std::function<void(bool, std::uint64_t)> onChildStateChanged;
    std::function<void(bool, bool)> onChildStateChangeGesture;
    // Written by preparation and restore on the host's thread and by lock edits on the message thread.
    std::atomic<std::int32_t> reportedLatencySamples{0};

    // ---- Track settings, step edits and pattern tools (message thread) ----
    // Setters validate first; a refused call changes nothing and returns false. Every accepted change
    // of the step model or of the enabled steps is handed to the audio thread in one publication.
    // callbackLock is the lock under which the host's audio thread renders every block: what is
    // committed while holding it reaches a block wholly or not at all.
public:
    std::uint8_t getPlaybackMode() const noexcept;
    bool setPlaybackMode(std::uint8_t mode, const juce::CriticalSection& callbackLock);
    std::uint8_t cyclePlaybackMode(const juce::CriticalSection& callbackLock);
    std::uint8_t getNotePlaybackMode() const noexcept;
    bool setNotePlaybackMode(std::uint8_t mode);
    std::uint8_t cycleNotePlaybackMode();
    std::uint8_t getStepSpeed() const noexcept;
    bool setStepSpeed(std::uint8_t index);
    int getPatternLength() const noexcept;
    bool setPatternLength(int length);
    std::uint64_t getRandomSeed() const noexcept { return randomSeed.load(std::memory_order_relaxed); }

    bool isStepEnabled(int step);
    void setStepEnabled(int step, bool enabled);
    StepMask getEnabledStepMask();
    void setEnabledStepMask(const StepMask& mask);

    // Track base values: a setter's true means accepted (and published), not necessarily changed.
    std::uint32_t getTrackNote();
    bool setTrackNote(std::uint32_t note);
    void setTrackNoteClamped(int note);
    std::uint32_t getTrackLengthBasisPoints();
    bool setTrackLength(std::uint32_t basisPoints);
    std::uint32_t getTrackLengthFine();
    bool setTrackLengthFine(std::uint32_t fine);
    std::int32_t getTrackLengthSync();
    bool setTrackLengthSync(std::int32_t index);
    std::uint32_t getTrackVelocity();
    bool setTrackVelocity(std::uint32_t velocity);
    std::uint32_t getTrackProbability();
    bool setTrackProbability(std::uint32_t percent);
    std::uint32_t getTrackStartMillionths();
    bool setTrackStartMillionths(std::uint32_t millionths);
    std::int32_t getTrackStartSync();
    bool setTrackStartSync(std::int32_t index);
    std::uint32_t getTrackFade(StepParameterKind kind);
    bool setTrackFade(StepParameterKind kind, std::uint32_t basisPoints);
    std::uint8_t getSamplePlaybackMode();
    bool setSamplePlaybackMode(std::uint8_t mode);
    // which 0 is the low cut; any other value names the high cut.
    std::uint32_t getTrackCutHz(int which);
    bool setTrackCutHz(int which, std::uint32_t hz);

    // Masked step edits: an empty mask is refused; true only when some step changed, and then exactly
    // one publication carries the whole edit.
    bool setStepsValues(StepParameterKind kind, const StepMask& mask,
                        const TrackStepModel::StepValues& values, const juce::CriticalSection& callbackLock);
    bool clearStepsOverride(StepParameterKind kind, const StepMask& mask);
    bool setStepsCutHz(int which, const StepMask& mask, std::uint32_t hz);
    bool clearStepsCut(int which, const StepMask& mask);
    bool setStepsLengthSync(const StepMask& mask, std::int32_t index);
    bool setStepsLengthFine(const StepMask& mask, std::uint32_t fine);
    bool setStepsStartSync(const StepMask& mask, std::int32_t index);
    bool setStepsSamplePlaybackMode(const StepMask& mask, std::uint8_t mode);
    bool clearStepsSamplePlaybackMode(const StepMask& mask);

    bool clearStepOverrides(int step);
    StepMask getOverriddenStepMask();
    TrackStepModel copyStepModel();
    // Removes the step's locks; true only when some were removed and the audio thread has the new
    // binding (retried once under callbackLock). Otherwise, an exception included, nothing changes.
    bool clearStepParameterLocks(int step, const juce::CriticalSection& callbackLock);
    // The steps that carry any hosted-parameter lock.
    StepMask getParameterLockedStepMask() const { return parameterLocks.lockedStepMask(); }
    // The step whose locks the child's editor edits; anything outside 0..255 means none (-1).
    void setLockEditStep(int step);
    std::int32_t getLockEditStep() const noexcept { return lockEditStep.load(); }
    bool isParamsEditBlocked(std::uint8_t scope) const;

    // Whole-pattern tools and in-track copy and paste of one step's parameters.
    bool shiftPattern(std::uint8_t direction, const juce::CriticalSection& callbackLock,
                      bool* changed = nullptr);
    bool fillPattern(std::uint8_t preset, const StepMask& randomMask);
    std::optional<StepParamsCopy> copyStepParams(std::int32_t step, std::uint8_t scope);
    bool canPasteStepParams(const StepParamsCopy& copy) const;
    bool pasteStepParams(std::int32_t step, const StepParamsCopy& copy,
                         const juce::CriticalSection& callbackLock);
    bool clearStepParams(std::int32_t step, std::uint8_t scope, const juce::CriticalSection& callbackLock);
    bool clearPattern(const juce::CriticalSection& callbackLock);

    // The child-state pump these edits run around a change of locks or of the capture step: hands the
    // lock-edit step to the runtime, releases retired render nodes and reports a changed latency.
    void refreshChildState();
    void reapplyAuthoringLockView();
    void updateReportedLatency();

private:
    friend struct TrackEngineEditTestAccess;
    friend struct TrackEnginePatternReader;

    // Holds lockEditInProgress for one pattern-wide lock edit, and captureAbsorbSuspended from
    // suspendCaptureAbsorb on; gives both back however the edit ends, an exception included.
    class LockEditGuard
    {
    public:
        explicit LockEditGuard(TrackEngine& owner) noexcept;
        ~LockEditGuard();
        LockEditGuard(const LockEditGuard&) = delete;
        LockEditGuard& operator=(const LockEditGuard&) = delete;

        // False when another lock edit holds the flag; the guard then gives nothing back.
        bool isHeld() const noexcept { return held; }
        void suspendCaptureAbsorb() noexcept;
        // Clears captureAbsorbSuspended; the next refreshChildState absorbs what was captured meanwhile.
        void resumeCaptureAbsorb() noexcept;
        void release() noexcept;

    private:
        TrackEngine& engine;
        bool held;
        bool suspended = false;
    };

    // The change-and-publish part of a lock edit, under childStateLock and modelLock: stage changes the
    // locks and the model and publishes them, returning whether the audio thread has the edit. When it
    // has not, or stage throws before that, everything stage changed is put back. Then the binding slots
    // the audio thread no longer reads are emptied (left for the next rebuild should that fail). The
    // backup may throw, before anything changed.
    template <typename Stage> bool commitLockEdit(Stage&& stage);

    // The runtime's capture step (-1 none).
    std::int32_t currentCaptureStep() const noexcept;
    void syncCaptureStep();
    // Asks the child to release its capture of `capture` before a lock edit. When it keeps it, the
    // capture step goes back, the lock edit ends and the result is false.
    bool releaseCaptureForLockEdit(std::int32_t capture);

    // Publishes edited with steps and, once the audio thread can take them, makes both the engine's own;
    // retries once under callbackLock when no slot is free. False, changing nothing, when that fails
    // too. Callers hold modelLock, and settingsLock when steps change.
    // alsoCommit runs under callbackLock with the edit, for what must reach the same block.
    bool commitPatternEdit(const TrackStepModel& edited, const StepMask& steps,
                           const juce::CriticalSection& callbackLock,
                           const std::function<void()>& alsoCommit = nullptr);
    bool hasChildIdentity(const StepParamsCopy& copy) const noexcept;
    void liftCaptureStepBack(std::int32_t captureStep);
    bool pasteStepOverridesOnly(std::int32_t step, const StepParamsCopy& copy,
                                const juce::CriticalSection& callbackLock);
    bool pasteStepWithLocks(std::int32_t step, const StepParamsCopy& copy,
                            const juce::CriticalSection& callbackLock);
    template <typename Skip, typename Apply>
    bool editMaskedSteps(const StepMask& mask, Skip&& skip, Apply&& apply);
    template <typename Apply> bool setTrackValue(Apply&& apply);

    std::atomic<std::uint8_t> busy{0};
    std::atomic<std::uint8_t> lockEditInProgress{0};
    std::atomic<std::uint8_t> captureAbsorbSuspended{0};
    std::atomic<std::int32_t> lockEditStep{-1};

    // ---- Track copy, paste and clear (message thread) ----
    // A whole track's values, or its values and every step, copied into a plain value and pasted into any
    // track of the same kind; and the clear of a whole track's enabled steps, overrides and locks. A
    // paste keeps the target's locks, sample, child, play order, speed, pattern length and seed. Every
    // refusal changes nothing; what is committed reaches the audio thread at one block boundary.
public:
    // Empty for a kind other than trackParams or steps.
    std::optional<TrackCopy> copyTrack(std::uint8_t kind);
    bool canPasteTrackCopy(const TrackCopy& copy);
    // True when the copy was installed; false when refused or when the track already equals it.
    // resetEvents restarts the event generator after a steps paste (the track clipboard; a page paste
    // keeps it running).
    bool pasteTrackCopy(const TrackCopy& copy, const juce::CriticalSection& callbackLock, bool resetEvents);
    // scope all: every enabled step, override and lock; internal: every override; synth: every lock. True
    // when something was cleared and the audio thread has it.
    bool clearTrackParams(std::uint8_t scope, const juce::CriticalSection& callbackLock);
    std::vector<juce::String> listLockParameterIds() const { return parameterLocks.knownParameterIds(); }

private:
    friend struct TrackCopyTestAccess;

    // Callers hold settingsLock and modelLock, and childStateLock where locks are read.
    TrackCopy makeTrackCopy(std::uint8_t kind) const;
    bool isTrackCopyCompatible(const TrackCopy& copy) const;
    bool isTrackCopyCurrent(const TrackCopy& copy) const;
    TrackParamsImage captureTrackParamsImage(std::uint8_t scope) const;
    bool isTrackParamsImageValid(const TrackParamsImage& image) const;
    bool canApplyTrackParamsImage(const TrackParamsImage& image) const;
    bool isTrackParamsImageCurrent(const TrackParamsImage& image) const;
    bool applyTrackParamsImageLocked(const TrackParamsImage& image);
    // Installs image as a two-phase lock edit, putting everything back when it cannot be committed. A
    // capture the editor records into is lifted around an image with locks and given back afterwards when
    // keepCaptureStep is set or nothing was committed.
    bool commitTrackParamsImage(const TrackParamsImage& image, const juce::CriticalSection& callbackLock,
                                bool keepCaptureStep);

    // ---- State restore (any thread the host reads state on) ----
    // A kept engine takes a read state in place: canApplySavedTrackState, beginStateRestore,
    // getRestoreStartChangeCount, then restoreTrackStateInPlace, which ends the restore itself; every path
    // that gives up calls endStateRestore. A rebuilt track's new engine takes it with restoreChildFromState.
public:
    bool canApplySavedTrackState(const SavedTrackState& state);
    bool beginStateRestore(const SavedTrackState& state);
    std::uint64_t getRestoreStartChangeCount() const noexcept { return restoreStartChangeCount.load(); }
    bool restoreTrackStateInPlace(const SavedTrackState& state);
    void endStateRestore();
    void restoreChildFromState(SavedTrackState state);
    // The highest child-state change count a restore in place has absorbed.
    std::uint64_t getChildStateChangeCount() const noexcept { return restoredChangeCount.load(); }
    // A change of the child's own state waits to be copied into the saved child (any thread).
    bool isChildStateCopyOwed() const noexcept
    {
        return syncedChangeCount.load() != childStateChangeCount.load();
    }
    // Message thread: the user's retry of a load a crash interrupted.
    bool canRetryInterruptedLoad();
    void retryInterruptedLoad();
    void unloadChild();

private:
    friend struct TrackEngineRestoreTestAccess;

    bool matchesSavedTrackState(const SavedTrackState& state);
    // Installs the state's settings, pattern and (unless kept) locks and saved child; restarts the play
    // state. Callers hold the busy flag. False, changing nothing, when a sample track's asset could not
    // be installed (the audio thread reads both spare slots).
    bool applyParsedTrackStateLocked(const SavedTrackState& state, bool restorePending, bool keepLocks,
                                     bool keepSavedChild);
    // Gives the parameters named (sorted ids) their value in the restored saved child on both instances,
    // telling the authoring parameters' listeners, and keeps that state as the saved child's. False when
    // a write could not be made.
    bool restoreSavedChildValues(const SavedChildState& restored,
                                 const std::vector<juce::String>& parameterIds);
    // With the busy flag held: writes the stage's marker and starts the runtime's restoring load.
    void startChildRestoreLoad(const juce::PluginDescription& description, const juce::MemoryBlock& state,
                               const juce::String& stage);
    // Message thread, with the busy flag held: a saved child whose last load a crash interrupted waits for
    // the user's retry; any other is loaded.
    void continueChildRestore(const juce::PluginDescription& description, const juce::MemoryBlock& state);

    std::atomic<std::uint8_t> restoring{0};
    std::unique_lock<std::mutex> restoreLock{pluginOperationMutex, std::defer_lock};
    std::atomic<std::uint64_t> restoreStartChangeCount{0};
    std::atomic<std::uint64_t> restoredChangeCount{0};
    // The count of the child's state changes, and the part of it already synced into the saved child.
    std::atomic<std::uint64_t> childStateChangeCount{0};
    std::atomic<std::uint64_t> syncedChangeCount{0};

    // The saved child with the identity of the child's current state and the identity stamped on the
    // saved copy; the markers of the operation in flight.
    juce::CriticalSection savedChildLock;
    SavedChildState savedChild;
    juce::String childStateLineage;
    std::uint64_t childStateRevision = 0;
    juce::String savedChildStateLineage;
    std::uint64_t savedChildStateRevision = 0;
    bool childRestorePending = false;
    bool retryAllowed = false;
    std::vector<PendingMarker> quarantineMarkers;
    std::optional<juce::File> fileLoadInFlight;
    void endFileLoad();
};

template <typename Stage> bool TrackEngine::commitLockEdit(Stage&& stage)
{
    const juce::ScopedLock childState(childStateLock);
    const juce::ScopedLock modelScope(modelLock);
    auto locksBackup = parameterLocks.checkpoint();
    const auto modelBackup = model;
    const auto stepsBackup = enabledSteps;

    bool committed = false;
    try
    {
        committed = stage();
    }
    catch (...)
    {
        // Handled as a refusal: the slots written meanwhile were never published.
    }
    if (!committed)
    {
        parameterLocks.rollback(std::move(locksBackup));
        model = modelBackup;
        enabledSteps = stepsBackup;
    }
    try
    {
        reclaimRenderBindingSlots();
    }
    catch (...)
    {
    }
    return committed;
}

} // namespace velkora
