#include "engine/voice/SampleVoice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace velkora;

namespace
{

std::shared_ptr<SampleAsset> makeAsset(int channels, double sampleRate)
{
    auto asset = std::make_shared<SampleAsset>();
    asset->sampleRate = sampleRate;
    asset->audio.setSize(channels, 48000 * 10);
    for (int c = 0; c < channels; ++c)
        for (int j = 0; j < asset->audio.getNumSamples(); ++j)
            asset->audio.setSample(c, j, std::sin(0.01f * static_cast<float>(j + c)));
    return asset;
}

// Render cost per output sample of one sounding voice into a stereo 512-sample block, by playback
// mode (argument 0), source channels (argument 1) and rate (argument 2: 1 reads a sample at the output
// rate untransposed, so the rate is exactly 1 from a whole frame; 0 reads a 48 kHz sample 3 semitones
// up, so every read interpolates). Fades, a gain ramp and, for the loops, a short region keep every
// per-sample path busy.
void sampleVoiceRender(benchmark::State& state)
{
    const auto mode = static_cast<SamplePlaybackMode>(state.range(0));
    const bool unitRate = state.range(2) != 0;
    const auto asset = makeAsset(static_cast<int>(state.range(1)), unitRate ? 44100.0 : 48000.0);
    const int semitones = unitRate ? 0 : 3;
    constexpr int blockSize = 512;
    juce::AudioBuffer<float> buffer(2, blockSize);

    SampleVoice voice;
    voice.prepare(44100.0);
    const auto restart = [&]
    {
        voice.start(asset.get(), 10.0f, 5.0f, semitones, 0.9f, mode, 0.0, 0.0, -1.0, 10.0f, 20.0f);
        voice.setGain(0.5f);
    };
    restart();

    for (auto _ : state)
    {
        if (!voice.isActive())
            restart(); // one-shot and gated regions run out
        buffer.clear();
        voice.render(asset.get(), buffer, 0, blockSize, SampleVoice::noGateEnd);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
    state.counters["ns/sample"] =
        benchmark::Counter(static_cast<double>(state.iterations() * blockSize),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(sampleVoiceRender)
    ->ArgNames({"mode", "channels", "unitRate"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 2}, {1, 0}});
