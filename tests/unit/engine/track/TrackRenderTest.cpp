#include "support/TrackRenderTestAccess.h"

#include <engine/sequencing/SeededRandom.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velkora
{
namespace
{

constexpr int renderBlockSize = 512;
// At 120 BPM and 44100 Hz a beat is 22050 samples and a "1/16" step 5512.5.
constexpr double samplesPerBeat = 22050.0;
constexpr std::int64_t framesPerBar = 4 * 22050;
// A note's level for the default velocity 100.
constexpr float defaultNoteLevel = 100.0f / 127.0f;

StepMask firstSteps(int count)
{
    StepMask mask;
    for (int step = 0; step < count; ++step)
        mask.add(step);
    return mask;
}

// The frame at which step count k starts, for steps of beatsPerStep beats: floor(position + 0.5).
std::int64_t onsetFrame(std::int64_t stepCount, double beatsPerStep)
{
    return static_cast<std::int64_t>(
        std::floor(static_cast<double>(stepCount) * beatsPerStep * samplesPerBeat + 0.5));
}

std::vector<std::int64_t> framesOf(const std::vector<std::pair<std::int64_t, float>>& onsets)
{
    std::vector<std::int64_t> frames;
    for (const auto& onset : onsets)
        frames.push_back(onset.first);
    return frames;
}

// One second of a 5512.5 Hz square at half scale: bright enough that a cut filter shows in its level.
std::shared_ptr<const SampleAsset> makeBrightSquare()
{
    auto bright = std::make_shared<SampleAsset>();
    bright->sampleRate = TrackRenderTestAccess::sampleRate;
    bright->audio.setSize(1, 44100);
    for (int i = 0; i < 44100; ++i)
        bright->audio.setSample(0, i, (i % 8) < 4 ? 0.5f : -0.5f);
    bright->waveform = std::make_shared<SampleWaveform>();
    return bright;
}

class TrackRenderTest : public ::testing::Test
{
protected:
    // A prepared sample track with the plateau sample and a 16-step pattern; edit changes the model.
    void makeSampleTrack(const StepMask& enabled, const std::function<void(TrackStepModel&)>& edit = {})
    {
        engine = TrackRenderTestAccess::makeEngine();
        access = std::make_unique<TrackRenderTestAccess>(*engine);
        engine->switchToSampleTrack();
        ASSERT_TRUE(engine->setSampleAsset(TrackRenderTestAccess::makePlateauAsset(), "plateau", {}));
        access->setOrder(0, 16);
        access->editPattern(
            edit ? edit : [](TrackStepModel&) {}, enabled);
        engine->prepareToPlay(TrackRenderTestAccess::sampleRate, renderBlockSize, 2);
        driver = std::make_unique<TransportDriver>(*engine, renderBlockSize);
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<TrackEngine> engine;
    std::unique_ptr<TrackRenderTestAccess> access;
    std::unique_ptr<TransportDriver> driver;
};

TEST_F(TrackRenderTest, EveryOnsetLandsOnItsStepFrameWhateverTheBlockSizes)
{
    struct Case
    {
        const char* name;
        std::vector<int> blockSizes;
        int bars;
    };
    const std::vector<Case> cases{
        {"whole blocks", {512}, 8},
        {"odd blocks", {441}, 8},
        {"irregular blocks", {1, 511, 7, 64, 333, 2, 512, 100}, 8},
        {"single samples", {1}, 8},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        makeSampleTrack(firstSteps(16));
        driver->run(c.bars * framesPerBar, c.blockSizes);

        std::vector<std::int64_t> expected;
        for (std::int64_t k = 0; k < 16 * c.bars; ++k)
            expected.push_back(onsetFrame(k, 0.25));
        const auto onsets = driver->onsets();
        EXPECT_EQ(framesOf(onsets), expected);
        for (const auto& onset : onsets)
            EXPECT_FLOAT_EQ(onset.second, defaultNoteLevel);
    }
}

TEST_F(TrackRenderTest, ProbabilityReverseOrderAndSwitchedOffStepsAreHeardAsSet)
{
    // Every step plays its own velocity, so a note's level tells which step played.
    const auto stepOfLevel = [](float level) { return static_cast<int>(std::lround(level * 127.0f)) - 1; };
    const auto velocityCoded = [](TrackStepModel& model)
    {
        for (int step = 0; step < 16; ++step)
            model.setStepVelocity(step, static_cast<std::uint32_t>(step + 1));
    };

    struct Case
    {
        const char* name;
        std::uint8_t mode;
        StepMask enabled;
        int probability; // of every step
    };
    StepMask evenSteps;
    for (int step = 0; step < 16; step += 2)
        evenSteps.add(step);
    const std::vector<Case> cases{
        {"forward", 0, firstSteps(16), 100},       {"reverse", 1, firstSteps(16), 100},
        {"switched-off steps", 0, evenSteps, 100}, {"probability 50", 0, firstSteps(16), 50},
        {"probability 0", 1, firstSteps(16), 0},   {"reverse at probability 30", 1, firstSteps(16), 30},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        makeSampleTrack(c.enabled,
                        [&](TrackStepModel& model)
                        {
                            velocityCoded(model);
                            model.setTrackProbability(static_cast<std::uint32_t>(c.probability));
                        });
        access->setOrder(c.mode, 16);
        driver->run(8 * framesPerBar, {512, 300});

        std::vector<std::pair<std::int64_t, int>> expected;
        for (std::int64_t k = 0; k < 128; ++k)
        {
            const int step = c.mode == 1 ? 15 - static_cast<int>(k % 16) : static_cast<int>(k % 16);
            if (c.enabled.contains(step) &&
                passesStepProbability(c.probability, static_cast<std::uint64_t>(k),
                                      static_cast<std::uint32_t>(step), access->seed()))
                expected.emplace_back(onsetFrame(k, 0.25), step);
        }
        std::vector<std::pair<std::int64_t, int>> heard;
        for (const auto& onset : driver->onsets())
            heard.emplace_back(onset.first, stepOfLevel(onset.second));
        EXPECT_EQ(heard, expected);
    }
}

TEST_F(TrackRenderTest, ModulationMovesSpeedVelocityAndPatternLength)
{
    struct Case
    {
        const char* name;
        ModulationDestination destination;
        float sum;
        double beatsPerStep;
        int patternSteps; // steps that play per pass (TRLENGTH)
        float level;      // of an unlocked step
    };
    const std::vector<Case> cases{
        {"none", ModulationDestination::SPEED, 0.0f, 0.25, 16, defaultNoteLevel},
        {"speed up to 1/64", ModulationDestination::SPEED, 24.0f, 1.0 / 16.0, 16, defaultNoteLevel},
        {"speed down three rows to 1/8", ModulationDestination::SPEED, -4.0f, 0.5, 16, defaultNoteLevel},
        {"velocity to the top", ModulationDestination::VELOCITY, 126.0f, 0.25, 16, 1.0f},
        {"velocity to the bottom", ModulationDestination::VELOCITY, -126.0f, 0.25, 16, 1.0f / 127.0f},
        // A 16-step pattern may grow only to its page end (32), here to 24 steps.
        {"pattern length grows", ModulationDestination::TRLENGTH, 15.5f, 0.25, 24, defaultNoteLevel},
        {"pattern length shrinks", ModulationDestination::TRLENGTH, -31.0f, 0.25, 1, defaultNoteLevel},
        {"pattern length stops at its page end", ModulationDestination::TRLENGTH, 31.0f, 0.25, 32,
         defaultNoteLevel},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Step 0 carries its own velocity, which no modulation moves; steps 0..31 are on.
        makeSampleTrack(firstSteps(32), [](TrackStepModel& model) { model.setStepVelocity(0, 64); });
        ModulationAccumulator modulation;
        accumulateDestinationModulation(c.destination, c.sum / modulationDestinationFullScale(c.destination),
                                        1.0f, modulation);
        driver->run(2 * framesPerBar, {512}, modulation);

        const auto onsets = driver->onsets();
        const auto steps = static_cast<std::int64_t>(std::llround(8.0 / c.beatsPerStep));
        ASSERT_EQ(onsets.size(), static_cast<std::size_t>(steps));
        for (std::int64_t k = 0; k < steps; ++k)
        {
            EXPECT_EQ(onsets[static_cast<std::size_t>(k)].first, onsetFrame(k, c.beatsPerStep));
            const bool ownVelocity = k % c.patternSteps == 0;
            EXPECT_FLOAT_EQ(onsets[static_cast<std::size_t>(k)].second,
                            ownVelocity ? 64.0f / 127.0f : c.level)
                << "step count " << k;
        }
    }
}

TEST_F(TrackRenderTest, ModulationReachesTheNotesPitchStartAndLengthButNotAStepsOwnNote)
{
    // A 1000-frame plateau lasts 1000 output frames at its own pitch; what the voice plays of it shows
    // the note (rate), the start and the length the step was given.
    struct Case
    {
        const char* name;
        ModulationDestination destination;
        float sum;
        int frames;        // of a step at the track's values
        int ownNoteFrames; // of step 0, which plays its own note 72 (an octave up)
    };
    const std::vector<Case> cases{
        {"none", ModulationDestination::NOTE, 0.0f, 1000, 500},
        {"note an octave up", ModulationDestination::NOTE, 48.0f * 12.0f / 67.0f, 500, 500},
        {"note an octave down", ModulationDestination::NOTE, -48.0f * 12.0f / 60.0f, 2000, 500},
        {"start halfway", ModulationDestination::START, 500000.0f, 500, 250},
        {"half the length", ModulationDestination::LENGTH, -5000.0f, 500, 250},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        makeSampleTrack(firstSteps(16), [](TrackStepModel& model) { model.setStepNote(0, 72); });
        ModulationAccumulator modulation;
        accumulateDestinationModulation(c.destination, c.sum / modulationDestinationFullScale(c.destination),
                                        1.0f, modulation);
        driver->run(framesPerBar, {512}, modulation);

        for (std::int64_t k = 0; k < 16; ++k)
        {
            // The note rises right after its first frame and falls silent at its end.
            const auto onset = onsetFrame(k, 0.25);
            std::int64_t last = onset;
            for (auto i = onset; i < onsetFrame(k + 1, 0.25) && i < framesPerBar; ++i)
                if (driver->rendered[static_cast<std::size_t>(i)] != 0.0f)
                    last = i;
            const auto expected = k == 0 ? c.ownNoteFrames : c.frames;
            EXPECT_NEAR(static_cast<double>(last + 1 - onset), expected, 1.0) << "step count " << k;
        }
    }
}

TEST_F(TrackRenderTest, AnOrderChangeWhilePlayingLandsOnTheNextStepBoundary)
{
    const auto velocityCoded = [](TrackStepModel& model)
    {
        for (int step = 0; step < 16; ++step)
            model.setStepVelocity(step, static_cast<std::uint32_t>(step + 1));
    };
    struct Case
    {
        const char* name;
        std::int64_t changeFrame;   // where the reverse order is asked for
        std::int64_t firstReversed; // the step count it starts at
        bool revertBeforeBoundary;
    };
    const std::vector<Case> cases{
        {"mid-step", onsetFrame(5, 0.25) + 1000, 6, false},
        {"a block starting on a step", onsetFrame(6, 0.25), 6, false},
        {"changed back in time", onsetFrame(5, 0.25) + 1000, -1, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        makeSampleTrack(firstSteps(16), velocityCoded);
        driver->run(c.changeFrame, {256});
        access->setOrder(1, 16);
        driver->renderBlock(256);
        if (c.revertBeforeBoundary)
            access->setOrder(0, 16);
        driver->run(2 * framesPerBar - driver->frame, {256});

        const auto onsets = driver->onsets();
        ASSERT_EQ(onsets.size(), 32u);
        for (std::int64_t k = 0; k < 32; ++k)
        {
            const bool reversed = c.firstReversed >= 0 && k >= c.firstReversed;
            const int step = reversed ? 15 - static_cast<int>(k % 16) : static_cast<int>(k % 16);
            EXPECT_EQ(onsets[static_cast<std::size_t>(k)].first, onsetFrame(k, 0.25));
            EXPECT_EQ(std::lround(onsets[static_cast<std::size_t>(k)].second * 127.0f), step + 1)
                << "step count " << k;
        }
    }
}

TEST_F(TrackRenderTest, StoppingSilencesTheTrackAndShowsNoStep)
{
    // A long looping sample keeps sounding across steps, so a stop has something to silence.
    makeSampleTrack(firstSteps(1),
                    [](TrackStepModel& model)
                    {
                        model.setTrackSamplePlaybackMode(SamplePlaybackMode::loopForward);
                        model.setTrackLengthBasisPoints(1290000);
                    });
    auto sine = std::make_shared<SampleAsset>();
    sine->sampleRate = TrackRenderTestAccess::sampleRate;
    sine->audio.setSize(1, 44100);
    for (int i = 0; i < 44100; ++i)
        sine->audio.setSample(0, i, std::sin(0.05f * static_cast<float>(i)));
    sine->waveform = std::make_shared<SampleWaveform>();
    ASSERT_TRUE(engine->setSampleAsset(sine, "sine", {}));

    driver->run(3000, {512});
    EXPECT_EQ(access->displayStep(), 0);
    EXPECT_TRUE(access->voiceActive());

    driver->playing = false;
    driver->run(2048, {512});
    EXPECT_EQ(access->displayStep(), -1);
    EXPECT_FALSE(access->voiceActive());
    // Silent once the 10 ms release is over.
    for (std::size_t i = driver->rendered.size() - 1024; i < driver->rendered.size(); ++i)
        ASSERT_EQ(driver->rendered[i], 0.0f) << "frame " << i;
}

TEST_F(TrackRenderTest, ReplacingTheSampleReleasesTheSoundingNoteAtTheNextBlock)
{
    // Step 0 holds a long loop; the plateau replaces it halfway through the step.
    makeSampleTrack(firstSteps(2), [](TrackStepModel& model)
                    { model.setTrackSamplePlaybackMode(SamplePlaybackMode::loopForward); });
    auto loop = std::make_shared<SampleAsset>();
    loop->sampleRate = TrackRenderTestAccess::sampleRate;
    loop->audio.setSize(1, 44100);
    for (int i = 0; i < 44100; ++i)
        loop->audio.setSample(0, i, 0.5f);
    loop->waveform = std::make_shared<SampleWaveform>();
    ASSERT_TRUE(engine->setSampleAsset(loop, "loop", {}));

    driver->run(2560, {512});
    ASSERT_TRUE(access->voiceActive());
    ASSERT_TRUE(engine->setSampleAsset(TrackRenderTestAccess::makePlateauAsset(), "plateau", {}));
    driver->renderBlock(512);
    EXPECT_FALSE(access->voiceActive());

    // The old note fades out within 10 ms and step 1 starts the new sample on time.
    driver->run(onsetFrame(2, 0.25) - driver->frame, {512});
    for (auto i = 2560 + 441; i < onsetFrame(1, 0.25); ++i)
        ASSERT_EQ(driver->rendered[static_cast<std::size_t>(i)], 0.0f) << "frame " << i;
    const auto onsets = driver->onsets();
    ASSERT_FALSE(onsets.empty());
    EXPECT_EQ(onsets.back(), (std::pair<std::int64_t, float>{onsetFrame(1, 0.25), defaultNoteLevel}));
}

TEST_F(TrackRenderTest, CutFiltersFollowTheStepThatPlays)
{
    // A bright loop: a high cut on step 1 only dulls what plays from step 1's start, after a glide.
    makeSampleTrack(firstSteps(16),
                    [](TrackStepModel& model)
                    {
                        model.setTrackSamplePlaybackMode(SamplePlaybackMode::loopForward);
                        model.setTrackLengthBasisPoints(1290000);
                        model.setStepCutHz(StepToneKind::highCut, 1, 300);
                    });
    ASSERT_TRUE(engine->setSampleAsset(makeBrightSquare(), "bright", {}));

    driver->run(4 * onsetFrame(1, 0.25), {512});
    const auto rms = [&](std::int64_t from, std::int64_t length)
    {
        double sum = 0.0;
        for (auto i = from; i < from + length; ++i)
            sum += static_cast<double>(driver->rendered[static_cast<std::size_t>(i)]) *
                   driver->rendered[static_cast<std::size_t>(i)];
        return std::sqrt(sum / static_cast<double>(length));
    };
    const auto step1 = onsetFrame(1, 0.25);
    const auto step2 = onsetFrame(2, 0.25);
    const double open = rms(2000, 2000);        // step 0, untouched: exactly the square
    const double cut = rms(step1 + 3000, 2000); // step 1, glided down to 300 Hz
    // Step 2, glided back to the open track value; the gated loop fades out before each step ends.
    const double reopened = rms(step2 + 3500, 1000);
    EXPECT_NEAR(open, 0.5 * 100.0 / 127.0, 1e-3);
    EXPECT_LT(cut, open * 0.05);
    EXPECT_NEAR(reopened, open, open * 0.01);
}

TEST_F(TrackRenderTest, CutFiltersSwitchAtAStepStartThatFallsHalfwayBetweenTwoBlocks)
{
    // Step 1 starts at frame 5512.5, so its note starts at frame 5513. A block that ends right there
    // leaves the step start half a sample before the next block's first frame: the filters must still
    // switch to step 1 with its note, not keep step 0's values for the whole step.
    struct Case
    {
        std::vector<int> blockSizes;
    };
    const std::vector<Case> cases = {{{5513, 512}}, {{5512, 512}}, {{5514, 512}}, {{512}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.blockSizes));
        makeSampleTrack(firstSteps(16),
                        [](TrackStepModel& model)
                        {
                            model.setTrackSamplePlaybackMode(SamplePlaybackMode::loopForward);
                            model.setTrackLengthBasisPoints(1290000);
                            model.setStepCutHz(StepToneKind::highCut, 1, 300);
                        });
        ASSERT_TRUE(engine->setSampleAsset(makeBrightSquare(), "bright", {}));

        // The first block of a case may be larger than the prepared size; the driver's scratch grows.
        driver->run(onsetFrame(2, 0.25), c.blockSizes);
        double sum = 0.0;
        const auto from = onsetFrame(1, 0.25) + 3000;
        for (auto i = from; i < from + 2000; ++i)
            sum += static_cast<double>(driver->rendered[static_cast<std::size_t>(i)]) *
                   driver->rendered[static_cast<std::size_t>(i)];
        EXPECT_LT(std::sqrt(sum / 2000.0), 0.5 * 100.0 / 127.0 * 0.05);
    }
}

TEST_F(TrackRenderTest, CutFiltersStillGlideAfterAPreparationWithAnUnusableSampleRate)
{
    for (const double rate :
         {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    {
        SCOPED_TRACE(rate);
        makeSampleTrack(firstSteps(16),
                        [](TrackStepModel& model)
                        {
                            model.setTrackSamplePlaybackMode(SamplePlaybackMode::loopForward);
                            model.setTrackLengthBasisPoints(1290000);
                            model.setStepCutHz(StepToneKind::highCut, 1, 300);
                        });
        engine->prepareToPlay(rate, renderBlockSize, 2);
        ASSERT_TRUE(engine->setSampleAsset(makeBrightSquare(), "bright", {}));

        driver->run(onsetFrame(2, 0.25), {512});
        double sum = 0.0;
        const auto from = onsetFrame(1, 0.25) + 3000;
        for (auto i = from; i < from + 2000; ++i)
            sum += static_cast<double>(driver->rendered[static_cast<std::size_t>(i)]) *
                   driver->rendered[static_cast<std::size_t>(i)];
        EXPECT_LT(std::sqrt(sum / 2000.0), 0.5 * 100.0 / 127.0 * 0.05);
    }
}

TEST_F(TrackRenderTest, AResetOrPreparationInTheMiddleOfAGlideLeavesTheHighCutAtItsTarget)
{
    // The track's high cut goes from fully open to 1000 Hz; 128 samples in, the filter is still far
    // above it when the host resets or prepares again. The filter must then run at 1000 Hz, as the
    // engine believes: a 5512.5 Hz square comes through it at a small fraction of its level.
    struct Case
    {
        const char* name;
        std::function<void(TrackEngine&)> interrupt;
    };
    const std::vector<Case> cases = {
        {"reset", [](TrackEngine& e) { e.reset(); }},
        {"prepare", [](TrackEngine& e) { e.prepareToPlay(TrackRenderTestAccess::sampleRate, renderBlockSize, 2); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        makeSampleTrack(firstSteps(16),
                        [](TrackStepModel& model)
                        {
                            model.setTrackSamplePlaybackMode(SamplePlaybackMode::loopForward);
                            model.setTrackLengthBasisPoints(1290000);
                        });
        ASSERT_TRUE(engine->setSampleAsset(makeBrightSquare(), "bright", {}));
        ASSERT_TRUE(engine->setTrackCutHz(1, 1000));

        driver->run(128, {128});
        ASSERT_GT(access->highCutFilterHz(), 5000.0); // still gliding

        c.interrupt(*engine);
        EXPECT_EQ(access->highCutFilterHz(), 1000.0);
        EXPECT_EQ(access->highCutSmoothedHz(), 1000.0);

        driver->run(4000, {512});
        double sum = 0.0;
        for (auto i = driver->frame - 2000; i < driver->frame; ++i)
            sum += static_cast<double>(driver->rendered[static_cast<std::size_t>(i)]) *
                   driver->rendered[static_cast<std::size_t>(i)];
        EXPECT_LT(std::sqrt(sum / 2000.0), 0.5 * defaultNoteLevel * 0.05);
    }
}

TEST_F(TrackRenderTest, AnInPlaceRestoreInTheMiddleOfAGlideLeavesTheHighCutAtTheRestoredValue)
{
    engine = TrackRenderTestAccess::makeEngine();
    access = std::make_unique<TrackRenderTestAccess>(*engine);
    engine->prepareToPlay(TrackRenderTestAccess::sampleRate, renderBlockSize, 2);
    access->stopHighCutInGlide(9403.0, 1000);

    SavedTrackState state;
    state.stepModel.setTrackCutHz(StepToneKind::highCut, 1000);
    ASSERT_TRUE(engine->beginStateRestore(state));
    ASSERT_TRUE(engine->restoreTrackStateInPlace(state));
    EXPECT_EQ(access->highCutFilterHz(), 1000.0);
    EXPECT_EQ(access->highCutSmoothedHz(), 1000.0);
}

TEST_F(TrackRenderTest, InstrumentTrackHandsItsNotesAndHostMidiToTheChildOnChannelOne)
{
    engine = TrackRenderTestAccess::makeEngine();
    access = std::make_unique<TrackRenderTestAccess>(*engine);
    access->setOrder(0, 16);
    access->editPattern([](TrackStepModel& model) { model.setTrackLengthBasisPoints(5000); }, firstSteps(16));
    engine->prepareToPlay(TrackRenderTestAccess::sampleRate, renderBlockSize, 2);
    // A track without a child keeps no room for its MIDI; installing a child makes it first.
    EXPECT_FALSE(access->childMidiReserved());
    engine->reserveChildMidiBuffers();
    EXPECT_TRUE(access->childMidiReserved());
    driver = std::make_unique<TransportDriver>(*engine, renderBlockSize);

    using Message = std::pair<std::int64_t, std::vector<std::uint8_t>>; // frame, bytes
    const auto messagesOf = [&](std::int64_t blockStart)
    {
        std::vector<Message> found;
        for (const auto metadata : access->childMidi())
            found.emplace_back(blockStart + metadata.samplePosition,
                               std::vector<std::uint8_t>(metadata.data, metadata.data + metadata.numBytes));
        return found;
    };
    const std::vector<std::uint8_t> allNotesOff{0xb0, 123, 0};

    // The first block starts the pattern with a cut before step 0's note; host MIDI outside the block
    // lands on its first or last sample, after the sequencer's notes.
    driver->midi.addEvent(juce::MidiMessage::noteOn(3, 40, std::uint8_t{90}), -20);
    driver->midi.addEvent(juce::MidiMessage::controllerEvent(2, 1, 7), 9000);
    driver->renderBlock(512);
    EXPECT_EQ(messagesOf(0),
              (std::vector<Message>{
                  {0, allNotesOff}, {0, {0x90, 60, 100}}, {0, {0x92, 40, 90}}, {511, {0xb1, 1, 7}}}));
    // No child yet: silence, and no child missed the block.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(driver->scratch.getSample(0, i), 0.0f);
    EXPECT_FALSE(access->childMissedBlock());

    // Half-step notes: each ends halfway through its slot, at the frame its beat position gives.
    driver->midi.clear();
    std::vector<Message> heard;
    while (driver->frame < framesPerBar)
    {
        const auto blockStart = driver->frame;
        driver->renderBlock(static_cast<int>(std::min<std::int64_t>(300, framesPerBar - blockStart)));
        const auto block = messagesOf(blockStart);
        heard.insert(heard.end(), block.begin(), block.end());
    }
    std::vector<Message> expected;
    for (std::int64_t k = 0; k < 16; ++k)
    {
        if (k > 0)
            expected.push_back({onsetFrame(k, 0.25), {0x90, 60, 100}});
        expected.push_back({static_cast<std::int64_t>(std::floor((k * 0.25 + 0.125) * samplesPerBeat + 0.5)),
                            {0x80, 60, 0}});
    }
    EXPECT_EQ(heard, expected);

    // After a block the child missed, the next one starts with all-notes-off.
    driver->midi.clear();
    access->markChildMissedBlock();
    const auto afterMiss = driver->frame;
    driver->renderBlock(64);
    const auto missedMessages = messagesOf(afterMiss);
    ASSERT_FALSE(missedMessages.empty());
    EXPECT_EQ(missedMessages.front(), (Message{afterMiss, allNotesOff}));
    EXPECT_FALSE(access->childMissedBlock());

    // Too much host MIDI in one block, by count or by bytes: what fits is kept, then all-notes-off on
    // every channel closes the block on its last sample, since host MIDI keeps its channel: a note held
    // on channel 5 whose note-off was dropped is released too.
    struct Case
    {
        const char* name;
        juce::MidiMessage message;
        std::size_t kept;
    };
    const std::uint8_t sysexBody[98] = {};
    const std::vector<Case> cases{
        // The note-on takes one of the 4096 places and 3 of the 131072 bytes.
        {"4097 events", juce::MidiMessage::controllerEvent(1, 1, 5), 4095},
        {"over 131072 bytes", juce::MidiMessage::createSysExMessage(sysexBody, 98), (131072 - 3) / 100},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        driver->midi.clear();
        driver->midi.addEvent(juce::MidiMessage::noteOn(5, 64, std::uint8_t{90}), 0);
        for (int i = 0; i < 5000; ++i)
            driver->midi.addEvent(c.message, 10);
        driver->midi.addEvent(juce::MidiMessage::noteOff(5, 64), 20); // past the cap: dropped
        const auto blockStart = driver->frame;
        driver->renderBlock(256);
        std::size_t kept = 0;
        const std::vector<std::uint8_t> hostBytes(c.message.getRawData(),
                                                  c.message.getRawData() + c.message.getRawDataSize());
        for (const auto& message : messagesOf(blockStart))
            kept += message.second == hostBytes ? 1 : 0;
        EXPECT_EQ(kept, c.kept);
        // The bounded merge stays inside the child MIDI buffer's reservation, so it never grows.
        EXPECT_LE(access->childMidi().data.size(), 524288);
        ASSERT_FALSE(access->childMidi().isEmpty());
        const auto messages = messagesOf(blockStart);
        ASSERT_GE(messages.size(), 16u);
        for (int channel = 0; channel < 16; ++channel)
            EXPECT_EQ(messages[messages.size() - 16 + static_cast<std::size_t>(channel)],
                      (Message{blockStart + 255, {static_cast<std::uint8_t>(0xb0 | channel), 123, 0}}));
    }
}

} // namespace
} // namespace velkora
