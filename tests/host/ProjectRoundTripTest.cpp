// A project authored in-process travels through a hosted bundle's state and back unchanged, and the
// bundle plays it exactly as the in-process processor does.
#include "HeadlessHost.h"
#include "ProjectRenderSupport.h"
#include "engine/track/TrackEngine.h"
#include "processor/frame/PluginProcessor.h"
#include "support/MessageLoop.h"
#include "support/ProcessorTrackListSupport.h"
#include "support/SampleAssetFixtures.h"

#include <gtest/gtest.h>

namespace velkora
{
namespace
{
using testhost::expectSameAudio;
using testhost::occurrences;
using testhost::renderHosted;
using testhost::renderInProcess;
using velkora::testhost::projectSampleRate;
using velkora::testhost::projectBlockSize;

// Two sample tracks with steps, step overrides and a route to each.
juce::MemoryBlock authoredProjectChunk()
{
    PluginProcessor processor;
    EXPECT_EQ(appendTracks(processor, 1).size(), 1u);
    // A new processor already has one track, so appending one makes two.
    EXPECT_EQ(processor.getTrackCount(), 2);

    // The assets have different rates, 48 kHz and 44.1 kHz, so the comparison of renders also
    // covers a sample whose rate is not the project's.
    const std::shared_ptr<const SampleAsset> samples[] = {fixtures::decodedAsset(2, 4800, projectSampleRate, 5),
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
    // Steps 4 and 9 are among the enabled steps of track 0, and step 15 below among those of track
    // 1, so the overrides apply to steps that really play.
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
    // The knobs start at 0. They are moved away from it on the same source indexes the two routes
    // use, so that both the routes and the knob values have something to carry through the save.
    processor.getHostParameters().modulationSources[2]->setValueNotifyingHost(0.5f);
    processor.getHostParameters().modulationSources[5]->setValueNotifyingHost(0.75f);

    juce::MemoryBlock chunk;
    processor.getStateInformation(chunk);
    return chunk;
}

TEST(ProjectRoundTrip, TheBundleKeepsAnAuthoredProjectByteForByteAndPlaysItAsTheProcessorDoes)
{
    const auto chunk = authoredProjectChunk();
    ASSERT_GT(chunk.getSize(), 9u);

    auto loaded = testhost::loadBundle(juce::File(VELKORA_BUNDLE), projectSampleRate, projectBlockSize);
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    testhost::loadPluginChunk(plugin, chunk);
    // Saving straight after loading must give back the very same bytes, before any audio has been
    // rendered.
    EXPECT_EQ(testhost::savedPluginChunk(plugin), chunk);

    // The reference is restored from the chunk as well, so both renders start from the saved bytes
    // and not from the processor that authored them.
    PluginProcessor restored;
    restored.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    const auto expected = renderInProcess(restored);
    // Two silent renders would also compare equal, so the reference has to be audible for the
    // comparison to mean anything.
    ASSERT_GT(expected.getMagnitude(0, expected.getNumSamples()), 0.01f);

    plugin.prepareToPlay(projectSampleRate, projectBlockSize);
    expectSameAudio(renderHosted(plugin), expected);

    // A damaged chunk is refused as a whole: the project, its bytes and its sound stay.
    auto truncated = chunk;
    // The copy loses its last third, 9000 bytes becoming 6000 for example, and keeps its
    // beginning, so it still starts like a real chunk. The untouched original is needed for the
    // comparisons that follow.
    truncated.setSize(chunk.getSize() * 2 / 3);
    testhost::loadPluginChunk(plugin, truncated);
    EXPECT_EQ(testhost::savedPluginChunk(plugin), chunk);
    // The plug-in renders again without a new prepareToPlay, from a transport that starts afresh,
    // so nothing left over from the first render may be heard in this one.
    expectSameAudio(renderHosted(plugin), expected);
    plugin.releaseResources();
}

TEST(ProjectRoundTrip, SamplesImportedThroughTheQueueAreSavedOnceAndPlayedByTheBundle)
{
    // The random name keeps runs that share the temp directory out of each other's files.
    const auto folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile("round-trip-" + juce::String::toHexString(juce::Random().nextInt64()));
    ASSERT_TRUE(folder.createDirectory().wasOk());
    const auto bytes = fixtures::wavBytes(2, 4800, projectSampleRate, 3);
    const auto file = folder.getChildFile("shared hit.wav");
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));

