#include "support/RecordingChildInstrument.h"
#include "support/TrackRenderTestAccess.h"

#include "BenchBudget.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace velkora;

namespace
{

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

juce::AudioPluginInstance* benchChild = nullptr;

// What the runtime's graph node does for the engine: the child's callback lock, then the callback.
bool renderThroughNode(HostedPluginRuntime&, juce::AudioBuffer<float>& output, juce::MidiBuffer& midi,
                       void* userData, HostedPluginRuntime::RenderChildCallback callback)
{
    const juce::ScopedLock lock(benchChild->getCallbackLock());
    callback(userData, *benchChild, output, midi, 0);
    return true;
}

// The time one instrument track spends around its child per 512-sample block at 44100 Hz: step events
// to MIDI, the lock bookkeeping, the slices, the parameter writes and the dips. The child itself only
// fills its buffer with a constant, so the figure is the engine's own share. "budget%" is that time as
// a share of one core's real-time budget for the block (512 / 44100 s); the target without lock changes
// in the block is below 0.5.
//   0: no locks (the child renders in one call per block);
//   1: two locked steps of a 16-step "1/16" pattern at 120 BPM (a lock change every 8 steps, about one
//      block in 86);
//   2: every step locked to its own value, "1/64" steps at 400 BPM (413 samples): a lock change with its
//      dip in every block.
void trackRenderChildFeed(benchmark::State& state)
{
    const auto scenario = state.range(0);
    const juce::ScopedJuceInitialiser_GUI juceInit;
    auto engine = TrackRenderTestAccess::makeEngine();
    TrackRenderTestAccess access(*engine);
    StepMask steps;
    for (int step = 0; step < 16; ++step)
        steps.add(step);
    access.setOrder(0, 16);
    access.editPattern([](TrackStepModel& model) { model.setTrackLengthBasisPoints(5000); }, steps);
    access.setStepSpeed(scenario == 2 ? 24 : 18);
    engine->prepareToPlay(sampleRate, blockSize, 2);
    engine->reserveChildMidiBuffers();

    RecordingChildInstrument child(2);
    child.recording = false;
    benchChild = &child;
    access.setChildRenderer(&renderThroughNode);

    using Locked = TrackRenderTestAccess::LockedParameter;
    std::vector<Locked> locked;
    if (scenario == 1)
        locked = {{child.parameterAt(0), 0.5f, {{3, 0.8f}, {11, 0.2f}}}, {child.parameterAt(1), 0.3f, {}}};
    if (scenario == 2)
    {
        Locked ladder{child.parameterAt(0), 0.5f, {}};
        for (int step = 0; step < 16; ++step)
            ladder.locks.emplace_back(step, static_cast<float>(step) / 16.0f);
        locked = {ladder, {child.parameterAt(1), 0.3f, {{5, 0.9f}}}};
    }
    access.publishBinding(locked, &child);

    juce::AudioBuffer<float> scratch(2, blockSize);
    const juce::MidiBuffer noMidi;
    const ModulationAccumulator noModulation;
    const std::array<float, modulationSourceCount> sources{};
    BlockSegment segment;
    segment.sampleRate = sampleRate;
    segment.bpm = scenario == 2 ? 400.0 : 120.0;
    segment.numSamples = blockSize;
    segment.ppqValid = 1;
    segment.playing = 1;
    segment.startedHere = 1;
    std::int64_t frame = 0;

    const bench::BudgetTimer timer;
    for (auto _ : state)
    {
        segment.ppq = static_cast<double>(frame) * segment.bpm / (60.0 * sampleRate);
        engine->renderBlock(scratch, noMidi, segment, {}, 10000, noModulation, sources);
        benchmark::DoNotOptimize(scratch.getReadPointer(0));
        segment.startedHere = 0;
        frame += blockSize;
        benchmark::ClobberMemory();
    }

    state.counters["budget%"] = timer.percentOf(state, blockSize, sampleRate);
    benchChild = nullptr;
}

} // namespace

BENCHMARK(trackRenderChildFeed)->ArgName("locks")->Arg(0)->Arg(1)->Arg(2);
