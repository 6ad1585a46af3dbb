#pragma once

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace velkora
{

// A message-thread timer whose body the owner can fence off: after shutdown no body call starts, and
// shutdown (from any thread) returns only once a body call under way has finished.
class GuardedServiceTimer : private juce::Timer
{
public:
    GuardedServiceTimer(int intervalMs, std::function<void()> body);
    ~GuardedServiceTimer() override;

    // Message thread. Starts ticking unless shut down; stop leaves it startable again.
    void start();
    void stop();

    // Any thread. Stops for good and waits for a running body call.
    void shutdown();

    bool isRunning() const { return isTimerRunning(); }

    // One tick: runs the body unless shut down. A body that throws does not end the tick abnormally:
    // an exception leaving a timer callback would take the host down with it.
    void timerCallback() override;

private:
    const int intervalMs;
    const std::function<void()> body;
    std::mutex mutex;
    std::condition_variable idle;
    int inFlight = 0;
    bool alive = true;
};

} // namespace velkora
