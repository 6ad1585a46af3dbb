#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace velkora
{

// Holds notifications back while an operation is open, so that their receivers hear of the changes only
// after the operation has released its locks. Pairs nest: nothing is released until the outermost end,
// which then calls everything held back in the order it arrived, outside the mutex and on the ending
// thread. While any pair is open, every notification is held, whichever thread makes it.
class NotificationDeferral
{
public:
    NotificationDeferral() = default;
    NotificationDeferral(const NotificationDeferral&) = delete;
    NotificationDeferral& operator=(const NotificationDeferral&) = delete;

    void begin();
    // Does nothing without a matching begin.
    void end();
    // Queues the notification while a pair is open, else calls it at once on this thread.
    void enqueueOrCall(std::function<void()> notification);

    int getDepth() const;

private:
    // Recursive: a notification called at once may emit again on the same thread.
    mutable std::recursive_mutex mutex;
    int depth = 0;
    std::vector<std::function<void()>> queue;
};

} // namespace velkora
