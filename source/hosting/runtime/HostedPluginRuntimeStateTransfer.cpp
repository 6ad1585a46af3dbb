// The state of a child moving between its two instances: snapshots of the authoring instance, their
// application to the render child, the in-place restore of a saved state into both, parameter copies,
// the program parameter, program selection, and the render child's latency and tail.
#include "hosting/runtime/HostedPluginRuntime.h"
#include "hosting/runtime/NormalisedParameterValue.h"

#include "hosting/runtime/LockableHostedInstrument.h"
#include "hosting/threads/MessageThreadHandoff.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

namespace velkora
{

namespace
{
// The program-change parameter a VST 3 child built with the common framework publishes.
const juce::String vst3ProgramParameterId = "1886548852";

juce::String parameterIdOf(juce::AudioProcessorParameter* parameter)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
        return hosted->getParameterID();
    return {};
}

// Non-empty parameter IDs of an instance, each with how often it occurs and its last parameter.
struct ParameterIdIndex
{
    struct Entry
    {
        int count = 0;
        juce::AudioProcessorParameter* parameter = nullptr;
    };
    std::map<juce::String, Entry> entries;

    explicit ParameterIdIndex(juce::AudioPluginInstance& instance)
    {
        for (auto* parameter : instance.getParameters())
        {
            const auto id = parameterIdOf(parameter);
            if (id.isEmpty())
                continue;
            auto& entry = entries[id];
            ++entry.count;
            entry.parameter = parameter;
        }
    }

    // The one parameter with this ID, or null when the ID occurs never or more than once.
    juce::AudioProcessorParameter* unique(const juce::String& id) const
    {
        const auto found = entries.find(id);
        return found != entries.end() && found->second.count == 1 ? found->second.parameter : nullptr;
    }
};

} // namespace

//==============================================================================
bool HostedPluginRuntime::isVst3Instance(const juce::AudioPluginInstance& instance)
{
    return instance.getPluginDescription().pluginFormatName == "VST3";
}

bool HostedPluginRuntime::isProgramParameter(juce::AudioPluginInstance& instance,
                                             juce::AudioProcessorParameter* parameter,
                                             const juce::String& parameterId)
{
    if (parameter == nullptr || !isVst3Instance(instance))
        return false;
    if (parameterId == vst3ProgramParameterId)
        return true;

    // A parameter that merely mirrors the program list: one step per program, its value at the current
    // program's position and its text that program's name.
    const int programs = instance.getNumPrograms();
    if (programs <= 1)
        return false;
    const auto name = parameter->getName(128);
    if (!name.containsIgnoreCase("program") && !name.containsIgnoreCase("preset"))
        return false;
    if (!parameter->isDiscrete() || parameter->getNumSteps() != programs)
        return false;
    const int current = instance.getCurrentProgram();
    if (!juce::isPositiveAndBelow(current, programs))
        return false;
    const auto value = parameter->getValue();
    const auto expected = static_cast<float>(current) / static_cast<float>(programs - 1);
    if (!(std::abs(value - expected) <= sameValueTolerance))
        return false;
    const auto programName = instance.getProgramName(current);
    return programName.isNotEmpty() && parameter->getText(value, 128).equalsIgnoreCase(programName);
}

void HostedPluginRuntime::copyParameterState(juce::AudioPluginInstance& source,
                                             juce::AudioPluginInstance& target)
{
    const ScopedCallingRuntime calling(this);
    const ParameterIdIndex sourceIds(source);
    const ParameterIdIndex targetIds(target);

    for (const auto& [id, entry] : sourceIds.entries)
    {
        if (entry.count != 1)
            continue;
        auto* from = entry.parameter;
        auto* to = targetIds.unique(id);
        if (to == nullptr || !from->isAutomatable() || !to->isAutomatable() ||
            isProgramParameter(target, to, id))
            continue;
        const auto value = clampUnit(from->getValue());
        if (std::abs(value - clampUnit(to->getValue())) > sameValueTolerance)
            to->setValue(value);
    }
}

