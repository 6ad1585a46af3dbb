#include "hosting/threads/OwnedDelayedCalls.h"

#include "hosting/seams/HostingClock.h"
#include "hosting/threads/ExceptionBarrier.h"
#include "hosting/threads/MessageThreadHandoff.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

namespace velkora
{

// One framework timer for all pending calls, due at the earliest of them. Started and stopped on the
// message thread only.
class OwnedDelayedCalls::Timer final : private juce::Timer, public std::enable_shared_from_this<Timer>
{
public:
    struct Entry
    {
        double dueMs = 0.0;
        std::function<void()> work;
    };

    ~Timer() override { stopTimer(); }

    void add(int delayMs, std::function<void()> work)
    {
        const auto dueMs = juce::Time::getMillisecondCounterHiRes() + std::max(1, delayMs);
        const std::lock_guard<std::mutex> guard(mutex);
        entries.push_back({dueMs, std::move(work)});
    }

    // The works leave here and are destroyed by the caller, outside the lock.
    std::vector<Entry> takeAll()
    {
        std::vector<Entry> taken;
        const std::lock_guard<std::mutex> guard(mutex);
        taken.swap(entries);
        return taken;
    }

    int count() const
    {
        const std::lock_guard<std::mutex> guard(mutex);
        return static_cast<int>(entries.size());
    }

    // Message thread: runs the timer until the earliest entry is due, or stops it when none is left.
    void sync()
    {
        bool any = false;
        double earliest = 0.0;
        {
            const std::lock_guard<std::mutex> guard(mutex);
            for (const auto& entry : entries)
                if (!any || entry.dueMs < earliest)
                {
                    earliest = entry.dueMs;
                    any = true;
                }
        }
        if (!any)
        {
            stopTimer();
            return;
        }
        const auto remaining = std::ceil(earliest - juce::Time::getMillisecondCounterHiRes());
        startTimer(remaining < 1.0 ? 1 : static_cast<int>(std::min(remaining, 1.0e9)));
    }

private:
    void timerCallback() override
    {
        // A work may destroy the owner: this timer then goes when the callback ends.
        const auto self = shared_from_this();
        // The framework's timer may fire early (it counts from its own last wake-up): what is not due at the
        // start of the round waits for the next one, as does what a work of this round adds.
        const auto now = juce::Time::getMillisecondCounterHiRes();
        // One at a time, each taken only when the one before it has ended: a work that cancels its owner, or
        // an owner cancelled or destroyed on another thread meanwhile, reaches every work not yet started.
        while (auto work = takeEarliestDueBy(now))
            runBehindExceptionBarrier(*work);
        sync();
    }

    // Several fall due together when the loop was held up: they run in the order they fell due, and in the
    // order they were added when due at once.
    std::optional<std::function<void()>> takeEarliestDueBy(double now)
    {
        std::optional<std::function<void()>> work;
        const std::lock_guard<std::mutex> guard(mutex);
        const auto earliest = std::min_element(
            entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.dueMs < b.dueMs; });
        if (earliest == entries.end() || earliest->dueMs > now)
            return work;
        work = std::move(earliest->work);
        entries.erase(earliest);
        return work;
    }

    mutable std::mutex mutex;
    std::vector<Entry> entries;
};

OwnedDelayedCalls::OwnedDelayedCalls() : timer(std::make_shared<Timer>()) {}

OwnedDelayedCalls::~OwnedDelayedCalls()
{
    cancelAll();
    if (MessageThreadHandoff::mayRunHere())
    {
        timer.reset();
        return;
    }
    // The framework may be about to call the timer on the message thread, so it is stopped and freed there:
    // by the next message, or with the queue if the message loop ends first. It holds no work by now.
    try
    {
        MessageThreadHandoff::runOrPost([last = std::move(timer)]() mutable { last.reset(); });
    }
    catch (...)
    {
        // Nothing could be allocated for the message: the timer went with the unwinding.
    }
}

void OwnedDelayedCalls::callAfter(int delayMs, std::function<void()> work)
{
    timer->add(delayMs, std::move(work));
    // Without a message manager nothing could run it: it waits, and goes with its owner.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    if (MessageThreadHandoff::mayRunHere())
    {
        timer->sync();
        return;
    }
    MessageThreadHandoff::runOrPost(
        [weak = std::weak_ptr<Timer>(timer)]
        {
            if (const auto live = weak.lock())
                live->sync();
        });
}

void OwnedDelayedCalls::callAfterOnHostingClock(int delayMs, std::function<void()> work)
{
    const auto longestWaitMs = std::max(1, delayMs);
    callAfter(longestWaitMs,
              waitForHostingClock(timer, HostingClock::millisecondCounterHiRes() + longestWaitMs,
                                  longestWaitMs, std::move(work)));
}

std::function<void()> OwnedDelayedCalls::waitForHostingClock(std::weak_ptr<Timer> timer, double dueMs,
                                                             int longestWaitMs, std::function<void()> work)
{
    return [timer, dueMs, longestWaitMs, work = std::move(work)]() mutable
    {
        const auto remaining = std::ceil(dueMs - HostingClock::millisecondCounterHiRes());
        if (remaining <= 0.0)
        {
            work();
            return;
        }
        // Inside the timer's round on the message thread: the timer is started again as the round ends.
        if (const auto live = timer.lock())
            live->add(static_cast<int>(std::min(remaining, static_cast<double>(longestWaitMs))),
                      waitForHostingClock(timer, dueMs, longestWaitMs, std::move(work)));
    };
}

void OwnedDelayedCalls::cancelAll()
{
    auto dropped = timer->takeAll();
    dropped.clear();
    // The timer, still running when this is not the message thread, fires to nothing and stops.
    if (MessageThreadHandoff::mayRunHere() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        timer->sync();
}

int OwnedDelayedCalls::pendingCount() const
{
    return timer->count();
}

} // namespace velkora
