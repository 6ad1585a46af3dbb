/*
 * Counts the open pairs and parks callbacks while the count is above zero. The end that brings it
 * back to zero takes the whole queue and runs it.
 */
#include "hosting/runtime/NotificationDeferral.h"

#include <utility>

namespace velkora
{

void NotificationDeferral::begin()
{
    const std::lock_guard scope(mutex);
    ++depth;
}

void NotificationDeferral::end()
{
    std::vector<std::function<void()>> released;
    {
        const std::lock_guard scope(mutex);
        if (depth == 0)
            return;
        // With depth 2, the first end leaves 1 and releases nothing; the second reaches 0 and
        // takes the queue.
        if (--depth == 0)
            released.swap(queue);
    }

    // Outside the mutex: a receiver may emit again, or open a new pair, without deadlocking.
    for (auto& notification : released)
    {
        auto call = std::move(notification);
        call();
    }
}

void NotificationDeferral::enqueueOrCall(std::function<void()> notification)
{
    {
        const std::lock_guard scope(mutex);
        if (depth > 0)
        {
            queue.push_back(std::move(notification));
            return;
        }
    }
    // Reached with the mutex released, so a slow receiver does not block other threads here.
    notification();
}

int NotificationDeferral::getDepth() const
{
    const std::lock_guard scope(mutex);
    return depth;
}

} // namespace velkora
