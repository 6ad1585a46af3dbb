#include "hosting/runtime/HostedPluginRuntime.h"

#include "hosting/runtime/LockableHostedInstrument.h"

#include <algorithm>
#include <cmath>

namespace velkora
{

namespace
{

// Values closer than this to a parameter's current value are not set again.
constexpr float unchangedValueTolerance = 1.0e-7f;

float clampedValue(float value) noexcept
{
    return std::clamp(value, 0.0f, 1.0f);
}

// The authoring parameter a text names: only hosted parameters have a stable ID to match, and an ID match
// anywhere in the list wins over a name match; among equal names the first in the child's order wins.
juce::HostedAudioProcessorParameter* findHostedParameter(juce::AudioPluginInstance& instance,
                                                         const juce::String& idOrName)
{
    const auto& parameters = instance.getParameters();
    for (auto* parameter : parameters)
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
            if (hosted->getParameterID() == idOrName)
                return hosted;
    for (auto* parameter : parameters)
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
            if (hosted->getName(128) == idOrName)
                return hosted;
    return nullptr;
}

} // namespace

//==============================================================================
std::vector<HostedPluginRuntime::AuthoringParameter> HostedPluginRuntime::getAuthoringParameters() const
{
    const juce::ScopedLock tableScope(parameterTableLock);
    auto parameters = parameterTable;
    const auto count = std::min(parameters.size(), parameterObjects.size());
    const auto slots =
        captureSlots != nullptr ? std::min(count, static_cast<std::size_t>(captureSlotCount.load())) : 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        // A report not yet judged (held for the host's reading of all values, or a stale value waiting to
        // be put right) is not the project's yet: the value in force is.
        if (i < slots &&
            (captureSlots[i].heldReport.load() >= 0.0f || captureSlots[i].staleEcho.load() >= 0.0f))
        {
            parameters[i].value = captureSlots[i].inForce.load(std::memory_order_relaxed);
            continue;
        }
        // The live value, read without the instance's callback lock; the table itself keeps its own.
        if (const auto* parameter = parameterObjects[i])
            if (const auto live = parameter->getValue(); std::isfinite(live))
                parameters[i].value = clampedValue(live);
    }
    return parameters;
}

bool HostedPluginRuntime::setAuthoringParameterValue(const juce::String& idOrName, float value)
{
    if (!std::isfinite(value))
        return false;

    // The listeners take this as an edit from outside and report it once every lock here is released.
    beginDeferredNotifications();
    bool found = false;
    {
        const juce::ScopedLock scope(runtimeLock);
        std::shared_ptr<juce::AudioPluginInstance> authoring;
        {
            const juce::ScopedLock nodeScope(nodeLock);
            authoring = authoringInstance;
        }
        if (authoring != nullptr)
        {
            const juce::ScopedLock callbackScope(authoring->getCallbackLock());
            if (auto* parameter = findHostedParameter(*authoring, idOrName))
            {
                found = true;
                const auto target = clampedValue(value);
                const auto current = parameter->getValue();
                if (!std::isfinite(current) || std::abs(current - target) > unchangedValueTolerance)
                {
                    parameter->beginChangeGesture();
                    parameter->setValueNotifyingHost(target);
                    markAuthoringChanged();
                    parameter->endChangeGesture();
                }
            }
        }
    }
    endDeferredNotifications();
    return found;
}

std::optional<float> HostedPluginRuntime::getAuthoringParameterValue(const juce::String& idOrName) const
{
    std::shared_ptr<juce::AudioPluginInstance> authoring;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        authoring = authoringInstance;
    }
    if (authoring == nullptr)
        return std::nullopt;
    if (const auto* parameter = findHostedParameter(*authoring, idOrName))
        return parameter->getValue();
    return std::nullopt;
}

bool HostedPluginRuntime::applyAuthoringParameterValues(const std::vector<AuthoringParameterValue>& values,
                                                        bool alsoRender)
{
    // Off the message thread (a state restore) this waits for the message manager only within the bound.
    const RuntimeAndMessageLock lock(*this);
    if (!lock.isHeld())
        return false;

    const auto captureStep =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(getParameterCaptureState()));
    // While the user edits a step's locks, the render child plays that step's values, not these.
    const bool applyToRender = alsoRender && captureStep == -1;

    struct Noted
    {
        int index = -1;
        juce::AudioProcessorParameter* parameter = nullptr;
        RenderParameterBinding::Entry entry;
        float value = 0.0f;
    };
    std::vector<Noted> noted;
    noted.reserve(values.size());

    bool result = true;
    std::shared_ptr<juce::AudioPluginInstance> authoring;
    juce::AudioProcessorGraph::Node::Ptr node;
    juce::AudioPluginInstance* renderChild = nullptr;
    // Keeps the slots of the noted values.
    std::shared_ptr<ParameterCaptureSlot[]> slots;
    {
        const juce::ScopedLock tableScope(parameterTableLock);
        authoring = mappedAuthoringInstance;
        slots = captureSlots;
        node = mirrorNode;
        renderChild = renderChildOf(node.get());
        if (authoring == nullptr || node == nullptr || renderChild == nullptr)
            return false;

        const auto count = std::min({parameterTable.size(), parameterObjects.size(), bindingEntries.size()});
        for (const auto& element : values)
        {
            const auto position = static_cast<std::size_t>(element.index);
            if (element.index < 0 || position >= count || parameterObjects[position] == nullptr ||
                !parameterTable[position].mapped || !std::isfinite(element.value))
            {
                result = false;
                continue;
            }
            noted.push_back({element.index, parameterObjects[position], bindingEntries[position],
                             clampedValue(element.value)});
        }
    }

    if (!noted.empty())
    {
        {
            const juce::ScopedLock callbackScope(authoring->getCallbackLock());
            const ScopedCallingRuntime calling(this);
            for (auto& element : noted)
            {
                // Expected before the write: a child rendered on another thread may report it at once.
                expectEcho(slots[static_cast<size_t>(element.index)], element.value);
                element.parameter->setValueNotifyingHost(element.value);
                element.value = clampedValue(element.parameter->getValue());
                // A child that steps or rounds what it is given shows, and reports, its own value.
                expectEcho(slots[static_cast<size_t>(element.index)], element.value);
            }
        }

        markAuthoringChanged();
        pumpAuthoringPreview();
        if (renderedChangeCount.load() == authoringChangeCount.load())
        {
            // Rendered at once: the child may have adjusted a value while processing it.
            const juce::ScopedLock callbackScope(authoring->getCallbackLock());
            for (auto& element : noted)
            {
                element.value = clampedValue(element.parameter->getValue());
                expectEcho(slots[static_cast<size_t>(element.index)], element.value);
            }
        }

        if (applyToRender)
        {
            const juce::ScopedLock renderScope(renderChild->getCallbackLock());
            for (auto& element : noted)
                applyRenderParameterValue(element.entry, element.value);
        }
    }

    {
        const juce::ScopedLock tableScope(parameterTableLock);
        if (mappedAuthoringInstance != authoring || mirrorNode != node)
        {
            result = false;
        }
        else
        {
            for (const auto& element : noted)
            {
                const auto position = static_cast<std::size_t>(element.index);
                if (position < parameterTable.size() && position < parameterObjects.size() &&
                    parameterObjects[position] == element.parameter)
                    parameterTable[position].value = element.value;
            }
        }
    }

    refreshBaselineStateFromAuthoring(*authoring);
    return result;
}

