/*
 * Checks when lockForStateWrite waits for the mutex and when it gives up at once. A returned lock
 * that owns the mutex means the caller goes on to write; one that does not means the destination
 * is already final, either untouched or filled from the cache. Holder plays the busy model by
 * keeping the mutex on a second thread.
 */
#include "processor/state/StateWriteLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velkora
{
namespace
{

// Holds the mutex on another thread until released.
class Holder
{
public:
    explicit Holder(std::recursive_mutex& mutex)
        : thread(
              [this, &mutex]
              {
                  const std::lock_guard<std::recursive_mutex> lock(mutex);
                  held = true;
                  while (!release)
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
              })
    {
        // Returns only once the other thread has the mutex; otherwise the test could take it first
        // and never meet a busy one.
        while (!held)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Holder()
    {
        // The releaser must be joined first, as destroying a joinable std::thread ends the
        // program. The test may have joined it already, which join() allows for.
        join();
        release = true;
        thread.join();
    }
    void releaseLater(int milliseconds)
    {
        releaser = std::thread(
            [this, milliseconds]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
                release = true;
            });
    }
    void join()
    {
        if (releaser.joinable())
            releaser.join();
    }

private:
    // Both flags are declared before the threads so that they are initialised before the holding
    // thread starts to use them.
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread thread;
    std::thread releaser;
};

TEST(StateWriteLock, OnTheMessageThreadAnswersFromTheCacheInsteadOfWaiting)
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    std::recursive_mutex mutex;
    HostStateCache cache;

    {
        // History form: nothing is written while the model is busy.
        Holder holder(mutex);
        juce::MemoryBlock destination("old", 3);
        // Nothing frees this holder before its destructor, so a call that waited here would hang
        // the test.
        EXPECT_FALSE(lockForStateWrite(mutex, false, cache, destination).owns_lock());
        EXPECT_EQ(destination, juce::MemoryBlock("old", 3));
    }
    {
        // Host form without a cached chunk: waits for the mutex.
        Holder holder(mutex);
        holder.releaseLater(30);
        juce::MemoryBlock destination;
        EXPECT_TRUE(lockForStateWrite(mutex, true, cache, destination).owns_lock());
        holder.join();
    }
    cache.replace("chunk read", 10);
    {
        // Host form with a cached chunk: exactly those bytes.
        Holder holder(mutex);
        juce::MemoryBlock destination("old", 3);
        EXPECT_FALSE(lockForStateWrite(mutex, true, cache, destination).owns_lock());
        EXPECT_EQ(destination, juce::MemoryBlock("chunk read", 10));
    }
    // Free, or already held by this thread: the write goes on.
    juce::MemoryBlock destination;
    // The mutex is recursive, so this thread can lock it a second time, and the cached chunk does
    // not get in the way.
    const std::lock_guard<std::recursive_mutex> outer(mutex);
    EXPECT_TRUE(lockForStateWrite(mutex, false, cache, destination).owns_lock());
    juce::MessageManager::deleteInstance();
}

TEST(StateWriteLock, OffTheMessageThreadWaits)
{
    std::recursive_mutex mutex;
    HostStateCache cache;
    cache.replace("cached", 6);
    Holder holder(mutex);
    holder.releaseLater(30);
    juce::MemoryBlock destination;
    // No MessageManager is set up in this test, so the call waits out the 30 ms and then owns the
    // mutex, leaving the cached bytes out of the destination.
    EXPECT_TRUE(lockForStateWrite(mutex, false, cache, destination).owns_lock());
    EXPECT_EQ(destination.getSize(), 0u);
    holder.join();
}

} // namespace
} // namespace velkora
