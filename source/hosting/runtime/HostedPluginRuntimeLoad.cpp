// The staged child load: six messages on the message thread, from the framework's asynchronous creation
// of the render instance to the install of both instances in the runtime's graph and tables.
#include "hosting/runtime/HostedPluginRuntime.h"

#include "hosting/runtime/LoadFailureTexts.h"
#include "hosting/runtime/LockableHostedInstrument.h"
#include "hosting/threads/ExceptionBarrier.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace velkora
{

namespace
{
// The plug-in itself, as a description or a module names it (exact, case-sensitive).
const juce::String ownPluginName = "Velkora Derevovad";
const juce::String ownManufacturerName = "Velkora";

const juce::String selfHostingText = "Velkora cannot host itself recursively.";
const juce::String notInstrumentText = "The selected child is not a MIDI instrument.";
const juce::String renderNotCreatedText = loadFailureText::childNotCreated;
const juce::String authoringNotCreatedText = "The child authoring instance could not be created.";
const juce::String unsupportedInputText = "The selected instrument requires an unsupported audio input.";
const juce::String noOutputBusText = "The selected child has no audio output bus.";
const juce::String noUsableOutputText = "The selected child supports neither stereo nor mono output.";
const juce::String auxiliaryBusesText = "The selected child requires unsupported auxiliary buses.";
const juce::String noOutputChannelsText = "The selected child has no audio output.";
const juce::String notSynchronisedText = "Could not synchronise child installation with the message thread.";
const juce::String notInsertedText = "The child could not be inserted into the audio graph.";
const juce::String supersededText = "The load was superseded.";

bool namesThisPlugin(const juce::PluginDescription& description)
{
    return description.name == ownPluginName && description.manufacturerName == ownManufacturerName;
}

HostedPluginRuntime::LoadResult failure(const juce::String& message)
{
    return {false, message, 0};
}

const juce::String& orFallback(const juce::String& frameworkText, const juce::String& fallback)
{
    return frameworkText.isEmpty() ? fallback : frameworkText;
}
} // namespace

struct HostedPluginRuntime::AsyncLoadChain
{
    juce::PluginDescription description;
    juce::MemoryBlock state;
    bool restoring = false;
    std::function<void(LoadResult)> completion;
    OwnedChildInstance render;
    OwnedChildInstance authoring;
    juce::MemoryBlock clonedState;
    // Set once the install stage begins: the install counter before it.
    std::optional<std::uint64_t> installedBefore;

    struct ChildInForce;
};

// The child in force and the render preparation words as an install found them, so that an install whose
// new child throws on the way can put that child back as it was (runtime lock).
struct HostedPluginRuntime::AsyncLoadChain::ChildInForce
{
    std::uint64_t identity = 0;
    std::optional<juce::PluginDescription> description;
    // No earlier swap was pending: the children that step aside are the ones in force.
    bool alone = true;
    RenderPreparationToken prepared;
    RenderPreparationToken active;
    RenderPreparationToken finalised;
    RenderPreparationToken acknowledged;
    juce::MemoryBlock installState;
    std::uint64_t installIdentity = 0;
    juce::MemoryBlock lastRenderState;
    std::uint64_t lastRenderIdentity = 0;
    std::uint64_t serialCounter = 0;

    static ChildInForce note(HostedPluginRuntime& runtime);
    // What the install had put in place goes to the reaper, and the children that stepped aside are in
    // force again: one that played was never stopped. Returns the count of gestures left open on what went.
    int putBack(HostedPluginRuntime& runtime, RetiredChild installed) const;
};

HostedPluginRuntime::AsyncLoadChain::ChildInForce
HostedPluginRuntime::AsyncLoadChain::ChildInForce::note(HostedPluginRuntime& runtime)
{
    ChildInForce found;
    {
        const juce::ScopedLock nodeScope(runtime.nodeLock);
        found.identity = runtime.renderIdentity.load();
        found.description = runtime.description;
    }
    found.alone = runtime.outgoingChildren.empty();
    found.prepared = {runtime.preparedIdentity.load(), runtime.preparedSerial.load()};
    found.active = {runtime.activeIdentity.load(), runtime.activeSerial.load()};
    found.finalised = runtime.finalisedToken;
    found.acknowledged = runtime.acknowledgedToken;
    found.installState = runtime.installState;
    found.installIdentity = runtime.installIdentity;
    found.lastRenderState = runtime.lastRenderState;
    found.lastRenderIdentity = runtime.lastRenderIdentity;
    found.serialCounter = runtime.preparationSerialCounter;
    return found;
}

int HostedPluginRuntime::AsyncLoadChain::ChildInForce::putBack(HostedPluginRuntime& runtime,
                                                               RetiredChild installed) const
{
    using Update = juce::AudioProcessorGraph::UpdateKind;

    // Made first, so that nothing has moved should it fail: the runner that stepped aside was suspended
    // for good.
    auto& aside = runtime.outgoingChildren;
    std::shared_ptr<AuthoringPreviewRunner> runner;
    if (aside.authoring != nullptr)
        runner = std::make_shared<AuthoringPreviewRunner>(runtime, aside.authoring);
    auto previous = std::exchange(aside, {});

    // The new child's listeners go before the new child does.
    const int openGestures = runtime.detachParameterListeners();
    {
        const juce::ScopedLock nodeScope(runtime.nodeLock);
        runtime.renderNode = previous.node;
        runtime.renderIdentity = previous.node != nullptr ? identity : 0;
        runtime.authoringInstance = previous.authoring;
        runtime.previewRunner = runner;
        runtime.description = previous.node != nullptr ? description : std::nullopt;
    }
    installed.wasPrepared = std::exchange(runtime.authoringPrepared, previous.wasPrepared);

    // The serial the install took is given back too: no token that carries it outlives the install.
    runtime.pendingToken = {};
    if (runtime.preparedIdentity.load() != prepared.renderIdentity ||
        runtime.preparedSerial.load() != prepared.serial)
        runtime.setPreparedToken(prepared);
    if (runtime.activeIdentity.load() != active.renderIdentity ||
        runtime.activeSerial.load() != active.serial)
    {
        runtime.clearActiveToken();
        if (namesPreparation(active))
            runtime.setActiveToken(active);
    }
    runtime.finalisedToken = finalised;
    runtime.acknowledgedToken = acknowledged;
    runtime.installState = installState;
    runtime.installIdentity = installIdentity;
    runtime.lastRenderState = lastRenderState;
    runtime.lastRenderIdentity = lastRenderIdentity;
    runtime.preparationSerialCounter = serialCounter;

    if (installed.previewRunner != nullptr)
        installed.previewRunner->suspend();
    if (installed.node != nullptr)
    {
        runtime.graph->disconnectNode(installed.node->nodeID, Update::async);
        runtime.graph->removeNode(installed.node.get(), Update::async);
    }
    runtime.publishRenderWrappers();
    if (installed.node != nullptr || installed.instance != nullptr || installed.previewRunner != nullptr)
        runtime.retireChild(std::move(installed));
    if (previous.previewRunner != nullptr)
        runtime.retireChild({nullptr, nullptr, std::move(previous.previewRunner), false});

    if (previous.authoring != nullptr)
    {
        runtime.renderLatencyObserver->watch(renderChildOf(previous.node.get()), identity);
        runtime.mapAuthoringParameters(previous.authoring, previous.node);
        if (runtime.prepared && finalised.renderIdentity == identity)
            runner->start(runtime.sampleRate,
                          std::max({1, previous.authoring->getTotalNumInputChannels(),
                                    previous.authoring->getTotalNumOutputChannels()}),
                          previewBlockSizeForRate(runtime.sampleRate));
    }
    return openGestures;
}

//==============================================================================
void HostedPluginRuntime::loadAsync(const juce::PluginDescription& loadDescription,
                                    const juce::MemoryBlock& state,
                                    std::function<void(LoadResult)> completion, bool restoring)
{
    // Raised before any check, so that even a refused load supersedes every load in flight.
    const auto generation = ++loadGeneration;

    // A closed runtime calls nothing back.
    if (closing.load())
        return;

    const auto refuse = [&completion](const juce::String& message)
    {
        if (completion)
            completion(failure(message));
    };
    if (namesThisPlugin(loadDescription))
        return refuse(selfHostingText);
    if (!loadDescription.isInstrument)
        return refuse(notInstrumentText);

    auto chain = std::make_shared<AsyncLoadChain>();
    chain->description = loadDescription;
    chain->state = state;
    chain->restoring = restoring;
    chain->completion = std::move(completion);

    const auto [rate, block] = readRateAndBlockSize();

    // The framework delivers the instance on the message thread, or an error text without one. A message
    // that finds the runtime gone or closing drops the instance, on the message thread.
    formatManager.createPluginInstanceAsync(
        loadDescription, rate, block,
        [token = lifetimeToken, generation, chain](std::unique_ptr<juce::AudioPluginInstance> instance,
                                                   const juce::String& error)
        {
            {
                const std::lock_guard<std::recursive_mutex> fence(token->mutex);
                auto* owner = token->owner;
                if (owner != nullptr && !owner->isClosing())
                    owner->runLoadStage(
                        *chain, [&] { owner->deliverRenderInstance(chain, generation, instance, error); });
            }
            // Unused: it goes behind whatever it already posted.
            OwnedChildInstance unused(std::move(instance));
        });
}

void HostedPluginRuntime::deliverRenderInstance(const std::shared_ptr<AsyncLoadChain>& chain,
                                                std::uint64_t generation,
                                                std::unique_ptr<juce::AudioPluginInstance>& instance,
                                                const juce::String& error)
{
    if (abandonIfSuperseded(*chain, generation))
        return;

    if (instance == nullptr)
    {
        finishLoad(*chain, failure(orFallback(error, renderNotCreatedText)));
        return;
    }
    chain->render = std::move(instance);
    postLoadStage(chain, generation, &HostedPluginRuntime::runCreateAuthoringLoadStage);
}

void HostedPluginRuntime::postLoadStage(const std::shared_ptr<AsyncLoadChain>& chain,
                                        std::uint64_t generation, LoadStage stage)
{
    postFencedLoadStage(generation, [chain, generation, stage](HostedPluginRuntime& runtime)
                        { runtime.runLoadStage(*chain, [&] { (runtime.*stage)(chain, generation); }); });
}

template <typename Stage> void HostedPluginRuntime::runLoadStage(AsyncLoadChain& chain, Stage&& stage)
{
    if (!runBehindExceptionBarrier(std::forward<Stage>(stage)))
        runBehindExceptionBarrier([&] { endThrownLoad(chain); });
}

void HostedPluginRuntime::endThrownLoad(AsyncLoadChain& chain)
{
    if (chain.installedBefore.has_value())
        discardThrownInstall(*chain.installedBefore);
    retireChainInstances(chain);
    // The caller gives back what it held for the load (the track's busy flag, its quarantine markers).
    finishLoad(chain, failure(renderNotCreatedText));
}

void HostedPluginRuntime::discardThrownInstall(std::uint64_t identityBefore)
{
    int openGestures = 0;
    {
        const juce::ScopedLock scope(runtimeLock);
        {
            const juce::ScopedLock nodeScope(nodeLock);
            if (renderNode != nullptr && renderIdentity.load() <= identityBefore)
                return;
        }
        openGestures = detachCurrentChildren();

        std::vector<juce::AudioProcessorGraph::Node::Ptr> strays;
        for (auto* node : graph->getNodes())
            if (node != midiInputNode.get() && node != audioOutputNode.get())
                strays.emplace_back(node);
        for (auto& node : strays)
        {
            graph->disconnectNode(node->nodeID, juce::AudioProcessorGraph::UpdateKind::async);
            graph->removeNode(node.get(), juce::AudioProcessorGraph::UpdateKind::async);
            retireChild({std::move(node), nullptr, nullptr, false});
        }
    }
    emitAbandonedGestureEnds(openGestures);
}

bool HostedPluginRuntime::abandonIfSuperseded(AsyncLoadChain& chain, std::uint64_t generation)
{
    if (generation == loadGeneration.load())
        return false;
    retireChainInstances(chain);
    finishLoad(chain, failure(supersededText));
    return true;
}

std::pair<double, int> HostedPluginRuntime::readRateAndBlockSize() const
{
    const juce::ScopedLock scope(runtimeLock);
    return {sampleRate, blockSize};
}

void HostedPluginRuntime::finishLoad(AsyncLoadChain& chain, LoadResult result)
{
    // Taken out first: whatever happens, a load reports once.
    auto completion = std::exchange(chain.completion, nullptr);
    if (completion && !closing.load())
        completion(std::move(result));
}

//==============================================================================
void HostedPluginRuntime::runCreateAuthoringLoadStage(const std::shared_ptr<AsyncLoadChain>& chain,
                                                      std::uint64_t generation)
{
    if (abandonIfSuperseded(*chain, generation))
        return;

    const auto [rate, block] = readRateAndBlockSize();
    juce::String error;
    {
        const ScopedCallingRuntime calling(this);
        chain->authoring = formatManager.createPluginInstance(chain->description, rate, block, error);
    }
    if (chain->authoring == nullptr)
    {
        retireChainInstances(*chain);
        finishLoad(*chain, failure(orFallback(error, authoringNotCreatedText)));
        return;
    }
    postLoadStage(chain, generation, &HostedPluginRuntime::runConfigureRenderLoadStage);
}

void HostedPluginRuntime::runConfigureRenderLoadStage(const std::shared_ptr<AsyncLoadChain>& chain,
                                                      std::uint64_t generation)
{
    runConfigureLoadStage(chain, generation, &AsyncLoadChain::render,
                          &HostedPluginRuntime::runConfigureAuthoringLoadStage);
}

void HostedPluginRuntime::runConfigureAuthoringLoadStage(const std::shared_ptr<AsyncLoadChain>& chain,
                                                         std::uint64_t generation)
{
    runConfigureLoadStage(chain, generation, &AsyncLoadChain::authoring,
                          &HostedPluginRuntime::runCloneCanonicalStateLoadStage);
}

// Both instances are configured by the same checks, the render instance first.
void HostedPluginRuntime::runConfigureLoadStage(const std::shared_ptr<AsyncLoadChain>& chain,
                                                std::uint64_t generation, ChainInstance instance,
                                                LoadStage next)
{
    if (abandonIfSuperseded(*chain, generation))
        return;

    const auto error = configureChildInstance(*((*chain).*instance), chain->state);
    if (error.isNotEmpty())
    {
        retireChainInstances(*chain);
        finishLoad(*chain, failure(error));
        return;
    }
    postLoadStage(chain, generation, next);
}

void HostedPluginRuntime::runCloneCanonicalStateLoadStage(const std::shared_ptr<AsyncLoadChain>& chain,
                                                          std::uint64_t generation)
{
    if (abandonIfSuperseded(*chain, generation))
        return;

    // The authoring instance is the canonical one: the render instance starts from its state and its
    // parameter values.
    {
        const ScopedCallingRuntime calling(this);
        chain->clonedState.reset();
        chain->authoring->getStateInformation(chain->clonedState);
        if (!chain->clonedState.isEmpty())
            chain->render->setStateInformation(chain->clonedState.getData(),
                                               static_cast<int>(chain->clonedState.getSize()));
        const juce::ScopedLock authoringScope(chain->authoring->getCallbackLock());
        const juce::ScopedLock renderScope(chain->render->getCallbackLock());
        copyParameterState(*chain->authoring, *chain->render);
    }
    postLoadStage(chain, generation, &HostedPluginRuntime::runInstallLoadStage);
}

void HostedPluginRuntime::runInstallLoadStage(const std::shared_ptr<AsyncLoadChain>& chain,
                                              std::uint64_t generation)
{
    if (abandonIfSuperseded(*chain, generation))
        return;

    // The instances stay the chain's until the install takes them, so that an install that throws
    // leaves what it did not take to the chain's retirement.
    {
        const juce::ScopedLock scope(runtimeLock);
        chain->installedBefore = installCounter;
    }
    auto result = installChildren(chain->render, chain->authoring, chain->description, chain->state,
                                  chain->clonedState, chain->restoring);
    finishLoad(*chain, std::move(result));
}

//==============================================================================
juce::String HostedPluginRuntime::configureChildInstance(juce::AudioPluginInstance& instance,
                                                         const juce::MemoryBlock& state)
{
    const ScopedCallingRuntime calling(this);

    // A description can come from a saved project and name anything; the module's own word decides.
    if (namesThisPlugin(instance.getPluginDescription()))
        return selfHostingText;

    const auto [rate, block] = readRateAndBlockSize();
    const bool offline = nonRealtime.load();

    if (!instance.acceptsMidi())
        return notInstrumentText;

    for (int index = 0; index < instance.getBusCount(true); ++index)
        if (!instance.setChannelLayoutOfBus(true, index, juce::AudioChannelSet::disabled()))
            return unsupportedInputText;

    if (instance.getBusCount(false) == 0)
        return noOutputBusText;

    if (!instance.setChannelLayoutOfBus(false, 0, juce::AudioChannelSet::stereo()) &&
        !instance.setChannelLayoutOfBus(false, 0, juce::AudioChannelSet::mono()))
        return noUsableOutputText;

    if (!instance.disableNonMainBuses())
        return auxiliaryBusesText;

    instance.setRateAndBufferSizeDetails(rate, block);
    instance.setNonRealtime(offline);

    if (instance.getTotalNumOutputChannels() == 0)
        return noOutputChannelsText;

    if (!state.isEmpty())
        instance.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    return {};
}

//==============================================================================
HostedPluginRuntime::LoadResult
HostedPluginRuntime::installChildren(OwnedChildInstance& render, OwnedChildInstance& authoring,
                                     const juce::PluginDescription& loadedDescription,
                                     const juce::MemoryBlock& state, const juce::MemoryBlock& clonedState,
                                     bool restoring)
{
    // The install runs as a load stage on the message thread; a caller elsewhere waits for the message
    // thread's lock a bounded time, and an install it cannot synchronise installs nothing.
    MessageThreadHandoff::BoundedLock messageLock;
    if (!messageLock.isHeld())
    {
        render.reset();
        authoring.reset();
        return failure(notSynchronisedText);
    }

    int openGestures = 0;
    auto result = installLoadedChildren(render, authoring, loadedDescription, state, clonedState, restoring,
                                        openGestures);
    emitAbandonedGestureEnds(openGestures);

    // Whatever was not installed goes now, on this thread.
    render.reset();
    authoring.reset();
    return result;
}

HostedPluginRuntime::LoadResult HostedPluginRuntime::installLoadedChildren(
    OwnedChildInstance& render, OwnedChildInstance& authoring,
    const juce::PluginDescription& loadedDescription, const juce::MemoryBlock& state,
    const juce::MemoryBlock& clonedState, bool restoring, int& openGestures)
{
    using Update = juce::AudioProcessorGraph::UpdateKind;
    const juce::ScopedLock scope(runtimeLock);

    if (!loadedDescription.isInstrument)
        return failure(notInstrumentText);

    const bool offline = nonRealtime.load();
    {
        const ScopedCallingRuntime calling(this);
        render->setNonRealtime(offline);
        authoring->setNonRealtime(offline);
    }

    std::shared_ptr<juce::AudioPluginInstance> sharedAuthoring(std::move(authoring));
    auto runner = std::make_shared<AuthoringPreviewRunner>(*this, sharedAuthoring);

    int outgoingLatency = 0;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        if (renderNode != nullptr)
            outgoingLatency = std::max(0, renderNode->getProcessor()->getLatencySamples());
    }

    // The children in force step aside. While one of them plays (prepared and active), it keeps playing
    // until the new child's preparation is active; otherwise it goes once the new child is in place and
    // the preparation starts afresh. Until then a new child that throws puts them back.
    const auto inForce = AsyncLoadChain::ChildInForce::note(*this);
    openGestures = stageOutgoingChildren();
    const bool outgoingServes = outgoingChildren.node != nullptr && preparedIdentity.load() != 0 &&
                                activeIdentity.load() != 0 && prepared;
    if (!outgoingServes)
        clearRenderPreparationState();

    juce::AudioProcessorGraph::Node::Ptr node;
    try
    {
        const auto identity = ++installCounter;
        node = graph->addNode(std::make_unique<LockableHostedInstrument>(*this, std::move(render), identity),
                              {}, Update::async);
        if (node == nullptr)
        {
            pendingToken = {};
            retireOutgoingChildren();
            clearRenderPreparationState();
            rebuildGraph();
            return failure(notInsertedText);
        }

        connectRenderNodeOutputs(*node, outputChannels);
        // Until the new child is active the track's latency stays the one of the child that plays.
        if (outgoingServes)
            if (auto* wrapper = dynamic_cast<LockableHostedInstrument*>(node->getProcessor()))
                wrapper->overrideLatency(outgoingLatency);
        if (prepared)
            graph->prepareToPlay(sampleRate, blockSize);
        else
            rebuildGraph();

        {
            const juce::ScopedLock nodeScope(nodeLock);
            renderNode = node;
            renderIdentity = identity;
            authoringInstance = sharedAuthoring;
            previewRunner = runner;
            description = loadedDescription;
        }
        publishRenderWrappers();

        // Arm the new child's render preparation: behind the outgoing child, or as the prepared one.
        if (outgoingServes)
            pendingToken = {identity, 0};
        else
            setPreparedToken({identity, 0});
        finalisedToken = {};
        acknowledgedToken = {};
        installState = state.isEmpty() ? clonedState : state;
        installIdentity = installState.isEmpty() ? 0 : identity;

        std::uint64_t serial = 0;
        if (prepared)
        {
            prepareAuthoringInstance();
            serial = ++preparationSerialCounter;
            if (outgoingServes)
                pendingToken.serial = serial;
            else
                preparedSerial = serial;
        }

        // A restored child's echoes of its saved state are not edits: the state and program it holds now
        // are the baseline, and the window opens with echo suppression once its parameters are mapped.
        const int restoredProgram = restoring ? beginInstallRestoreBaseline(*sharedAuthoring) : -1;
        // The new child's parameters are listened to from here on.
        mapAuthoringParameters(sharedAuthoring, node);
        if (restoring)
            armInstallRestoreWindow(restoredProgram);

        // On the message thread the finalisation runs before this returns.
        if (prepared)
            schedulePreparedRenderFinalisation({identity, serial}, false);
        if (!outgoingServes)
            retireOutgoingChildren();
        return {true, {}, identity};
    }
    catch (...)
    {
        // A child's exception (or a failed allocation) on the way: the load fails, and the track keeps
        // the child it had. Behind a swap that was already pending, the child that plays is not the one
        // in force: the stage's own barrier takes everything out instead.
        if (!inForce.alone)
            throw;
        openGestures += inForce.putBack(*this, {node, sharedAuthoring, runner, false});
        return failure(renderNotCreatedText);
    }
}

void HostedPluginRuntime::retireChainInstances(AsyncLoadChain& chain)
{
    const juce::ScopedLock scope(runtimeLock);
    for (auto* slot : {&chain.render, &chain.authoring})
        if (*slot != nullptr)
            retireChild(
                {nullptr, std::shared_ptr<juce::AudioPluginInstance>(std::move(*slot)), nullptr, false});
}

} // namespace velkora
