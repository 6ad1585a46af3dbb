#include <engine/track/TrackEngine.h>
#include <support/StressRun.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace velkora
{

// The editor's and the audio thread's view of the engine's slot sets.
struct TrackEngineTestAccess
{
    // These return references, so the test pins and locks the engine's own objects.
    static auto& patternSlots(TrackEngine& e) { return e.patternSlots; }
    static auto& sampleSlots(TrackEngine& e) { return e.sampleAssetSlots; }
    static auto& playSlots(TrackEngine& e) { return e.playPositionSlots; }
    static TrackStepModel& model(TrackEngine& e) { return e.model; }
    static juce::CriticalSection& modelLock(TrackEngine& e) { return e.modelLock; }
    static juce::CriticalSection& settingsLock(TrackEngine& e) { return e.settingsLock; }
};

namespace
{

using Access = TrackEngineTestAccess;

double positionFor(std::uint64_t serial, int block)
{
    // Serial 3 and block 5 give 26 / 1000 = 0.026. The result stays within 0 to 0.999, so it is
    // never -1.0, and it repeats every 1000 blocks.
    return static_cast<double>((serial * 7 + static_cast<std::uint64_t>(block)) % 1000) / 1000.0;
}

std::shared_ptr<const SampleAsset> makeAsset(int index)
{
    auto asset = std::make_shared<SampleAsset>();
    asset->name = "asset " + juce::String(index);
    asset->audio.setSize(1, 8);
    asset->audio.clear();
    asset->waveform = std::make_shared<SampleWaveform>();
    return asset;
}

// The message thread edits the pattern and swaps samples while the audio thread pins the pattern and the
// sample, publishes play positions and resets them; each side checks that what it read is whole.
TEST(TrackEngineSlotsStress, EditsSampleSwapsAndPlayPositionsAreReadWhole)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TrackEngine engine([] {}, 42, [](bool, std::uint64_t) {}, [](bool, bool) {});
    engine.switchToSampleTrack();
    const std::array<std::shared_ptr<const SampleAsset>, 3> assets{makeAsset(0), makeAsset(1), makeAsset(2)};

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> tornPatterns{0}, tornSamples{0}, tornPositions{0}, audioBlocks{0};

    std::thread audio(
        [&]
        {
            int block = 0;
            while (!stop.load(std::memory_order_relaxed))
            {
                {
                    const auto pattern = Access::patternSlots(engine).pin();
                    const auto steps = pattern->enabledSteps.count();
                    // No enabled step means no edit has landed yet, and the note is still 60.
                    // Otherwise exactly one step is on and gives the rest: step 5 goes with note 6
                    // and velocity 6.
                    bool whole = steps == 0 ? pattern->note == 60 : steps == 1;
                    if (steps == 1)
                        for (int s = 0; s < stepsPerPattern; ++s)
                            if (pattern->enabledSteps.contains(s))
                                whole = whole && pattern->note == s % 100 + 1 &&
                                        pattern->steps.velocity[0] == s % 100 + 1;
                    if (!whole)
                        ++tornPatterns;
                }

                const auto sample = Access::sampleSlots(engine).pin();
                const auto serial = sample->serial;
                // Serial 0 comes before the first install and has no asset to compare.
                if (serial != 0 && sample->asset != assets[serial % 3])
                    ++tornSamples;

                engine.setOutputDelaySamples(block % 3 == 0 ? -1 : 2048);
                if (block % 97 == 0)
                    engine.resetRenderPosition();
                else
                    engine.publishPlayPosition(serial, positionFor(serial, block));
                ++block;
                ++audioBlocks;
            }
        });

    const StressRun run(std::chrono::milliseconds(800));
    int edit = 1;
    while (run.keepGoing(edit > 1 && audioBlocks.load() > 0))
    {
        {
            // Both locks, settings first, stay held until the mask is set, so note, velocity and
            // step change as one edit.
            const juce::ScopedLock settings(Access::settingsLock(engine));
            const juce::ScopedLock modelScope(Access::modelLock(engine));
            const auto step = edit % stepsPerPattern;
            auto& model = Access::model(engine);
            ASSERT_TRUE(model.setTrackNote(static_cast<std::uint32_t>(step % 100 + 1)));
            ASSERT_TRUE(model.setStepVelocity(0, static_cast<std::uint32_t>(step % 100 + 1)));
            StepMask mask;
            mask.add(step);
            engine.setEnabledSteps(mask);
        }

        if (edit % 4 == 0)
        {
            // serials run 1, 2, 3, ... so asset (serial % 3) is installed with each serial
            const auto shown = engine.getSampleDisplayState();
            juce::ignoreUnused(shown);
            // Edit 4 installs assets[1] as serial 1, edit 12 installs assets[0] as serial 3. One
            // more install anywhere else would shift this pairing and fail the audio thread's
            // check.
            engine.setSampleAsset(assets[static_cast<std::size_t>((edit / 4) % 3)], "", "/tmp/s.wav");
            engine.reclaimRetiredSampleAssets();
        }

        {
            const auto position = Access::playSlots(engine).pin();
            const auto p = position->position;
            bool whole = p == -1.0;
            // The block is not stored with the position, so all 1000 remainders are tried. Exact
            // comparison works because both sides compute the same expression.
            for (int block = 0; !whole && block < 1000; ++block)
                whole = p == positionFor(position->sampleSerial, block);
            if (!whole)
                ++tornPositions;
        }
        ++edit;
    }
    stop = true;
    audio.join();

    EXPECT_EQ(tornPatterns.load(), 0u);
    EXPECT_EQ(tornSamples.load(), 0u);
    EXPECT_EQ(tornPositions.load(), 0u);
    EXPECT_GT(audioBlocks.load(), 0u);
    EXPECT_GT(edit, 1);
}

} // namespace
} // namespace velkora
