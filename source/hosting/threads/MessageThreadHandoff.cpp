#include "hosting/threads/MessageThreadHandoff.h"

#include "hosting/threads/ExceptionBarrier.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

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

void MessageThreadHandoff::releaseAfterQueuedMessages(std::shared_ptr<void> lastReference) noexcept
{
    if (lastReference == nullptr)
        return;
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
