#include "editor/inspector/SampleWaveformDisplay.h"

#include <support/SampleWaveformFixtures.h>

#include <benchmark/benchmark.h>

using namespace velkora;

namespace
{

// One paint of the inspector's 300 x 74 waveform view of a 10-minute stereo sample with a highlighted region
// and fades, zoomed out (argument 0: the coarse summary) and fully in (argument 1: 1/64 of the sample, read
// from the fine summary).
void sampleWaveformPaint(benchmark::State& state)
{
    juce::MessageManager::getInstance();
    SampleWaveformDisplay display;
    display.setSize(300, 74);
    display.setWaveform({fixtures::syntheticWaveform("ten-minutes", 2, 48000 * 600), "", 0.3});
    display.setRegion(0, 12.5, 50.0, true);
    display.setFadeOverlay(20.0, 35.0, true, juce::Colour(0xffff9f0a));
    SampleWaveformDisplay::ViewRange range{0.3, state.range(0) == 0 ? 1.3 : 0.3 + 1.0 / 64.0};
    display.setViewRangeQuietly(range);

    juce::Image image(juce::Image::ARGB, 300, 74, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g(image);
        display.paint(g);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(sampleWaveformPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
