#pragma once

#include "hosting/preview/AuthoringPreviewRunner.h"
#include "hosting/runtime/HostedParameterSource.h"
#include "hosting/runtime/NotificationDeferral.h"
#include "hosting/runtime/OwnCallReports.h"
#include "hosting/runtime/OwnedChildInstance.h"
#include "hosting/runtime/ParameterEchoLedger.h"
#include "hosting/runtime/RenderLatencyObserver.h"
#include "hosting/threads/MessageThreadHandoff.h"
#include "hosting/threads/OwnedDelayedCalls.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace velkora
{

class LockableHostedInstrument;

// The per-track host of one child instrument, held twice: a render instance that the audio thread runs
// through the runtime's own graph, and an authoring instance that the user edits and that holds the
// canonical state. This class is the frame: members, the callbacks to the engine, the lifetime fence for
// posted work, the load generation, preparation, release and teardown.
class HostedPluginRuntime : public HostedParameterSource,
                            public juce::AudioProcessorParameter::Listener,
                            public juce::AudioProcessorListener
{
public:
    // Names one render preparation: the render child it was made for and the preparation serial.
    struct RenderPreparationToken
    {
        std::uint64_t renderIdentity = 0;
        std::uint64_t serial = 0;

        bool operator==(const RenderPreparationToken&) const = default;
    };

    struct PluginSnapshot
    {
        juce::PluginDescription description;
        juce::MemoryBlock state;
        std::uint64_t renderIdentity = 0;
    };

    using AuthoringParameter = velkora::AuthoringParameter;
    using RenderLatencyObserver = velkora::RenderLatencyObserver;
    using RenderParameterBinding = velkora::RenderParameterBinding;

    struct LoadResult
    {
        bool success = false;
        juce::String message;
        std::uint64_t renderIdentity = 0;
    };

    // A child given up: taken apart later on the message thread, a step per message (see retireChild).
    struct RetiredChild
    {
        // The render wrapper's node, already disconnected and removed from the graph; or none.
        juce::AudioProcessorGraph::Node::Ptr node;
        // An authoring instance, or an instance of a load that did not finish; or none.
        std::shared_ptr<juce::AudioPluginInstance> instance;
        std::shared_ptr<AuthoringPreviewRunner> previewRunner;
        // The instance was prepared and is released before it is destroyed.
        bool wasPrepared = false;
        // Steps already taken for this record.
        int phase = 0;
    };

    // Shared by the runtime and every message it posts. A message locks the mutex and does nothing once the
    // owner is cleared; the destructor clears it under the mutex, so it also waits for a message that runs.
    struct LifetimeToken
    {
        std::recursive_mutex mutex;
        HostedPluginRuntime* owner = nullptr;
    };

    // Called on the audio thread with the child's callback lock held: user data, child, the piece of the
    // track buffer being rendered, the child's MIDI and the samples already rendered in this block.
    using RenderChildCallback = void (*)(void* userData, juce::AudioPluginInstance& child,
                                         juce::AudioBuffer<float>& buffer, juce::MidiBuffer& childMidi,
                                         int sampleOffset);

    // What the render wrapper finds on its thread while renderBlock runs it: the tokens the block was
    // validated with, and the live words to validate them against again.
    struct RenderContext
    {
        const HostedPluginRuntime* runtime = nullptr;
        juce::MidiBuffer* childMidi = nullptr;
        void* userData = nullptr;
        RenderChildCallback callback = nullptr;
        std::uint64_t identity = 0;
        std::uint64_t serial = 0;
        std::uint64_t epoch = 0;
        const std::atomic<std::uint64_t>* liveActiveIdentity = nullptr;
        const std::atomic<std::uint64_t>* liveActiveSerial = nullptr;
        const std::atomic<std::uint64_t>* livePreparedSerial = nullptr;
        const std::atomic<std::uint64_t>* liveEpoch = nullptr;
        // Raised by the samples of each wrapper call, so a block rendered in pieces feeds each piece
        // from its own place in the block.
        int sampleOffset = 0;
        bool rendered = false;

        // The tokens the block started with are still the active ones.
        bool isStillValid(std::uint64_t wrapperIdentity) const noexcept
        {
            return wrapperIdentity == identity &&
                   liveActiveIdentity->load(std::memory_order_acquire) == identity &&
                   liveActiveSerial->load(std::memory_order_acquire) == serial &&
                   livePreparedSerial->load(std::memory_order_acquire) == serial &&
                   liveEpoch->load(std::memory_order_acquire) == epoch;
        }
    };

    // The host's position as the audio thread last published it. A field whose flag bit is clear holds
    // 0 (the time signature 4/4); flags 0 means the host gave no position.
    struct HostPosition
    {
        enum Flag : int
        {
            hasPosition = 1 << 0,
            hasBpm = 1 << 1,
            hasPpqPosition = 1 << 2,
            hasTimeInSamples = 1 << 3,
            isPlaying = 1 << 4,
            isRecording = 1 << 5,
            hasTimeInSeconds = 1 << 6,
            hasTimeSignature = 1 << 7,
            hasLoopPoints = 1 << 8,
            hasBarCount = 1 << 9,
            hasPpqOfLastBarStart = 1 << 10,
            hasFrameRate = 1 << 11,
            hasEditOriginTime = 1 << 12,
            hasHostTimeNs = 1 << 13,
            isLooping = 1 << 14
        };

        int flags = 0;
        double bpm = 0.0;
        double ppqPosition = 0.0;
        double timeInSeconds = 0.0;
        double loopStartPpq = 0.0;
        double loopEndPpq = 0.0;
        double ppqOfLastBarStart = 0.0;
        double editOriginTime = 0.0;
        std::int64_t timeInSamples = 0;
        std::int64_t barCount = 0;
        std::uint64_t hostTimeNs = 0;
        int timeSignatureNumerator = 4;
        int timeSignatureDenominator = 4;
        int frameRateBase = 0;
        bool frameRatePulldown = false;
        bool frameRateDrop = false;

        // The position as a play head reports it: empty when the host gave none, else with exactly the
        // fields the host gave.
        std::optional<juce::AudioPlayHead::PositionInfo> toPositionInfo() const noexcept;
    };

    // One user edit of a mapped parameter, as the drain hands it to the engine.
    struct CapturedParameterChange
    {
        juce::String parameterId;
        int index = -1;
        // The step the edit belongs to; -1 for the parameter's baseline.
        int tag = -1;
        float value = 0.0f;
    };

    // One element of a list of values given to the authoring instance.
    struct AuthoringParameterValue
    {
        int index = -1;
        float value = 0.0f;
    };

    // What a learn session has seen so far.
    struct ParameterLearnStatus
    {
        // 0 no such token; 1 waiting; 2 learned; 3 waiting after an ambiguous change; 4 ended or invalid.
        std::uint8_t state = 0;
        // 0 none; 1 learned from a gesture; 2 from a settled value change.
        std::uint8_t kind = 0;
        std::uint64_t token = 0;
        std::uint64_t tableGeneration = 0;
        std::int32_t sequence = 0;
        juce::String parameterId;
        juce::String name;
        int index = -1;
    };

    // Built on any thread: off the message thread the graph's set-up is posted there. Destroyed on any
    // thread: the graph and the children that die with it are taken apart on the message thread, which a
    // destructor elsewhere waits for at most MessageThreadHandoff::waitLimitMs (what is left then goes on
    // its own). The children's deletions come in messages of their own, behind their queued reports.
    HostedPluginRuntime();
    ~HostedPluginRuntime() override;

    HostedPluginRuntime(const HostedPluginRuntime&) = delete;
    HostedPluginRuntime& operator=(const HostedPluginRuntime&) = delete;

    // Set by the owning engine right after construction. Empty callbacks are skipped.
    std::function<void()> onAuthoringChange;
    std::function<void(bool gestureFree, int tag, bool needsStateCopy)> onPersistentStateChanged;
    // A pointer gesture in the child's window confirmed as a whole-state change the child reported nothing
    // for; without this callback it comes as onPersistentStateChanged(true, tag, true).
    std::function<void(int tag)> onPointerGestureConfirmed;
    std::function<void(bool starting, bool reported)> onStateChangeGesture;
    std::function<void()> onEditorSessionSettled;
    std::function<void(RenderPreparationToken, PluginSnapshot)> onRenderPreparation;

    // ---- Reports to the engine ----
    // Each fires its callback on the calling thread, or queues it while a deferral is open. A callback
    // that is empty when the report is made is skipped; one replaced meanwhile still receives the report
    // through the copy taken when it was made.
    void emitAuthoringChange();
    // needsStateCopy: the change cannot travel as a captured parameter value, so the whole state must be
    // copied to the render child; such a report also raises the persistent change serial.
    void emitPersistentStateChanged(bool gestureFree, int tag, bool needsStateCopy);
    // The same for a pointer gesture's confirmation, through onPointerGestureConfirmed where it is set.
    void emitPointerGestureConfirmed(int tag);
    // reported: for an end, false when made up for a gesture a child left open; for a start, false when the
    // gesture continues a change the child made itself earlier in the same turn of the message loop (a
    // program it loads reports values, then moves its program parameter inside a gesture), so that what
    // waits to be recorded of that change is not cut off from it.
    void emitStateChangeGesture(bool starting, bool reported);
    // One made-up gesture end for each gesture left open when the child's listeners were detached, so
    // that every start the engine heard gets an end.
    void emitAbandonedGestureEnds(int count);
    // Bracket an operation so that its reports reach the engine only after its locks are released.
    // Pairs nest; the end comes on the thread of its begin; an end without a begin does nothing.
    void beginDeferredNotifications() { notificationDeferral.begin(); }
    void endDeferredNotifications() { notificationDeferral.end(); }
    int getNotificationDeferralDepth() const { return notificationDeferral.getDepth(); }

    // Any thread: a change was made to the authoring instance that it has not rendered yet.
    void markAuthoringChanged() noexcept;
    std::uint64_t getAuthoringChangeCount() const noexcept { return authoringChangeCount.load(); }
    bool isAuthoringChangePending() const noexcept { return authoringChangePending.load(); }
    std::uint64_t getPersistentChangeSerial() const noexcept { return persistentChangeSerial.load(); }
    // Any thread. Settled: the authoring instance has rendered every change made to it. Idle: settled, and
    // no parameter gesture of the child and no editor session is open, so its state may be copied or
    // stepped over.
    bool isAuthoringSettled() const noexcept;
    bool isAuthoringIdle() const noexcept;

    // ---- Lifecycle (message thread; prepareToPlay and releaseResources may also come from a host thread) --
    // The graph's part of a preparation or release runs on the message thread: at once there, else posted
    // in order behind the graph's set-up. The authoring instance is prepared and released under the same
    // locks (RuntimeAndMessageLock); a release that cannot have them in time silences the child at once
    // and leaves the rest to the message thread.
    void prepareToPlay(double sampleRate, int blockSize, int outputChannels);
    void releaseResources();
    // Any thread, the audio thread included: no lock, no allocation, no wait. The graph and the authoring
    // instance learn of them on the message thread, at the next preparation or applyPendingRenderChanges.
    void reset() noexcept;
    void setNonRealtime(bool isNonRealtime) noexcept;
    // Message thread (nothing elsewhere): hands a pending reset and offline flag to the graph and the
    // authoring instance.
    void applyPendingRenderChanges();
    bool hasPendingRenderChanges() const noexcept
    {
        return renderResetPending.load() || nonRealtimePending.load();
    }

    // ---- Child load (message thread) ----
    // Loads the described child in stages, each its own message, and installs it in place of the current
    // one. Supersedes every load in flight, even when refused. The completion is called exactly once:
    // before this returns for a refusal, else from a later stage; never once the runtime is closing or
    // gone. A state that is not empty is given to both instances; restoring marks a saved child's return.
    void loadAsync(const juce::PluginDescription& description, const juce::MemoryBlock& state,
                   std::function<void(LoadResult)> completion, bool restoring);

    // Supersedes every load in flight and waits for a posted stage that is running: on the message thread
    // at once, elsewhere at most MessageThreadHandoff::waitLimitMs. False when that wait ran out (the load
    // is superseded all the same, but its running stage has not finished).
    bool cancelPendingLoad();
    // Closes the runtime: loads are superseded, no posted work runs afterwards, the ends of gestures still
    // open are reported and every retired child is taken apart at once.
    void shutdown();
    // Supersedes loads in flight and retires both child instances, reporting the ends of gestures left
    // open. Off the message thread it waits for the message manager's lock at most
    // MessageThreadHandoff::waitLimitMs; when that runs out nothing is unloaded.
    void unloadChild();

    // ---- Queries ----
    bool hasLoadedChild() const;
    juce::String getChildName() const;
    std::optional<juce::PluginDescription> getChildDescription() const override;
    int getRenderLatencySamples() const;
    // Watches the current render child for latency reports (the render wrapper attaches it). Shared, so
    // a wrapper that outlives the runtime (its graph taken apart later on the message thread) still
    // detaches from it.
    RenderLatencyObserver& getRenderLatencyObserver() noexcept { return *renderLatencyObserver; }
    std::shared_ptr<RenderLatencyObserver> shareRenderLatencyObserver() const { return renderLatencyObserver; }

    // ---- Plug-in files (message thread) ----
    // The plug-ins a file contains, found through this runtime's formats and the process-wide scan cache.
    std::vector<juce::PluginDescription> scanPluginFile(const juce::String& path);

    // ---- Parameters ----
    // The parameter table of the mapped authoring instance; empty while no child is mapped.
    std::vector<AuthoringParameter> getAuthoringParameters() const override;
    // Message thread. Binds parameter indices of the mapped child to its render counterparts; without a
    // mapped child only the empty list binds (to an empty binding).
    bool bindRenderParameters(const std::vector<int>& parameterIndices,
                              RenderParameterBinding& binding) override;

    std::uint64_t getLoadGeneration() const noexcept { return loadGeneration.load(); }
    // Identity of the installed render child (0 without one); only ever compared.
    std::uint64_t getRenderIdentity() const noexcept { return renderIdentity.load(); }
    std::uint64_t getParameterMapGeneration() const noexcept override
    {
        return parameterMapGeneration.load();
    }

    bool isPrepared() const;
    // A preparation from another thread that could not have the message thread in time waits, posted
    // there; the child stays silent until it has run.
    bool hasPostedPreparation() const noexcept { return postedPreparation.load() != 0; }
    bool isClosing() const noexcept { return closing.load(); }
    double getSampleRate() const;
    int getBlockSize() const;
    int getOutputChannels() const;
    bool isNonRealtime() const noexcept { return nonRealtime.load(); }

    // ---- Parameter capture step and editor session (read without a lock) ----
    // The capture word: bits 0-31 the step whose child edits are captured as that step's locks (-1 none),
    // bits 32-47 the child's open parameter gestures, bits 48-63 a count of ended gestures (wrapping).
    std::uint64_t getParameterCaptureState() const noexcept { return captureStateWord.load(); }
    // Sets the capture step (clamped to -1..32767). False while a gesture of the child is open or a
    // value-less gesture end may still bring its value: the caller tries again later. A change clears
    // the audio thread's captured values of the old step; the drain still hands those edits over.
    bool setParameterCaptureStep(int step);
    // Clears the audio thread's captured values that the drain has already handed over: a restore has
    // replaced what they held, which the render binding now carries. A capture not yet drained stays.
    void dropDrainedRenderCaptures();
    bool isEditorSessionMounted() const noexcept { return (editorSessionWord.load() >> 63) != 0; }

    // ---- Render preparation (message thread) ----
    RenderPreparationToken getRenderPreparationToken() const;
    // Any thread: how many times a finalisation has put the installed state back on the authoring
    // instance. Each such reset holds the child's saved values, not the ones the engine keeps beside them,
    // until the engine has answered the preparation; raised before the state is set.
    std::uint64_t getAuthoringStateResetCount() const noexcept { return authoringStateResetCount.load(); }
    // The engine's acknowledgement of a finalised preparation; a token that is no longer current is ignored.
    void completeRenderPreparation(RenderPreparationToken token);
    // Finalises at once on the message thread, else posts the finalisation there.
    void schedulePreparedRenderFinalisation(RenderPreparationToken token, bool notify);

    // ---- Host position ----
    // Audio thread: publishes the host's position for the preview thread (a single-writer sequence lock).
    void publishHostPosition(const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept;
    // Any other thread: copies the last published position and the sequence it was published under (the
    // same sequence, the same publication); false when a write overlapped each of the four attempts.
    bool readPublishedHostPosition(HostPosition& position, std::uint64_t& sequence) const noexcept;
    // The same, as the position a play head reports (HostPosition::toPositionInfo).
    bool readPublishedHostPosition(std::optional<juce::AudioPlayHead::PositionInfo>& position,
                                   std::uint64_t& sequence) const noexcept;

    // ---- State transfer ----
    // Copies the values of automatable parameters with a unique id in both instances, the program
    // parameter excepted, without notifying anyone. The caller holds both callback locks.
    void copyParameterState(juce::AudioPluginInstance& source, juce::AudioPluginInstance& target);
    // Whether the parameter selects the instance's program rather than shaping its sound. Off the message
    // thread, for a VST 3 instance, the caller holds the message manager's lock (a hosted parameter's
    // text takes it).
    static bool isProgramParameter(juce::AudioPluginInstance& instance, juce::AudioProcessorParameter* parameter,
                                   const juce::String& parameterId);
    // Whether the instance is a VST 3 child, whose host reads all its values back inside the call that gives
    // it a state.
    static bool isVst3Instance(const juce::AudioPluginInstance& instance);

    // Any thread. The authoring instance's state with the loaded description and the current render
    // identity; empty without a child, and off the message thread when the message manager's lock could
    // not be had within MessageThreadHandoff::waitLimitMs. The state itself may be empty.
    std::optional<PluginSnapshot> capturePluginSnapshot();
    // The state of capturePluginSnapshot; empty when there is none.
    juce::MemoryBlock captureAuthoringState();
    // Message thread (false elsewhere). Loads the snapshot into the render child when it was taken from the
    // child now installed; the child stays silent until the engine acknowledges the new preparation. An
    // unchanged state is not applied again and still answers true.
    bool applySnapshotToRender(const PluginSnapshot& snapshot);
    // Message thread (empty elsewhere): captures, applies to the render child and acknowledges.
    std::optional<PluginSnapshot> pushAuthoringStateToRender();
    // Restores a saved state into both instances without reloading the child. From another thread this
    // waits for the message thread at most MessageThreadHandoff::waitLimitMs; on the message thread it
    // never waits. False, with nothing changed, when the child, the description (restoreSnapshot only),
    // the state or the wait does not allow it.
    bool restoreSnapshot(const PluginSnapshot& snapshot);
    bool restoreState(const juce::MemoryBlock& state);
    // Message thread. Writes a state into the authoring instance alone (skipped when it already holds it)
    // and counts it as a change to render.
    bool applyAuthoringState(const juce::MemoryBlock& state);
    // Message thread. Selects a program on the authoring instance; false without one or for an index
    // outside its programs. The child's reports of the change count as edits.
    bool setAuthoringProgram(int programIndex);
    // Message thread (false elsewhere). Takes over a latency change the render child reported.
    bool refreshRenderLatency();
    // Any thread: the render child's tail in seconds, 0 without one.
    double getRenderTailLengthSeconds() const;

    // ---- Restore baseline ----
    // Ends the restore window early, so that the edit about to be made is not taken for an echo; null for
    // whatever authoring instance is loaded.
    void invalidateRestoreBaseline(juce::AudioPluginInstance* instance);
    // Message thread. Records the mapped authoring instance as it stands (state, program, every mapped
    // value) as the baseline and opens a restore window: the child's echoes of a load are not edits.
    void captureRestoreBaseline();
    // The same with a state and program the caller read; nothing unless the instance is the current,
    // mapped authoring instance.
    void rebaseRestoreBaseline(juce::AudioPluginInstance& instance, int program, const juce::MemoryBlock& state);

    // ---- Parameter capture ----
    // Message thread. The captured edits of mapped parameters since the last drain, at most one per
    // parameter, in parameter order. After a program or state report of the child, every mapped
    // parameter that moved is reported too, tagged with the capture step.
    std::vector<CapturedParameterChange> drainCapturedParameterChanges();
    // Raised by every report of the child that the runtime did not cause itself.
    std::uint64_t getExternalChangeEpoch() const noexcept { return externalChangeEpoch.load(); }

    // The runtime whose authoring instance a preview turn renders on this thread, or null.
    static HostedPluginRuntime* getCurrentPreviewRuntime() noexcept;
    // Marks one preview render of this runtime's authoring instance on this thread: the reports it
    // provokes are the runtime's own, except the values of gestures that ended without one.
    class ScopedPreviewRendering;

    // ---- Parameter values ----
    // Message thread. Moves the authoring parameter named by `idOrName` (its ID first, else the first
    // hosted parameter with that name) as if its user had, inside a change gesture, so the listeners
    // capture it. False when no parameter matched, there is no authoring instance, or the value is not a
    // number; true without any change when the parameter already holds the value.
    bool setAuthoringParameterValue(const juce::String& idOrName, float value);
    // Any thread. The named authoring parameter's current value, unclamped.
    std::optional<float> getAuthoringParameterValue(const juce::String& idOrName) const;
    // Gives mapped authoring parameters new values as the runtime's own change (and, with alsoRender and
    // no capture step, the render child too). Off the message thread it waits for the message manager
    // only within the bounded wait; when that runs out nothing is applied. False when an element names no
    // mapped parameter or the mapping changed meanwhile; the valid elements are applied all the same.
    bool applyAuthoringParameterValues(const std::vector<AuthoringParameterValue>& values, bool alsoRender);
    // Audio thread (and the listener mirror): sets the render parameter without notifying anyone.
    void applyRenderParameterValue(RenderParameterBinding::Entry& entry, float value) noexcept;

    // ---- Authoring settlement ----
    // Lets the authoring instance render the changes made to it: wakes an active preview thread, else
    // renders one sample at once.
    void pumpAuthoringPreview();
    // Any thread: posts one emitAuthoringChange to the message thread unless one is in flight.
    void scheduleAuthoringControlService();
    // Posts `work` to the message thread unless a post of the same `pending` flag still waits; the flag
    // clears as the work starts.
    void postOnce(std::atomic<bool>& pending, void (HostedPluginRuntime::*work)());

    // ---- The child's editor (message thread) ----
    // The authoring instance's editor (a generic parameter editor when the child makes none) inside a
    // component of ours that keeps the instance alive, counts itself as a visible editor for the preview
    // thread and reports the user's pointer gestures. With a session token it shows the mounted session's
    // baseline; without one it is refused while any session work is pending, and whatever making the
    // editor did to the child is undone and becomes the restore baseline. Empty when refused.
    std::unique_ptr<juce::AudioProcessorEditor> createCurrentEditor(std::uint64_t sessionToken);
    // A pointer gesture in the editor ended; epoch is the external change epoch read when it began. When
    // the child reported nothing of its own meanwhile, a whole-state change is reported
    // pointerGestureConfirmationMs later on the hosting clock, unless the child was reloaded, a session
    // mounted, another gesture ended or a state report came.
    void notifyHostedEditorPointerGestureCompleted(std::uint64_t epoch, juce::AudioPluginInstance* instance);
    static constexpr int pointerGestureConfirmationMs = 20;
    // Raised by every confirmation of a pointer gesture, before the change of the authoring instance it
    // marks (see getAuthoringChangeCount).
    std::uint64_t getPointerGestureConfirmationCount() const noexcept
    {
        return pointerGestureConfirmations.load();
    }
    // A window of the child is open (any thread).
    bool isChildWindowOpen() const noexcept { return editorPointerCounts->editors.load() > 0; }
    // Message thread. A window of the child is open, no press in it is held or waits for its confirmation,
    // no mouse button is held and no restore window is open: what the authoring instance holds now was not
    // made by a press still to be judged. Asks the display server last.
    bool isChildWindowAtRest() const;
    // The child's windows alive and the presses held in them (message thread).
    struct EditorPointerCounts
    {
        std::atomic<int> editors{0};
        std::atomic<int> openGestures{0};
    };

    // ---- Authoring instance (message thread) ----
    // The instance the child's editor and the user's edits work on; null while no child is loaded. Shared,
    // so a caller that keeps it past a reload keeps it alive; its identity names the child being edited.
    std::shared_ptr<juce::AudioPluginInstance> getAuthoringInstance() const;

    // ---- Parameter learn (message thread) ----
    // Starts a session that learns the next parameter the child's user moves; 0 when refused (unrendered
    // changes, a state change waiting, an editor session, another begin, callbacks that do not drain, or
    // parameter names that cannot be refreshed).
    std::uint64_t beginParameterLearn();
    // What the session has seen so far; it stays active.
    ParameterLearnStatus pollParameterLearn(std::uint64_t token);
    // Ends the session with what it has seen, taking a value change without waiting for it to settle.
    ParameterLearnStatus finishParameterLearn(std::uint64_t token);
    // True when the session was active and is now ended.
    bool cancelParameterLearn(std::uint64_t token);

    // ---- Editor session (message thread) ----
    // Showing or hiding the child's editor must not change the child: a session brackets each of those
    // moments. Mounting captures a baseline of the authoring instance; while mounted, whatever the child
    // changes on its own is drift that raises the editor revision (bits 0-47 of the editor word) instead
    // of reaching the track. Settling re-imposes the baseline when drift appeared, committing ends the
    // session and makes the baseline the restore baseline, finishing is the closing variant.

    // What a mount captured. Shared by the session's slot and whoever shows the baseline meanwhile.
    struct EditorMountBaseline
    {
        struct Value
        {
            int index = -1;
            juce::String parameterId;
            float value = 0.0f;
        };

        // The load generation at mount: the baseline is void once it moves.
        std::uint64_t loadGeneration = 0;
        // The instance it was taken from; identity only, never called through.
        const juce::AudioPluginInstance* instance = nullptr;
        int program = -1;
        juce::MemoryBlock state;
        // Every authoring parameter's value at mount, clamped to 0..1.
        std::vector<Value> values;
    };

    // All false and 0 when the session is unknown.
    struct EditorMountStatus
    {
        // The token names the mounted session.
        bool sessionCurrent = false;
        // The instance stands at the baseline and has rendered every change made to it.
        bool baselineSettled = false;
        std::uint64_t editorRevision = 0;
        std::uint64_t authoringRevision = 0;
    };

    // Re-imposing the baseline stops after this many re-applies in one session: from then on the
    // session accepts the child's present state.
    static constexpr int maximumEditorBaselineReapplies = 8;

    // Returns the session's token, 0 when refused (a session mounted or closing, listener callbacks still
    // in flight after 20 ms, or 250 ms with longWait, no authoring instance, or one that is not mapped).
    std::uint64_t mountEditorSession(bool longWait);
    // Re-imposes the baseline once when drift appeared since the last settle, then reports.
    EditorMountStatus settleEditorMountBaseline(std::uint64_t token);
    // Counts an edit of the session's own, so that the next settle re-imposes the baseline. False for an
    // unknown token.
    bool markEditorEdited(std::uint64_t token);
    // Ends the session with the revisions of a settled status. The first call only starts closing: it
    // raises both revisions and refuses, and the caller settles again and commits with the new ones.
    bool commitEditorSession(std::uint64_t token, std::uint64_t editorRevision,
                             std::uint64_t authoringRevision);
    // Closes the session: the first call starts a 20 ms grace period for the child's reaction to its
    // editor closing, later calls settle and commit. True when nothing is left to finish (also for an
    // unknown token). A finish also completes by itself, without further calls.
    bool finishEditorSession(std::uint64_t token);
    // True when no finish is pending any more.
    bool completePendingEditorFinish();
    // Runs the pending finish after delayMs on the message thread, then every 10 ms until it completes.
    // replace: this serial takes the place of any completion in flight; else it is scheduled only when
    // none is.
    void schedulePendingEditorCancellationCompletion(std::uint64_t token, std::uint64_t serial, int delayMs,
                                                     bool replace);

    // ---- Posting to the message thread ----
    // Runs stage on the message thread while this runtime exists and is not closing; else drops it.
    void postLifetimeFencedStage(std::function<void(HostedPluginRuntime&)> stage);
    // The same for a load stage; the stage compares generation itself.
    void postFencedLoadStage(std::uint64_t generation, std::function<void(HostedPluginRuntime&)> stage);

    // ---- Audio thread ----
    // Runs the render graph when a prepared render child is active, else clears the buffer. Returns
    // whether the child's callback ran in this block.
    bool renderBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& childMidi, void* userData,
                     RenderChildCallback callback);

    // The render context installed on the calling thread, or null outside renderBlock.
    static RenderContext* getCurrentRenderContext() noexcept;
    // The runtime that is calling into one of its children on this thread, or null.
    static HostedPluginRuntime* getCurrentCallingRuntime() noexcept;

    // 10 ms of audio rounded up to a power of two, within 64..2048 samples.
    static int previewBlockSizeForRate(double sampleRate) noexcept;

    // juce::AudioProcessorParameter::Listener and juce::AudioProcessorListener: attached to the authoring
    // instance's parameters once a child is mapped.
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;
    void audioProcessorParameterChanged(juce::AudioProcessor* processor, int parameterIndex,
                                        float newValue) override;
    void audioProcessorChanged(juce::AudioProcessor* processor, const ChangeDetails& details) override;

private:
    friend struct HostedPluginRuntimeTestAccess;
    // Marks its calls into the render child as the runtime's own.
    friend class LockableHostedInstrument;
    // The preview turns update the settlement and turn counters.
    friend class AuthoringPreviewRunner;

    // Marks this runtime as the caller into its children on this thread for one scope.
    class ScopedCallingRuntime
    {
    public:
        explicit ScopedCallingRuntime(HostedPluginRuntime* runtime) noexcept;
        ~ScopedCallingRuntime();
        ScopedCallingRuntime(const ScopedCallingRuntime&) = delete;
        ScopedCallingRuntime& operator=(const ScopedCallingRuntime&) = delete;

    private:
        HostedPluginRuntime* previous;
    };

    // Holds the runtime lock and, off the message thread with a VST 3 child loaded, the message manager
    // lock as well (taken first, so the two are never taken in the opposite order). The message manager
    // lock is waited for at most MessageThreadHandoff::waitLimitMs; when that runs out, neither lock is
    // held and isHeld is false.
    class RuntimeAndMessageLock
    {
    public:
        explicit RuntimeAndMessageLock(HostedPluginRuntime& runtime);
        ~RuntimeAndMessageLock();
        RuntimeAndMessageLock(const RuntimeAndMessageLock&) = delete;
        RuntimeAndMessageLock& operator=(const RuntimeAndMessageLock&) = delete;

        bool isHeld() const noexcept { return held; }

    private:
        HostedPluginRuntime& owner;
        std::unique_ptr<MessageThreadHandoff::BoundedLock> messageLock;
        bool held = false;
    };

    bool supersedeLoads();
    // Runs work on the graph now when the caller may act for the message thread, else posts it there,
    // fenced by the lifetime token. The graph's rebuilds run on the message thread over its nodes, so
    // its nodes, connections and settings change only there.
    void runGraphWork(std::function<void(HostedPluginRuntime&)> work);
    void setUpGraph();
    void prepareGraph(double rate, int block, int outputs);
    void applyOfflineFlagToAuthoring(bool offline);
    // Resets the graph's children with the active preparation cleared around it (runtime lock).
    void resetRenderGraph();
    // Wires a render wrapper to the output node: track channel i takes wrapper channel min(i, last).
    void connectRenderNodeOutputs(juce::AudioProcessorGraph::Node& node, int outputs);
    void prepareAuthoringInstance();
    // The preparation itself; the caller holds the runtime lock (and the message manager lock where a
    // VST 3 child needs it). Returns the preparation to finalise once the caller has left the lock (none
    // without a render child).
    RenderPreparationToken prepareLocked(double rate, int block, int outputs);
    void postPreparation(double rate, int block, int outputs);
    // The release itself; the caller holds the runtime lock (and the message manager lock where a VST 3
    // child needs it).
    void releaseLocked();
    // A release from another thread that could not have the message manager's lock in time: the audio
    // thread stops rendering the child at once, the graph and the authoring instance are released on the
    // message thread unless a preparation comes first.
    void postRelease();
    // Releases the graph (on the message thread) and the authoring instance (here) once unprepared.
    void releaseGraphAndAuthoring();
    void stopPreviewRunner();
    // Takes the current children out of service and retires them as one record (runtime lock taken
    // here). Returns the count of gestures the child left open.
    int detachCurrentChildren();
    // Detaches the listeners from the authoring instance and its parameters, waits for the callbacks in
    // flight and clears the table; returns the count of gestures they had seen start and not end. Never
    // from inside a listener callback: it would wait for itself.
    int detachParameterListeners();

    // ---- Retirement (the queue and the flag under the runtime lock) ----
    // Queues a record, oldest first, and posts a reaper turn unless one is posted. The caller holds the
    // runtime lock.
    void retireChild(RetiredChild record);
    void scheduleChildReaperTurnLocked();
    // One step of the oldest record, on the message thread: stop its preview thread, release the
    // instance, destroy the instance and its runner, then drop the node and rebuild the graph. Each step
    // is a message of its own, so other message-thread work runs between them.
    void runChildReaperTurn();
    // Every remaining step of every record, then one graph rebuild: at once where the caller may act for
    // the message thread, else the preview threads stop here and the rest is handed to the message thread.
    // The caller holds the runtime lock.
    void drainRetiredChildren();
    // The remaining steps of records taken out of the queue (message thread, or its lock held).
    static void takeApart(std::vector<RetiredChild>& records);
    // What outlives the runtime until the message thread has taken it apart (retired records and, from
    // the destructor, the graph with its nodes); its destructor does that wherever it goes last.
    struct Leftovers;
    void rebuildGraph();
    // Posts stage to the message thread; it runs there while the runtime exists, is not closing and
    // `when` (if given) holds, with the lifetime token's mutex held.
    void post(std::function<void(HostedPluginRuntime&)> stage,
              std::function<bool(HostedPluginRuntime&)> when = {});

    // ---- Staged child load ----
    // One load in flight, shared by every message of the load.
    struct AsyncLoadChain;
    using LoadStage = void (HostedPluginRuntime::*)(const std::shared_ptr<AsyncLoadChain>&, std::uint64_t);
    void postLoadStage(const std::shared_ptr<AsyncLoadChain>& chain, std::uint64_t generation, LoadStage stage);
    void deliverRenderInstance(const std::shared_ptr<AsyncLoadChain>& chain, std::uint64_t generation,
                               std::unique_ptr<juce::AudioPluginInstance>& instance, const juce::String& error);
    bool abandonIfSuperseded(AsyncLoadChain& chain, std::uint64_t generation);
    // Runs one stage of the chain's load; a stage that throws ends the load as a failure.
    template <typename Stage> void runLoadStage(AsyncLoadChain& chain, Stage&& stage);
    // A load whose stage threw: whatever it made goes to the child reaper (with what its install had
    // already put in place, if it got that far) and it reports that the child could not be created.
    void endThrownLoad(AsyncLoadChain& chain);
    // Takes out what an install that threw had put in place: the new children and any wrapper it left in
    // the graph, and the children that had stepped aside for them. The children in force stay when the
    // install threw before they stepped aside (their identity is at most identityBefore).
    void discardThrownInstall(std::uint64_t identityBefore);
    void runCreateAuthoringLoadStage(const std::shared_ptr<AsyncLoadChain>& chain, std::uint64_t generation);
    void runConfigureRenderLoadStage(const std::shared_ptr<AsyncLoadChain>& chain, std::uint64_t generation);
    void runConfigureAuthoringLoadStage(const std::shared_ptr<AsyncLoadChain>& chain, std::uint64_t generation);
    using ChainInstance = OwnedChildInstance AsyncLoadChain::*;
    void runConfigureLoadStage(const std::shared_ptr<AsyncLoadChain>& chain, std::uint64_t generation,
                               ChainInstance instance, LoadStage next);
    void runCloneCanonicalStateLoadStage(const std::shared_ptr<AsyncLoadChain>& chain, std::uint64_t generation);
    void runInstallLoadStage(const std::shared_ptr<AsyncLoadChain>& chain, std::uint64_t generation);
    // The sample rate and block size that new instances are made and configured with.
    std::pair<double, int> readRateAndBlockSize() const;
    // Ends a load: calls its completion once, unless the runtime is closing.
    void finishLoad(AsyncLoadChain& chain, LoadResult result);
    // Makes an instance fit to be a child; the text says why it is not, empty when it is.
    juce::String configureChildInstance(juce::AudioPluginInstance& instance, const juce::MemoryBlock& state);
    LoadResult installChildren(OwnedChildInstance& render, OwnedChildInstance& authoring,
                               const juce::PluginDescription& loadedDescription, const juce::MemoryBlock& state,
                               const juce::MemoryBlock& clonedState, bool restoring);
    LoadResult installLoadedChildren(OwnedChildInstance& render, OwnedChildInstance& authoring,
                                     const juce::PluginDescription& loadedDescription,
                                     const juce::MemoryBlock& state, const juce::MemoryBlock& clonedState,
                                     bool restoring, int& openGestures);
    // Queues the instances a failed or superseded load made to the child reaper.
    void retireChainInstances(AsyncLoadChain& chain);
    void clearRenderPreparationState();

    // ---- Render preparation and child swap ----
    void finaliseRenderPreparation(RenderPreparationToken token, bool notify);
    // Brings the render child into step with the authoring instance; fills snapshot on success.
    bool transferAuthoringStateToRender(PluginSnapshot& snapshot);
    bool promotePendingRenderPreparation(RenderPreparationToken token);
    void completePendingRenderSwap(RenderPreparationToken token);
    // Moves the current children aside while a new render child is prepared; returns the count of
    // gestures the child left open.
    int stageOutgoingChildren();
    void retireOutgoingChildren();
    void resetRenderWrapperLatency();
    // The words the audio thread reads, each written under the runtime lock.
    void setPreparedToken(RenderPreparationToken token);
    void clearActiveToken();
    void setActiveToken(RenderPreparationToken token);
    // A token that names a preparation: both parts set.
    static bool namesPreparation(RenderPreparationToken token) noexcept
    {
        return token.renderIdentity != 0 && token.serial != 0;
    }
    // Shows the audio thread the wrappers of the current and the outgoing render node; when a wrapper
    // is no longer shown, waits until every render pass that may still hold it has ended, so its node
    // can be dropped. Runtime lock held.
    void publishRenderWrappers();
    void awaitRenderPassesInFlight() const noexcept;
    // Renders the chosen wrapper on the track buffer, in pieces no longer than it was prepared for.
    void renderWrapper(LockableHostedInstrument& wrapper, juce::AudioBuffer<float>& buffer) noexcept;
    // The render child inside a render node (its wrapper's child, or the node's own instance).
    static juce::AudioPluginInstance* renderChildOf(const juce::AudioProcessorGraph::Node* node) noexcept;

    // The previous child while a new render child is prepared behind it.
    struct OutgoingChildren
    {
        juce::AudioProcessorGraph::Node::Ptr node;
        std::shared_ptr<juce::AudioPluginInstance> authoring;
        std::shared_ptr<AuthoringPreviewRunner> previewRunner;
        bool wasPrepared = false;

        bool empty() const noexcept
        {
            return node == nullptr && authoring == nullptr && previewRunner == nullptr;
        }
    };

    // The sequence lock behind publishHostPosition: relaxed fields, odd sequence while writing.
    struct PublishedHostPosition
    {
        std::atomic<std::uint64_t> sequence{0};
        std::atomic<int> flags{0};
        std::atomic<double> bpm{0.0};
        std::atomic<double> ppqPosition{0.0};
        std::atomic<double> timeInSeconds{0.0};
        std::atomic<double> loopStartPpq{0.0};
        std::atomic<double> loopEndPpq{0.0};
        std::atomic<double> ppqOfLastBarStart{0.0};
        std::atomic<double> editOriginTime{0.0};
        std::atomic<std::int64_t> timeInSamples{0};
        std::atomic<std::int64_t> barCount{0};
        std::atomic<std::uint64_t> hostTimeNs{0};
        std::atomic<int> timeSignatureNumerator{4};
        std::atomic<int> timeSignatureDenominator{4};
        std::atomic<int> frameRateBase{0};
        std::atomic<bool> frameRatePulldown{false};
        std::atomic<bool> frameRateDrop{false};
    };

    // ---- Restore baseline and its window ----
    struct ParameterCaptureSlot;
    // A report of the authoring child that the runtime did not cause itself, as the window rules see it.
    struct RestoreWindowReport
    {
        enum class Kind
        {
            gestureStart,
            parameterValue,
            stateChange
        };
        Kind kind = Kind::parameterValue;
        // parameterValue: the parameter's slot (null when it has none), the value clamped to 0..1 and
        // whether the parameter's gesture is open.
        ParameterCaptureSlot* slot = nullptr;
        float value = 0.0f;
        bool gestureOpen = false;
        // stateChange: whether a program change was reported, the child's program now, and the state of
        // the capture word a verification is asked with.
        bool programChanged = false;
        int program = -1;
        bool noGestureOpen = true;
        int captureStep = -1;
    };
    enum class RestoreWindowVerdict
    {
        // Go on with the report (the window may have ended on the way).
        handle,
        // Drop the report entirely: no capture, no count, no notification.
        drop
    };
    // Any thread, no lock. Applies the window rules to an outside report while the window is open;
    // answers handle when it is not.
    RestoreWindowVerdict applyRestoreWindowRules(const RestoreWindowReport& report);
    bool isRestoreWindowOpen() const noexcept;
    // Opens (or reopens) the window for 500 ms from now, expecting the program (negative: none).
    void armPostRestoreProgramExpectation(int program);
    // Closes the window restoreWindowMs from now on the hosting clock unless it was armed again.
    void scheduleRestoreWindowExpiry(std::uint64_t generation);
    // Message thread (nothing elsewhere): values the runtime applied itself join the baseline state.
    void refreshBaselineStateFromAuthoring(juce::AudioPluginInstance& instance);
    // Posts the one verification that absorbs the child's settling into the baseline; true when one is
    // pending or was posted, false when the window is not open or posting failed.
    bool schedulePostRestoreStateVerification(bool noGestureOpen, int captureStep);
    void verifyPostRestoreState(std::uint64_t generation, std::uint64_t serial);
    // The body of captureRestoreBaseline and rebaseRestoreBaseline, under their locks.
    void rebaseRestoreBaselineLocked(juce::AudioPluginInstance& instance, int program,
                                     const juce::MemoryBlock& state);
    // The state and program the child holds right after a restore become the baseline; the window is
    // open (expecting the program, -2 for none) from here until it is armed.
    void openRestoreBaseline(juce::AudioPluginInstance& instance, int program, const juce::MemoryBlock& state);
    // Restoring install: the authoring instance's state as restored becomes the baseline; returns the
    // program the window will expect.
    int beginInstallRestoreBaseline(juce::AudioPluginInstance& authoring);
    // Restoring install, after the mapping: opens the window.
    void armInstallRestoreWindow(int program);
    // restoreSnapshot and restoreState: the in-place restore, the ends of the gestures it found open and,
    // without an onRenderPreparation callback, the acknowledgement.
    bool restoreAndAcknowledge(const juce::MemoryBlock& state, const juce::PluginDescription* expected);
    // The in-place restore; openGestures receives the count of gestures left open on the child.
    bool restoreStateInPlace(const juce::MemoryBlock& state, const juce::PluginDescription* expected,
                             int& openGestures);
    // Whether the loaded child is the one a description names (format, instrument flag, duplicate).
    static bool describesLoadedChild(const juce::PluginDescription& loaded, const juce::PluginDescription& given);

    // ---- Parameter mapping ----
    // The value, tag and sequence of one captured edit, and the gesture and baseline bookkeeping of one
    // authoring parameter. Written by the listener callbacks without locks.
    // Fields that a listener writes are atomic: reports of one parameter may come on several threads,
    // and the message thread reads them while they come.
    struct ParameterCaptureSlot
    {
        std::atomic<std::uint8_t> gestureOpen{0};
        std::atomic<std::int32_t> gestureTag{-1};
        std::atomic<std::uint32_t> changeCountAtGestureStart{0};
        // The preview turn that may still bring the value of a gesture that ended without one (0 none),
        // and the millisecond counter at which that wait ends (0 none).
        std::atomic<std::uint64_t> lateValueTurn{0};
        std::atomic<std::int32_t> lateValueDeadline{0};
        std::atomic<std::uint32_t> changeCounter{0};
        std::atomic<float> pendingValue{0.0f};
        std::atomic<std::uint8_t> hasPendingValue{0};
        std::atomic<float> editorBaselineValue{0.0f};
        std::atomic<std::uint8_t> hasEditorBaselineValue{0};
        // What the runtime put on the parameter lately, and the report the parameter's listener dropped last
        // (-1 none) for the processor's listener of the same report.
        ParameterEchoLedger echoes;
        std::atomic<float> echoJustDropped{-1.0f};
        // The value the runtime holds in force: the last one it put, took as an edit or saw in its own call.
        // A report of it changes nothing.
        std::atomic<float> inForce{0.0f};
        // What the child reported inside the runtime's own calls since the parameter's last edit.
        OwnCallReports reportedInOwnCalls;
        // An older value put that the child was left showing, which the newest put replaces (-1 none).
        std::atomic<float> staleEcho{-1.0f};
        // A report on the message thread of an older value put that the child had already reported (-1
        // none): the host reading the child's values again, if the host's restart report follows in the same
        // call, else the child's own change (see holdRepeatedOlderValue).
        std::atomic<float> heldReport{-1.0f};
        // How often the held value was reported while held (at most 2).
        std::atomic<std::uint8_t> heldReports{0};
        std::atomic<std::uint64_t> drainWord{0};
        std::atomic<std::uint64_t> renderWord{0};
        // Set by the mapping before the listeners are admitted; constant afterwards.
        std::uint8_t mapped = 0;
        std::uint8_t listened = 0;
    };
    // The runtime puts `value` on the slot's parameter (or the child shows it right after a write): the
    // child's report of it, however late, is an echo and no edit.
    static void expectEcho(ParameterCaptureSlot& slot, float value) noexcept;
    // Every parameter of the mapped instance, as it holds it now after a state or values the runtime gave
    // it; the caller holds the parameter-table lock.
    void expectEchoesOfCurrentValuesLocked() noexcept;
    // What a report without a gesture, not made in the runtime's own call, is: dropped (an echo, a stale
    // value to repair, the value in force, or held), or taken as the child's own change.
    bool isDroppedChildReport(ParameterCaptureSlot& slot, float value);
    // An edit of the slot's parameter was taken at `value`.
    static void noteEdit(ParameterCaptureSlot& slot, float value) noexcept;
    // Holds a message-thread report of an older value the child already reported. JUCE's host reads all of a
    // child's values again only on the message thread, inside the restart that ends by reporting a program
    // and parameter-info change in the same call; the child's own reports come through its edit calls.
    void holdRepeatedOlderValue(ParameterCaptureSlot& slot, float value);
    // On the message thread, something of the child's own came in this turn of the message loop (a gesture,
    // or, `changed`, a value it set or a state report taken as its change): the host's reading of its values
    // that follows reads its own change, and a gesture it starts after a change continues that change.
    void noteChildsOwnActivity(bool changed);
    // The host's restart report came: each value held is the child's own where the child reported it itself
    // before the reading or did anything else of its own this turn; otherwise the reading was stale and the
    // value in force goes back. Judged on what the child shows and what is in force now.
    void settleHeldReportsAsReread(bool sessionMounted);
    // Message thread, posted by a hold or the child's activity: the turn ends. A value still held no reading
    // claimed: it is the child's own, as the child shows it now.
    void endReportTurn();
    // Takes out the value held for the parameter at `index`, judged on what holds now: what the child shows
    // now where that is not the value in force; -1 where nothing was held or the child shows the value in
    // force.
    float takeHeldReport(int index, ParameterCaptureSlot& slot) noexcept;
    // The part of a parameter report that follows its echo judgement.
    void takeParameterReport(int index, ParameterCaptureSlot& slot, float value, bool own, bool preview,
                             bool sessionMounted, std::uint64_t seenLearnWord);
    // Posts, once, the repair below. Any thread.
    void scheduleStaleEchoRepair();
    // Message thread. A parameter that still shows a stale echo gets the newest value put on it again.
    void repairStaleEchoes();
    void mapAuthoringParameters(std::shared_ptr<juce::AudioPluginInstance> authoring,
                                juce::AudioProcessorGraph::Node::Ptr renderNode);
    void resetCaptureSlots(bool alsoEditorBaseline);
    // Counts a listener callback in flight for as long as it lives (see detachParameterListeners).
    class ListenerAdmission;
    void raiseEditorRevision() noexcept;
    // Listeners are attached and the processor is the mapped authoring instance.
    bool isListenedProcessor(const juce::AudioProcessor* processor) const noexcept;
    // The capture step a capture is tagged with when no gesture tag applies.
    int currentCaptureStep() const noexcept;
    // Sets the render child's counterpart of a mapped parameter at once, under its callback lock.
    void mirrorToRenderChild(int index, float value);

    // ---- Parameter learn (the hooks run on the reporting thread, outside reports only) ----
    void noteLearnGestureStart(int index, std::uint64_t seenLearnWord);
    void noteLearnValueChange(int index, std::uint64_t seenLearnWord);
    void noteLearnStateChange(std::uint64_t seenLearnWord);
    // The mapping ends any session (token cleared, parameter-info flag cleared, candidates cleared).
    void resetParameterLearnForMapping();
    // Detaching ends any session (its token kept as the last one ended), sets the parameter-info flag
    // and clears the candidates.
    void endParameterLearnForDetach();
    // A parameter-info report: raises its count, sets the flag and ends the session.
    void noteParameterInfoChange();
    // Offers a candidate of `kind` (1 gesture, 2 settled value change) with sequence s; an equal or newer
    // candidate is kept.
    void recordLearnCandidate(int index, int kind, std::uint32_t sequence, std::uint64_t token);
    // Ends the session of `token` as the runtime does (the token is kept as the last one ended).
    bool endLearnSessionByRuntime(std::uint64_t token);
    void clearLearnCandidates() noexcept;
    bool isLearnSessionWord(std::uint64_t seenLearnWord) const noexcept;
    // True when the observation falls in the quiet period after a state change.
    bool isInLearnQuietPeriod() noexcept;
    // Waits, yielding, until no listener callback is in flight, at most 250 ms; false on timeout.
    bool waitForListenerCallbacks() const;
    // Refreshes the table's names and values from the mapped instance after a parameter-info change;
    // the caller holds the parameter-table lock.
    bool refreshLearnNamesLocked();
    // Fills status from a gesture candidate when the table still names it; false when invalid.
    bool fillLearnStatusLocked(std::uint64_t candidate, std::uint64_t tableGeneration,
                               ParameterLearnStatus& status) const;

    juce::AudioPluginFormatManager formatManager;
    const std::shared_ptr<RenderLatencyObserver> renderLatencyObserver = std::make_shared<RenderLatencyObserver>();
    // Owned apart from the runtime: the destructor hands it, with what dies with it, to the message thread
    // (see Leftovers), where its rebuilds and timers run.
    std::unique_ptr<juce::AudioProcessorGraph> graph = std::make_unique<juce::AudioProcessorGraph>();
    juce::AudioProcessorGraph::Node::Ptr midiInputNode;
    juce::AudioProcessorGraph::Node::Ptr audioOutputNode;
    juce::MidiBuffer graphMidi;
    juce::AudioBuffer<float> nudgeBuffer;
    juce::MidiBuffer nudgeMidi;

    juce::CriticalSection runtimeLock;
    mutable juce::CriticalSection nodeLock;

    // The child in force (node lock).
    juce::AudioProcessorGraph::Node::Ptr renderNode;
    std::atomic<std::uint64_t> renderIdentity{0};
    std::shared_ptr<juce::AudioPluginInstance> authoringInstance;
    std::shared_ptr<AuthoringPreviewRunner> previewRunner;
    std::optional<juce::PluginDescription> description;

    // Retired children, oldest first, and whether a reaper turn is posted (runtime lock).
    std::vector<RetiredChild> retiredChildren;
    bool reaperTurnPosted = false;
    std::uint64_t graphRebuildCount = 0;

    // Names the preparation posted from another thread (0: none); every later preparation or release
    // changes it, which drops the posted one. The same for a posted release.
    std::atomic<std::uint64_t> postedPreparation{0};
    std::atomic<std::uint64_t> postedRelease{0};
    std::uint64_t preparationRequestCounter = 0;

    // Render preparation words: written under the runtime lock, read by the audio thread, which takes
    // renderEpoch before and after them to see that they did not move meanwhile.
    RenderPreparationToken pendingToken;
    std::atomic<std::uint64_t> preparedIdentity{0};
    std::atomic<std::uint64_t> preparedSerial{0};
    std::atomic<std::uint64_t> activeIdentity{0};
    std::atomic<std::uint64_t> activeSerial{0};
    RenderPreparationToken finalisedToken;
    RenderPreparationToken acknowledgedToken;
    std::atomic<std::uint64_t> renderEpoch{0};
    std::uint64_t preparationSerialCounter = 0;

    // Raised by every install (runtime lock); the first render child of a runtime gets identity 1.
    std::uint64_t installCounter = 0;
    // The state given with the last install (or the state cloned from its authoring instance) and the
    // identity it belongs to, 0 when empty (runtime lock).
    juce::MemoryBlock installState;
    std::uint64_t installIdentity = 0;

    // The state last applied to a render child and that child's identity, so that an unchanged state is
    // not applied again (runtime lock).
    juce::MemoryBlock lastRenderState;
    std::uint64_t lastRenderIdentity = 0;

    // The previous child while a swap is pending (runtime lock).
    OutgoingChildren outgoingChildren;
    // The wrappers of the current and the outgoing render node, as the audio thread sees them, and the
    // render passes that entered and left: a wrapper no longer shown is dropped only once every pass
    // that entered before it went has left.
    std::atomic<LockableHostedInstrument*> currentRenderWrapper{nullptr};
    std::atomic<LockableHostedInstrument*> outgoingRenderWrapper{nullptr};
    std::atomic<std::uint64_t> renderPassesEntered{0};
    std::atomic<std::uint64_t> renderPassesLeft{0};
    PublishedHostPosition publishedHostPosition;

    // Restore baseline (its lock; the two flags are also read and set by the listeners without it).
    juce::CriticalSection restoreBaselineLock;
    std::atomic<int> expectedProgram{-1};
    std::atomic<bool> baselineInvalidated{false};
    juce::MemoryBlock baselineState;
    juce::AudioPluginInstance* baselineInstance = nullptr;
    std::atomic<std::uint64_t> pendingVerificationSerial{0};
    std::atomic<std::uint64_t> verificationSerialCounter{0};
    std::atomic<std::uint64_t> baselineGeneration{0};
    // The render child's latency reports the runtime has taken over (message thread).
    std::uint64_t handledLatencyChanges = 0;

    // Parameter table (parameter-table lock). The table, the parameter objects, the binding entries and
    // the slots always have one length; the slot array is replaced only by mapping and detaching, so a
    // binding that still holds the old array reads valid memory.
    mutable juce::CriticalSection parameterTableLock;
    std::vector<AuthoringParameter> parameterTable;
    std::vector<juce::AudioProcessorParameter*> parameterObjects;
    std::vector<RenderParameterBinding::Entry> bindingEntries;
    std::shared_ptr<ParameterCaptureSlot[]> captureSlots;
    // The same array, the reference bindings copy.
    std::shared_ptr<ParameterCaptureSlot[]> bindingCaptureSlots;
    std::atomic<int> captureSlotCount{0};
    std::shared_ptr<juce::AudioPluginInstance> mappedAuthoringInstance;
    std::atomic<juce::AudioPluginInstance*> mappedInstance{nullptr};
    juce::AudioProcessorGraph::Node::Ptr mirrorNode;
    // The render child inside the mirror node, or null (parameter-table lock; listeners read it).
    juce::AudioPluginInstance* mirrorChild = nullptr;
    // Preview turns: started and completed by the preview thread (0 until it has run).
    std::atomic<std::uint64_t> previewTurn{0};
    std::atomic<std::uint64_t> completedPreviewTurn{0};
    // Capture: bits as getParameterCaptureState says; the step starts as -1.
    std::atomic<std::uint64_t> captureStateWord{0xffffffffull};
    // Bit 63 an editor session is mounted, bits 48-62 the listener callbacks in flight, bits 0-47 the
    // editor revision (wrapping within its 48 bits).
    std::atomic<std::uint64_t> editorSessionWord{0};
    // Set from detaching until the next mapping: every listener callback returns at once.
    std::atomic<bool> listenersDetached{true};
    // A parameter of the mapped instance has no listener (its index differs from its position).
    std::atomic<bool> someParametersUnlistened{false};
    std::atomic<std::uint64_t> externalChangeEpoch{0};
    // Raised by every capture, pending value and state report; the drain has seen drainedCaptureRevision.
    std::atomic<std::uint64_t> captureRevision{0};
    std::atomic<std::uint64_t> drainedCaptureRevision{0};
    // The child reported a program, parameter-info or state change not yet resynchronised by a drain.
    std::atomic<bool> authoringStateChanged{false};
    // The program read when the editor session mounted; -1 none.
    std::atomic<int> mountProgram{-1};
    // Set by the editor session while its mount drains the captured edits.
    std::atomic<bool> mountDrainActive{false};

    // ---- Editor session ----
    // The mounted session's baseline and how far settling has re-imposed it (parameter-table lock).
    struct EditorBaselineSlot
    {
        std::uint64_t token = 0;
        std::shared_ptr<EditorMountBaseline> baseline;
        // The editor revision the instance was last brought back to the baseline at.
        std::uint64_t editorRevision = 0;
        int reapplyCount = 0;
        bool present = false;
    };
    // The editor revision: bits 0-47 of the editor word.
    std::uint64_t readEditorRevision() const noexcept;
    // The slot holds this token's baseline, taken from the mapped instance of the current load. The
    // caller holds the parameter-table lock.
    bool isEditorBaselineValidLocked(std::uint64_t token) const;
    // Undoes a mount that was refused after it took its token.
    void abandonEditorMount(std::uint64_t token);
    // Ends any session at once, as the instance it was mounted on goes. The caller holds the
    // parameter-table lock.
    void resetEditorSessionLocked();

    // The mounted session (0 none) and the source of tokens (0 is never handed out).
    std::atomic<std::uint64_t> editorSessionToken{0};
    std::atomic<std::uint64_t> editorSessionCounter{0};
    // A finish or commit is under way: no new session can be mounted.
    std::atomic<bool> editorSessionClosing{false};
    // finishEditorSession was called for the current session.
    std::atomic<bool> editorFinishPending{false};
    // The end of a finish's grace period (hosting clock, ms) and the serial of the pending finish, with
    // their source (0 is never handed out) and the serial whose completion is scheduled (0 none).
    std::atomic<double> editorCancellationDeadline{0.0};
    std::atomic<std::uint64_t> editorCancellationSerialCounter{0};
    std::atomic<std::uint64_t> currentEditorCancellationSerial{0};
    std::atomic<std::uint64_t> scheduledEditorCancellationSerial{0};
    EditorBaselineSlot editorBaselineSlot;
    // Learn: even while stable, odd while a session begins; the listeners read it after admission.
    std::atomic<std::uint64_t> learnWord{0};
    // The active session's token (0 none), their source (0 skipped) and the last token the runtime
    // itself ended.
    std::atomic<std::uint64_t> learnToken{0};
    std::atomic<std::uint64_t> learnTokenCounter{0};
    std::atomic<std::uint64_t> lastEndedLearnToken{0};
    // The even learn word of the active session (0 none) and the table generation it began with.
    std::atomic<std::uint64_t> sessionLearnWord{0};
    std::atomic<std::uint64_t> learnTableGeneration{0};
    // The child reported changed parameter info since the table was built (set by detaching).
    std::atomic<bool> parameterInfoChanged{true};
    std::atomic<std::uint64_t> parameterInfoChangeCount{0};
    // Observation sequence; the candidate words carry it in bits 32-63.
    std::atomic<std::uint32_t> learnSequence{0};
    // Bits 2-31 parameter index + 1, bits 0-1 kind (1 gesture, 2 settled value change).
    std::atomic<std::uint64_t> gestureCandidate{0};
    std::atomic<std::uint32_t> gestureCandidateTime{0};
    // Bits 0-31: 0 none, 1 ambiguous, index + 2 a single parameter.
    std::atomic<std::uint64_t> valueCandidate{0};
    std::atomic<std::uint32_t> lastValueChangeTime{0};
    std::atomic<std::uint64_t> learnStateChangeSerial{0};
    // Millisecond counter before which gesture and value observations are ignored; 0 none.
    std::atomic<std::uint32_t> learnQuietUntil{0};

    std::atomic<std::uint64_t> parameterMapGeneration{0};

    std::shared_ptr<LifetimeToken> lifetimeToken;
    // The runtime's delayed calls (the restore window's end, the gesture check, the editor's finish): they
    // go with the runtime, and the lifetime token their works hold with them.
    OwnedDelayedCalls delayedCalls;
    std::atomic<std::uint64_t> loadGeneration{0};
    std::atomic<bool> closing{false};
    std::atomic<bool> nonRealtime{false};
    std::atomic<bool> nonRealtimePending{false};
    std::atomic<bool> renderResetPending{false};

    double sampleRate = 44100.0;
    int blockSize = 512;
    int outputChannels = 2;
    bool prepared = false;
    bool authoringPrepared = false;

    NotificationDeferral notificationDeferral;
    std::atomic<std::uint64_t> authoringChangeCount{0};
    std::atomic<std::uint64_t> authoringStateResetCount{0};
    std::atomic<bool> authoringChangePending{false};
    // The change count the last render of the authoring instance covered; written by the thread that
    // rendered it.
    std::atomic<std::uint64_t> renderedChangeCount{0};
    std::atomic<std::uint64_t> persistentChangeSerial{0};
    // One authoring control service message is in flight.
    std::atomic<bool> authoringControlServicePosted{false};
    std::atomic<bool> staleEchoRepairPosted{false};
    std::atomic<bool> reportTurnEndPosted{false};
    std::atomic<bool> reportsHeld{false};
    // The child did something of its own on the message thread in this turn of the loop.
    std::atomic<bool> childActedThisTurn{false};
    // Of which a change of its own that waits to be recorded.
    std::atomic<bool> childChangedThisTurn{false};

    // ---- The child's editor ----
    // Raised by every pointer gesture end that may be confirmed as a state change.
    std::atomic<std::uint64_t> pointerGestureSerial{0};
    std::atomic<std::uint64_t> pointerGestureConfirmations{0};
    // Shared with the child's windows, which may outlive the runtime.
    const std::shared_ptr<EditorPointerCounts> editorPointerCounts = std::make_shared<EditorPointerCounts>();
    // The gesture ends whose confirmation is still to come.
    std::atomic<int> pendingConfirmations{0};
    // The confirmation of a pointer gesture: a whole-state change of the named (or any) authoring instance.
    void confirmPointerGesture(const juce::AudioPluginInstance* instance);
};

class HostedPluginRuntime::ScopedPreviewRendering
{
public:
    explicit ScopedPreviewRendering(HostedPluginRuntime& runtime) noexcept;
    ~ScopedPreviewRendering();
    ScopedPreviewRendering(const ScopedPreviewRendering&) = delete;
    ScopedPreviewRendering& operator=(const ScopedPreviewRendering&) = delete;

private:
    ScopedCallingRuntime calling;
    HostedPluginRuntime* previousPreview;
};

} // namespace velkora
