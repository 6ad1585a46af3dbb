#include "processor/frame/GuardedServiceTimer.h"

namespace velkora
{

GuardedServiceTimer::GuardedServiceTimer(int intervalMsToUse, std::function<void()> bodyToRun)
    : intervalMs(intervalMsToUse), body(std::move(bodyToRun))
{
}

GuardedServiceTimer::~GuardedServiceTimer()
{
    shutdown();
}

void GuardedServiceTimer::start()
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (alive)
        startTimer(intervalMs);
}

void GuardedServiceTimer::stop()
{
    const std::lock_guard<std::mutex> lock(mutex);
    stopTimer();
}

void GuardedServiceTimer::shutdown()
{
    std::unique_lock<std::mutex> lock(mutex);
    alive = false;
    stopTimer();
    idle.wait(lock, [this] { return inFlight == 0; });
}

void GuardedServiceTimer::timerCallback()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!alive)
            return;
        ++inFlight;
    }

    try
    {
        if (body)
            body();
    }
    catch (...)
    {
        // Out of memory is expected to pass and the next tick runs normally; nothing else may escape
        // into the host's message loop either.
    }

    const std::lock_guard<std::mutex> lock(mutex);
    --inFlight;
    idle.notify_all();
}

} // namespace velkora
