/*
 * Checks that rendering a track block allocates nothing once the engine is prepared. The first
 * test proves the counter on one known allocation, so a count of zero in the second can be
 * believed. The second builds a sample track and an instrument track, prepares both, then renders
 * each through its own driver. Only renderBlock runs inside the counted scope; setup, segment
 * building and keeping the output happen outside it.
 */
#include "support/AllocationCounter.h"
#include "support/TrackRenderTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace velkora
{
namespace
{

// Both the prepared size and the largest size rendered. Each track renders 3 * (1 + 2 + ... + 512)
// = 393984 frames, so run time grows with the square of this value.
constexpr int renderAllocationBlockSize = 512;

TEST(TrackRenderAllocation, TheCountSeesAnAllocationOnlyWhileArmed)
{
    std::size_t armed = 0;
    {
        AllocationCount count;
        // Through a volatile pointer, so the compiler cannot drop the allocation paired with its release.
        int* volatile p = new int(1);
        delete p;
        armed = count.made();
    }
    // Read after the counting scope has closed, so the new and delete below must leave this total
    // unchanged.
    const auto before = countedAllocations();
    int* volatile q = new int(2);
    delete q;
    // One new and one delete give exactly 1, so a release does not count.
    EXPECT_EQ(armed, 1u);
    EXPECT_EQ(countedAllocations(), before);
}

// Every render call, for every block size from 1 to the prepared size, on busy tracks: a looping
// sample track with step overrides, cut filters and every modulation moving, and an instrument
// track without a child that receives and records host MIDI.
TEST(TrackRenderAllocation, RenderingAllocatesNothingForAnyBlockSizeUpToThePreparedSize)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    StepMask allSteps;
    for (int step = 0; step < stepsPerPattern; ++step)
        allSteps.add(step);

    auto sampleTrack = TrackRenderTestAccess::makeEngine(1);
    TrackRenderTestAccess sampleAccess(*sampleTrack);
    sampleTrack->switchToSampleTrack();
    auto loop = std::make_shared<SampleAsset>();
    loop->sampleRate = 48000.0;
    loop->audio.setSize(2, 20000);
    for (int i = 0; i < 20000; ++i)
        for (int c = 0; c < 2; ++c)
            loop->audio.setSample(c, i, std::sin(0.01f * static_cast<float>(i + c)));
    loop->waveform = std::make_shared<SampleWaveform>();
    ASSERT_TRUE(sampleTrack->setSampleAsset(loop, "loop", {}));
    sampleAccess.setOrder(2, 64);
    sampleAccess.setNoteMode(1);
    sampleAccess.editPattern(
        [](TrackStepModel& model)
        {
            model.setTrackSamplePlaybackMode(SamplePlaybackMode::loopPingPong);
            model.setTrackLengthSync(3);
            model.setTrackFade(StepParameterKind::fadeIn, 500);
            // Each pass spreads its overrides over three neighbouring steps: the first sets low
            // cut and probability on step 0, high cut and note on step 1, and the playback mode on
            // step 2. The last pass, at 63, also writes steps 64 and 65, past the 64-step order.
            for (int step = 0; step < 64; step += 3)
            {
                model.setStepCutHz(StepToneKind::lowCut, step, 400);
                model.setStepCutHz(StepToneKind::highCut, step + 1, 2000);
                model.setStepSamplePlaybackMode(step + 2, SamplePlaybackMode::loopForward);
                model.setStepProbability(step, 60);
                model.setStepNote(step + 1, 72);
            }
        },
        allSteps);

    auto instrumentTrack = TrackRenderTestAccess::makeEngine(2);
    TrackRenderTestAccess instrumentAccess(*instrumentTrack);
    instrumentAccess.setOrder(3, 48);
    instrumentAccess.setNoteMode(2);
    instrumentAccess.editPattern([](TrackStepModel& model) { model.setTrackLengthBasisPoints(2500); },
                                 allSteps);
    instrumentAccess.recorder().setRecordArmed(RecordMode::live);

    sampleTrack->prepareToPlay(TrackRenderTestAccess::sampleRate, renderAllocationBlockSize, 2);
    instrumentTrack->prepareToPlay(TrackRenderTestAccess::sampleRate, renderAllocationBlockSize, 2);
    instrumentTrack->reserveChildMidiBuffers(); // as installing a child does: the child's MIDI is composed

    ModulationAccumulator modulation;
    for (int destination = 0; destination < modulationDestinationCount; ++destination)
        accumulateDestinationModulation(static_cast<ModulationDestination>(destination),
                                        destination % 2 == 0 ? 0.3f : -0.2f, 1.0f, modulation);

    TransportDriver sampleDriver(*sampleTrack, renderAllocationBlockSize);
    TransportDriver instrumentDriver(*instrumentTrack, renderAllocationBlockSize);
    // Filled once for all sizes, at offsets 0, 7, ... 441. In a block of 10 samples only the first
    // two notes lie inside; the others come after its end.
    for (int i = 0; i < 64; ++i)
        instrumentDriver.midi.addEvent(juce::MidiMessage::noteOn(1, 40 + i % 24, std::uint8_t{100}), i * 7);

    for (int blockSize = 1; blockSize <= renderAllocationBlockSize; ++blockSize)
    {
        for (auto* driver : {&sampleDriver, &instrumentDriver})
        {
            // Every 17th size also stops and restarts the transport.
            for (int block = 0; block < 3; ++block)
            {
                // For sizes 17, 34, ... 510 block 0 plays, block 1 is stopped and block 2 plays
                // again, so both transitions are counted.
                driver->playing = !(blockSize % 17 == 0 && block == 1);
                const auto segment = driver->nextSegment(blockSize);
                std::size_t made = 0;
                {
                    AllocationCount count;
                    driver->engine.renderBlock(driver->scratch, driver->midi, segment, {}, 10000, modulation,
                                               {});
                    made = count.made();
                }
                // Outside the counted scope, because collecting the output may itself allocate.
                driver->keepOutput(blockSize);
                ASSERT_EQ(made, 0u) << "block size " << blockSize << ", block " << block;
            }
        }
    }
    // The sample track really played.
    EXPECT_TRUE(std::any_of(sampleDriver.rendered.begin(), sampleDriver.rendered.end(),
                            [](float sample) { return sample != 0.0f; }));
}

} // namespace
} // namespace velkora
