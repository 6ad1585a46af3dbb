#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace velkora::bench
{

// Times a benchmark's loop of audio blocks and gives what it took as a share of one core's real-time
// budget for those blocks, in percent.
class BudgetTimer
{
public:
    BudgetTimer() : started(std::chrono::steady_clock::now()) {}

    double percentOf(const benchmark::State& state, int blockSize, double sampleRate) const
    {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        const double audioSeconds = static_cast<double>(state.iterations()) * blockSize / sampleRate;
        return 100.0 * elapsed.count() / audioSeconds;
    }

private:
    std::chrono::steady_clock::time_point started;
};

} // namespace velkora::bench