//==============================================================================
std::optional<HostedPluginRuntime::PluginSnapshot> HostedPluginRuntime::capturePluginSnapshot()
{
    PluginSnapshot snapshot;
    std::shared_ptr<juce::AudioPluginInstance> authoring;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        if (!description.has_value() || authoringInstance == nullptr)
            return std::nullopt;
        snapshot.description = *description;
        snapshot.renderIdentity = renderIdentity.load();
        authoring = authoringInstance;
    }

    // A hosted VST 3 child's state call takes the message manager's lock itself: off the message thread
    // it is taken first, and the callback lock only tried under it, so neither order can deadlock.
    const bool needsMessageLock =
        snapshot.description.pluginFormatName == "VST3" && !MessageThreadHandoff::mayRunHere();
    if (!needsMessageLock)
    {
        const juce::ScopedLock callbackScope(authoring->getCallbackLock());
        authoring->getStateInformation(snapshot.state);
        return snapshot;
    }

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + MessageThreadHandoff::waitLimitMs;
    for (;;)
    {
        const auto remaining = deadline - juce::Time::getMillisecondCounterHiRes();
        if (remaining <= 0.0)
            return std::nullopt;
        {
            const MessageThreadHandoff::BoundedLock messageLock(static_cast<int>(std::ceil(remaining)));
            if (!messageLock.isHeld())
                return std::nullopt;
            const juce::ScopedTryLock callbackScope(authoring->getCallbackLock());
            if (callbackScope.isLocked())
            {
                authoring->getStateInformation(snapshot.state);
                return snapshot;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(0));
    }
}

juce::MemoryBlock HostedPluginRuntime::captureAuthoringState()
{
    auto snapshot = capturePluginSnapshot();
    return snapshot.has_value() ? std::move(snapshot->state) : juce::MemoryBlock();
}

bool HostedPluginRuntime::describesLoadedChild(const juce::PluginDescription& loaded,
                                               const juce::PluginDescription& given)
{
    return given.pluginFormatName == loaded.pluginFormatName && given.isInstrument == loaded.isInstrument &&
           loaded.isDuplicateOf(given);
}

bool HostedPluginRuntime::applySnapshotToRender(const PluginSnapshot& snapshot)
{
    if (snapshot.state.isEmpty() || snapshot.renderIdentity == 0 || !MessageThreadHandoff::mayRunHere())
        return false;

    const juce::ScopedLock scope(runtimeLock);
    juce::AudioProcessorGraph::Node::Ptr node;
    std::optional<juce::PluginDescription> loaded;
    std::uint64_t identity = 0;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        node = renderNode;
        loaded = description;
        identity = renderIdentity.load();
    }
    if (node == nullptr || !loaded.has_value() || snapshot.renderIdentity != identity ||
        !describesLoadedChild(*loaded, snapshot.description))
        return false;
    auto* child = renderChildOf(node.get());
    if (child == nullptr)
        return false;

    if (identity == lastRenderIdentity && snapshot.state == lastRenderState)
        return true;

    // The audio thread leaves the child alone until the engine acknowledges the new state.
    finalisedToken = {};
    activeIdentity = 0;
    activeSerial = 0;
    ++renderEpoch;
    {
        const juce::ScopedLock callbackScope(child->getCallbackLock());
        const ScopedCallingRuntime calling(this);
        child->setStateInformation(snapshot.state.getData(), static_cast<int>(snapshot.state.getSize()));
    }

    installState = snapshot.state;
    installIdentity = identity;
    lastRenderState = snapshot.state;
    lastRenderIdentity = identity;
    finalisedToken = {identity, preparationSerialCounter};
    return true;
}

std::optional<HostedPluginRuntime::PluginSnapshot> HostedPluginRuntime::pushAuthoringStateToRender()
{
    if (!MessageThreadHandoff::mayRunHere())
        return std::nullopt;
    auto snapshot = capturePluginSnapshot();
    if (!snapshot.has_value() || !applySnapshotToRender(*snapshot))
        return std::nullopt;
    completeRenderPreparation(getRenderPreparationToken());
    return snapshot;
}

//==============================================================================
bool HostedPluginRuntime::restoreSnapshot(const PluginSnapshot& snapshot)
{
    return restoreAndAcknowledge(snapshot.state, &snapshot.description);
}

bool HostedPluginRuntime::restoreState(const juce::MemoryBlock& state)
{
    return restoreAndAcknowledge(state, nullptr);
}

