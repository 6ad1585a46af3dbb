/*
 * Renders a sample track on one thread while the test's own thread edits the pattern, order, speed
 * and sample of the same engine. The render thread varies its block size and tallies non-finite
 * output samples; the editing thread checks the play position after each edit. Besides the engine
 * they share a stop flag and atomic counters. The render thread captures the test's locals by
 * reference, so it is joined before the totals are checked and the locals go.
 */
#include "support/TrackRenderTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace velkora
{
namespace
{

std::shared_ptr<const SampleAsset> makeAsset(int frames, int channels)
{
    auto asset = std::make_shared<SampleAsset>();
    asset->sampleRate = 44100.0;
    asset->audio.setSize(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            asset->audio.setSample(c, i, std::sin(0.03f * static_cast<float>(i + c)));
    asset->waveform = std::make_shared<SampleWaveform>();
    return asset;
}

// The audio thread renders a sample track block after block while the message thread edits the
// pattern, the order settings and the step speed and swaps samples of different lengths under the
// sounding voice; the output stays finite and the editor keeps reading the play position.
TEST(TrackRenderStress, RenderingWhileThePatternTheSettingsAndTheSampleChange)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto engine = TrackRenderTestAccess::makeEngine(7);
    TrackRenderTestAccess access(*engine);
    engine->switchToSampleTrack();
    const std::array<std::shared_ptr<const SampleAsset>, 3> assets{makeAsset(300, 1), makeAsset(20000, 2),
                                                                   makeAsset(4000, 1)};
    ASSERT_TRUE(engine->setSampleAsset(assets[0], "a", {}));
    engine->prepareToPlay(44100.0, 256, 2);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> nonFinite{0};

    std::thread audio(
        [&]
        {
            TransportDriver driver(*engine, 256);
            ModulationAccumulator modulation;
            accumulateDestinationModulation(ModulationDestination::START, 0.2f, 1.0f, modulation);
            // Both conditions have to end: the loop lasts as long as the edits and still reaches
            // 200 blocks if they finish first, which the last expectation relies on.
            while (!stop.load() || blocks.load() < 200)
            {
                // Sizes run from 1 to 256: block 0 has 1 frame, block 7 has 4 (259 % 256 + 1). As
                // 37 is odd, 256 blocks in a row take each size once.
                const int size = 1 + (blocks.load() * 37) % 256;
                driver.playing = blocks.load() % 97 != 50; // an occasional stop and restart
                const auto segment = driver.nextSegment(size);
                engine->renderBlock(driver.scratch, driver.midi, segment, {}, 10000, modulation, {});
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < size; ++i)
                        if (!std::isfinite(driver.scratch.getSample(c, i)))
                            nonFinite.fetch_add(1);
                driver.frame += size;
                blocks.fetch_add(1);
            }
        });

    for (int edit = 0; edit < 5000; ++edit)
    {
        StepMask enabled;
        // Start and stride vary the mask: edit 0 enables all 64 steps, edit 3 every fourth from 0,
        // edit 5 every second from 2.
        for (int step = edit % 3; step < 64; step += 1 + edit % 4)
            enabled.add(step);
        access.editPattern(
            [edit](TrackStepModel& model)
            {
                model.setTrackSamplePlaybackMode(static_cast<SamplePlaybackMode>(edit % 4));
                model.setStepCutHz(StepToneKind::highCut, edit % 64, 200 + static_cast<std::uint32_t>(edit));
                model.setStepNote(edit % 64, static_cast<std::uint32_t>(40 + edit % 40));
                model.setStepStartMillionths((edit + 5) % 64, static_cast<std::uint32_t>(edit * 1000));
            },
            enabled);
        access.setOrder(static_cast<std::uint8_t>(edit % 4), static_cast<std::uint16_t>(1 + edit % 64));
        access.setStepSpeed(static_cast<std::uint8_t>(15 + edit % 8));
        // Every fifth edit takes the next asset: edit 5 the 20000-frame one, edit 10 the
        // 4000-frame one, edit 15 the 300-frame one again.
        if (edit % 5 == 0)
            engine->setSampleAsset(assets[static_cast<std::size_t>(edit / 5) % assets.size()], "swap", {});
        const auto display = engine->getSampleDisplayState();
        // An expectation, not an assertion: a return from here would destroy a joinable
        // std::thread, which terminates the process.
        EXPECT_TRUE(display.playPosition == -1.0 ||
                    (display.playPosition >= 0.0 && display.playPosition <= 1.0));
        engine->reclaimRetiredSampleAssets();
        std::this_thread::yield();
    }
    stop = true;
    audio.join();

    EXPECT_EQ(nonFinite.load(), 0);
    EXPECT_GE(blocks.load(), 200);
}

} // namespace
} // namespace velkora
