#pragma once

#include "hosting/runtime/HostedPluginRuntime.h"
#include "hosting/runtime/OwnedChildInstance.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace velkora
{

// The graph node that owns a runtime's render child. It shows the graph the child's buses, settings and
// state, and enters the child only under the child's callback lock. While it lives it is the child that
// the runtime's latency observer watches, under the render identity it was made for.
class LockableHostedInstrument final : public juce::AudioProcessor
{
public:
    LockableHostedInstrument(HostedPluginRuntime& owner, OwnedChildInstance child,
                             std::uint64_t identity);
    ~LockableHostedInstrument() override;

    juce::AudioPluginInstance& getChild() const noexcept { return *child; }
    std::uint64_t getIdentity() const noexcept { return identity; }

    // The latency reported while an outgoing child still plays in its place; -1 reports the child's own.
    int getLatencyOverride() const noexcept { return latencyOverride.load(); }
    void setLatencyOverride(int samples) noexcept { latencyOverride.store(samples); }
    // Sets the override and reports the latency that follows from it at once (message thread).
    void overrideLatency(int samples);

    // The largest block the wrapper was prepared for; 0 while unprepared. The audio thread renders a
    // longer block in pieces of this size.
    int getPreparedBlockSize() const noexcept { return preparedBlockSize.load(std::memory_order_acquire); }
    // Channels of the buffer the child renders into: the larger of its input and output channel counts.
    int getChannelCount() const noexcept { return channelCount; }

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void reset() override;
    void setNonRealtime(bool isNonRealtime) noexcept override;
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

protected:
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

private:
    // The child's buses as they stand: same order, names and layouts.
    static BusesProperties mirrorBuses(const juce::AudioPluginInstance& child);
    // Runs the child on this thread under its callback lock, with this node's play head.
    template <typename Sample> void renderDirect(juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi);
    template <typename Sample>
    void renderDirectBypassed(juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi);
    // The render path: validates the context's tokens, takes the child's callback lock and hands the
    // child to the engine's callback; silence whenever the tokens are no longer the active ones.
    void renderFromContext(HostedPluginRuntime::RenderContext& context, juce::AudioBuffer<float>& buffer) noexcept;
    // Calls the engine's callback with a buffer of the child's channel count and spreads the result on the
    // track's channels: track channel i takes child channel min(i, last). Child's callback lock held.
    void renderChildChannels(HostedPluginRuntime::RenderContext& context, juce::AudioBuffer<float>& buffer) noexcept;

    // The runtime is only named to the threads this wrapper runs the child on (never called through), so
    // the wrapper may outlive it while its graph is taken apart on the message thread.
    HostedPluginRuntime* const owner;
    const std::shared_ptr<RenderLatencyObserver> latencyObserver;
    OwnedChildInstance child;
    const std::uint64_t identity;
    const int channelCount;
    std::atomic<int> latencyOverride{-1};
    std::atomic<int> preparedBlockSize{0};
    // The child's buffer when it has more channels than the track (child's callback lock).
    juce::AudioBuffer<float> scratch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LockableHostedInstrument)
};

} // namespace velkora
