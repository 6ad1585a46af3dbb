#pragma once

#include <future>
#include <mutex>
#include <thread>

namespace velkora
{

// Holds a mutex on a thread of its own from construction until release() or destruction: how a test makes
// an operation meet a lock that another thread holds.
template <typename Mutex> class ForeignLockHolder
{
public:
    explicit ForeignLockHolder(Mutex& mutex)
        : holder(
              [this, &mutex]
              {
                  const std::lock_guard<Mutex> lock(mutex);
                  held.set_value();
                  released.get_future().wait();
              })
    {
        held.get_future().wait();
    }

    ~ForeignLockHolder() { release(); }

    ForeignLockHolder(const ForeignLockHolder&) = delete;
    ForeignLockHolder& operator=(const ForeignLockHolder&) = delete;

    void release()
    {
        if (!holder.joinable())
            return;
        released.set_value();
        holder.join();
    }

private:
    std::promise<void> held;
    std::promise<void> released;
    std::thread holder;
};

} // namespace velkora
