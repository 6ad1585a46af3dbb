/*
 * Wraps a hosted child plug-in so that an audio graph can run it as one of its own nodes. Float
 * blocks take one of two paths: with a render context of the owning runtime, the context is
 * checked, the child locked and the engine's callback given the child; otherwise the child
 * processes the block directly. Preparation must come before rendering, since it sizes the buffer
 * used when the child has more channels than the track. Most remaining calls are forwarded to the
 * child, and those that may make it report changes are marked as the runtime's own.
 */
#include "hosting/runtime/LockableHostedInstrument.h"

#include "hosting/runtime/HostedPluginRuntime.h"

#include <algorithm>

namespace velkora
{

// The initialisation order matters: the buses are mirrored while childToOwn still holds the child,
// which is then moved into the member, and channelCount is read through that member. A child with
// 2 inputs and 6 outputs gives a channelCount of 6.
LockableHostedInstrument::LockableHostedInstrument(HostedPluginRuntime& ownerToUse,
                                                   OwnedChildInstance childToOwn,
                                                   std::uint64_t identityToUse)
    : AudioProcessor(mirrorBuses(*childToOwn)), owner(&ownerToUse),
      latencyObserver(ownerToUse.shareRenderLatencyObserver()), child(std::move(childToOwn)),
      identity(identityToUse),
      channelCount(std::max(child->getTotalNumInputChannels(), child->getTotalNumOutputChannels()))
{
    setLatencySamples(std::max(0, child->getLatencySamples()));
    // The observer learns the child and its identity before it is registered as listener, so no
    // report reaches it without them.
    latencyObserver->watch(child.get(), identity);
    child->addListener(latencyObserver.get());
}

LockableHostedInstrument::~LockableHostedInstrument()
{
    // Both calls need the child alive, so the observer is detached before the child is destroyed.
    latencyObserver->stopWatching(child.get());
    child->removeListener(latencyObserver.get());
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
            // A bus whose current layout has no channels counts as disabled.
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
        // The rate and block size are set first because prepareToPlay does not store them itself;
        // a child that asks for its sample rate while preparing would otherwise see the old one.
        child->setRateAndBufferSizeDetails(sampleRate, maximumBlockSize);
        child->prepareToPlay(sampleRate, maximumBlockSize);
        const int block = std::max(1, maximumBlockSize);
        // Contents need not survive, and an allocation that is already large enough is reused.
        scratch.setSize(std::max(1, channelCount), block, false, false, true);
        // Published only once the child and scratch are ready for blocks of this size.
        preparedBlockSize.store(block, std::memory_order_release);
    }
    // Preparing can change the child's latency, so the reported value is worked out again, with
    // any override still winning.
    overrideLatency(latencyOverride.load());
}

void LockableHostedInstrument::overrideLatency(int samples)
{
    latencyOverride.store(samples);
    // Zero is a real override: with a child latency of 64, an override of 0 reports 0, while -1
    // reports 64.
    setLatencySamples(samples >= 0 ? samples : std::max(0, child->getLatencySamples()));
}

void LockableHostedInstrument::releaseResources()
{
    const HostedPluginRuntime::ScopedCallingRuntime calling(owner);
    const juce::ScopedLock lock(child->getCallbackLock());
    // Cleared before the child lets go of its resources, so the size never announces a child
    // already released.
    preparedBlockSize.store(0, std::memory_order_release);
    child->releaseResources();
}

template <typename Sample>
void LockableHostedInstrument::renderDirect(juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedLock lock(child->getCallbackLock());
    child->setPlayHead(getPlayHead());
    child->processBlock(buffer, midi);
    // The play head is lent for this block only; the child must not keep a pointer that may be
    // stale afterwards.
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
    auto* context = HostedPluginRuntime::getCurrentRenderContext();
    if (context != nullptr && context->runtime == owner && context->childMidi != nullptr &&
        context->callback != nullptr)
    {
        // The midi argument is not used on this path: the child's events come from the context.
        renderFromContext(*context, buffer);
        return;
    }
    // Called without a render context of its owner (a graph processed directly): the child plays the
    // MIDI it is given, with this node's play head.
    renderDirect(buffer, midi);
}

