// When the audio thread may render a render child: a preparation is armed by an install or by a
// preparation of the runtime, finalised here (the authoring state brought over, the preview thread
// started), acknowledged by the engine, and active once both have happened. A new child installed while
// the old one plays waits behind it, and the old one keeps sounding until the new one is active.
#include "hosting/runtime/HostedPluginRuntime.h"

#include "hosting/runtime/LockableHostedInstrument.h"
#include "hosting/threads/MessageThreadHandoff.h"

#include <algorithm>

namespace velkora
{

HostedPluginRuntime::RenderPreparationToken HostedPluginRuntime::getRenderPreparationToken() const
{
    const juce::ScopedLock lock(runtimeLock);
    return {renderIdentity.load(), preparationSerialCounter};
}

//==============================================================================
// The audio thread reads the prepared and active words with renderEpoch before and after them: every
// change that could let a wrong child render clears the active token or raises the epoch first.
void HostedPluginRuntime::setPreparedToken(RenderPreparationToken token)
{
    clearActiveToken();
    preparedIdentity = token.renderIdentity;
    preparedSerial = token.serial;
}

void HostedPluginRuntime::clearActiveToken()
{
    activeIdentity = 0;
    activeSerial = 0;
    ++renderEpoch;
}

void HostedPluginRuntime::setActiveToken(RenderPreparationToken token)
{
    // Only ever from none to the prepared values: the serial first, so that a block that sees the
    // identity also sees the serial.
    activeSerial = token.serial;
    activeIdentity = token.renderIdentity;
}

void HostedPluginRuntime::clearRenderPreparationState()
{
    preparedIdentity = 0;
    preparedSerial = 0;
    finalisedToken = {};
    acknowledgedToken = {};
    clearActiveToken();
    installState.reset();
    installIdentity = 0;
    lastRenderState.reset();
    lastRenderIdentity = 0;
}

//==============================================================================
void HostedPluginRuntime::schedulePreparedRenderFinalisation(RenderPreparationToken token, bool notify)
{
    if (MessageThreadHandoff::mayRunHere())
    {
        finaliseRenderPreparation(token, notify);
        return;
    }
    // A new load in between supersedes it.
    const auto generation = loadGeneration.load();
    post([token, notify](HostedPluginRuntime& runtime) { runtime.finaliseRenderPreparation(token, notify); },
         [generation](HostedPluginRuntime& runtime) { return runtime.loadGeneration.load() == generation; });
}

void HostedPluginRuntime::finaliseRenderPreparation(RenderPreparationToken token, bool notify)
{
    PluginSnapshot snapshot;
    {
        const juce::ScopedLock scope(runtimeLock);
        if (!namesPreparation(token) || !prepared || token.renderIdentity != renderIdentity.load() ||
            token.serial != preparationSerialCounter)
            return;

        std::shared_ptr<juce::AudioPluginInstance> authoring;
        std::shared_ptr<AuthoringPreviewRunner> runner;
        {
            const juce::ScopedLock nodeScope(nodeLock);
            authoring = authoringInstance;
            runner = previewRunner;
        }
        if (authoring == nullptr)
        {
            completePendingRenderSwap(token);
            return;
        }

        const bool acknowledgedBefore = token == acknowledgedToken;

        // The state the child was installed with is the canonical one, whatever the authoring instance
        // reported meanwhile.
        if (token.renderIdentity == installIdentity && !installState.isEmpty())
        {
            ++authoringStateResetCount;
            {
                const juce::ScopedLock callbackScope(authoring->getCallbackLock());
                const ScopedCallingRuntime calling(this);
                authoring->setStateInformation(installState.getData(), static_cast<int>(installState.getSize()));
            }
            markAuthoringChanged();
            pumpAuthoringPreview();
        }
        markAuthoringChanged();
        pumpAuthoringPreview();

        if (!transferAuthoringStateToRender(snapshot))
        {
            completePendingRenderSwap(token);
            return;
        }

        if (token.renderIdentity == renderIdentity.load() && token.serial == preparationSerialCounter)
        {
            finalisedToken = token;
            if (runner != nullptr)
                runner->start(sampleRate,
                              std::max({1, authoring->getTotalNumInputChannels(),
                                        authoring->getTotalNumOutputChannels()}),
                              previewBlockSizeForRate(sampleRate));
            // The engine acknowledged while the state was being transferred.
            if (!acknowledgedBefore && token == acknowledgedToken)
            {
                promotePendingRenderPreparation(token);
                setActiveToken(token);
                retireOutgoingChildren();
            }
        }

        if (!notify && !acknowledgedBefore && onRenderPreparation)
            return;
    }

    // Outside the runtime lock. Without a callback the runtime acknowledges for the engine.
    if (auto callback = onRenderPreparation)
        callback(token, std::move(snapshot));
    else
        completeRenderPreparation(token);
}

bool HostedPluginRuntime::transferAuthoringStateToRender(PluginSnapshot& snapshot)
{
    juce::AudioProcessorGraph::Node::Ptr node;
    std::shared_ptr<juce::AudioPluginInstance> authoring;
    std::optional<juce::PluginDescription> loadedDescription;
    std::uint64_t identity = 0;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        node = renderNode;
        authoring = authoringInstance;
        loadedDescription = description;
        identity = renderIdentity.load();
    }
    auto* render = renderChildOf(node.get());
    if (identity == 0 || render == nullptr || authoring == nullptr)
        return false;

