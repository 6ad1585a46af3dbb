#include "support/ProcessorBlockTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace velkora
{
namespace
{

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 490;

struct Rendered
{
    std::vector<float> audio;
    std::vector<int> shownSteps;       // the playhead the editor shows, after each block
    std::vector<double> playPositions; // the sample play position the track publishes
    std::vector<int> delays;           // the track's playhead delay
};

// A click on every beat, rendered for two beats; latencies are reported through the interface the
// host asks the component for before the first block.
Rendered renderClicks(int audioOutput,
                      const std::function<void(Steinberg::Vst::IAudioPresentationLatency&)>& report)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    PluginProcessor processor;
    TestPlayHead playHead;
    processor.setPlayHead(&playHead);
    processor.prepareToPlay(sampleRate, blockSize);
    StepMask beats;
    for (const int step : {0, 4, 8, 12})
        beats.add(step);
    EXPECT_TRUE(installSampleTracks(processor, 1, TrackRenderTestAccess::makePlateauAsset(), beats,
                                    [](int, TrackRenderTestAccess& access) { access.setOrder(0, 16); }));
    auto& track = *processor.getTrackRuntime(0);
    track.audioOutput = audioOutput;

    void* object = nullptr;
    EXPECT_EQ(processor.queryIAudioProcessor(Steinberg::Vst::IAudioPresentationLatency::iid, &object), 0);
    auto* table = static_cast<Steinberg::Vst::IAudioPresentationLatency*>(object);
    report(*table);
    table->release();

    Rendered rendered;
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < 90; ++block)
    {
        processor.processBlock(buffer, midi);
        rendered.audio.insert(rendered.audio.end(), buffer.getReadPointer(0),
                              buffer.getReadPointer(0) + blockSize);
        rendered.shownSteps.push_back(track.audibleStep.load());
        rendered.playPositions.push_back(track.engine->getSampleDisplayState().playPosition);
        rendered.delays.push_back(track.delaySamples);
        playHead.frame += blockSize;
    }
    processor.releaseResources();
    return rendered;
}

template <typename T> std::vector<T> delayedByBlocks(const std::vector<T>& values, int blocks, T before)
{
    std::vector<T> delayed(values.size(), before);
    std::copy(values.begin(), values.end() - blocks, delayed.begin() + blocks);
    return delayed;
}

TEST(PresentationLatency, DelaysWhatTheTrackShowsOnItsBusButNeverItsSound)
{
    using Steinberg::Vst::kInput;
    using Steinberg::Vst::kOutput;
    const auto plain = renderClicks(0, [](auto&) {});
    ASSERT_NE(std::count(plain.playPositions.begin(), plain.playPositions.end(), -1.0),
              static_cast<long>(plain.playPositions.size()));

    // Six blocks on "MAIN"; reports for the input direction, for bus 64 and for another bus change nothing
    // for a track on "MAIN".
    const auto delayed =
        renderClicks(0,
                     [](Steinberg::Vst::IAudioPresentationLatency& table)
                     {
                         for (const auto& [direction, bus, samples] :
                              {std::tuple{kOutput, 0, 6u * blockSize}, std::tuple{kInput, 0, 1000u},
                               std::tuple{kOutput, 64, 1000u}, std::tuple{kOutput, 3, 4000000000u}})
                             EXPECT_EQ(table.setAudioPresentationLatencySamples(direction, bus, samples),
                                       Steinberg::kResultOk);
                     });
    EXPECT_EQ(delayed.audio, plain.audio);
    EXPECT_EQ(delayed.delays.back(), 6 * blockSize);
    EXPECT_EQ(delayed.shownSteps, delayedByBlocks(plain.shownSteps, 6, -1));
    EXPECT_EQ(delayed.playPositions, delayedByBlocks(plain.playPositions, 6, -1.0));

    // A report for bus 3 applies to a track routed there; one beyond the signed range is kept at its
    // largest value, which the playhead delay clamps to its own limit.
    const auto onBus3 = renderClicks(3, [](Steinberg::Vst::IAudioPresentationLatency& table)
                                     { table.setAudioPresentationLatencySamples(kOutput, 3, 4000000000u); });
    EXPECT_EQ(onBus3.delays.back(), TrackOutputMixer::maxDelaySamples);
    EXPECT_TRUE(
        std::all_of(onBus3.shownSteps.begin(), onBus3.shownSteps.end(), [](int s) { return s == -1; }));
}

} // namespace
} // namespace velkora
