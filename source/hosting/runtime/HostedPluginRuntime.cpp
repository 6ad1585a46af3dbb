#include "hosting/runtime/HostedPluginRuntime.h"

#include "hosting/audio/UsableSampleRate.h"
#include "hosting/scan/PluginScanCache.h"
#include "hosting/seams/PluginFormatSeam.h"
#include "hosting/threads/ExceptionBarrier.h"
#include "hosting/threads/MessageThreadHandoff.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace velkora
{

namespace
{
thread_local HostedPluginRuntime* currentCallingRuntime = nullptr;

constexpr juce::uint32 midiInputNodeId = 1;
constexpr juce::uint32 audioOutputNodeId = 2;

using RetiredChild = HostedPluginRuntime::RetiredChild;

// The first step of a record about to leave the runtime: its preview thread calls the runtime.
void stopRetiredRunner(RetiredChild& record)
{
    if (record.phase < 1 && record.previewRunner != nullptr)
        record.previewRunner->stop();
    record.phase = std::max(record.phase, 1);
}

void stopRetiredRunners(std::vector<RetiredChild>& records)
{
    for (auto& record : records)
        stopRetiredRunner(record);
}

// Every remaining step of one record (message thread, or its lock held).
void takeApartRecord(RetiredChild& record)
{
    stopRetiredRunner(record);
    if (record.phase < 2 && record.instance != nullptr && record.wasPrepared)
    {
        const juce::ScopedLock callbackScope(record.instance->getCallbackLock());
        record.instance->releaseResources();
    }
    record.phase = 3;
    // The runner holds the instance too: it goes first.
    record.previewRunner.reset();
    record.instance.reset();
    record.node = nullptr;
}
} // namespace

//==============================================================================
HostedPluginRuntime::ScopedCallingRuntime::ScopedCallingRuntime(HostedPluginRuntime* runtime) noexcept
    : previous(currentCallingRuntime)
{
    currentCallingRuntime = runtime;
}

HostedPluginRuntime::ScopedCallingRuntime::~ScopedCallingRuntime()
{
    currentCallingRuntime = previous;
}

HostedPluginRuntime* HostedPluginRuntime::getCurrentCallingRuntime() noexcept
{
    return currentCallingRuntime;
}

//==============================================================================
HostedPluginRuntime::RuntimeAndMessageLock::RuntimeAndMessageLock(HostedPluginRuntime& runtime)
    : owner(runtime)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + MessageThreadHandoff::waitLimitMs;
    for (;;)
    {
        owner.runtimeLock.enter();

        bool vst3Loaded = false;
        {
            const juce::ScopedLock nodeScope(owner.nodeLock);
            vst3Loaded = owner.description.has_value() && owner.description->pluginFormatName == "VST3";
        }

        if (!vst3Loaded || MessageThreadHandoff::mayRunHere())
        {
            held = true;
            return;
        }

        // Take the message manager lock first; the message thread takes the runtime lock inside it.
        owner.runtimeLock.exit();
        const auto remaining = deadline - juce::Time::getMillisecondCounterHiRes();
        if (remaining <= 0.0)
            return;
        auto lock =
            std::make_unique<MessageThreadHandoff::BoundedLock>(static_cast<int>(std::ceil(remaining)));
        if (!lock->isHeld())
            return;
        if (owner.runtimeLock.tryEnter())
        {
            messageLock = std::move(lock);
            held = true;
            return;
        }
        lock.reset();
        std::this_thread::yield();
    }
}

HostedPluginRuntime::RuntimeAndMessageLock::~RuntimeAndMessageLock()
{
    if (!held)
        return;
    owner.runtimeLock.exit();
    messageLock.reset();
}

//==============================================================================
HostedPluginRuntime::HostedPluginRuntime() : lifetimeToken(std::make_shared<LifetimeToken>())
{
    lifetimeToken->owner = this;
    addHostedPluginFormats(formatManager);
    runGraphWork([](HostedPluginRuntime& runtime) { runtime.setUpGraph(); });
}

void HostedPluginRuntime::runGraphWork(std::function<void(HostedPluginRuntime&)> work)
{
    if (MessageThreadHandoff::mayRunHere())
    {
        work(*this);
        return;
    }
    post(std::move(work));
}

