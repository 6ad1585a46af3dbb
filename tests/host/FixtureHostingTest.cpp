// The headless host itself, against the fixture instrument: what the plug-in tests rely on.
#include "HeadlessHost.h"

#include <gtest/gtest.h>

using namespace velkora::testhost;

namespace
{
// A failed load is only recorded here, with the loader's error text, and the null instance still
// goes back to the caller. So a test has to assert on the pointer before it uses it.
std::unique_ptr<juce::AudioPluginInstance> loadSineFixture()
{
    auto loaded = loadBundle(juce::File(VELKORA_FIXTURE_SINE_BUNDLE), 48000.0, 256);
    EXPECT_NE(loaded.instance, nullptr) << loaded.error;
    return std::move(loaded.instance);
}
} // namespace

TEST(HeadlessHost, DescribesBusesAndParameters)
{
    auto plugin = loadSineFixture();
    ASSERT_NE(plugin, nullptr);
    const auto lines = describePlugin(*plugin);
    EXPECT_EQ(lines[0], "Name: Velkora Fixture Sine");
    EXPECT_TRUE(lines.contains("Output bus 0: Output (2 channels)")) << lines.joinIntoString("\n");
    // VST 3 parameter ids are numbers made from the plug-in's string ids; names and order are what a host shows.
    EXPECT_TRUE(lines[3].startsWith("Parameter 0: ") && lines[3].endsWith(" \"Level\" = 0.5000000")) << lines[3];
}

// The note is placed by absolute sample and must sound there although rendering runs in blocks of
// 256. Sample 1000 falls in the block that starts at 768, so the callback adds it at offset 232.
TEST(HeadlessHost, RendersMidiAtItsSamplePositionAcrossBlocks)
{
    auto plugin = loadSineFixture();
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 256);
    velkora::testhost::HostTransport transport;
    constexpr juce::int64 noteAt = 1000; // inside the fourth block
    const auto audio = renderBlocks(*plugin, transport, 4096, 256, [](juce::int64 start, int length, juce::MidiBuffer& midi) {
        if (noteAt >= start && noteAt < start + length)
            midi.addEvent(juce::MidiMessage::noteOn(1, 69, 1.0f), (int) (noteAt - start));
    });
    plugin->releaseResources();

    // The range covers samples 0 to 999 and must be exactly silent. The next check starts at 1001,
    // so sample 1000 itself is in neither range.
    EXPECT_EQ(audio.getMagnitude(0, 0, (int) noteAt), 0.0f);
    EXPECT_GT(audio.getMagnitude(0, (int) noteAt + 1, 200), 0.1f);
    EXPECT_EQ(transport.samplePosition, 4096);
}

// The value is set on one instance and read from another, so it can only have travelled through
// the state chunk.
TEST(HeadlessHost, StateRoundTripsThroughTheHostedInstance)
{
    auto first = loadSineFixture();
    auto second = loadSineFixture();
    ASSERT_TRUE(first != nullptr && second != nullptr);
    first->getParameters()[0]->setValueNotifyingHost(0.25f);
    juce::MemoryBlock chunk;
    first->getStateInformation(chunk);
    second->setStateInformation(chunk.getData(), (int) chunk.getSize());
    EXPECT_FLOAT_EQ(second->getParameters()[0]->getValue(), 0.25f);
}
