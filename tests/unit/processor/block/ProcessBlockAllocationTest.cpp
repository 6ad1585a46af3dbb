#include "support/AllocationCounter.h"
#include "support/ProcessorBlockTestSupport.h"

#include <processor/block/MidiBufferAppender.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace velkora
{
namespace
{

constexpr double allocationSampleRate = 44100.0;
constexpr int allocationBlockSize = 512;
constexpr int trackCount = 16;

// A processor prepared at the sample rate and block size of these tests, following a host transport.
struct PreparedProcessor
{
    PreparedProcessor()
    {
        processor.setPlayHead(&playHead);
        processor.prepareToPlay(allocationSampleRate, allocationBlockSize);
    }
    ~PreparedProcessor() { processor.releaseResources(); }

    const juce::ScopedJuceInitialiser_GUI juceInit;
    PluginProcessor processor;
    TestPlayHead playHead;
};

// What one block allocates.
std::size_t allocationsOfBlock(PluginProcessor& processor, juce::AudioBuffer<float>& buffer,
                               juce::MidiBuffer& midi, int blockSize)
{
    buffer.setSize(2, blockSize, false, false, true);
    AllocationCount count;
    processor.processBlock(buffer, midi);
    return count.made();
}

TEST(ProcessBlockAllocation, TheCountSeesEveryKindOfAllocationOnlyWhileArmed)
{
    std::size_t armed = 0;
    {
        AllocationCount count;
        // Through volatile pointers, so the compiler cannot drop an allocation paired with its release.
        int* volatile object = new int(1);
        delete object;
        void* volatile bytes = std::malloc(16);
        std::free(bytes);
        juce::HeapBlock<float> block(64);
        block.realloc(128);
        armed = count.made();
    }
    const auto before = countedAllocations();
    int* volatile unarmed = new int(2);
    delete unarmed;
    EXPECT_EQ(armed, 4u);
    EXPECT_EQ(countedAllocations(), before);
}

// Sixteen busy sample tracks with modulation routes on every MOD source, host MIDI on every channel, the
// "play" switch and the host transport starting and stopping, a tempo change and a track changing its
// input channel, across block sizes from 1 to the prepared size.
TEST(ProcessBlockAllocation, TheBlockLoopAllocatesNothingForBlocksUpToThePreparedSize)
{
    PreparedProcessor prepared;
    auto& processor = prepared.processor;
    auto& playHead = prepared.playHead;

    auto asset = TrackRenderTestAccess::makePlateauAsset(20000);
    StepMask allSteps;
    for (int step = 0; step < 64; ++step)
        allSteps.add(step);
    ASSERT_TRUE(installSampleTracks(
        processor, trackCount, asset, allSteps,
        [&allSteps](int index, TrackRenderTestAccess& access)
        {
            access.setOrder(static_cast<std::uint8_t>(index % 4), static_cast<std::uint16_t>(16 + index * 3));
            access.setStepSpeed(static_cast<std::uint8_t>(12 + index % 8));
            access.editPattern(
                [index](TrackStepModel& model)
                {
                    model.setTrackSamplePlaybackMode(static_cast<SamplePlaybackMode>(index % 4));
                    for (int step = 0; step < 64; step += 5)
                    {
                        model.setStepCutHz(StepToneKind::lowCut, step, 300);
                        model.setStepProbability(step + 1, 50);
                        model.setStepNote(step + 2, 50 + index);
                    }
                },
                allSteps);
        }));
    for (int track = 0; track < trackCount; ++track)
    {
        addTrackRoute(processor, track % 8, track, ModulationDestination::VOLUME, -0.3f);
        addTrackRoute(processor, (track + 1) % 8, track, ModulationDestination::PAN, 0.6f);
        addTrackRoute(processor, (track + 2) % 8, track, ModulationDestination::NOTE, 0.2f);
        addTrackRoute(processor, (track + 3) % 8, track, ModulationDestination::LOWCUT, 0.4f);
        addTrackRoute(processor, (track + 4) % 8, track, ModulationDestination::SPEED, -0.2f);
        addTrackRoute(processor, (track + 5) % 8, track, ModulationDestination::START, 0.5f);
        processor.getTrackRuntime(track)->pan = track * 12 - 90;
        processor.getTrackRuntime(track)->mixFlags = track == 3 ? 1 : (track == 5 ? 2 : 0);
    }
    const auto& parameters = processor.getHostParameters();
    for (int source = 0; source < 8; ++source)
        *parameters.modulationSources[static_cast<std::size_t>(source)] =
            0.1f * static_cast<float>(source + 1);

    juce::AudioBuffer<float> buffer(2, allocationBlockSize);
    juce::MidiBuffer midi;
    bool heard = false;
    for (int blockSize = 1; blockSize <= allocationBlockSize; ++blockSize)
    {
        const int block = blockSize - 1;
        // The switch flips every 40 blocks and the host stops for 10 blocks in every 150.
        parameters.play->setValueNotifyingHost(block % 80 < 40 ? 1.0f : 0.0f);
        playHead.playing = block % 150 < 140;
        // Fast enough for many bar lines, where the switch takes effect.
        playHead.bpm = block < 300 ? 600.0 : 700.0;
        if (block == 200)
            processor.getTrackRuntime(0)->midiInputChannel = 9;

        midi.clear();
        for (int channel = 1; channel <= 16; ++channel)
        {
            midi.addEvent(juce::MidiMessage::noteOn(channel, 40 + block % 40, std::uint8_t{90}),
                          (channel * 7) % blockSize);
            midi.addEvent(juce::MidiMessage::noteOff(channel, 40 + (block + 20) % 40),
                          (channel * 11) % blockSize);
        }
        midi.addEvent(juce::MidiMessage::controllerEvent(2, 64, block % 2 == 0 ? 127 : 0), 0);
        midi.addEvent(juce::MidiMessage::pitchWheel(4, block * 37 % 16384), blockSize - 1);
        midi.addEvent(juce::MidiMessage::midiClock(), blockSize / 2);

        ASSERT_EQ(allocationsOfBlock(processor, buffer, midi, blockSize), 0u) << "block size " << blockSize;
        heard = heard || buffer.getMagnitude(0, blockSize) > 0.0f;
        if (playHead.playing)
            playHead.frame += blockSize;
    }
    EXPECT_TRUE(heard);
    EXPECT_GT(processor.transportRestartCount.load(), 4);
}

void addMessage(MidiBufferAppender& buffer, const juce::MidiMessage& message, int position)
{
    buffer.add(message.getRawData(), message.getRawDataSize(), position);
}

// The most events any track was given in one chunk; counts without allocating.
struct LargestTrackMidi : PluginProcessor::TrackMidiObserver
{
    void trackMidiGiven(const TrackRuntime&, const juce::MidiBuffer& midi) override
    {
        largest = std::max(largest, midi.getNumEvents());
    }
    int largest = 0;
};

// Chunks of 5000 incoming events on every channel, so that every gate and forward reaches its caps, with
// the recording arm moving between tracks and modes, disarming and offline rendering between blocks.
TEST(ProcessBlockAllocation, LiveMidiRoutingAllocatesNothingWhateverItIsGiven)
{
    PreparedProcessor prepared;
    auto& processor = prepared.processor;
    auto& playHead = prepared.playHead;
    StepMask someSteps;
    for (int step = 0; step < 16; step += 3)
        someSteps.add(step);
    ASSERT_TRUE(installSampleTracks(processor, trackCount, TrackRenderTestAccess::makePlateauAsset(20000),
                                    someSteps));

    LargestTrackMidi given;
    processor.trackMidiObserver = &given;
    juce::AudioBuffer<float> buffer(2, allocationBlockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < 96; ++block)
    {
        // Armed in live and step mode, on tracks from the first to the last, disarmed, and offline.
        const auto mode = static_cast<RecordMode>(block % 3);
        processor.setRecordingTrack(mode, (block * 5) % (trackCount + 2) - 1);
        processor.setNonRealtime(block % 16 == 15);
        if (block % 7 == 0)
            processor.getTrackRuntime(block % trackCount)->midiInputChannel = block % 17;

        const int blockSize = block % 4 == 3 ? allocationBlockSize : 1 + (block * 37) % allocationBlockSize;
        midi.clear();
        // Built in time order through the appender: addEvent would take longer than the blocks.
        MidiBufferAppender host(midi);
        for (int event = 0; event < 5000; ++event)
        {
            const int channel = 1 + (event + block) % 16;
            const int key = (event / 16 + block) % 128;
            const int position = event * blockSize / 5000;
            switch (event % 7)
            {
            case 0:
                addMessage(host, juce::MidiMessage::noteOff(channel, key), position);
                break;
            case 1:
                addMessage(host, juce::MidiMessage::controllerEvent(channel, 64, (event / 7) % 2 * 127),
                           position);
                break;
            case 2:
                addMessage(host, juce::MidiMessage::pitchWheel(channel, (event * 91) % 16384), position);
                break;
            case 3:
                addMessage(host, juce::MidiMessage::channelPressureChange(channel, event % 128), position);
                break;
            default:
                addMessage(host, juce::MidiMessage::noteOn(channel, key, std::uint8_t{90}), position);
                break;
            }
        }

        given.largest = 0;
        ASSERT_EQ(allocationsOfBlock(processor, buffer, midi, blockSize), 0u) << "block " << block;
        ASSERT_LE(given.largest, 4096) << "block " << block;
        playHead.frame += blockSize;
    }
    processor.trackMidiObserver = nullptr;
}

} // namespace
} // namespace velkora