void HostedPluginRuntime::setUpGraph()
{
    using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
    using Update = juce::AudioProcessorGraph::UpdateKind;
    const juce::ScopedLock scope(runtimeLock);
    graph->clear(Update::async);
    midiInputNode = graph->addNode(std::make_unique<IO>(IO::midiInputNode),
                                  juce::AudioProcessorGraph::NodeID(midiInputNodeId), Update::async);
    audioOutputNode = graph->addNode(std::make_unique<IO>(IO::audioOutputNode),
                                    juce::AudioProcessorGraph::NodeID(audioOutputNodeId), Update::sync);
}

// Built without allocating, so that a destructor can fill it even when memory runs out.
struct HostedPluginRuntime::Leftovers
{
    std::vector<RetiredChild> retired;
    RetiredChild outgoing;
    RetiredChild current;
    std::unique_ptr<juce::AudioProcessorGraph> graph;
    juce::AudioProcessorGraph::Node::Ptr midiInput;
    juce::AudioProcessorGraph::Node::Ptr audioOutput;

    Leftovers() = default;
    Leftovers(Leftovers&&) noexcept = default;
    Leftovers& operator=(Leftovers&&) = delete;

    ~Leftovers()
    {
        // Released first (nothing when the runtime's own release already reached the graph), then
        // emptied; the wrappers go with the graph's last render sequence.
        if (graph != nullptr)
        {
            graph->releaseResources();
            for (auto* node : {outgoing.node.get(), current.node.get()})
                if (node != nullptr)
                    graph->removeNode(node, juce::AudioProcessorGraph::UpdateKind::async);
        }
        takeApart(retired);
        takeApartRecord(outgoing);
        takeApartRecord(current);
        midiInput = nullptr;
        audioOutput = nullptr;
        if (graph != nullptr)
        {
            graph->clear(juce::AudioProcessorGraph::UpdateKind::sync);
            graph.reset();
        }
    }

    // Where the caller may not act for the message thread, hands these over to it (waiting within the one
    // bound when asked); the message owns them, so a wait that runs out leaves it nothing to miss. Whatever
    // cannot be handed over (no message loop, no memory) is taken apart where it is.
    static void handToMessageThread(Leftovers leftovers, bool wait) noexcept
    {
        if (MessageThreadHandoff::mayRunHere())
            return;
        try
        {
            auto shared = std::make_shared<Leftovers>(std::move(leftovers));
            std::function<void()> work = [shared = std::move(shared)]() mutable { shared.reset(); };
            if (wait)
                MessageThreadHandoff::runAndWait(std::move(work));
            else
                MessageThreadHandoff::runOrPost(std::move(work));
        }
        catch (...)
        {
        }
    }
};

HostedPluginRuntime::~HostedPluginRuntime()
{
    {
        const std::lock_guard<std::recursive_mutex> fence(lifetimeToken->mutex);
        ++loadGeneration;
        lifetimeToken->owner = nullptr;
    }
    // Nothing the runtime scheduled outlives it, not even a copy of its token.
    delayedCalls.cancelAll();

    releaseResources();

    emitAbandonedGestureEnds(detachParameterListeners());

    // Everything that dies with the graph leaves the runtime here without touching the graph, which only
    // the message thread may change: the children as retired records (their preview threads stopped now,
    // since they call this runtime), the graph with its nodes.
    Leftovers leftovers;
    {
        const juce::ScopedLock scope(runtimeLock);
        pendingToken = {};
        const auto outgoing = std::exchange(outgoingChildren, {});
        leftovers.outgoing = {outgoing.node, outgoing.authoring, outgoing.previewRunner, outgoing.wasPrepared};
        {
            const juce::ScopedLock nodeScope(nodeLock);
            leftovers.current.node = std::exchange(renderNode, nullptr);
            leftovers.current.instance = std::exchange(authoringInstance, nullptr);
            leftovers.current.previewRunner = std::exchange(previewRunner, nullptr);
            renderIdentity = 0;
        }
        leftovers.current.wasPrepared = std::exchange(authoringPrepared, false);
        renderLatencyObserver->stopWatching();
        clearRenderPreparationState();
        publishRenderWrappers();

        leftovers.retired = std::exchange(retiredChildren, {});
        stopRetiredRunners(leftovers.retired);
        stopRetiredRunner(leftovers.outgoing);
        stopRetiredRunner(leftovers.current);
        leftovers.midiInput = std::exchange(midiInputNode, nullptr);
        leftovers.audioOutput = std::exchange(audioOutputNode, nullptr);
        leftovers.graph = std::move(graph);
    }
    Leftovers::handToMessageThread(std::move(leftovers), true);

    onRenderPreparation = nullptr;
    onEditorSessionSettled = nullptr;
    onStateChangeGesture = nullptr;
    onPersistentStateChanged = nullptr;
    onPointerGestureConfirmed = nullptr;
    onAuthoringChange = nullptr;
}

