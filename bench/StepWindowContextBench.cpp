#include "engine/sequencing/StepWindowContext.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace velkora;

namespace
{

// The audio thread asks for the step in force at every slice start of an instrument block. The worst
// case is a random order over 256 steps with one step of interest: every search runs the full horizon.
// Argument 0: steps of interest (1 or 16).
void activeStepAtOffsetSearch(benchmark::State& state)
{
    StepWindowContext context;
    context.timeline.current = {PlaybackMode::random, 256, 0x9e3779b97f4a7c15ull};
    const auto interesting = static_cast<int>(state.range(0));
    for (int i = 0; i < interesting; ++i)
        context.stepMask.add(i * 16);

    std::int64_t offset = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(activeStepAtOffset(3.0, 22050.0, 0.25, offset, context));
        offset = (offset + 97) % 512;
    }
}
BENCHMARK(activeStepAtOffsetSearch)->Arg(1)->Arg(16);

// A block's lock-change gains look up the change bits of many counts; the cache computes each page once.
void lockChangeLookups(benchmark::State& state)
{
    std::vector<RenderLockEntry> entries(8);
    for (std::size_t e = 0; e < entries.size(); ++e)
        for (int step = 0; step < 256; step += 3)
        {
            entries[e].lockedSteps.add(step);
            entries[e].stepValues[static_cast<std::size_t>(step)] = static_cast<float>(e + 1) / 10.0f;
        }

    StepWindowContext context;
    context.timeline.current = {PlaybackMode::forward, 256, 1};
    for (int step = 0; step < 256; ++step)
        context.stepMask.add(step);
    context.lockEntries = entries;
    context.lockChangeCacheEnabled = true;

    std::int64_t count = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(context.isLockChangeStep(count));
        count = (count + 1) % 64;
    }
}
BENCHMARK(lockChangeLookups);

} // namespace
