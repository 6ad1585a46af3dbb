#include "hosting/runtime/LockableHostedInstrument.h"

#include "hosting/runtime/HostedPluginRuntime.h"

#include <algorithm>

namespace velkora
{

LockableHostedInstrument::LockableHostedInstrument(HostedPluginRuntime& ownerToUse,
                                                   std::unique_ptr<juce::AudioPluginInstance> childToOwn,
                                                   std::uint64_t identityToUse)
    : AudioProcessor(mirrorBuses(*childToOwn)), owner(&ownerToUse), child(std::move(childToOwn)),
      identity(identityToUse)
{
    setLatencySamples(std::max(0, child->getLatencySamples()));
    auto& observer = owner->getRenderLatencyObserver();
    observer.watch(child.get(), identity);
    child->addListener(&observer);
}

LockableHostedInstrument::~LockableHostedInstrument()
{
    auto& observer = owner->getRenderLatencyObserver();
    observer.stopWatching(child.get());
    child->removeListener(&observer);
    child.reset();
}

juce::AudioProcessor::BusesProperties
LockableHostedInstrument::mirrorBuses(const juce::AudioPluginInstance& child)
{
    BusesProperties buses;
    for (const bool isInput : {true, false})
        for (int index = 0; index < child.getBusCount(isInput); ++index)
        {
            const auto* bus = child.getBus(isInput, index);
            const auto layout = bus->getCurrentLayout();
            const bool enabled = layout.size() > 0;
            // A bus's default layout may not be the disabled set: a disabled bus keeps its last enabled
            // layout as its default and starts disabled.
            buses.addBus(isInput, bus->getName(), enabled ? layout : bus->getLastEnabledLayout(), enabled);
        }
    return buses;
}

const juce::String LockableHostedInstrument::getName() const
{
    return child->getName();
}

void LockableHostedInstrument::prepareToPlay(double sampleRate, int maximumBlockSize)
{
    const HostedPluginRuntime::ScopedCallingRuntime calling(owner);
    {
        const juce::ScopedLock lock(child->getCallbackLock());
        child->setRateAndBufferSizeDetails(sampleRate, maximumBlockSize);
        child->prepareToPlay(sampleRate, maximumBlockSize);
    }
    const auto override = latencyOverride.load();
    setLatencySamples(override >= 0 ? override : std::max(0, child->getLatencySamples()));
}

void LockableHostedInstrument::releaseResources()
{
    const HostedPluginRuntime::ScopedCallingRuntime calling(owner);
    const juce::ScopedLock lock(child->getCallbackLock());
    child->releaseResources();
}

template <typename Sample>
void LockableHostedInstrument::renderDirect(juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedLock lock(child->getCallbackLock());
    child->setPlayHead(getPlayHead());
    child->processBlock(buffer, midi);
    child->setPlayHead(nullptr);
}

template <typename Sample>
void LockableHostedInstrument::renderDirectBypassed(juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedLock lock(child->getCallbackLock());
    child->setPlayHead(getPlayHead());
    child->processBlockBypassed(buffer, midi);
    child->setPlayHead(nullptr);
}

void LockableHostedInstrument::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Called without a render context of its owner (a graph processed directly): the child plays the
    // MIDI it is given, with this node's play head.
    renderDirect(buffer, midi);
}

void LockableHostedInstrument::processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    renderDirect(buffer, midi);
}

void LockableHostedInstrument::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    renderDirectBypassed(buffer, midi);
}

void LockableHostedInstrument::processBlockBypassed(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    renderDirectBypassed(buffer, midi);
}

double LockableHostedInstrument::getTailLengthSeconds() const
{
    return child->getTailLengthSeconds();
}

bool LockableHostedInstrument::acceptsMidi() const
{
    return child->acceptsMidi();
}

bool LockableHostedInstrument::producesMidi() const
{
    return child->producesMidi();
}

bool LockableHostedInstrument::isMidiEffect() const
{
    return child->isMidiEffect();
}

void LockableHostedInstrument::reset()
{
    const HostedPluginRuntime::ScopedCallingRuntime calling(owner);
    const juce::ScopedLock lock(child->getCallbackLock());
    child->reset();
}

void LockableHostedInstrument::setNonRealtime(bool isNonRealtime) noexcept
{
    AudioProcessor::setNonRealtime(isNonRealtime);
    const HostedPluginRuntime::ScopedCallingRuntime calling(owner);
    const juce::ScopedLock lock(child->getCallbackLock());
    child->setNonRealtime(isNonRealtime);
}

int LockableHostedInstrument::getNumPrograms()
{
    return child->getNumPrograms();
}

int LockableHostedInstrument::getCurrentProgram()
{
    const HostedPluginRuntime::ScopedCallingRuntime calling(owner);
    return child->getCurrentProgram();
}

void LockableHostedInstrument::setCurrentProgram(int index)
{
    const HostedPluginRuntime::ScopedCallingRuntime calling(owner);
    child->setCurrentProgram(index);
}

const juce::String LockableHostedInstrument::getProgramName(int index)
{
    return child->getProgramName(index);
}

void LockableHostedInstrument::changeProgramName(int index, const juce::String& newName)
{
    const HostedPluginRuntime::ScopedCallingRuntime calling(owner);
    child->changeProgramName(index, newName);
}

void LockableHostedInstrument::getStateInformation(juce::MemoryBlock& destination)
{
    const HostedPluginRuntime::ScopedCallingRuntime calling(owner);
    child->getStateInformation(destination);
}

void LockableHostedInstrument::setStateInformation(const void* data, int sizeInBytes)
{
    const HostedPluginRuntime::ScopedCallingRuntime calling(owner);
    child->setStateInformation(data, sizeInBytes);
}

bool LockableHostedInstrument::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return layouts == child->getBusesLayout();
}

} // namespace velkora
