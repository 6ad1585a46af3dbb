#include "engine/recording/MidiInputRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace velkora;

// The audio thread records while the message thread drains: every record arrives whole and in order,
// and none arrives twice.
TEST(MidiInputRecorderStressTest, ConcurrentRecordingAndDrainingKeepsRecordsInOrder)
{
    MidiInputRecorder recorder;
    recorder.setRecordArmed(RecordMode::step);
    const OrderTimeline timeline;
    constexpr int blocks = 20000;
    constexpr int notesPerBlock = 8;
    std::atomic<bool> done{false};

    std::thread audio(
        [&]
        {
            juce::MidiBuffer midi;
            BlockSegment segment;
            segment.numSamples = 256;
            for (int block = 0; block < blocks; ++block)
            {
                midi.clear();
                for (int i = 0; i < notesPerBlock; ++i)
                {
                    const int serial = block * notesPerBlock + i;
                    midi.addEvent(juce::MidiMessage::noteOn(1, serial % 128,
                                                            static_cast<juce::uint8>(1 + serial % 127)),
                                  i);
                    midi.addEvent(juce::MidiMessage::noteOff(1, serial % 128), i);
                }
                recorder.recordMidiInput(midi, segment, {}, 0.25, timeline, {});
            }
            done.store(true);
        });

    // Record j of the produced sequence: note-on and note-off of note serial j / 2 alternate.
    constexpr long long produced = static_cast<long long>(blocks) * notesPerBlock * 2;
    auto matches = [](long long j, const RecordedInputRecord& r)
    {
        const auto serial = static_cast<int>(j / 2);
        if (j % 2 == 1)
            return r.kind == RecordedInputKind::noteOff && r.note == serial % 128 && r.velocity == 0;
        return r.kind == RecordedInputKind::noteOn && r.note == serial % 128 &&
               r.velocity == 1 + serial % 127;
    };

    std::vector<RecordedInputRecord> buffer(64);
    long long received = 0;
    long long position = -1;
    auto drain = [&]
    {
        const int count = recorder.readRecordedEvents(buffer.data(), static_cast<int>(buffer.size()));
        for (int i = 0; i < count; ++i)
        {
            // A full queue drops records, so what arrives is an ordered subsequence of what was produced.
            ++received;
            do
                ++position;
            while (position < produced && !matches(position, buffer[static_cast<size_t>(i)]));
        }
        return count;
    };
    while (!done.load())
        drain();
    while (drain() > 0)
    {
    }
    audio.join();

    EXPECT_LT(position, produced);
    EXPECT_GT(received, 0);
}

// Recorders are armed for the first time, which makes their rings, while the audio thread records into
// every one of them and the message thread drains them: the rings reach the audio thread whole, and each
// recorder records once armed.
TEST(MidiInputRecorderStressTest, FirstArmingWhileRecordingHandsTheRingsOver)
{
    constexpr int recorderCount = 64;
    std::vector<std::unique_ptr<MidiInputRecorder>> recorders;
    for (int i = 0; i < recorderCount; ++i)
        recorders.push_back(std::make_unique<MidiInputRecorder>());
    const OrderTimeline timeline;
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};

    std::thread audio(
        [&]
        {
            juce::MidiBuffer midi;
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 10);
            midi.addEvent(juce::MidiMessage::noteOff(1, 60), 200);
            BlockSegment segment;
            segment.sampleRate = 48000.0;
            segment.bpm = 120.0;
            segment.numSamples = 256;
            segment.ppqValid = 1;
            segment.playing = 1;
            for (long block = 0; !stop.load(); ++block)
            {
                segment.ppq = static_cast<double>(block) * 256.0 / 24000.0;
                segment.startedHere = block == 0 ? 1 : 0;
                // Sample tracks with a delay, so that the timing ring is written and searched too.
                for (auto& recorder : recorders)
                    recorder->recordMidiInput(midi, segment, {}, 0.25, timeline, {true, 0, 300, false});
                blocks.fetch_add(1);
            }
        });

    std::vector<RecordedInputRecord> buffer(64);
    std::vector<int> received(recorderCount, 0);
    auto drainAll = [&]
    {
        for (int i = 0; i < recorderCount; ++i)
            received[static_cast<size_t>(i)] += recorders[static_cast<size_t>(i)]->readRecordedEvents(
                buffer.data(), static_cast<int>(buffer.size()));
    };
    for (int i = 0; i < recorderCount; ++i)
    {
        EXPECT_FALSE(recorders[static_cast<size_t>(i)]->hasRings());
        recorders[static_cast<size_t>(i)]->setRecordArmed(i % 2 == 0 ? RecordMode::live : RecordMode::step);
        const auto armedAt = blocks.load();
        while (blocks.load() < armedAt + 2)
            drainAll();
    }
    const auto allArmedAt = blocks.load();
    while (blocks.load() < allArmedAt + 4)
        drainAll();
    stop.store(true);
    audio.join();
    drainAll();

    for (int i = 0; i < recorderCount; ++i)
        EXPECT_GT(received[static_cast<size_t>(i)], 0) << "recorder " << i;
}