//==============================================================================
int HostedPluginRuntime::previewBlockSizeForRate(double rate) noexcept
{
    const auto samples = std::ceil(std::max(rate, 1.0) * 10.0 / 1000.0);
    if (!(samples > 1.0))
        return 64;
    int size = 1;
    while (size < 2048 && static_cast<double>(size) < samples)
        size *= 2;
    return std::clamp(size, 64, 2048);
}

void HostedPluginRuntime::prepareToPlay(double newSampleRate, int newBlockSize, int newOutputChannels)
{
    RenderPreparationToken finalisation;
    {
        const RuntimeAndMessageLock lock(*this);
        if (!lock.isHeld())
        {
            postPreparation(newSampleRate, newBlockSize, newOutputChannels);
            return;
        }
        postedPreparation = 0;
        postedRelease = 0;
        finalisation = prepareLocked(newSampleRate, newBlockSize, newOutputChannels);
    }
    // Outside the locks: the finalisation tells the engine, which must not be called under them.
    if (namesPreparation(finalisation))
        schedulePreparedRenderFinalisation(finalisation, true);
}

void HostedPluginRuntime::postPreparation(double newSampleRate, int newBlockSize, int newOutputChannels)
{
    // The runtime lock alone: nothing that holds it waits for this thread.
    const juce::ScopedLock scope(runtimeLock);

    // The child stays silent until the posted preparation has run.
    finalisedToken = {};
    acknowledgedToken = {};
    activeIdentity = 0;
    activeSerial = 0;
    ++renderEpoch;

    const auto request = ++preparationRequestCounter;
    postedPreparation = request;
    postedRelease = 0;
    postLifetimeFencedStage(
        [request, newSampleRate, newBlockSize, newOutputChannels](HostedPluginRuntime& runtime)
        {
            RenderPreparationToken finalisation;
            {
                const juce::ScopedLock runtimeScope(runtime.runtimeLock);
                if (runtime.postedPreparation.load() != request)
                    return;
                runtime.postedPreparation = 0;
                finalisation = runtime.prepareLocked(newSampleRate, newBlockSize, newOutputChannels);
            }
            if (namesPreparation(finalisation))
                runtime.schedulePreparedRenderFinalisation(finalisation, true);
        });
}

HostedPluginRuntime::RenderPreparationToken HostedPluginRuntime::prepareLocked(double newSampleRate,
                                                                                int newBlockSize,
                                                                                int newOutputChannels)
{
    // A new child waiting behind the outgoing one becomes the prepared one; the outgoing one goes.
    if (pendingToken.renderIdentity != 0)
    {
        preparedIdentity = pendingToken.renderIdentity;
        pendingToken = {};
        resetRenderWrapperLatency();
        retireOutgoingChildren();
    }

    lastRenderState.reset();
    lastRenderIdentity = 0;
    finalisedToken = {};
    acknowledgedToken = {};
    clearActiveToken();

    const auto serial = ++preparationSerialCounter;
    std::uint64_t identity = 0;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        if (renderNode != nullptr)
            identity = renderIdentity.load();
    }
    preparedSerial = (identity != 0 && serial != 0) ? serial : 0;

    sampleRate = usableSampleRate(newSampleRate);
    blockSize = std::max(1, newBlockSize);
    outputChannels = std::max(1, newOutputChannels);

    nonRealtimePending = false;
    renderResetPending = false;
    runGraphWork([rate = sampleRate, block = blockSize, outputs = outputChannels](HostedPluginRuntime& runtime)
                 { runtime.prepareGraph(rate, block, outputs); });

    stopPreviewRunner();
    prepareAuthoringInstance();

    nudgeMidi.clear();
    nudgeMidi.ensureSize(4096);
    prepared = true;

    if (identity == 0 || serial == 0)
        return {};
    return {identity, serial};
}

