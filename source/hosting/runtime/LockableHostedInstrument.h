#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace velkora
{

class HostedPluginRuntime;

// The graph node that owns a runtime's render child. It shows the graph the child's buses, settings and
// state, and enters the child only under the child's callback lock. While it lives it is the child that
// the runtime's latency observer watches, under the render identity it was made for.
class LockableHostedInstrument final : public juce::AudioProcessor
{
public:
    LockableHostedInstrument(HostedPluginRuntime& owner, std::unique_ptr<juce::AudioPluginInstance> child,
                             std::uint64_t identity);
    ~LockableHostedInstrument() override;

    juce::AudioPluginInstance& getChild() const noexcept { return *child; }
    std::uint64_t getIdentity() const noexcept { return identity; }

    // The latency reported while an outgoing child still plays in its place; -1 reports the child's own.
    int getLatencyOverride() const noexcept { return latencyOverride.load(); }
    void setLatencyOverride(int samples) noexcept { latencyOverride.store(samples); }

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

    HostedPluginRuntime* const owner;
    std::unique_ptr<juce::AudioPluginInstance> child;
    const std::uint64_t identity;
    std::atomic<int> latencyOverride{-1};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LockableHostedInstrument)
};

} // namespace velkora