void LockableHostedInstrument::renderFromContext(HostedPluginRuntime::RenderContext& context,
                                                 juce::AudioBuffer<float>& buffer) noexcept
{
    if (!context.isStillValid(identity))
    {
        buffer.clear();
        return;
    }

    // The message thread holds the lock while it changes the child (a state transfer, a preparation, a
    // program change). Waiting is worth it only while this block's preparation is still the active one:
    // whatever invalidates it first never makes the audio thread wait.
    auto& lock = child->getCallbackLock();
    if (!lock.tryEnter())
    {
        // The context may have become invalid since the first check, for instance through the very
        // change that holds the lock; then silence is returned without waiting.
        if (!context.isStillValid(identity))
        {
            buffer.clear();
            return;
        }
        lock.enter();
    }

    // Checked again under the lock, because a state transfer may have finished during the wait and
    // left this block's preparation outdated.
    if (context.isStillValid(identity))
    {
        // Stays untouched on the silent paths, so the flag tells whether a block got as far as the
        // child's turn.
        context.rendered = true;
        renderChildChannels(context, buffer);
        // Moves on to the next piece of a split block: from offset 0, pieces of 512, 512 and 176
        // samples start at 0, 512 and 1024.
        context.sampleOffset += buffer.getNumSamples();
    }
    else
    {
        buffer.clear();
    }
    // The lock is released by hand, so no return may be added between taking it and this line.
    lock.exit();
}

void LockableHostedInstrument::renderChildChannels(HostedPluginRuntime::RenderContext& context,
                                                   juce::AudioBuffer<float>& buffer) noexcept
{
    const int trackChannels = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();
    const auto call = [&](juce::AudioBuffer<float>& childBuffer)
    { context.callback(context.userData, *child, childBuffer, *context.childMidi, context.sampleOffset); };

    // A child without channels is not called at all.
    if (channelCount <= 0)
    {
        buffer.clear();
        return;
    }
    if (channelCount == trackChannels)
    {
        call(buffer);
        return;
    }
    if (channelCount < trackChannels)
    {
        // The child writes its own channels in place; the last of them fills the track's others.
        juce::AudioBuffer<float> childView(buffer.getArrayOfWritePointers(), channelCount, samples);
        call(childView);
        // For a stereo child on a four-channel track, channels 2 and 3 both receive a copy of
        // channel 1.
        for (int channel = channelCount; channel < trackChannels; ++channel)
            buffer.copyFrom(channel, 0, buffer, channelCount - 1, 0, samples);
        return;
    }
    // More child channels than the track has: the child renders into its own buffer, and the track
    // takes the first of them. A piece longer than the buffer was prepared for is never rendered.
    if (samples > scratch.getNumSamples() || scratch.getNumChannels() < channelCount)
    {
        buffer.clear();
        return;
    }
    juce::AudioBuffer<float> childView(scratch.getArrayOfWritePointers(), channelCount, samples);
    // The scratch buffer still holds the previous block's audio, which a child that adds to its
    // buffer would repeat.
    childView.clear();
    call(childView);
    // With a four-channel child on a stereo track, child channels 0 and 1 are heard and 2 and 3
    // are dropped.
    for (int channel = 0; channel < trackChannels; ++channel)
        buffer.copyFrom(channel, 0, childView, channel, 0, samples);
}

void LockableHostedInstrument::processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    // Render contexts carry a float callback, so double blocks go straight to the child.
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
    // The wrapper's own flag is set as well, so that it agrees with the child's.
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
    // Only the child's present layout is accepted, which keeps the mirrored buses and the fixed
    // channelCount true.
    return layouts == child->getBusesLayout();
}

} // namespace velkora
