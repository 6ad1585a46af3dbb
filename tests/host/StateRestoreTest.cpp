// A host hands the plug-in a damaged chunk: the running project stays as it was and keeps playing. A
// document another program wrote is saved back into one the plug-in reads again, losing nothing.
#include "HeadlessHost.h"
#include "support/PeerStateDocuments.h"

#include <gtest/gtest.h>

using namespace velkora::testhost;

namespace
{
// Both tests drive the loaded bundle purely through the host's save and restore calls. State
// crosses two layers: pluginChunkFromHostState takes the plug-in's own chunk out of what the host
// stores, and hostStateFromPluginChunk wraps a chunk up again before it is restored. The first
// test takes a baseline of audio and chunk, then compares both again after each damaged restore.
// The second looks for a fixed point, where reading a saved chunk and saving again gives the same
// bytes.
constexpr double restoreSampleRate = 48000.0;
constexpr int restoreBlockSize = 256;

// Each call starts from a fresh transport, so two renders from the same position can be compared.
// The length is 16 blocks of 256, that is 4096 frames or about 85 ms at 48 kHz.
juce::AudioBuffer<float> render(juce::AudioPluginInstance& plugin, juce::int64 from)
{
    velkora::testhost::HostTransport transport;
    transport.sampleRate = restoreSampleRate;
    transport.samplePosition = from;
    return renderBlocks(plugin, transport, restoreBlockSize * 16, restoreBlockSize);
}
} // namespace

TEST(StateRestore, ADamagedChunkLeavesTheRunningProjectUnchangedAndPlaying)
{
    auto loaded = loadBundle(juce::File(VELKORA_BUNDLE), restoreSampleRate, restoreBlockSize);
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    const auto& parameters = plugin.getParameters();
    ASSERT_GE(parameters.size(), 11);
    // These values go in before the baseline render and the save, so both carry them.
    parameters[0]->setValueNotifyingHost(0.5f);  // "outputGain"
    parameters[3]->setValueNotifyingHost(0.75f); // "modulationSource3"

    plugin.prepareToPlay(restoreSampleRate, restoreBlockSize);
    const auto before = render(plugin, 0);
    juce::MemoryBlock saved;
    plugin.getStateInformation(saved);
    const auto chunk = pluginChunkFromHostState(saved);
    ASSERT_GT(chunk.getSize(), 9u);

    auto truncated = chunk;
    truncated.setSize(chunk.getSize() / 2);
    auto corrupt = chunk;
    // One bit changes and the size does not, so the length alone cannot give this damage away.
    static_cast<char*>(corrupt.getData())[chunk.getSize() / 2] ^= 0x20;
    auto trailing = chunk;
    // The length is passed explicitly because the literal, read as a C string, would end at its
    // first zero.
    trailing.append("\0\0\0", 3);
    const juce::MemoryBlock empty;
    for (const auto* damaged :
         std::initializer_list<const juce::MemoryBlock*>{&truncated, &corrupt, &trailing, &empty})
    {
        // The wrapper is built around the damaged bytes, so the damage lies in the chunk and not
        // in the host's own layer. Nothing is reset between rounds: each case starts from what the
        // one before left.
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

TEST(StateRestore, APeerDocumentIsSavedWithItsBusesAndItsUnloadedChildAndReadsBackUnchanged)
{
    auto loaded = loadBundle(juce::File(VELKORA_BUNDLE), restoreSampleRate, restoreBlockSize);
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    const auto saveChunk = [&plugin]
    {
        juce::MemoryBlock state;
        plugin.getStateInformation(state);
        return pluginChunkFromHostState(state);
    };
    const auto readChunk = [&plugin](const juce::MemoryBlock& chunk)
    {
        const auto state = hostStateFromPluginChunk(chunk);
        plugin.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    };

    for (const auto& document : velkora::fixtures::peerDocuments())
    {
        SCOPED_TRACE(document.name);
        readChunk(document.chunk);
        const auto first = saveChunk();
        readChunk(first);
        // The first save may differ from the peer's bytes. What must hold is that the plug-in's
        // own output survives another round.
        EXPECT_EQ(saveChunk(), first);
    }

    // The last one has a track on the third bus and an instrument whose child was never loaded.
    const auto& document = velkora::fixtures::peerDocuments().back();
    // The loop ended on the plug-in's own save, so the peer's original is read again here.
    readChunk(document.chunk);
    const auto saved = saveChunk();
    const auto root = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getChildByName("OUTPUTS")->getNumChildElements(), 2);
    const auto* track = root->getChildByAttribute("index", "1");
    ASSERT_NE(track, nullptr);
    // Lineage and revision must come back exactly; a save that counted the revision up would no
    // longer give "7".
    EXPECT_EQ(track->getStringAttribute("childStateLineage"), "{6c1f00d2-8a3e-4b5c-9d10-0123456789ab}");
    EXPECT_EQ(track->getStringAttribute("childStateRevision"), "7");
    ASSERT_NE(track->getChildByName("PLUGIN"), nullptr);
    ASSERT_NE(track->getChildByName("CHILD_STATE"), nullptr);
    EXPECT_EQ(track->getChildByName("CHILD_STATE")->getAllSubText(), velkora::fixtures::peerChildText(40));
    EXPECT_EQ(track->getChildByName("PLUGIN")->getStringAttribute("file"), "/plugins/Synth.vst3");
}
