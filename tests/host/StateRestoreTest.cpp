// A host hands the plug-in a damaged chunk: the running project stays as it was and keeps playing.
#include "HeadlessHost.h"

#include <gtest/gtest.h>

using namespace velkora::testhost;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

juce::AudioBuffer<float> render(juce::AudioPluginInstance& plugin, juce::int64 from)
{
    HostTransport transport;
    transport.sampleRate = sampleRate;
    transport.samplePosition = from;
    return renderBlocks(plugin, transport, blockSize * 16, blockSize);
}
} // namespace

TEST(StateRestore, ADamagedChunkLeavesTheRunningProjectUnchangedAndPlaying)
{
    auto loaded = loadBundle(juce::File(VELKORA_BUNDLE), sampleRate, blockSize);
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    const auto& parameters = plugin.getParameters();
    ASSERT_GE(parameters.size(), 11);
    parameters[0]->setValueNotifyingHost(0.5f);  // "outputGain"
    parameters[3]->setValueNotifyingHost(0.75f); // "modulationSource3"

    plugin.prepareToPlay(sampleRate, blockSize);
    const auto before = render(plugin, 0);
    juce::MemoryBlock saved;
    plugin.getStateInformation(saved);
    const auto chunk = pluginChunkFromHostState(saved);
    ASSERT_GT(chunk.getSize(), 9u);

    auto truncated = chunk;
    truncated.setSize(chunk.getSize() / 2);
    auto corrupt = chunk;
    static_cast<char*>(corrupt.getData())[chunk.getSize() / 2] ^= 0x20;
    auto trailing = chunk;
    trailing.append("\0\0\0", 3);
    const juce::MemoryBlock empty;
    for (const auto* damaged :
         std::initializer_list<const juce::MemoryBlock*>{&truncated, &corrupt, &trailing, &empty})
    {
        const auto state = hostStateFromPluginChunk(*damaged);
        plugin.setStateInformation(state.getData(), static_cast<int>(state.getSize()));

        juce::MemoryBlock again;
        plugin.getStateInformation(again);
        EXPECT_EQ(pluginChunkFromHostState(again), chunk);
        EXPECT_FLOAT_EQ(parameters[0]->getValue(), 0.5f);
        EXPECT_FLOAT_EQ(parameters[3]->getValue(), 0.75f);
        EXPECT_GE(parameters[10]->getValue(), 0.5f); // still playing
        EXPECT_TRUE(sameAudio(render(plugin, 0), before));
    }
    plugin.releaseResources();
}
