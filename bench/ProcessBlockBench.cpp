#include "support/ProcessorBlockTestSupport.h"

#include "BenchTone.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

using namespace velkora;

namespace
{

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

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

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        playHead.frame += blockSize;
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    const double audioSeconds = static_cast<double>(state.iterations()) * blockSize / sampleRate;
    const double budget = 100.0 * elapsed.count() / audioSeconds;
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
