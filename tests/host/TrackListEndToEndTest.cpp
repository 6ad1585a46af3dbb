// A project whose tracks were inserted, duplicated and removed, and whose steps, pages and track values
// were pasted through the clipboards, travels through two hosted instances of the bundle unchanged: the
// same bytes, the same sound, and the duplicated sample saved once.
#include "HeadlessHost.h"
#include "ProjectRenderSupport.h"
#include "engine/track/TrackEngine.h"
#include "processor/frame/PluginProcessor.h"
#include "processor/samples/SampleImport.h"
#include "support/SampleAssetFixtures.h"

#include <gtest/gtest.h>

namespace velkora
{
namespace
{
using namespace testhost;

// At 120 BPM and 48 kHz a "1/16" step lasts 6000 samples; the hit is 4800 frames long.
constexpr int stepSamples = 6000;
constexpr int hitFrames = 4800;

bool soundsAtStep(const juce::AudioBuffer<float>& audio, int step)
{
    return audio.getMagnitude(step * stepSamples, hitFrames) > 0.05f;
}

struct AuthoredProject
{
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor>();
    juce::MemoryBlock chunk;
    juce::MemoryBlock sampleBytes;
};

// Built as the editor would: an instrument track, then a sample track after it with a hit on steps 0 and
// 4, an instrument track after that; the sample track is duplicated, the duplicate takes step 4 on step
// 10 through the step clipboard, its first page on its second through the page clipboard and the
// original's track values through the track clipboard; finally the first track is removed.
AuthoredProject authorProject()
{
    AuthoredProject project;
    auto& processor = *project.processor;
    project.sampleBytes = fixtures::wavBytes(2, hitFrames, projectSampleRate, 7);

    EXPECT_TRUE(processor.insertSampleTrack(0));
    auto& sampleEngine = *processor.getTrackRuntime(1)->engine;
    EXPECT_TRUE(sampleEngine.isSampleTrack());
    auto bytes = project.sampleBytes;
    EXPECT_TRUE(sampleEngine.setSampleAsset(decodeSample(std::move(bytes), "hit.wav", {}).asset, "hit.wav",
                                            "/samples/hit.wav"));
    processor.setStepEnabled(1, 0, true);
    processor.setStepEnabled(1, 4, true);
    StepMask stepFour;
    stepFour.add(4);
    EXPECT_TRUE(processor.setStepParameter(1, StepParameterKind::velocity, stepFour, 60));
    EXPECT_TRUE(processor.insertInstrumentTrack(1));
    EXPECT_EQ(processor.getTrackCount(), 3);

    EXPECT_TRUE(processor.duplicateTrack(1));
    EXPECT_EQ(processor.getTrackCount(), 4);
    EXPECT_TRUE(processor.getTrackRuntime(2)->engine->isSampleTrack());

    EXPECT_TRUE(processor.copyStep(2, 4, 0));
    EXPECT_TRUE(processor.pasteStep(2, 10));
    EXPECT_TRUE(processor.setPatternLength(2, 64));
    EXPECT_TRUE(processor.copyPage(2, 0));
    EXPECT_TRUE(processor.pastePageClipboard(2, 1));
    EXPECT_TRUE(processor.setTrackNote(1, 64));
    EXPECT_TRUE(processor.copyTrack(1, 0));
    EXPECT_TRUE(processor.pasteTrack(2));

    EXPECT_TRUE(processor.removeTrack(0));
    EXPECT_EQ(processor.getTrackCount(), 3);
    processor.getStateInformation(project.chunk);
    return project;
}

TEST(TrackListEndToEnd, AProjectBuiltThroughTheTrackListAndClipboardsRoundTripsThroughTwoInstances)
{
    auto project = authorProject();
    ASSERT_GT(project.chunk.getSize(), 9u);
    EXPECT_EQ(occurrences(project.chunk, project.sampleBytes), 1);

    auto first = loadBundle(juce::File(VELKORA_BUNDLE), projectSampleRate, projectBlockSize);
    ASSERT_NE(first.instance, nullptr) << first.error;
    loadPluginChunk(*first.instance, project.chunk);
    const auto saved = savedPluginChunk(*first.instance);
    EXPECT_EQ(saved, project.chunk);

    auto fresh = loadBundle(juce::File(VELKORA_BUNDLE), projectSampleRate, projectBlockSize);
    ASSERT_NE(fresh.instance, nullptr) << fresh.error;
    loadPluginChunk(*fresh.instance, saved);
    EXPECT_EQ(savedPluginChunk(*fresh.instance), saved);

    juce::AudioBuffer<float> heard[2];
    for (auto* plugin : {first.instance.get(), fresh.instance.get()})
    {
        plugin->prepareToPlay(projectSampleRate, projectBlockSize);
        heard[plugin == fresh.instance.get() ? 1 : 0] = renderHosted(*plugin);
        plugin->releaseResources();
    }
    expectSameAudio(heard[1], heard[0]);

    // The duplicate's pasted steps sound (10 from the step clipboard, 32 to 42 from the page), and the
    // steps neither sample track plays stay silent.
    for (const int step : {0, 4, 10, 32, 36, 42})
        EXPECT_TRUE(soundsAtStep(heard[0], step)) << step;
    for (const int step : {2, 8, 14, 40})
        EXPECT_FALSE(soundsAtStep(heard[0], step)) << step;

    // The project as it was authored sounds the same.
    expectSameAudio(renderInProcess(*project.processor), heard[0]);
}

} // namespace
} // namespace velkora