bool HostedPluginRuntime::bindRenderParameters(const std::vector<int>& parameterIndices,
                                               RenderParameterBinding& binding)
{
    RenderParameterBinding made;
    {
        const juce::ScopedLock tableScope(parameterTableLock);
        if (mirrorNode == nullptr)
        {
            if (!parameterIndices.empty())
                return false;
            binding = {};
            return true;
        }

        made.renderNode = mirrorNode;
        made.renderChild = renderChildOf(mirrorNode.get());
        if (made.renderChild == nullptr)
            return false;
        made.captureWords = bindingCaptureSlots;

        made.entries.reserve(parameterIndices.size());
        const auto count = std::min(parameterTable.size(), bindingEntries.size());
        for (const int index : parameterIndices)
        {
            const auto position = static_cast<std::size_t>(index);
            if (index < 0 || position >= count || !parameterTable[position].mapped ||
                bindingEntries[position].renderParameter == nullptr)
                return false;
            made.entries.push_back(bindingEntries[position]);
        }
    }
    // The old contents go here, outside the table lock.
    binding = std::move(made);
    return true;
}

void HostedPluginRuntime::applyRenderParameterValue(RenderParameterBinding::Entry& entry,
                                                    float value) noexcept
{
    if (entry.renderParameter == nullptr)
        return;
    const ScopedCallingRuntime calling(this);
    entry.renderParameter->setValue(clampedValue(value));
}

//==============================================================================
void HostedPluginRuntime::pumpAuthoringPreview()
{
    if (!authoringChangePending.load())
        return;

    const juce::ScopedLock scope(runtimeLock);
    std::shared_ptr<juce::AudioPluginInstance> authoring;
    std::shared_ptr<AuthoringPreviewRunner> runner;
    {
        const juce::ScopedLock nodeScope(nodeLock);
        authoring = authoringInstance;
        runner = previewRunner;
    }

    if (authoring == nullptr || authoring->getPluginDescription().pluginFormatName != "VST3")
    {
        // Nothing can render the change.
        authoringChangePending = false;
        renderedChangeCount = authoringChangeCount.load();
        return;
    }

    if (!authoringPrepared)
    {
        // The first preparation or preview render settles it.
        authoringChangePending = true;
        return;
    }

    if (runner != nullptr && runner->isEnabled() && runner->isThreadRunning() &&
        runner->getActivity()->visibleEditors.load() > 0)
    {
        runner->getActivity()->wake.signal();
        return;
    }

    const int channels =
        std::max({1, authoring->getTotalNumInputChannels(), authoring->getTotalNumOutputChannels()});
    if (nudgeBuffer.getNumChannels() != channels || nudgeBuffer.getNumSamples() != 1)
        nudgeBuffer.setSize(channels, 1);

    const juce::ScopedLock callbackScope(authoring->getCallbackLock());
    if (authoring->isSuspended())
    {
        authoringChangePending = true;
        return;
    }
    if (authoringChangePending.exchange(false))
    {
        const auto covered = authoringChangeCount.load();
        {
            const ScopedCallingRuntime calling(this);
            nudgeBuffer.clear();
            nudgeMidi.clear();
            authoring->processBlock(nudgeBuffer, nudgeMidi);
        }
        renderedChangeCount = covered;
        scheduleAuthoringControlService();
    }
}

void HostedPluginRuntime::scheduleAuthoringControlService()
{
    postOnce(authoringControlServicePosted, &HostedPluginRuntime::emitAuthoringChange);
}

void HostedPluginRuntime::postOnce(std::atomic<bool>& pending, void (HostedPluginRuntime::*work)())
{
    if (pending.exchange(true))
        return;

    const bool posted = juce::MessageManager::callAsync(
        [token = lifetimeToken, flag = &pending, work]
        {
            const std::lock_guard<std::recursive_mutex> fence(token->mutex);
            if (auto* owner = token->owner)
            {
                // The flag is the owner's: it lives as long as the owner does.
                *flag = false;
                (owner->*work)();
            }
        });
    if (!posted)
        pending = false;
}

} // namespace velkora
