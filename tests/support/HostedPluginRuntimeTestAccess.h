#pragma once

#include <hosting/runtime/HostedPluginRuntime.h>
#include <hosting/runtime/LockableHostedInstrument.h>
#include <support/FakeHostedInstance.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace velkora
{

// What the runtime's tests read and do behind its interface: install children by hand as a finished
// load leaves them, retire records directly and look at the reaper's queue.
struct HostedPluginRuntimeTestAccess
{
    struct Installed
    {
        juce::AudioProcessorGraph::Node::Ptr node;
        std::shared_ptr<AuthoringPreviewRunner> runner;
    };

    // Message thread. The render wrapper joins the graph (connected at the next preparation), the
    // authoring instance gets a runner, made stopped, and the description becomes the loaded one.
    static Installed installChildren(HostedPluginRuntime& runtime,
                                     std::unique_ptr<juce::AudioProcessor> renderWrapper,
                                     std::shared_ptr<juce::AudioPluginInstance> authoring,
                                     const juce::PluginDescription& description)
    {
        const juce::ScopedLock scope(runtime.runtimeLock);
        Installed installed;
        installed.node =
            runtime.graph->addNode(std::move(renderWrapper), {}, juce::AudioProcessorGraph::UpdateKind::async);
        installed.runner = std::make_shared<AuthoringPreviewRunner>(runtime, authoring);
        const juce::ScopedLock nodeScope(runtime.nodeLock);
        runtime.renderNode = installed.node;
        runtime.authoringInstance = std::move(authoring);
        runtime.previewRunner = installed.runner;
        runtime.description = description;
        runtime.renderIdentity = runtime.renderIdentity.load() + 1;
        return installed;
    }

    // A wrapper's node as a retirer hands it over: added to the runtime's graph, then removed from it.
    static juce::AudioProcessorGraph::Node::Ptr removedNode(HostedPluginRuntime& runtime,
                                                            std::unique_ptr<juce::AudioProcessor> wrapper)
    {
        const juce::ScopedLock scope(runtime.runtimeLock);
        auto node =
            runtime.graph->addNode(std::move(wrapper), {}, juce::AudioProcessorGraph::UpdateKind::async);
        runtime.graph->removeNode(node.get(), juce::AudioProcessorGraph::UpdateKind::async);
        return node;
    }

    // As the authoring instance's next render would: every change made to it so far counts as rendered.
    static void settleAuthoring(HostedPluginRuntime& runtime)
    {
        runtime.renderedChangeCount = runtime.authoringChangeCount.load();
    }

    static void retire(HostedPluginRuntime& runtime, HostedPluginRuntime::RetiredChild record)
    {
        const juce::ScopedLock scope(runtime.runtimeLock);
        runtime.retireChild(std::move(record));
    }

    struct Reaper
    {
        int queued = 0;
        int frontPhase = -1; // -1: the queue is empty
        bool turnPosted = false;
        std::uint64_t graphRebuilds = 0;
    };

    static Reaper reaper(HostedPluginRuntime& runtime)
    {
        const juce::ScopedLock scope(runtime.runtimeLock);
        Reaper state;
        state.queued = static_cast<int>(runtime.retiredChildren.size());
        state.frontPhase = runtime.retiredChildren.empty() ? -1 : runtime.retiredChildren.front().phase;
        state.turnPosted = runtime.reaperTurnPosted;
        state.graphRebuilds = runtime.graphRebuildCount;
        return state;
    }

    // The rate the render graph was last prepared at (0 before its first preparation).
    static double graphSampleRate(HostedPluginRuntime& runtime)
    {
        const juce::ScopedLock scope(runtime.runtimeLock);
        return runtime.graph->getSampleRate();
    }

    static bool graphHoldsNode(HostedPluginRuntime& runtime, const juce::AudioProcessorGraph::Node* node)
    {
        const juce::ScopedLock scope(runtime.runtimeLock);
        for (auto* candidate : runtime.graph->getNodes())
            if (candidate == node)
                return true;
        return false;
    }

    // ---- The installed child and its render preparation ----
    // The render instance inside the current render wrapper, or null.
    static juce::AudioPluginInstance* renderChild(HostedPluginRuntime& runtime)
    {
        const juce::ScopedLock nodeScope(runtime.nodeLock);
        if (runtime.renderNode == nullptr)
            return nullptr;
        auto* wrapper = dynamic_cast<LockableHostedInstrument*>(runtime.renderNode->getProcessor());
        return wrapper != nullptr ? &wrapper->getChild() : nullptr;
    }

    static std::shared_ptr<juce::AudioPluginInstance> authoringInstance(HostedPluginRuntime& runtime)
    {
        const juce::ScopedLock nodeScope(runtime.nodeLock);
        return runtime.authoringInstance;
    }

    static std::shared_ptr<AuthoringPreviewRunner> previewRunner(HostedPluginRuntime& runtime)
    {
        const juce::ScopedLock nodeScope(runtime.nodeLock);
        return runtime.previewRunner;
    }

    // Installs two instances as a load's last stage does, from whichever thread calls.
    static HostedPluginRuntime::LoadResult installLoaded(HostedPluginRuntime& runtime,
                                                         std::unique_ptr<juce::AudioPluginInstance> render,
                                                         std::unique_ptr<juce::AudioPluginInstance> authoring,
                                                         const juce::PluginDescription& description)
    {
        OwnedChildInstance ownedRender(std::move(render));
        OwnedChildInstance ownedAuthoring(std::move(authoring));
        return runtime.installChildren(ownedRender, ownedAuthoring, description, {}, {}, false);
    }

    // The same for a load that restores a saved child.
    static HostedPluginRuntime::LoadResult
    installRestoring(HostedPluginRuntime& runtime, std::unique_ptr<juce::AudioPluginInstance> render,
                     std::unique_ptr<juce::AudioPluginInstance> authoring,
                     const juce::PluginDescription& description, const juce::MemoryBlock& state)
    {
        OwnedChildInstance ownedRender(std::move(render));
        OwnedChildInstance ownedAuthoring(std::move(authoring));
        return runtime.installChildren(ownedRender, ownedAuthoring, description, state, {}, true);
    }

    static std::uint64_t preparedIdentity(const HostedPluginRuntime& runtime)
    {
        return runtime.preparedIdentity;
    }
    static std::uint64_t preparedSerial(const HostedPluginRuntime& runtime) { return runtime.preparedSerial; }
    static std::uint64_t activeIdentity(const HostedPluginRuntime& runtime) { return runtime.activeIdentity; }

    // ---- Parameter mapping and capture ----
    static int detachParameterListeners(HostedPluginRuntime& runtime)
    {
        return runtime.detachParameterListeners();
    }
    static void resetCaptureSlots(HostedPluginRuntime& runtime, bool alsoEditorBaseline)
    {
        runtime.resetCaptureSlots(alsoEditorBaseline);
    }
    // The newest capture word of a parameter for the audio thread and for the drain (0 when none or when
    // the index has no slot).
    static std::uint64_t renderWord(HostedPluginRuntime& runtime, int index)
    {
        const juce::ScopedLock tableScope(runtime.parameterTableLock);
        return juce::isPositiveAndBelow(index, runtime.captureSlotCount.load())
                   ? runtime.captureSlots[static_cast<size_t>(index)].renderWord.load()
                   : 0;
    }
    static std::uint64_t drainWord(HostedPluginRuntime& runtime, int index)
    {
        const juce::ScopedLock tableScope(runtime.parameterTableLock);
        return juce::isPositiveAndBelow(index, runtime.captureSlotCount.load())
                   ? runtime.captureSlots[static_cast<size_t>(index)].drainWord.load()
                   : 0;
    }
    static int captureSlotCount(const HostedPluginRuntime& runtime)
    {
        return runtime.captureSlotCount.load();
    }
    static bool listenersDetached(const HostedPluginRuntime& runtime)
    {
        return runtime.listenersDetached.load();
    }
    // Sets or clears the mounted bit of the editor word, as the editor session's mount and end do.
    static void setEditorSessionMounted(HostedPluginRuntime& runtime, bool mounted)
    {
        constexpr std::uint64_t mountedBit = 1ull << 63;
        if (mounted)
            runtime.editorSessionWord.fetch_or(mountedBit);
        else
            runtime.editorSessionWord.fetch_and(~mountedBit);
    }
    // Raised by every pointer gesture end of an editor that may become a state change.
    static std::uint64_t pointerGestureSerial(const HostedPluginRuntime& runtime)
    {
        return runtime.pointerGestureSerial.load();
    }
    static std::uint64_t editorSessionWord(const HostedPluginRuntime& runtime)
    {
        return runtime.editorSessionWord.load();
    }
    // ---- Editor session ----
    struct EditorBaselineSlot
    {
        bool present = false;
        std::uint64_t token = 0;
        std::uint64_t editorRevision = 0;
        int reapplyCount = 0;
        std::shared_ptr<const HostedPluginRuntime::EditorMountBaseline> baseline;
    };
    static EditorBaselineSlot editorBaselineSlot(HostedPluginRuntime& runtime)
    {
        const juce::ScopedLock tableScope(runtime.parameterTableLock);
        const auto& slot = runtime.editorBaselineSlot;
        return {slot.present, slot.token, slot.editorRevision, slot.reapplyCount, slot.baseline};
    }
    static std::uint64_t editorSessionToken(const HostedPluginRuntime& runtime)
    {
        return runtime.editorSessionToken.load();
    }
    static int mountProgram(const HostedPluginRuntime& runtime) { return runtime.mountProgram.load(); }
    // The editor revision, bits 0-47 of the editor word.
    static std::uint64_t editorRevision(const HostedPluginRuntime& runtime)
    {
        return runtime.editorSessionWord.load() & ((1ull << 48) - 1);
    }
    // Moves the editor revision to `revision`, leaving bits 48-63 as they are.
    static void setEditorRevision(HostedPluginRuntime& runtime, std::uint64_t revision)
    {
        constexpr std::uint64_t revisionBits = (1ull << 48) - 1;
        auto word = runtime.editorSessionWord.load();
        while (!runtime.editorSessionWord.compare_exchange_weak(word, (word & ~revisionBits) |
                                                                          (revision & revisionBits)))
        {
        }
    }
    // Counts a listener callback in flight (or one fewer), as a listener's admission does.
    static void enterListenerCallback(HostedPluginRuntime& runtime) { runtime.editorSessionWord += 1ull << 48; }
    static void leaveListenerCallback(HostedPluginRuntime& runtime) { runtime.editorSessionWord -= 1ull << 48; }

    // Installs two fakes made with the same options as a finished load does (so their parameters are
    // mapped); true when installed.
    static bool installFakes(HostedPluginRuntime& runtime, const FakeHostedInstance::Options& options)
    {
        return installLoaded(runtime, std::make_unique<FakeHostedInstance>(options),
                             std::make_unique<FakeHostedInstance>(options),
                             FakeHostedInstance::describe(options))
            .success;
    }
    // Runs `call` as the runtime's own call into its child on this thread.
    template <typename Call> static void asOwnCall(HostedPluginRuntime& runtime, Call&& call)
    {
        const HostedPluginRuntime::ScopedCallingRuntime calling(&runtime);
        call();
    }

    // ---- State transfer and the restore baseline ----
    using CaptureSlot = HostedPluginRuntime::ParameterCaptureSlot;
    using WindowReport = HostedPluginRuntime::RestoreWindowReport;
    using WindowVerdict = HostedPluginRuntime::RestoreWindowVerdict;

    static std::uint64_t activeSerial(const HostedPluginRuntime& runtime) { return runtime.activeSerial; }

    // ---- Render preparation ----
    using Token = HostedPluginRuntime::RenderPreparationToken;
    static Token pendingToken(HostedPluginRuntime& runtime)
    {
        const juce::ScopedLock scope(runtime.runtimeLock);
        return runtime.pendingToken;
    }
    static Token finalisedToken(HostedPluginRuntime& runtime)
    {
        const juce::ScopedLock scope(runtime.runtimeLock);
        return runtime.finalisedToken;
    }
    static Token acknowledgedToken(HostedPluginRuntime& runtime)
    {
        const juce::ScopedLock scope(runtime.runtimeLock);
        return runtime.acknowledgedToken;
    }
    static Token activeToken(const HostedPluginRuntime& runtime)
    {
        return {runtime.activeIdentity.load(), runtime.activeSerial.load()};
    }
    // A preparation whose finalisation has not run yet: returns the token it would finalise.
    static Token prepareWithoutFinalising(HostedPluginRuntime& runtime, double rate, int block, int outputs)
    {
        const juce::ScopedLock scope(runtime.runtimeLock);
        return runtime.prepareLocked(rate, block, outputs);
    }
    static void finalise(HostedPluginRuntime& runtime, Token token, bool notify)
    {
        runtime.finaliseRenderPreparation(token, notify);
    }
    // The wrapper of the current render node, or null.
    static LockableHostedInstrument* renderWrapper(HostedPluginRuntime& runtime)
    {
        const juce::ScopedLock nodeScope(runtime.nodeLock);
        return runtime.renderNode != nullptr
                   ? dynamic_cast<LockableHostedInstrument*>(runtime.renderNode->getProcessor())
                   : nullptr;
    }
    static bool hasOutgoingChildren(HostedPluginRuntime& runtime)
    {
        const juce::ScopedLock scope(runtime.runtimeLock);
        return !runtime.outgoingChildren.empty();
    }

    static std::uint64_t renderEpoch(const HostedPluginRuntime& runtime) { return runtime.renderEpoch; }
    static std::pair<juce::MemoryBlock, std::uint64_t> installState(HostedPluginRuntime& runtime)
    {
        const juce::ScopedLock scope(runtime.runtimeLock);
        return {runtime.installState, runtime.installIdentity};
    }

    struct Window
    {
        int expectedProgram = -1;
        bool invalidated = false;
        std::uint64_t pendingVerification = 0;
        std::uint64_t generation = 0;
        juce::MemoryBlock baselineState;
        const juce::AudioPluginInstance* baselineInstance = nullptr;
    };
    static Window window(HostedPluginRuntime& runtime)
    {
        const juce::ScopedLock scope(runtime.restoreBaselineLock);
        return {runtime.expectedProgram,    runtime.baselineInvalidated, runtime.pendingVerificationSerial,
                runtime.baselineGeneration, runtime.baselineState,       runtime.baselineInstance};
    }
    // Opens a window as a restore leaves it, without a timer: the baseline of the given instance.
    static void openWindow(HostedPluginRuntime& runtime, int expectedProgram,
                           juce::AudioPluginInstance* instance = nullptr, const juce::MemoryBlock& state = {})
    {
        const juce::ScopedLock scope(runtime.restoreBaselineLock);
        runtime.expectedProgram = expectedProgram;
        runtime.baselineInvalidated = false;
        runtime.baselineInstance = instance;
        runtime.baselineState = state;
        runtime.pendingVerificationSerial = 0;
    }
    static void endWindow(HostedPluginRuntime& runtime) { runtime.baselineInvalidated = true; }
    // Closes the window as only its timer does, but leaves a verification in flight pending.
    static void closeWindowOnly(HostedPluginRuntime& runtime) { runtime.expectedProgram = -1; }
    static HostedPluginRuntime::RestoreWindowVerdict applyWindowRules(HostedPluginRuntime& runtime,
                                                                      const WindowReport& report)
    {
        return runtime.applyRestoreWindowRules(report);
    }
    static bool isWindowOpen(const HostedPluginRuntime& runtime) { return runtime.isRestoreWindowOpen(); }
    // The runtime's lifetime token, watched without holding it: every message and delayed call of the
    // runtime holds a copy.
    static std::weak_ptr<const void> lifetimeToken(const HostedPluginRuntime& runtime)
    {
        return runtime.lifetimeToken;
    }
    static void armWindow(HostedPluginRuntime& runtime, int program)
    {
        runtime.armPostRestoreProgramExpectation(program);
    }
    static bool scheduleVerification(HostedPluginRuntime& runtime)
    {
        return runtime.schedulePostRestoreStateVerification(true, -1);
    }
    static void refreshBaselineState(HostedPluginRuntime& runtime, juce::AudioPluginInstance& instance)
    {
        runtime.refreshBaselineStateFromAuthoring(instance);
    }

    // Makes the runtime report a render child (identity 0: none) without installing one.
    static void setRenderIdentity(HostedPluginRuntime& runtime, std::uint64_t identity)
    {
        runtime.renderIdentity = identity;
    }

    // As a pointer gesture's confirmation comes once its delay has passed.
    static void confirmPointerGesture(HostedPluginRuntime& runtime)
    {
        runtime.confirmPointerGesture(nullptr);
    }

    // Runs `call` as the runtime's own call into its children: what the child reports inside it is the
    // runtime's own change.
    static void callAsRuntime(HostedPluginRuntime& runtime, const std::function<void()>& call)
    {
        const HostedPluginRuntime::ScopedCallingRuntime calling(&runtime);
        call();
    }

    // Whether a parameter's slot still expects the child to report a value the runtime put there.
    static bool expectsEcho(HostedPluginRuntime& runtime, int index)
    {
        const juce::ScopedLock tableScope(runtime.parameterTableLock);
        if (!juce::isPositiveAndBelow(index, runtime.captureSlotCount.load()))
            return false;
        return !runtime.captureSlots[static_cast<size_t>(index)].echoes.isEmpty();
    }

    // The preview turns' counters and the settlement's posted service.
    static std::uint64_t previewTurn(const HostedPluginRuntime& runtime)
    {
        return runtime.previewTurn.load();
    }
    static std::uint64_t completedPreviewTurn(const HostedPluginRuntime& runtime)
    {
        return runtime.completedPreviewTurn.load();
    }
    static std::uint64_t renderedChangeCount(const HostedPluginRuntime& runtime)
    {
        return runtime.renderedChangeCount.load();
    }
    static bool isControlServicePosted(const HostedPluginRuntime& runtime)
    {
        return runtime.authoringControlServicePosted.load();
    }

    // Leaves the published host position as an audio thread stopped inside publishHostPosition leaves it:
    // the sequence odd and a field already overwritten, until endHostPositionWrite.
    static void beginHostPositionWrite(HostedPluginRuntime& runtime, double halfWrittenBpm)
    {
        runtime.publishedHostPosition.sequence.fetch_add(1);
        runtime.publishedHostPosition.bpm.store(halfWrittenBpm);
    }
    static void endHostPositionWrite(HostedPluginRuntime& runtime)
    {
        runtime.publishedHostPosition.sequence.fetch_add(1);
    }
};

} // namespace velkora
