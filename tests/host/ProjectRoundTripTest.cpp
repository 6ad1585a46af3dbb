// A project authored in-process travels through a hosted bundle's state and back unchanged, and the
// bundle plays it exactly as the in-process processor does.
#include "HeadlessHost.h"
#include "engine/track/TrackEngine.h"
#include "processor/frame/PluginProcessor.h"
#include "support/ProcessorTrackListSupport.h"
#include "support/SampleAssetFixtures.h"

#include <gtest/gtest.h>

namespace velkora
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int threeBarsAt120 = 3 * 4 * 24000;

// Two sample tracks with steps, step overrides and a route to each.
juce::MemoryBlock authoredProjectChunk()
{
    PluginProcessor processor;
    EXPECT_EQ(appendTracks(processor, 1).size(), 1u);
    EXPECT_EQ(processor.getTrackCount(), 2);

    const std::shared_ptr<const SampleAsset> samples[] = {fixtures::decodedAsset(2, 4800, sampleRate, 5),
                                                          fixtures::decodedAsset(1, 2400, 44100.0, 11)};
    const std::vector<int> steps[] = {{0, 2, 4, 7, 9}, {1, 4, 8, 12, 15}};
    for (int track = 0; track < 2; ++track)
    {
        auto& engine = *processor.getTrackRuntime(track)->engine;
        engine.switchToSampleTrack();
        EXPECT_TRUE(engine.setSampleAsset(samples[track], track == 0 ? "hat" : "kick",
                                          track == 0 ? "/samples/hat.wav" : "/samples/kick.wav"));
        for (const int step : steps[track])
            processor.setStepEnabled(track, step, true);
    }
    StepMask accents;
    accents.add(4);
    accents.add(9);
    EXPECT_TRUE(processor.setStepParameter(0, StepParameterKind::velocity, accents, 40));
    EXPECT_TRUE(processor.setTrackNote(0, 67));
    StepMask last;
    last.add(15);
    EXPECT_TRUE(processor.setStepsToneCutoff(1, StepToneKind::highCut, last, 2000));
    EXPECT_TRUE(processor.setTrackVelocity(1, 90));

    ModulationRoute toStart;
    toStart.id = 1;
    toStart.source = 2;
    toStart.destination = ModulationDestination::START;
    toStart.amount = 0.25f;
    ModulationRoute toVolume;
    toVolume.id = 2;
    toVolume.track = 1;
    toVolume.source = 5;
    toVolume.destination = ModulationDestination::VOLUME;
    toVolume.amount = -0.5f;
    processor.routeState.installRoutes({toStart, toVolume});
    processor.getHostParameters().modulationSources[2]->setValueNotifyingHost(0.5f);
    processor.getHostParameters().modulationSources[5]->setValueNotifyingHost(0.75f);

    juce::MemoryBlock chunk;
    processor.getStateInformation(chunk);
    return chunk;
}

juce::AudioBuffer<float> renderHosted(juce::AudioPluginInstance& plugin)
{
    testhost::HostTransport transport;
    transport.sampleRate = sampleRate;
    return testhost::renderBlocks(plugin, transport, threeBarsAt120, blockSize);
}

// The same blocks and transport as the hosted render, straight into the processor.
juce::AudioBuffer<float> renderInProcess(PluginProcessor& processor)
{
    testhost::HostTransport transport;
    transport.sampleRate = sampleRate;
    processor.setPlayHead(&transport);
    processor.prepareToPlay(sampleRate, blockSize);
    juce::AudioBuffer<float> out(2, threeBarsAt120);
    juce::AudioBuffer<float> block(processor.getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < threeBarsAt120; start += blockSize)
    {
        block.clear();
        midi.clear();
        processor.processBlock(block, midi);
        for (int channel = 0; channel < 2; ++channel)
            out.copyFrom(channel, start, block, channel, 0, blockSize);
        transport.advance(blockSize);
    }
    processor.releaseResources();
    processor.setPlayHead(nullptr);
    return out;
}

void expectSameAudio(const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected)
{
    ASSERT_EQ(actual.getNumChannels(), expected.getNumChannels());
    ASSERT_EQ(actual.getNumSamples(), expected.getNumSamples());
    for (int channel = 0; channel < expected.getNumChannels(); ++channel)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ(actual.getSample(channel, i), expected.getSample(channel, i)) << channel << ":" << i;
}

TEST(ProjectRoundTrip, TheBundleKeepsAnAuthoredProjectByteForByteAndPlaysItAsTheProcessorDoes)
{
    const auto chunk = authoredProjectChunk();
    ASSERT_GT(chunk.getSize(), 9u);

    auto loaded = testhost::loadBundle(juce::File(VELKORA_BUNDLE), sampleRate, blockSize);
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    testhost::loadPluginChunk(plugin, chunk);
    EXPECT_EQ(testhost::savedPluginChunk(plugin), chunk);

    PluginProcessor restored;
    restored.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    const auto expected = renderInProcess(restored);
    ASSERT_GT(expected.getMagnitude(0, expected.getNumSamples()), 0.01f);

    plugin.prepareToPlay(sampleRate, blockSize);
    expectSameAudio(renderHosted(plugin), expected);

    // A damaged chunk is refused as a whole: the project, its bytes and its sound stay.
    auto truncated = chunk;
    truncated.setSize(chunk.getSize() * 2 / 3);
    testhost::loadPluginChunk(plugin, truncated);
    EXPECT_EQ(testhost::savedPluginChunk(plugin), chunk);
    expectSameAudio(renderHosted(plugin), expected);
    plugin.releaseResources();
}

} // namespace
} // namespace velkora