void HostedPluginRuntime::prepareGraph(double rate, int block, int outputs)
{
    const juce::ScopedLock scope(runtimeLock);
    graph->setPlayConfigDetails(0, outputs, rate, block);
    graph->setNonRealtime(nonRealtime.load());
    graph->prepareToPlay(rate, block);

    juce::AudioProcessorGraph::Node::Ptr node;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        node = renderNode;
    }
    if (node != nullptr)
    {
        connectRenderNodeOutputs(*node, outputs);
        graph->prepareToPlay(rate, block);
    }
}

void HostedPluginRuntime::connectRenderNodeOutputs(juce::AudioProcessorGraph::Node& node, int outputs)
{
    if (audioOutputNode == nullptr)
        return;

    graph->disconnectNode(node.nodeID, juce::AudioProcessorGraph::UpdateKind::async);
    const auto wrapperOutputs = node.getProcessor()->getTotalNumOutputChannels();
    if (wrapperOutputs <= 0)
        return;
    for (int channel = 0; channel < outputs; ++channel)
        graph->addConnection(
            {{node.nodeID, std::min(channel, wrapperOutputs - 1)}, {audioOutputNode->nodeID, channel}},
            juce::AudioProcessorGraph::UpdateKind::async);
}

void HostedPluginRuntime::prepareAuthoringInstance()
{
    std::shared_ptr<juce::AudioPluginInstance> authoring;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        authoring = authoringInstance;
    }

    if (authoring == nullptr)
    {
        nudgeBuffer.setSize(outputChannels, 1);
        return;
    }

    const auto previewBlock = previewBlockSizeForRate(sampleRate);
    {
        const juce::ScopedLock callbackScope(authoring->getCallbackLock());
        const ScopedCallingRuntime calling(this);
        if (authoringPrepared)
            authoring->releaseResources();
        authoring->setRateAndBufferSizeDetails(sampleRate, previewBlock);
        authoring->setNonRealtime(nonRealtime.load());
        authoring->prepareToPlay(sampleRate, previewBlock);
        authoringPrepared = true;
    }
    nudgeBuffer.setSize(
        std::max({1, authoring->getTotalNumInputChannels(), authoring->getTotalNumOutputChannels()}), 1);
}

void HostedPluginRuntime::stopPreviewRunner()
{
    std::shared_ptr<AuthoringPreviewRunner> runner;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        runner = previewRunner;
    }
    if (runner != nullptr)
        runner->stop();
}

void HostedPluginRuntime::releaseResources()
{
    {
        // The same locks as a preparation: the authoring instance is released where it was prepared.
        const RuntimeAndMessageLock lock(*this);
        if (lock.isHeld())
        {
            // A preparation or release still posted would undo what this does.
            postedPreparation = 0;
            postedRelease = 0;
            releaseLocked();
            return;
        }
    }
    postRelease();
}

void HostedPluginRuntime::releaseLocked()
{
    if (!prepared)
        return;

    activeIdentity = 0;
    activeSerial = 0;
    ++renderEpoch;

    stopPreviewRunner();
    prepared = false;
    releaseGraphAndAuthoring();
}

void HostedPluginRuntime::postRelease()
{
    // The runtime lock alone: nothing that holds it waits for this thread.
    const juce::ScopedLock scope(runtimeLock);
    postedPreparation = 0;
    if (!prepared)
        return;

    // The audio thread stops rendering the child now; the rest waits for the message thread.
    activeIdentity = 0;
    activeSerial = 0;
    ++renderEpoch;
    stopPreviewRunner();
    prepared = false;

    const auto request = ++preparationRequestCounter;
    postedRelease = request;
    postLifetimeFencedStage(
        [request](HostedPluginRuntime& runtime)
        {
            const juce::ScopedLock runtimeScope(runtime.runtimeLock);
            if (runtime.postedRelease.load() != request)
                return;
            runtime.postedRelease = 0;
            runtime.releaseGraphAndAuthoring();
        });
}