    juce::MemoryBlock state;
    {
        const juce::ScopedLock authoringScope(authoring->getCallbackLock());
        const ScopedCallingRuntime calling(this);
        authoring->getStateInformation(state);
        const juce::ScopedLock renderScope(render->getCallbackLock());
        const bool unchanged = identity == lastRenderIdentity && state == lastRenderState;
        if (!state.isEmpty() && !unchanged)
            render->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        copyParameterState(*authoring, *render);
    }

    if (!state.isEmpty())
    {
        lastRenderState = state;
        lastRenderIdentity = identity;
    }

    {
        const juce::ScopedLock baselineScope(restoreBaselineLock);
        if (baselineInstance == authoring.get())
            baselineState = state;
    }

    int program = 0;
    {
        const juce::ScopedLock authoringScope(authoring->getCallbackLock());
        const ScopedCallingRuntime calling(this);
        program = authoring->getCurrentProgram();
    }

    // The transferred state is the new restore baseline: what the child echoes of it afterwards is not
    // a user edit.
    beginDeferredNotifications();
    {
        const juce::ScopedLock scope(runtimeLock);
        bool stillCurrent = false;
        {
            const juce::ScopedLock nodeScope(nodeLock);
            stillCurrent = authoringInstance == authoring;
        }
        const juce::ScopedLock tableScope(parameterTableLock);
        if (stillCurrent && mappedInstance.load() == authoring.get() && captureSlots != nullptr)
        {
            ++baselineGeneration;
            {
                const juce::ScopedLock baselineScope(restoreBaselineLock);
                baselineState = state;
                baselineInstance = authoring.get();
                pendingVerificationSerial = 0;
                baselineInvalidated = false;
            }
            expectEchoesOfCurrentValuesLocked();
            armPostRestoreProgramExpectation(program);
        }
    }
    endDeferredNotifications();

    if (loadedDescription.has_value())
    {
        snapshot.description = *loadedDescription;
        snapshot.state = state;
        snapshot.renderIdentity = identity;
    }
    return true;
}