    juce::MemoryBlock chunk;
    {
        PluginProcessor processor;
        ASSERT_EQ(appendTracks(processor, 1).size(), 1u);
        // Track 0 on the first beat, track 1 on the third: the same file on both.
        for (const int track : {0, 1})
        {
            processor.getTrackRuntime(track)->engine->switchToSampleTrack();
            processor.setStepEnabled(track, track * 8, true);
            processor.enqueueSampleLoad(track, file.getFullPathName());
        }
        // Loads finish while the message loop runs, so the test has to pump it. It waits for an
        // empty queue and for a name on track 1, the track queued last, and gives up after ten
        // seconds.
        ASSERT_TRUE(runMessageLoopUntil(
            [&] { return !processor.hasQueuedSampleLoads() && processor.getSampleName(1).isNotEmpty(); },
            10000));
        for (const int track : {0, 1})
        {
            EXPECT_EQ(processor.getTrackSampleLoadMessage(track), "");
            EXPECT_EQ(processor.getSampleName(track), "shared hit.wav");
            EXPECT_EQ(processor.getSampleSourcePath(track), file.getFullPathName());
        }
        EXPECT_EQ(processor.getTrackRuntime(0)->engine->reclaimRetiredSampleAssets(),
                  processor.getTrackRuntime(1)->engine->reclaimRetiredSampleAssets());
        processor.getStateInformation(chunk);
    }
    // The sample file is gone before the bundle loads the project, so the audio can only come from
    // the chunk.
    folder.deleteRecursively();
    // The file's bytes are stored unchanged, and once only although two tracks use them.
    EXPECT_EQ(occurrences(chunk, bytes), 1);

    auto loaded = testhost::loadBundle(juce::File(VELKORA_BUNDLE), projectSampleRate, projectBlockSize);
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    testhost::loadPluginChunk(plugin, chunk);
    EXPECT_EQ(testhost::savedPluginChunk(plugin), chunk);
    plugin.prepareToPlay(projectSampleRate, projectBlockSize);
    const auto audio = renderHosted(plugin);
    plugin.releaseResources();

    // A 1/16 step lasts 6000 samples at 120 BPM and 48 kHz: each track's hit sounds at its own step.
    const int stepSamples = 6000;
    EXPECT_GT(audio.getMagnitude(0, 4000), 0.05f);
    // The first hit is 4800 frames long and is over by 6000. The range runs from there to 42000,
    // ahead of the second hit at 8 * 6000 = 48000.
    EXPECT_LT(audio.getMagnitude(6000, 6 * stepSamples), 1.0e-4f);
    EXPECT_GT(audio.getMagnitude(8 * stepSamples, 4000), 0.05f);

    PluginProcessor restored;
    restored.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    expectSameAudio(audio, renderInProcess(restored));
}

TEST(ProjectRoundTrip, ATrackThatSteppedToTheNextFileOfItsFolderPlaysThatFileInTheBundle)
{
    const auto folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile("round-trip-" + juce::String::toHexString(juce::Random().nextInt64()));
    ASSERT_TRUE(folder.createDirectory().wasOk());
    // The two files differ in channels and length, so the audio can show which of them was played.
    const auto first = fixtures::wavBytes(1, 4800, projectSampleRate, 1);
    const auto next = fixtures::wavBytes(2, 3600, projectSampleRate, 9);
    ASSERT_TRUE(folder.getChildFile("01 first.wav").replaceWithData(first.getData(), first.getSize()));
    ASSERT_TRUE(folder.getChildFile("02 next.wav").replaceWithData(next.getData(), next.getSize()));

    juce::MemoryBlock chunk;
    {
        PluginProcessor processor;
        processor.getTrackRuntime(0)->engine->switchToSampleTrack();
        processor.setStepEnabled(0, 0, true);
        processor.setStepEnabled(0, 4, true);
        processor.enqueueSampleLoad(0, folder.getChildFile("01 first.wav").getFullPathName());
        const auto idle = [&]
        { return !processor.hasQueuedSampleLoads() && !processor.hasQueuedSampleFolderScans(); };
        ASSERT_TRUE(runMessageLoopUntil(idle, 10000));
        // The editor's refresh asks for the browse state until the folder's listing is there.
        ASSERT_TRUE(
            runMessageLoopUntil([&] { return processor.getSampleFolderBrowseState(0).canStep; }, 10000));
        processor.stepSampleFolder(0, 1);
        // The name is part of the condition because the queue may be idle before the step has
        // taken effect; idle then makes sure no load or scan is still pending.
        ASSERT_TRUE(runMessageLoopUntil([&] { return idle() && processor.getSampleName(0) == "02 next.wav"; },
                                        10000));
        EXPECT_EQ(processor.getSampleSourcePath(0), folder.getChildFile("02 next.wav").getFullPathName());
        processor.getStateInformation(chunk);
    }
    folder.deleteRecursively();
    EXPECT_EQ(occurrences(chunk, next), 1);
    // Stepping replaces the sample, so the file the track had before must leave no copy in the
    // project.
    EXPECT_EQ(occurrences(chunk, first), 0);

    auto loaded = testhost::loadBundle(juce::File(VELKORA_BUNDLE), projectSampleRate, projectBlockSize);
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    testhost::loadPluginChunk(plugin, chunk);
    plugin.prepareToPlay(projectSampleRate, projectBlockSize);
    const auto audio = renderHosted(plugin);
    plugin.releaseResources();
    // The stepped-to file is stereo and 3600 frames long: it sounds in both channels and ends there.
    EXPECT_GT(audio.getMagnitude(1, 0, 3000), 0.05f);
    // The range covers 3700 to 23700, after the end of the 3600 frames and before step 4 at 24000.
    // The first file, 4800 frames long, would still be sounding at its start.
    EXPECT_LT(audio.getMagnitude(3700, 20000), 1.0e-4f);

    PluginProcessor restored;
    restored.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    expectSameAudio(audio, renderInProcess(restored));
}

} // namespace
} // namespace velkora