bool HostedPluginRuntime::restoreAndAcknowledge(const juce::MemoryBlock& state,
                                                const juce::PluginDescription* expected)
{
    int openGestures = 0;
    const bool restored = restoreStateInPlace(state, expected, openGestures);
    emitAbandonedGestureEnds(openGestures);
    // With a callback set, the engine acknowledges once it has restored the rest of the track.
    if (restored && !onRenderPreparation)
        completeRenderPreparation(getRenderPreparationToken());
    return restored;
}

bool HostedPluginRuntime::restoreStateInPlace(const juce::MemoryBlock& state,
                                              const juce::PluginDescription* expected, int& openGestures)
{
    openGestures = 0;
    // Off the message thread this waits for the message thread a bounded time; when that runs out
    // nothing has been touched.
    const RuntimeAndMessageLock lock(*this);
    if (!lock.isHeld())
        return false;

    juce::AudioProcessorGraph::Node::Ptr node;
    std::shared_ptr<juce::AudioPluginInstance> authoring;
    std::shared_ptr<AuthoringPreviewRunner> runner;
    std::optional<juce::PluginDescription> loaded;
    std::uint64_t identity = 0;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        node = renderNode;
        authoring = authoringInstance;
        runner = previewRunner;
        loaded = description;
        identity = renderIdentity.load();
    }
    if (node == nullptr || authoring == nullptr || !loaded.has_value() || state.isEmpty())
        return false;
    if (expected != nullptr && !describesLoadedChild(*loaded, *expected))
        return false;
    auto* child = renderChildOf(node.get());
    if (child == nullptr || identity == 0 || preparationSerialCounter == 0)
        return false;

    // Silent from here until the engine acknowledges the restored state.
    finalisedToken = {};
    activeIdentity = 0;
    activeSerial = 0;
    ++renderEpoch;
    if (runner != nullptr)
        runner->stop();

    openGestures = detachParameterListeners();

    markAuthoringChanged();
    pumpAuthoringPreview();

    const auto size = static_cast<int>(state.getSize());
    {
        const juce::ScopedLock callbackScope(authoring->getCallbackLock());
        const ScopedCallingRuntime calling(this);
        authoring->setStateInformation(state.getData(), size);
    }
    {
        const juce::ScopedLock callbackScope(child->getCallbackLock());
        const ScopedCallingRuntime calling(this);
        child->setStateInformation(state.getData(), size);
    }
    {
        const juce::ScopedLock authoringScope(authoring->getCallbackLock());
        const juce::ScopedLock renderScope(child->getCallbackLock());
        copyParameterState(*authoring, *child);
    }

    markAuthoringChanged();
    pumpAuthoringPreview();

    int program = -1;
    juce::MemoryBlock restored;
    {
        const juce::ScopedLock callbackScope(authoring->getCallbackLock());
        const ScopedCallingRuntime calling(this);
        program = authoring->getCurrentProgram();
        authoring->getStateInformation(restored);
    }
    if (restored.isEmpty())
        restored = state;

    installState = restored;
    installIdentity = identity;
    // The render child no longer holds the state last applied to it: the next snapshot is applied
    // whatever it is.
    lastRenderState.reset();
    lastRenderIdentity = 0;
    finalisedToken = {identity, preparationSerialCounter};

    openRestoreBaseline(*authoring, program, restored);

    // With the window open, every new capture slot takes its current value as its baseline value.
    mapAuthoringParameters(authoring, node);

    armPostRestoreProgramExpectation(program);

    if (prepared && runner != nullptr)
        runner->start(
            sampleRate,
            std::max({1, authoring->getTotalNumInputChannels(), authoring->getTotalNumOutputChannels()}),
            previewBlockSizeForRate(sampleRate));
    return true;
}

