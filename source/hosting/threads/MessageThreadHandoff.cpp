#include "hosting/threads/MessageThreadHandoff.h"

#include "hosting/threads/ExceptionBarrier.h"
#include "hosting/threads/PendingReleases.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velkora
{

bool MessageThreadHandoff::mayRunHere() noexcept
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager == nullptr || manager->isThisTheMessageThread() ||
           manager->currentThreadHasLockedMessageManager();
}

bool MessageThreadHandoff::runOrPost(std::function<void()> work)
{
    if (mayRunHere())
    {
        work();
        return true;
    }
    return juce::MessageManager::callAsync([work = std::move(work)] { runBehindExceptionBarrier(work); });
}

bool MessageThreadHandoff::runAndWait(std::function<void()> work, int limitMs)
{
    if (mayRunHere())
    {
        work();
        return true;
    }

    struct Completion
    {
        std::mutex mutex;
        std::condition_variable ran;
        bool done = false;
    };
    const auto completion = std::make_shared<Completion>();
    const bool posted = juce::MessageManager::callAsync(
        [completion, work = std::move(work)]
        {
            // The waiter learns only that it ran.
            runBehindExceptionBarrier(work);
            const std::lock_guard<std::mutex> lock(completion->mutex);
            completion->done = true;
            completion->ran.notify_all();
        });
    if (!posted)
        return false;

    std::unique_lock<std::mutex> lock(completion->mutex);
    return completion->ran.wait_for(lock, std::chrono::milliseconds(std::max(0, limitMs)),
                                    [&completion] { return completion->done; });
}

namespace
{
// The last references handed to the message loop wait here for a grace period before they are dropped on
// the message thread. The message queue's order alone is not enough: a child built with the framework
// reports from a message thread of its own, so a report can reach our queue after the message that would
// drop the child. Whatever still waits when the framework shuts down is dropped then, before the
// framework unloads the children's modules (its objects deleted at shutdown go in reverse order of
// creation, and this one is made after the first child).
class PendingReleases final : private juce::Timer, private juce::DeletedAtShutdown
{
public:
    static constexpr double graceMs = 200.0;
    static constexpr int tickMs = 25;

    // Any thread. Takes the reference; false (the reference left with the caller) when it cannot.
    static bool hold(std::shared_ptr<void>& reference)
    {
        const std::lock_guard<std::mutex> guard(mutex);
        if (instance == nullptr)
            instance = new PendingReleases();
        instance->entries.push_back({juce::Time::getMillisecondCounterHiRes() + graceMs, std::move(reference)});
        if (!instance->isTimerRunning())
            instance->startTimer(tickMs);
        return true;
    }

    // Makes every entry due now and asks the loop to drop them.
    static void expedite()
    {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            if (instance == nullptr)
                return;
            for (auto& entry : instance->entries)
                entry.dueMs = 0.0;
        }
        juce::MessageManager::callAsync([] { dropDue(); });
    }

    static bool isEmpty()
    {
        const std::lock_guard<std::mutex> guard(mutex);
        return instance == nullptr || instance->entries.empty();
    }

private:
    struct Entry
    {
        double dueMs = 0.0;
        std::shared_ptr<void> reference;
    };

    PendingReleases() = default;

    ~PendingReleases() override
    {
        std::vector<Entry> leaving;
        {
            const std::lock_guard<std::mutex> guard(mutex);
            if (instance == this)
                instance = nullptr;
            leaving.swap(entries);
            stopTimer();
        }
        // Dropped here, outside the lock (a child's destructor may hand over another reference). The
        // framework shuts down after its message loop stopped, on the thread that released the last
        // plug-in instance: a child's destructor waits for the message thread, so this thread takes that
        // part first (the message manager goes right after this).
        if (auto* manager = juce::MessageManager::getInstanceWithoutCreating())
            if (!leaving.empty() && !manager->isThisTheMessageThread())
                manager->setCurrentThreadAsMessageThread();
        leaving.clear();
    }

    void timerCallback() override { dropDue(); }

    // Message thread.
    static void dropDue()
    {
        std::vector<Entry> due;
        {
            const std::lock_guard<std::mutex> guard(mutex);
            if (instance == nullptr)
                return;
            auto& entries = instance->entries;
            const auto now = juce::Time::getMillisecondCounterHiRes();
            const auto firstLater = std::stable_partition(entries.begin(), entries.end(),
                                                          [now](const Entry& e) { return e.dueMs <= now; });
            due.assign(std::make_move_iterator(entries.begin()), std::make_move_iterator(firstLater));
            entries.erase(entries.begin(), firstLater);
            if (entries.empty())
                instance->stopTimer();
        }
    }

    static inline std::mutex mutex;
    static inline PendingReleases* instance = nullptr;
    std::vector<Entry> entries;
};
} // namespace

void expeditePendingReleases() noexcept
{
    try
    {
        PendingReleases::expedite();
    }
    catch (...)
    {
        // The timer still drops them once they are due.
    }
}

bool waitForPendingReleases(int limitMs) noexcept
{
    if (MessageThreadHandoff::mayRunHere())
        return PendingReleases::isEmpty();
    const auto end = juce::Time::getMillisecondCounterHiRes() + limitMs;
    while (!PendingReleases::isEmpty())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void MessageThreadHandoff::releaseAfterQueuedMessages(std::shared_ptr<void> lastReference) noexcept
{
    if (lastReference == nullptr)
        return;
    try
    {
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && PendingReleases::hold(lastReference))
            return;
    }
    catch (...)
    {
        // No room to hold it: it goes as below.
    }
    try
    {
        // The message owns the reference: a message that is refused or discarded still lets it go, and
        // one that runs lets it go there.
        juce::MessageManager::callAsync([reference = std::move(lastReference)]() mutable { reference.reset(); });
    }
    catch (...)
    {
        // Nothing could be allocated for the message: the reference went with the unwinding.
    }
}

//==============================================================================
// The framework's own attempt (Lock::tryEnter) posts a message that, once delivered, holds the message
// thread, and waits until that message runs or until another thread calls abort. A watchdog thread
// calls abort when the limit passes.
struct MessageThreadHandoff::BoundedLock::Attempt
{
    juce::MessageManager::Lock lock;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

MessageThreadHandoff::BoundedLock::BoundedLock(int limitMs)
{
    if (mayRunHere())
    {
        held = true;
        return;
    }

    auto candidate = std::make_unique<Attempt>();
    auto* const raw = candidate.get();
    std::thread watchdog(
        [raw, limitMs]
        {
            std::unique_lock<std::mutex> guard(raw->mutex);
            if (!raw->finished.wait_for(guard, std::chrono::milliseconds(std::max(0, limitMs)),
                                        [raw] { return raw->done; }))
                raw->lock.abort();
        });

    // Only the watchdog aborts, and only once, so a refusal is the time running out or a message loop
    // that takes no more messages: either way the lock is not to be had now.
    const bool gained = raw->lock.tryEnter();
    {
        const std::lock_guard<std::mutex> guard(raw->mutex);
        raw->done = true;
    }
    raw->finished.notify_all();
    watchdog.join();

    if (gained)
    {
        attempt = std::move(candidate);
        held = true;
    }
}

MessageThreadHandoff::BoundedLock::~BoundedLock()
{
    if (attempt != nullptr)
        attempt->lock.exit();
}

} // namespace velkora
