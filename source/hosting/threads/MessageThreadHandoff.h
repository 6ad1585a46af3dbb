#pragma once

#include <functional>
#include <memory>
#include <type_traits>

namespace velkora
{

// Work that belongs to the message thread, handed there from any other thread.
//
// In a plug-in on Linux the framework runs its message loop on a thread of its own until an editor
// attaches, so the host's thread and the message thread run side by side. Whatever the message thread
// also touches (an audio graph and its rebuilds, timers, async updates) is changed only there. A thread
// that must wait for such work waits at most waitLimitMs: it never waits on itself, and a blocked
// message thread costs it that limit, never a deadlock.
class MessageThreadHandoff
{
public:
    // The one limit for every wait of another thread on the message thread.
    static constexpr int waitLimitMs = 1000;

    // Holds the message manager's lock for its scope. Off the message thread it waits for the lock at
    // most limitMs and then gives up; where mayRunHere holds it takes nothing and waits for nothing.
    class BoundedLock
    {
    public:
        explicit BoundedLock(int limitMs = waitLimitMs);
        ~BoundedLock();
        BoundedLock(const BoundedLock&) = delete;
        BoundedLock& operator=(const BoundedLock&) = delete;

        // The caller may act for the message thread now: the lock was gained or was not needed.
        bool isHeld() const noexcept { return held; }

    private:
        struct Attempt;
        std::unique_ptr<Attempt> attempt;
        bool held = false;
    };

    // The caller may do the message thread's work at once: it is the message thread, it holds the
    // message manager's lock, or there is no message manager at all (nothing else could run the work).
    static bool mayRunHere() noexcept;

    // Runs work at once when mayRunHere, else posts it behind what is already posted. False when it could
    // not be posted (the message loop is ending); the work has not run then.
    static bool runOrPost(std::function<void()> work);

    // Runs work on the message thread and waits for it, at most limitMs. True once the work has run.
    // False when the wait ran out (the work stays posted and runs later, so it must own what it touches)
    // or the work could not be posted.
    static bool runAndWait(std::function<void()> work, int limitMs = waitLimitMs);

    // Deletes an object on the message thread: at once when mayRunHere, else posted without waiting.
    // When the message loop is ending and takes no more work, the caller deletes it.
    template <typename T> static void destroy(T* object)
    {
        if (object == nullptr)
            return;
        if (mayRunHere() || !runOrPost([object] { delete object; }))
            delete object;
    }

    // For owners whose object must die on the message thread whoever drops it last.
    template <typename T> struct Deleter
    {
        void operator()(T* object) const { destroy(object); }
    };

    // Drops the last reference of an object in a message of its own, posted behind every message already
    // queued, even on the message thread: the framework queues reports that later call an object through
    // a raw pointer it never clears, and the queue delivers them first. When the message cannot be posted
    // (no message manager, or a loop that takes no more), or is discarded undelivered, the reference is
    // dropped there and then.
    static void releaseAfterQueuedMessages(std::shared_ptr<void> lastReference) noexcept;

    // For owners whose object must outlive whatever the message loop already holds for it.
    template <typename T> struct QueuedDeleter
    {
        QueuedDeleter() noexcept = default;
        // An object owned the ordinary way may be handed to such an owner.
        template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
        QueuedDeleter(std::default_delete<U>) noexcept
        {
        }

        void operator()(T* object) const noexcept
        {
            if (object == nullptr)
                return;
            std::shared_ptr<void> reference;
            try
            {
                reference = std::shared_ptr<T>(object);
            }
            catch (...)
            {
                delete object;
                return;
            }
            releaseAfterQueuedMessages(std::move(reference));
        }
    };
};

} // namespace velkora
