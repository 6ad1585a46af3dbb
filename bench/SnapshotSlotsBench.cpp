#include <engine/steps/StepPatternSnapshot.h>
#include <engine/steps/TrackStepModel.h>
#include <engine/track/SnapshotSlots.h>

#include <benchmark/benchmark.h>

namespace
{

// What the audio thread pays per block to pin and release a pattern slot.
void pinAndReleasePattern(benchmark::State& state)
{
    velkora::SnapshotSlots<velkora::StepPatternSnapshot, 4> slots(velkora::TrackStepModel().makeSnapshot());
    for (auto _ : state)
    {
        const auto index = slots.acquire();
        benchmark::DoNotOptimize(slots.read(index).note);
        slots.release(index);
    }
}
BENCHMARK(pinAndReleasePattern);

// What one edit pays on the message thread to publish the whole step model.
void publishPattern(benchmark::State& state)
{
    velkora::TrackStepModel model;
    velkora::SnapshotSlots<velkora::StepPatternSnapshot, 4> slots(model.makeSnapshot());
    for (auto _ : state)
    {
        const auto index =
            slots.publish([&model](velkora::StepPatternSnapshot& slot) { slot = model.makeSnapshot(); });
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(publishPattern);

} // namespace
