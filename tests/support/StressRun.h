#pragma once

#include <chrono>

namespace velkora
{

// How long a stress loop runs: its planned time, then on until it has seen what its checks need, up to a
// hard limit. A slow machine (two cores, a sanitizer build) then runs the loop longer instead of checking
// less, and a fast one still stops at the planned time.
class StressRun
{
public:
    using Clock = std::chrono::steady_clock;

    explicit StressRun(Clock::duration planned, Clock::duration limit = std::chrono::seconds(30))
        : plannedEnd(Clock::now() + planned), hardEnd(Clock::now() + limit)
    {
    }

    // True while the loop should go on; `enough` says whether it has seen what its checks need.
    bool keepGoing(bool enough) const
    {
        const auto now = Clock::now();
        return now < hardEnd && (now < plannedEnd || !enough);
    }

private:
    Clock::time_point plannedEnd;
    Clock::time_point hardEnd;
};

} // namespace velkora