//==============================================================================
bool HostedPluginRuntime::applyAuthoringState(const juce::MemoryBlock& state)
{
    std::shared_ptr<juce::AudioPluginInstance> authoring;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        authoring = authoringInstance;
    }
    if (authoring == nullptr || state.isEmpty())
        return false;

    // A hosted VST 3 child's state calls need the message thread; elsewhere its lock is waited for a
    // bounded time.
    const MessageThreadHandoff::BoundedLock messageLock;
    if (!messageLock.isHeld())
        return false;

    {
        const juce::ScopedLock callbackScope(authoring->getCallbackLock());
        const ScopedCallingRuntime calling(this);
        juce::MemoryBlock current;
        authoring->getStateInformation(current);
        if (current != state)
            authoring->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    }

    {
        const juce::ScopedLock tableScope(parameterTableLock);
        if (mappedInstance.load() == authoring.get())
        {
            const auto count = std::min(parameterTable.size(), parameterObjects.size());
            for (size_t index = 0; index < count; ++index)
                if (auto* parameter = parameterObjects[index])
                {
                    const auto value = parameter->getValue();
                    if (std::isfinite(value))
                        parameterTable[index].value = clampUnit(value);
                }
            // The child may report the values of the state it was given later, from its own thread.
            expectEchoesOfCurrentValuesLocked();
        }
    }

    markAuthoringChanged();
    pumpAuthoringPreview();

    // While the restore window is open, what the runtime wrote is the new baseline, not an edit.
    if (expectedProgram.load() != -1 && !baselineInvalidated.load())
    {
        juce::MemoryBlock now;
        {
            const juce::ScopedLock callbackScope(authoring->getCallbackLock());
            const ScopedCallingRuntime calling(this);
            authoring->getStateInformation(now);
        }
        if (isRestoreWindowOpen() && mappedInstance.load() == authoring.get())
        {
            const juce::ScopedLock baselineScope(restoreBaselineLock);
            if (baselineInstance == authoring.get() && isRestoreWindowOpen())
                baselineState = std::move(now);
        }
    }
    return true;
}

bool HostedPluginRuntime::setAuthoringProgram(int programIndex)
{
    bool selected = false;
    beginDeferredNotifications();
    {
        const juce::ScopedLock scope(runtimeLock);
        std::shared_ptr<juce::AudioPluginInstance> authoring;
        {
            const juce::ScopedLock nodeScope(nodeLock);
            authoring = authoringInstance;
        }
        // Compared unsigned, so a negative index is refused too.
        if (authoring != nullptr &&
            static_cast<unsigned int>(programIndex) < static_cast<unsigned int>(authoring->getNumPrograms()))
        {
            {
                // Not marked as the runtime's own call: the child's reports of the change are edits.
                const juce::ScopedLock callbackScope(authoring->getCallbackLock());
                if (programIndex != authoring->getCurrentProgram() && expectedProgram.load() != -1)
                    baselineInvalidated = true;
                authoring->setCurrentProgram(programIndex);
            }
            // A program moves values no capture carries: the next drain reads them all again.
            authoringStateChanged = true;
            ++captureRevision;
            markAuthoringChanged();
            pumpAuthoringPreview();
            selected = true;
        }
    }
    endDeferredNotifications();
    return selected;
}

//==============================================================================
bool HostedPluginRuntime::refreshRenderLatency()
{
    if (!MessageThreadHandoff::mayRunHere())
        return false;

    const juce::ScopedLock scope(runtimeLock);
    if (!prepared)
        return false;

    juce::AudioProcessorGraph::Node::Ptr node;
    std::uint64_t identity = 0;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        node = renderNode;
        identity = renderIdentity.load();
    }
    auto* wrapper = node != nullptr ? dynamic_cast<LockableHostedInstrument*>(node->getProcessor()) : nullptr;
    if (wrapper == nullptr)
        return false;

    const auto changes = renderLatencyObserver->getLatencyChangeCount();
    if (changes == handledLatencyChanges || identity == 0 ||
        identity != renderLatencyObserver->getWatchedIdentity() ||
        renderLatencyObserver->getWatchedChild() != &wrapper->getChild())
        return false;

    handledLatencyChanges = changes;
    // While an outgoing child still plays in its place, the wrapper keeps reporting that child's latency.
    if (wrapper->getLatencyOverride() >= 0)
        return true;
    const auto latency = std::max(0, wrapper->getChild().getLatencySamples());
    if (wrapper->getLatencySamples() != latency)
    {
        wrapper->setLatencySamples(latency);
        rebuildGraph();
    }
    return true;
}

double HostedPluginRuntime::getRenderTailLengthSeconds() const
{
    const juce::ScopedLock nodeScope(nodeLock);
    if (renderNode == nullptr)
        return 0.0;
    const auto seconds = renderNode->getProcessor()->getTailLengthSeconds();
    return seconds > 0.0 ? seconds : 0.0;
}

} // namespace velkora
