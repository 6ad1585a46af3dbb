#include "support/ProcessorBlockTestSupport.h"

#include "BenchBudget.h"
#include "BenchTone.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace velkora;

namespace
{

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

// Runs the block loop for the benchmark, handing it hostMidi in every block, and returns the share of one
// core's real-time budget for a block (blockSize / sampleRate seconds) that a block took, in percent.
double runBlocks(benchmark::State& state, PluginProcessor& processor, TestPlayHead& playHead,
                 const juce::MidiBuffer& hostMidi)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize(static_cast<std::size_t>(hostMidi.data.size()));
    const bench::BudgetTimer timer;
    for (auto _ : state)
    {
        // The loop clears the host's MIDI; the copy fits the room reserved above.
        midi.data.clearQuick();
        midi.data.addArray(hostMidi.data);
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        playHead.frame += blockSize;
        benchmark::ClobberMemory();
    }
    return timer.percentOf(state, blockSize, sampleRate);
}

// The whole block loop (transport, routes, mixing, master gain) over sample tracks at 120 BPM and
// 44100 Hz, per 512-sample block of a running host transport. Arguments: the track count and whether
// every step of the 32-step "1/16" pattern is on (1) or none is (0). "budget%" is the share of one core's
// real-time budget for a block (512 / 44100 s) that the block takes; "perTrack%" divides it by the
// track count. Targets: 64 firing tracks below 1.0; 64 tracks with no enabled steps below 0.25.
void processBlockSampleTracks(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const auto trackCount = static_cast<int>(state.range(0));
    StepMask steps;
    if (state.range(1) != 0)
        for (int step = 0; step < 32; ++step)
            steps.add(step);

    PluginProcessor processor;
    TestPlayHead playHead;
    processor.setPlayHead(&playHead);
    processor.prepareToPlay(sampleRate, blockSize);
    if (!installSampleTracks(processor, trackCount, bench::makeBenchTone(), steps))
    {
        state.SkipWithError("the tracks could not be installed");
        return;
    }
    // A volume and a pan route on every track keep the modulation path busy.
    for (int track = 0; track < trackCount; ++track)
    {
        addTrackRoute(processor, track % 8, track, ModulationDestination::VOLUME, -0.25f);
        addTrackRoute(processor, (track + 1) % 8, track, ModulationDestination::PAN, 0.5f);
    }
    for (auto* source : processor.getHostParameters().modulationSources)
        *source = 0.5f;

    const double budget = runBlocks(state, processor, playHead, juce::MidiBuffer{});
    state.counters["budget%"] = budget;
    state.counters["perTrack%"] = budget / trackCount;
    processor.releaseResources();
}

} // namespace

BENCHMARK(processBlockSampleTracks)
    ->ArgNames({"tracks", "firing"})
    ->Args({1, 1})
    ->Args({16, 1})
    ->Args({64, 1})
    ->Args({64, 0});

namespace
{

// The block loop's MIDI routing: 16 sample tracks with no steps, on input channels 1 to 16, given a
// 512-sample block of host MIDI on every channel (note-ons and note-offs, sustain and pitch bend).
// Arguments: the events per block and whether a track is armed for recording (1: track 1 in live mode,
// so its gate is open and the other 15 are closed; 0: every track gets its own channel).
void processBlockLiveMidi(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const auto eventCount = static_cast<int>(state.range(0));
    constexpr int trackCount = 16;

    PluginProcessor processor;
    TestPlayHead playHead;
    processor.setPlayHead(&playHead);
    processor.prepareToPlay(sampleRate, blockSize);
    if (!installSampleTracks(processor, trackCount, bench::makeBenchTone(), {}))
    {
        state.SkipWithError("the tracks could not be installed");
        return;
    }
    if (state.range(1) != 0)
        processor.setRecordingTrack(RecordMode::live, 0);

    juce::MidiBuffer host;
    for (int event = 0; event < eventCount; ++event)
    {
        const int channel = 1 + event % 16;
        const int key = 36 + (event / 16) % 48;
        const int position = event * blockSize / eventCount;
        if (event % 5 == 4)
            host.addEvent(event % 2 == 0
                              ? juce::MidiMessage::controllerEvent(channel, 64, (event / 5) % 2 * 127)
                              : juce::MidiMessage::pitchWheel(channel, (event * 91) % 16384),
                          position);
        else
            host.addEvent((event / 16) % 2 == 0 ? juce::MidiMessage::noteOn(channel, key, std::uint8_t{90})
                                                : juce::MidiMessage::noteOff(channel, key),
                          position);
    }

    state.counters["budget%"] = runBlocks(state, processor, playHead, host);
    processor.releaseResources();
}

} // namespace

BENCHMARK(processBlockLiveMidi)->ArgNames({"events", "armed"})->ArgsProduct({{64, 1024, 5000}, {0, 1}});
