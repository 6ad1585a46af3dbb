/*
 * Checks that the spin lock shuts out a second holder, keeps two plain counters in step across
 * threads, and lets a blocked thread proceed once the holder releases it.
 */
#include "processor/editing/EditScopeSpinLock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace velkora
{
namespace
{

TEST(EditScopeSpinLock, ExcludesAndReleases)
{
    EditScopeSpinLock lock;
    EXPECT_TRUE(lock.try_lock());
    EXPECT_FALSE(lock.try_lock());
    lock.unlock();
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

TEST(EditScopeSpinLock, KeepsConcurrentUpdatesWhole)
{
    // Two plain words that must always change together; a torn update shows as a mismatch.
    EditScopeSpinLock lock;
    long first = 0, second = 0;
    int mismatches = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    const std::lock_guard<EditScopeSpinLock> guard(lock);
                    if (first != second)
                        ++mismatches;
                    ++first;
                    ++second;
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
    // 4 threads times 20000 rounds; a smaller total would mean that two threads had read the same
    // old value and an increment was lost.
    EXPECT_EQ(first, 80000);
    EXPECT_EQ(second, 80000);
}

TEST(EditScopeSpinLock, AWaiterGetsTheLockOnceTheHolderLetsGo)
{
    EditScopeSpinLock lock;
    lock.lock();
    std::atomic<bool> acquired{false};
    std::thread waiter(
        [&]
        {
            lock.lock();
            acquired = true;
            lock.unlock();
        });
    // The pause gives the waiter time to reach lock(). A waiter that starts late also leaves
    // acquired false, so a slow machine cannot fail the check below.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(acquired);
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(acquired);
}

} // namespace
} // namespace velkora
