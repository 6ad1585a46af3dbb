/*
 * Both waits hand runMessageLoopUntil a flag or count that only a dispatched callback changes, so
 * true means that the callback really ran.
 */
#include "support/MessageLoopEvents.h"

#include "support/MessageLoop.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace velkora
{

bool runMessageLoopUntilPostedMarkerRuns(int timeoutMs)
{
    jassert(juce::MessageManager::existsAndIsCurrentThread());
    // Shared, so that a marker that runs after a failed wait still has somewhere to write.
    const auto ran = std::make_shared<std::atomic<bool>>(false);
    // If posting fails, the marker never runs and the wait below returns false at the timeout.
    juce::MessageManager::callAsync([ran] { ran->store(true); });
    return runMessageLoopUntil([ran] { return ran->load(); }, timeoutMs);
}

namespace
{
class TickCounter : private juce::Timer
{
public:
    explicit TickCounter(int periodMs) { startTimer(periodMs); }
    ~TickCounter() override { stopTimer(); }
    int count() const noexcept { return ticks; }

private:
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};
} // namespace

bool runMessageLoopUntilRunningTimersFired(int periodMs, int timeoutMs)
{
    jassert(juce::MessageManager::existsAndIsCurrentThread());
    // Its destructor stops the timer on return, so no callback can reach the counter after the
    // wait.
    TickCounter counter(periodMs);
    return runMessageLoopUntil([&counter] { return counter.count() > 0; }, timeoutMs);
}

} // namespace velkora
