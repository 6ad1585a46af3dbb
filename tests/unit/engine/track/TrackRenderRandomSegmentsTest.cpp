/*
 * Stresses track rendering with a seeded stream of random choices. Each of 6000 rounds may first
 * change patterns, order, speed, tempo, position or play state, then builds one segment that both
 * engines render in turn with the same MIDI and modulation into one shared buffer. Tempo, position
 * and play state carry over between rounds, so blocks follow on from each other unless a jump is
 * drawn. A count of nonzero samples keeps the test from passing on silence.
 */
#include "support/TrackRenderTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace velkora
{
namespace
{

constexpr int segmentBlockSize = 512;

// Drives a sample track and an instrument track through a long run of random segments (sizes, tempos,
// jumps, stops, restarts, speed, order and note-mode changes, pattern edits, every modulation moving
// to its extremes and random host MIDI) and checks that every rendered sample stays finite and
// bounded. Run under the sanitizers, it also finds out-of-range reads and undefined arithmetic.
TEST(TrackRenderRandomSegments, EveryRenderedSampleStaysFiniteAndBounded)
{
    // Declared first so that it is destroyed last, after both engines.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    // The fixed seed makes a failure repeatable with the same build. Another standard library may
    // map the draws differently, and the order of draws within one argument list is up to the
    // compiler. Adding or removing a draw changes everything after it.
    std::mt19937 random(0x7e57u);
    const auto uniform = [&](int low, int high)
    { return std::uniform_int_distribution<int>(low, high)(random); };
    // uniform includes both ends, so chance(3) is true for 0, 1 and 2 out of 100 values.
    const auto chance = [&](int percent) { return uniform(0, 99) < percent; };

    auto sampleTrack = TrackRenderTestAccess::makeEngine(11);
    auto instrumentTrack = TrackRenderTestAccess::makeEngine(12);
    sampleTrack->switchToSampleTrack();
    auto asset = std::make_shared<SampleAsset>();
    asset->sampleRate = 32000.0;
    // At 32000 Hz this lasts about 94 ms, or some 4136 frames at 44100 Hz, so a looping note soon
    // reaches the sample's ends.
    asset->audio.setSize(2, 3001);
    for (int i = 0; i < 3001; ++i)
        for (int c = 0; c < 2; ++c)
            asset->audio.setSample(c, i, std::sin(0.05f * static_cast<float>(i * (c + 1))));
    asset->waveform = std::make_shared<SampleWaveform>();
    ASSERT_TRUE(sampleTrack->setSampleAsset(asset, "random", {}));

    TrackRenderTestAccess sampleAccess(*sampleTrack);
    TrackRenderTestAccess instrumentAccess(*instrumentTrack);
    instrumentAccess.recorder().setRecordArmed(RecordMode::live);
    sampleTrack->prepareToPlay(TrackRenderTestAccess::sampleRate, segmentBlockSize, 2);
    instrumentTrack->prepareToPlay(TrackRenderTestAccess::sampleRate, segmentBlockSize, 2);

    juce::AudioBuffer<float> output(2, segmentBlockSize);
    juce::MidiBuffer midi;
    double ppq = 0.0;
    double bpm = 120.0;
    bool playing = true;
    // The opposite of playing, so the first block that plays is marked as started.
    bool wasPlaying = false;
    std::int64_t soundingSamples = 0;

    for (int block = 0; block < 6000; ++block)
    {
        if (chance(3))
        {
            for (auto* access : {&sampleAccess, &instrumentAccess})
            {
                StepMask enabled;
                for (int step = 0; step < stepsPerPattern; ++step)
                    if (chance(60))
                        enabled.add(step);
                access->editPattern(
                    [&](TrackStepModel& model)
                    {
                        model.setTrackSamplePlaybackMode(static_cast<SamplePlaybackMode>(uniform(0, 3)));
                        // On an instrument track 5000 is half a step, so the range runs from a
                        // tiny fraction of a step to 129 steps.
                        model.setTrackLengthBasisPoints(static_cast<std::uint32_t>(uniform(1, 1290000)));
                        model.setTrackLengthSync(uniform(-1, 40));
                        model.setTrackStartSync(uniform(-1, 40));
                        // 500000 is halfway into the sample, so the top of this range starts at
                        // its very end, where nothing is left to play.
                        model.setTrackStartMillionths(static_cast<std::uint32_t>(uniform(0, 1000000)));
                        model.setTrackFade(StepParameterKind::fadeIn,
                                           static_cast<std::uint32_t>(uniform(0, 10000)));
                        model.setTrackFade(StepParameterKind::fadeOut,
                                           static_cast<std::uint32_t>(uniform(0, 10000)));
                        // The two cuts are drawn independently, so the low cut can land above the
                        // high cut, such as 15000 Hz against 200 Hz.
                        model.setTrackCutHz(StepToneKind::lowCut,
                                            static_cast<std::uint32_t>(uniform(20, 20000)));
                        model.setTrackCutHz(StepToneKind::highCut,
                                            static_cast<std::uint32_t>(uniform(20, 20000)));
                        // Steps are drawn with repeats, so a later edit may overwrite an earlier
                        // one.
                        for (int edit = 0; edit < 24; ++edit)
                        {
                            const int step = uniform(0, stepsPerPattern - 1);
                            model.setStepNote(step, static_cast<std::uint32_t>(uniform(0, 127)));
                            model.setStepLengthBasisPoints(step,
                                                           static_cast<std::uint32_t>(uniform(1, 1290000)));
                            model.setStepLengthSync(step, uniform(-1, 40));
                            model.setStepStartSync(step, uniform(-1, 40));
                            model.setStepProbability(step, static_cast<std::uint32_t>(uniform(0, 100)));
                            model.setStepSamplePlaybackMode(step,
                                                            static_cast<SamplePlaybackMode>(uniform(0, 3)));
                            model.setStepCutHz(StepToneKind::lowCut, step,
                                               static_cast<std::uint32_t>(uniform(20, 20000)));
                            model.setStepCutHz(StepToneKind::highCut, step,
                                               static_cast<std::uint32_t>(uniform(20, 20000)));
                        }
                    },
                    enabled);
                access->setOrder(static_cast<std::uint8_t>(uniform(0, 3)),
                                 static_cast<std::uint16_t>(uniform(1, 256)));
            }
        }
        if (chance(2))
            for (auto* access : {&sampleAccess, &instrumentAccess})
            {
                access->setStepSpeed(static_cast<std::uint8_t>(uniform(0, 24)));
                access->setNoteMode(static_cast<std::uint8_t>(uniform(0, 2)));
            }
        // Mostly a usual tempo, but one change in five takes an extreme. At 9999 BPM a 512-sample
        // block at 44100 Hz covers about 1.9 beats, so several short steps can start inside it; at
        // 1 BPM it covers about 0.0002.
        if (chance(2))
            bpm = chance(20) ? (chance(50) ? 1.0 : 9999.0) : uniform(30, 300);
        // Jumps to between -0.64 and 40.96 beats, so positions before beat zero occur too.
        if (chance(2))
            ppq = uniform(-64, 4096) * 0.01;
        if (chance(1))
            playing = !playing;

        // Built anew for each block, so about half the blocks have no modulation and the values
        // jump at block edges. Three sources per destination can together push past its full
        // scale.
        ModulationAccumulator modulation;
        if (chance(50))
            for (int destination = 0; destination < modulationDestinationCount; ++destination)
                for (int source = 0; source < 3; ++source)
                    accumulateDestinationModulation(static_cast<ModulationDestination>(destination),
                                                    uniform(-100, 100) * 0.01f, uniform(0, 100) * 0.01f,
                                                    modulation);

        midi.clear();
        // Drawn before the MIDI, whose offsets must lie in 0 to size - 1. One block in ten is
        // forced down to 8 samples or fewer, which the full range would seldom give.
        const int size = chance(10) ? uniform(1, 8) : uniform(1, segmentBlockSize);
        // Velocity 0 is among the draws, and in MIDI such a note-on means note-off.
        for (int event = uniform(0, 6); event > 0; --event)
            midi.addEvent(
                juce::MidiMessage::noteOn(1, uniform(0, 127), static_cast<std::uint8_t>(uniform(0, 127))),
                uniform(0, size - 1));

        BlockSegment segment;
        segment.sampleRate = TrackRenderTestAccess::sampleRate;
        segment.bpm = bpm;
        segment.ppq = ppq;
        segment.numSamples = size;
        segment.ppqValid = 1;
        segment.playing = playing ? 1 : 0;
        // Set on a stop as well as on a start, and in about one block in a hundred with no change
        // at all.
        segment.startedHere = playing != wasPlaying || chance(1) ? 1 : 0;
        wasPlaying = playing;

        for (auto* engine : {sampleTrack.get(), instrumentTrack.get()})
        {
            // Shrinks or grows within the memory already held and does not clear it, so samples
            // from earlier renders may still be there when renderBlock begins.
            output.setSize(2, size, false, false, true);
            engine->renderBlock(output, midi, segment, {}, 10000, modulation, {});
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < size; ++i)
                {
                    const float value = output.getSample(c, i);
                    soundingSamples += value != 0.0f ? 1 : 0;
                    // The source peaks at 1, so 16 leaves room for filter overshoot yet catches a
                    // runaway.
                    ASSERT_TRUE(std::isfinite(value) && std::abs(value) < 16.0f)
                        << "block " << block << " channel " << c << " sample " << i << " value " << value;
                }
        }
        // Position moves on by the beats just rendered: 441 samples at 120 BPM and 44100 Hz add
        // 0.02. While stopped it holds still.
        if (playing)
            ppq += size * bpm / (60.0 * TrackRenderTestAccess::sampleRate);
    }
    // The sample track sounds for a good part of the run, so the checks above saw real output.
    EXPECT_GT(soundingSamples, 100000);
}

} // namespace
} // namespace velkora
