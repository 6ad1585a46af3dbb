#include "support/BlockLoopThread.h"
#include "support/StressRun.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace velkora
{
namespace
{

constexpr double loopSampleRate = 44100.0;
constexpr int loopBlockSize = 256;

// The block loop on its own thread, called the way the plug-in client calls it (inside the callback lock,
// skipped while processing is suspended), while the message thread edits everything the loop reads: mix
// settings, routes and MOD values, the bus mapping, "play", the track armed for recording, and the track
// list itself.
TEST(ProcessBlockStress, TheBlockLoopRunsAgainstEditsOfEverythingItReads)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    PluginProcessor processor;
    TestPlayHead playHead;
    playHead.bpm = 480.0; // many bar lines, where "play" takes effect
    processor.setPlayHead(&playHead);
    processor.prepareToPlay(loopSampleRate, loopBlockSize);

    const auto asset = TrackRenderTestAccess::makePlateauAsset();
    StepMask steps;
    for (int step = 0; step < 32; step += 2)
        steps.add(step);
    ASSERT_TRUE(installSampleTracks(processor, 4, asset, steps));

    int size = 1;
    BlockLoopThread audio(processor, playHead, loopBlockSize,
                          [&size](juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
                          {
                              size = size % loopBlockSize + 37;
                              buffer.setSize(2, std::min(size, loopBlockSize), false, false, true);
                              midi.addEvent(juce::MidiMessage::noteOn(1 + size % 4, 60, std::uint8_t{100}),
                                            0);
                          });

    const auto& parameters = processor.getHostParameters();
    const StressRun run(std::chrono::milliseconds(1500));
    int edits = 0;
    long shown = 0;
    while (run.keepGoing(edits > 100 && audio.blockCount() > 100 && shown != 0))
    {
        ++edits;
        const int count = processor.getTrackCount();
        for (int index = 0; index < count; ++index)
            if (const auto runtime = processor.getTrackRuntime(index))
            {
                runtime->volumeMilliDecibels = (edits * 700 + index) % 24000 - 12000;
                runtime->pan = (edits + index * 13) % 201 - 100;
                runtime->mixFlags = (edits + index) % 4;
                runtime->midiInputChannel = (edits + index) % 17;
                runtime->audioOutput = (edits + index) % 7 == 0 ? 1 : 0;
                shown += runtime->audibleStep.load();
            }
        // A fresh track's first arming makes its recorder's rings while the loop records into it.
        processor.setRecordingTrack(static_cast<RecordMode>(edits % 3), edits % (count + 1));
        std::array<RecordedInputRecord, 16> records{};
        processor.readRecordedNotes(edits % (count + 1), records.data(), 16);
        addTrackRoute(processor, edits % 8, edits % std::max(count, 1),
                      static_cast<ModulationDestination>(edits % modulationDestinationCount), 0.3f);
        if (edits % 40 == 0)
        {
            const std::lock_guard<std::mutex> lock(processor.routeState.mutex);
            processor.routeState.routes.clear();
            processor.routeState.publishRouteSnapshot();
        }
        *parameters.modulationSources[static_cast<std::size_t>(edits % 8)] =
            static_cast<float>(edits % 10) / 10.0f;
        parameters.play->setValueNotifyingHost(edits % 30 < 15 ? 1.0f : 0.0f);
        processor.publishBusMapping();
        if (edits % 25 == 0)
            EXPECT_TRUE(installSampleTracks(processor, 1 + edits % 5, asset, steps));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    audio.stop();
    processor.releaseResources();

    EXPECT_GT(audio.blockCount(), 100);
    EXPECT_GT(edits, 100);
    EXPECT_NE(shown, 0);
}

} // namespace
} // namespace velkora