void HostedPluginRuntime::releaseGraphAndAuthoring()
{
    // A preparation that came in the meantime keeps the graph prepared.
    runGraphWork(
        [](HostedPluginRuntime& runtime)
        {
            const juce::ScopedLock graphScope(runtime.runtimeLock);
            if (!runtime.prepared)
                runtime.graph->releaseResources();
        });

    std::shared_ptr<juce::AudioPluginInstance> authoring;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        authoring = authoringInstance;
    }
    if (authoring != nullptr && authoringPrepared)
    {
        const juce::ScopedLock callbackScope(authoring->getCallbackLock());
        const ScopedCallingRuntime calling(this);
        authoring->releaseResources();
        authoringPrepared = false;
    }
}

void HostedPluginRuntime::reset() noexcept
{
    renderResetPending = true;
}

void HostedPluginRuntime::setNonRealtime(bool isNonRealtime) noexcept
{
    if (nonRealtime.exchange(isNonRealtime) != isNonRealtime)
        nonRealtimePending = true;
}

void HostedPluginRuntime::applyPendingRenderChanges()
{
    if (!MessageThreadHandoff::mayRunHere() || !hasPendingRenderChanges())
        return;

    const juce::ScopedLock scope(runtimeLock);
    if (nonRealtimePending.exchange(false))
    {
        const bool offline = nonRealtime.load();
        graph->setNonRealtime(offline);
        applyOfflineFlagToAuthoring(offline);
    }
    if (renderResetPending.exchange(false))
        resetRenderGraph();
}

void HostedPluginRuntime::resetRenderGraph()
{
    // A child's reset can take long (a VST 3 child deactivates and activates again) and holds the child's
    // callback lock throughout: the audio thread must not wait for it. Silence until it is done, as during
    // every other reconfiguration; the preparation in force plays again afterwards.
    const juce::ScopedLock scope(runtimeLock);
    const RenderPreparationToken active{activeIdentity.load(), activeSerial.load()};
    if (namesPreparation(active))
        clearActiveToken();
    graph->reset();
    // Unless something the reset set off has moved the preparation on meanwhile.
    if (namesPreparation(active) && activeIdentity.load() == 0 && preparedIdentity.load() == active.renderIdentity &&
        preparedSerial.load() == active.serial)
        setActiveToken(active);
}

void HostedPluginRuntime::applyOfflineFlagToAuthoring(bool offline)
{
    std::shared_ptr<juce::AudioPluginInstance> authoring;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        authoring = authoringInstance;
    }
    if (authoring == nullptr)
        return;
    const juce::ScopedLock callbackScope(authoring->getCallbackLock());
    const ScopedCallingRuntime calling(this);
    authoring->setNonRealtime(offline);
}

//==============================================================================
bool HostedPluginRuntime::supersedeLoads()
{
    ++loadGeneration;
    // Waits for a posted stage that runs on another thread's behalf. The stages run on the message
    // thread, which the fence is recursive for; any other thread waits for them only within the bound,
    // since the running stage may itself wait for that thread.
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        const std::lock_guard<std::recursive_mutex> fence(lifetimeToken->mutex);
        return true;
    }
    // Tried in short steps rather than with a timed lock, which the race detector cannot follow.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(MessageThreadHandoff::waitLimitMs);
    while (!lifetimeToken->mutex.try_lock())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    lifetimeToken->mutex.unlock();
    return true;
}

bool HostedPluginRuntime::cancelPendingLoad()
{
    return supersedeLoads();
}

void HostedPluginRuntime::shutdown()
{
    closing = true;
    supersedeLoads();

    emitAbandonedGestureEnds(detachParameterListeners());

    const juce::ScopedLock scope(runtimeLock);
    drainRetiredChildren();
}