void HostedPluginRuntime::completeRenderPreparation(RenderPreparationToken token)
{
    const juce::ScopedLock scope(runtimeLock);
    const RenderPreparationToken preparedToken{preparedIdentity.load(), preparedSerial.load()};
    const bool acceptable = namesPreparation(token) && token.renderIdentity == renderIdentity.load() &&
                            token.serial == preparationSerialCounter &&
                            (token == pendingToken || token == preparedToken);
    if (!acceptable)
        return;

    acknowledgedToken = token;
    if (token == finalisedToken)
    {
        promotePendingRenderPreparation(token);
        setActiveToken(token);
        retireOutgoingChildren();
    }
}

bool HostedPluginRuntime::promotePendingRenderPreparation(RenderPreparationToken token)
{
    if (!namesPreparation(pendingToken) || pendingToken != token)
        return false;
    // The outgoing wrapper is invalid from this epoch on; the new one reports its own latency again.
    setPreparedToken(token);
    pendingToken = {};
    resetRenderWrapperLatency();
    return true;
}

void HostedPluginRuntime::completePendingRenderSwap(RenderPreparationToken token)
{
    if (promotePendingRenderPreparation(token))
        retireOutgoingChildren();
}

void HostedPluginRuntime::resetRenderWrapperLatency()
{
    juce::AudioProcessorGraph::Node::Ptr node;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        node = renderNode;
    }
    if (auto* wrapper = node != nullptr ? dynamic_cast<LockableHostedInstrument*>(node->getProcessor()) : nullptr)
        wrapper->overrideLatency(-1);
}

//==============================================================================
int HostedPluginRuntime::stageOutgoingChildren()
{
    const bool wasPrepared = std::exchange(authoringPrepared, false);

    OutgoingChildren taken;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        taken.node = std::exchange(renderNode, nullptr);
        taken.authoring = std::exchange(authoringInstance, nullptr);
        taken.previewRunner = std::exchange(previewRunner, nullptr);
        renderIdentity = 0;
        description.reset();
    }
    taken.wasPrepared = wasPrepared;

    if (taken.previewRunner != nullptr)
        taken.previewRunner->suspend();

    if (!outgoingChildren.empty())
    {
        // A swap is already pending: the child that plays stays, and the one that never played goes now.
        renderLatencyObserver->stopWatching(renderChildOf(taken.node.get()));
        if (taken.previewRunner != nullptr)
            taken.previewRunner->stop();
        if (taken.authoring != nullptr && taken.wasPrepared)
        {
            const juce::ScopedLock callbackScope(taken.authoring->getCallbackLock());
            const ScopedCallingRuntime calling(this);
            taken.authoring->releaseResources();
        }
        if (taken.node != nullptr)
        {
            graph->disconnectNode(taken.node->nodeID, juce::AudioProcessorGraph::UpdateKind::async);
            graph->removeNode(taken.node.get(), juce::AudioProcessorGraph::UpdateKind::async);
        }
        publishRenderWrappers();
        const ScopedCallingRuntime calling(this);
        taken = {};
    }
    else
    {
        // The old wrapper stays in the graph, connected, and keeps rendering until the new one is active.
        outgoingChildren = std::move(taken);
        publishRenderWrappers();
    }

    const int openGestures = detachParameterListeners();
    authoringChangePending = false;
    renderedChangeCount = authoringChangeCount.load();
    return openGestures;
}

void HostedPluginRuntime::retireOutgoingChildren()
{
    auto outgoing = std::exchange(outgoingChildren, {});
    if (outgoing.empty())
        return;

    renderLatencyObserver->stopWatching(renderChildOf(outgoing.node.get()));
    if (outgoing.previewRunner != nullptr)
        outgoing.previewRunner->suspend();
    if (outgoing.node != nullptr)
    {
        graph->disconnectNode(outgoing.node->nodeID, juce::AudioProcessorGraph::UpdateKind::async);
        graph->removeNode(outgoing.node.get(), juce::AudioProcessorGraph::UpdateKind::async);
    }
    publishRenderWrappers();
    retireChild({std::move(outgoing.node), std::move(outgoing.authoring), std::move(outgoing.previewRunner),
                 outgoing.wasPrepared});
}

} // namespace velkora
