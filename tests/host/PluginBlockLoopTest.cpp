// The block loop and its preparation as a VST 3 host drives them through the built bundle.
#include "HeadlessHost.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velkora::testhost;

namespace
{
constexpr double loopSampleRate = 48000.0;
constexpr int loopBlockSize = 256;

// A failed load is recorded here without ending the test and comes back as null, so each caller
// has to check the pointer before using it. A loaded instance is already prepared, and the caller
// releases its resources.
std::unique_ptr<juce::AudioPluginInstance> loadPrepared()
{
    auto loaded = loadBundle(juce::File(VELKORA_BUNDLE), loopSampleRate, loopBlockSize);
    EXPECT_NE(loaded.instance, nullptr) << loaded.error;
    if (loaded.instance != nullptr)
        loaded.instance->prepareToPlay(loopSampleRate, loopBlockSize);
    // The move is spelled out because a member of a local struct is not moved implicitly on
    // return, and a unique_ptr cannot be copied.
    return std::move(loaded.instance);
}
} // namespace

TEST(PluginBlockLoop, ReportsAnOpenEndedTailAndNoLatencyWithoutChildren)
{
    auto plugin = loadPrepared();
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(std::isinf(plugin->getTailLengthSeconds()));
    EXPECT_EQ(plugin->getLatencySamples(), 0);
    plugin->releaseResources();
}

TEST(PluginBlockLoop, SendsNoMidiBackAndStaysSilentThroughTransportChanges)
{
    auto plugin = loadPrepared();
    ASSERT_NE(plugin, nullptr);
    auto* play = plugin->getParameters()[10];
    // The parameter was picked by position; checking its name stops the test if another one sits
    // at index 10.
    ASSERT_EQ(play->getName(16), "Play");

    struct Case
    {
        const char* name;
        bool playing;
        bool provideTempo;
        double bpm;
        float play;
    };
    const Case cases[] = {
        {"playing", true, true, 120.0, 1.0f},
        {"play switched off", true, true, 120.0, 0.0f},
        {"no tempo from the host", true, false, 120.0, 1.0f},
        {"host stopped", false, true, 90.0, 1.0f},
        {"another tempo", true, true, 173.0, 1.0f},
    };
    // One transport and one plug-in instance serve every case, so each case starts from the state
    // the one before it left.
    velkora::testhost::HostTransport transport;
    transport.sampleRate = loopSampleRate;
    plugin->setPlayHead(&transport);
    juce::AudioBuffer<float> block(plugin->getTotalNumOutputChannels(), loopBlockSize);
    juce::MidiBuffer midi;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        transport.playing = c.playing;
        transport.provideTempo = c.provideTempo;
        transport.bpm = c.bpm;
        play->setValueNotifyingHost(c.play);
        // Forty blocks of 256 are 10240 frames, about 213 ms: longer than a sixteenth at 120 BPM,
        // which is 6000 frames.
        for (int i = 0; i < 40; ++i)
        {
            block.clear();
            midi.clear();
            // Neither offset wraps within 40 blocks: at i = 39 the note-on sits at 39 and the
            // note-off at 195, both inside the 256 frames and never in reverse order.
            midi.addEvent(juce::MidiMessage::noteOn(1, 60 + i % 12, std::uint8_t{100}), i % loopBlockSize);
            midi.addEvent(juce::MidiMessage::noteOff(1, 60 + i % 12), (i * 5) % loopBlockSize);
            plugin->processBlock(block, midi);
            ASSERT_TRUE(midi.isEmpty()) << "block " << i;
            ASSERT_EQ(block.getMagnitude(0, loopBlockSize), 0.0f) << "block " << i;
            transport.advance(loopBlockSize);
        }
    }
    // The transport is declared after the plug-in and so destroyed before it; detaching it keeps
    // the plug-in from holding a dangling pointer.
    plugin->setPlayHead(nullptr);
    plugin->releaseResources();
}

TEST(PluginBlockLoop, FlippingTheOfflineFlagBetweenBlocksAddsNoAllocation)
{
    // JUCE's VST 3 client hands the host's process mode to the plug-in inside every block: a flip must
    // cost the block nothing beyond what a steady block costs (the wrapper's own, with several buses).
    auto plugin = loadPrepared();
    ASSERT_NE(plugin, nullptr);
    velkora::testhost::HostTransport transport;
    transport.sampleRate = loopSampleRate;
    plugin->setPlayHead(&transport);
    juce::AudioBuffer<float> block(plugin->getTotalNumOutputChannels(), loopBlockSize);
    juce::MidiBuffer midi;
    const auto allocationsOfABlock = [&]
    {
        const velkora::AllocationCount count;
        plugin->processBlock(block, midi);
        transport.advance(loopBlockSize);
        // The count is read after the transport has advanced, so that step is part of the steady
        // figure and of every later one alike.
        return count.made();
    };
    for (int i = 0; i < 4; ++i)
        allocationsOfABlock(); // the hosting side sizes its lists in the first blocks
    const auto steady = allocationsOfABlock();
    // The repeated true sets a value already in place; the later entries flip it each time. Of the
    // two blocks measured per entry, the first carries the change and the second runs on in that
    // mode.
    for (const bool offline : {true, true, false, true, false})
    {
        SCOPED_TRACE(offline);
        plugin->setNonRealtime(offline);
        EXPECT_EQ(allocationsOfABlock(), steady);
        EXPECT_EQ(allocationsOfABlock(), steady);
    }
    plugin->setPlayHead(nullptr);
    plugin->releaseResources();
}