void HostedPluginRuntime::unloadChild()
{
    supersedeLoads();

    {
        const juce::ScopedLock nodeScope(nodeLock);
        if (renderNode == nullptr && authoringInstance == nullptr)
            return;
    }

    int openGestures = 0;
    {
        // On the message thread (or without a message manager) this takes nothing and waits for nothing.
        const MessageThreadHandoff::BoundedLock messageLock;
        if (!messageLock.isHeld())
            return;
        openGestures = detachCurrentChildren();
    }
    emitAbandonedGestureEnds(openGestures);
}

int HostedPluginRuntime::detachCurrentChildren()
{
    const juce::ScopedLock scope(runtimeLock);

    pendingToken = {};
    retireOutgoingChildren();
    const bool wasPrepared = std::exchange(authoringPrepared, false);

    RetiredChild record;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        record.node = std::move(renderNode);
        renderNode = nullptr;
        record.instance = std::move(authoringInstance);
        authoringInstance = nullptr;
        record.previewRunner = std::move(previewRunner);
        previewRunner = nullptr;
        renderIdentity = 0;
        description.reset();
    }
    record.wasPrepared = wasPrepared;

    // The audio thread stops rendering the child before the node leaves the graph.
    clearRenderPreparationState();
    publishRenderWrappers();

    renderLatencyObserver->stopWatching();
    if (record.previewRunner != nullptr)
        record.previewRunner->suspend();

    const int openGestures = detachParameterListeners();
    // Nothing is left to render the changes: the runtime counts as settled again.
    authoringChangePending = false;
    renderedChangeCount = authoringChangeCount.load();

    if (record.node != nullptr)
    {
        // Without a rebuild: the reaper rebuilds once it drops the node.
        graph->disconnectNode(record.node->nodeID, juce::AudioProcessorGraph::UpdateKind::async);
        graph->removeNode(record.node.get(), juce::AudioProcessorGraph::UpdateKind::async);
    }

    if (record.node != nullptr || record.instance != nullptr || record.previewRunner != nullptr)
        retireChild(std::move(record));
    return openGestures;
}

//==============================================================================
void HostedPluginRuntime::retireChild(RetiredChild record)
{
    retiredChildren.push_back(std::move(record));
    scheduleChildReaperTurnLocked();
}

void HostedPluginRuntime::scheduleChildReaperTurnLocked()
{
    if (reaperTurnPosted || retiredChildren.empty())
        return;
    reaperTurnPosted = true;
    post([](HostedPluginRuntime& runtime) { runtime.runChildReaperTurn(); });
}

void HostedPluginRuntime::runChildReaperTurn()
{
    int phase = 0;
    bool wasPrepared = false;
    std::shared_ptr<AuthoringPreviewRunner> runner;
    std::shared_ptr<juce::AudioPluginInstance> instance;
    juce::AudioProcessorGraph::Node::Ptr node;
    {
        const juce::ScopedLock scope(runtimeLock);
        reaperTurnPosted = false;
        if (retiredChildren.empty())
            return;

        auto& record = retiredChildren.front();
        phase = record.phase++;
        switch (phase)
        {
        case 0:
            runner = record.previewRunner;
            break;
        case 1:
            instance = record.instance;
            wasPrepared = record.wasPrepared;
            break;
        case 2:
            runner = std::move(record.previewRunner);
            instance = std::move(record.instance);
            break;
        default:
            node = std::move(record.node);
            retiredChildren.erase(retiredChildren.begin());
            break;
        }
        scheduleChildReaperTurnLocked();
    }

    // The slow work runs outside the runtime lock.
    const ScopedCallingRuntime calling(this);
    switch (phase)
    {
    case 0:
        if (runner != nullptr)
            runner->stop();
        break;
    case 1:
        if (instance != nullptr && wasPrepared)
        {
            const juce::ScopedLock callbackScope(instance->getCallbackLock());
            instance->releaseResources();
        }
        break;
    case 2:
        // The runner holds the instance too: it goes first.
        runner.reset();
        instance.reset();
        break;
    default:
    {
        node = nullptr;
        const juce::ScopedLock scope(runtimeLock);
        rebuildGraph();
        break;
    }
    }
}

