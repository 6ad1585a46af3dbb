#include "engine/track/TrackEngine.h"

#include "BenchBudget.h"
#include "BenchTone.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace velkora;

namespace
{

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

// Render cost of sample tracks (argument: track count) with every step of their 32-step pattern on at
// "1/16", at 120 BPM and 44100 Hz, per 512-sample block of a running transport. "budget" is the share
// of one core's real-time budget for the block (512 / 44100 s) that rendering all tracks takes, in
// percent; the target for 64 tracks is below 1.
void trackRenderSampleTracks(benchmark::State& state)
{
    const auto trackCount = static_cast<int>(state.range(0));
    const auto asset = bench::makeBenchTone();
    StepMask allSteps;
    for (int step = 0; step < 32; ++step)
        allSteps.add(step);

    std::vector<std::unique_ptr<TrackEngine>> tracks;
    for (int t = 0; t < trackCount; ++t)
    {
        auto track = std::make_unique<TrackEngine>([] {}, static_cast<std::uint64_t>(t + 1),
                                                   [](bool, std::uint64_t) {}, [](bool, bool) {});
        track->switchToSampleTrack();
        track->setSampleAsset(asset, "tone", {});
        track->setEnabledSteps(allSteps); // no other thread runs here, so the engine's locks are not needed
        track->prepareToPlay(sampleRate, blockSize, 2);
        tracks.push_back(std::move(track));
    }

    juce::AudioBuffer<float> scratch(2, blockSize);
    const juce::MidiBuffer noMidi;
    const ModulationAccumulator noModulation;
    const std::array<float, modulationSourceCount> sources{};
    BlockSegment segment;
    segment.sampleRate = sampleRate;
    segment.bpm = 120.0;
    segment.numSamples = blockSize;
    segment.ppqValid = 1;
    segment.playing = 1;
    segment.startedHere = 1;
    std::int64_t frame = 0;

    const bench::BudgetTimer timer;
    for (auto _ : state)
    {
        segment.ppq = static_cast<double>(frame) / 22050.0;
        for (auto& track : tracks)
        {
            track->renderBlock(scratch, noMidi, segment, {}, 10000, noModulation, sources);
            benchmark::DoNotOptimize(scratch.getReadPointer(0));
        }
        segment.startedHere = 0;
        frame += blockSize;
        benchmark::ClobberMemory();
    }

    state.counters["budget%"] = timer.percentOf(state, blockSize, sampleRate);
}

} // namespace

BENCHMARK(trackRenderSampleTracks)->ArgName("tracks")->Arg(1)->Arg(16)->Arg(64);