void HostedPluginRuntime::drainRetiredChildren()
{
    if (retiredChildren.empty())
        return;

    if (MessageThreadHandoff::mayRunHere())
    {
        const ScopedCallingRuntime calling(this);
        takeApart(retiredChildren);
        rebuildGraph();
        return;
    }

    // The preview threads call this runtime: they stop before it may go. The instances are released and
    // dropped on the message thread; the graph rebuilds by itself there, since the nodes left it with an
    // asynchronous update.
    Leftovers leftovers;
    leftovers.retired = std::exchange(retiredChildren, {});
    stopRetiredRunners(leftovers.retired);
    Leftovers::handToMessageThread(std::move(leftovers), false);
}

void HostedPluginRuntime::takeApart(std::vector<RetiredChild>& records)
{
    for (auto& record : records)
        takeApartRecord(record);
    records.clear();
}

void HostedPluginRuntime::rebuildGraph()
{
    // A change that changes nothing, made synchronously, is the graph's only explicit rebuild; off the
    // message thread it is deferred to the message loop.
    graph->removeIllegalConnections(juce::AudioProcessorGraph::UpdateKind::sync);
    ++graphRebuildCount;
}

//==============================================================================
bool HostedPluginRuntime::hasLoadedChild() const
{
    const juce::ScopedLock nodeScope(nodeLock);
    return renderNode != nullptr && authoringInstance != nullptr;
}

std::shared_ptr<juce::AudioPluginInstance> HostedPluginRuntime::getAuthoringInstance() const
{
    const juce::ScopedLock nodeScope(nodeLock);
    return authoringInstance;
}

juce::String HostedPluginRuntime::getChildName() const
{
    const juce::ScopedLock nodeScope(nodeLock);
    return description.has_value() ? description->name : juce::String();
}

std::optional<juce::PluginDescription> HostedPluginRuntime::getChildDescription() const
{
    const juce::ScopedLock nodeScope(nodeLock);
    return description;
}

int HostedPluginRuntime::getRenderLatencySamples() const
{
    const juce::ScopedLock nodeScope(nodeLock);
    if (renderNode == nullptr)
        return 0;
    return std::max(0, renderNode->getProcessor()->getLatencySamples());
}

bool HostedPluginRuntime::isPrepared() const
{
    const juce::ScopedLock scope(runtimeLock);
    return prepared;
}

double HostedPluginRuntime::getSampleRate() const
{
    const juce::ScopedLock scope(runtimeLock);
    return sampleRate;
}

int HostedPluginRuntime::getBlockSize() const
{
    const juce::ScopedLock scope(runtimeLock);
    return blockSize;
}

int HostedPluginRuntime::getOutputChannels() const
{
    const juce::ScopedLock scope(runtimeLock);
    return outputChannels;
}

//==============================================================================
void HostedPluginRuntime::post(std::function<void(HostedPluginRuntime&)> stage,
                               std::function<bool(HostedPluginRuntime&)> when)
{
    juce::MessageManager::callAsync(
        [token = lifetimeToken, stage = std::move(stage), when = std::move(when)]
        {
            const std::lock_guard<std::recursive_mutex> fence(token->mutex);
            auto* owner = token->owner;
            // Nothing posted runs once the runtime is closing: shutdown has already done what is left.
            // What the stage throws stops here; a load stage has ended its load by then.
            runBehindExceptionBarrier(
                [&]
                {
                    if (owner != nullptr && !owner->isClosing() && (!when || when(*owner)))
                        stage(*owner);
                });
        });
}

void HostedPluginRuntime::postLifetimeFencedStage(std::function<void(HostedPluginRuntime&)> stage)
{
    post(std::move(stage));
}

void HostedPluginRuntime::postFencedLoadStage(std::uint64_t generation,
                                              std::function<void(HostedPluginRuntime&)> stage)
{
    juce::ignoreUnused(generation); // the stage compares it against the runtime's current generation
    post(std::move(stage));
}

//==============================================================================
std::vector<juce::PluginDescription> HostedPluginRuntime::scanPluginFile(const juce::String& path)
{
    // Scanning loads the file's module and runs its code.
    const ScopedCallingRuntime calling(this);
    return velkora::scanPluginFile(formatManager, path);
}

} // namespace velkora
