/*
 * Shuts down JUCE thread pools under a time limit and checks where they end up. A pool whose
 * threads finish in time is destroyed at once; one with a stuck thread is kept in a counted list
 * until destroyIdle finds that the thread has ended. The stuck thread is produced by a signal
 * handler that waits on a shared flag.
 */
#include "processor/frame/RetiredThreadPools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <functional>
#include <memory>
#include <pthread.h>
#include <thread>

namespace velkora
{
namespace
{

// Holds one chosen thread inside a signal handler until released, as a loaded machine leaves a thread
// unscheduled for as long as it likes.
namespace threadStall
{
// A signal handler receives no context argument, so its flags have to live at namespace scope.
std::atomic<bool> stalled{false};
std::atomic<bool> released{false};

void hold(int)
{
    stalled = true;
    const timespec pause{0, 1000000};
    while (!released)
        nanosleep(&pause, nullptr);
}
} // namespace threadStall

// Polls every millisecond and gives up after ten seconds, so a condition that never holds fails
// the test instead of hanging it.
bool poolWaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(RetiredThreadPools, AThreadThatDoesNotRunDuringTheShutDownEndsLaterAndItsPoolGoesThen)
{
    struct sigaction stall = {};
    stall.sa_handler = threadStall::hold;
    sigemptyset(&stall.sa_mask);
    struct sigaction previous = {};
    ASSERT_EQ(sigaction(SIGUSR2, &stall, &previous), 0);
    // The flags outlive a test run, so they are reset before the signal can arrive.
    threadStall::stalled = false;
    threadStall::released = false;

    auto pool = std::make_unique<juce::ThreadPool>(2);
    std::atomic<pthread_t> poolThread{};
    std::atomic<bool> seen{false};
    pool->addJob(
        [&]
        {
            poolThread = pthread_self();
            seen = true;
        });
    // Waits for the job to leave the pool as well, so that the held thread is an idle one and not
    // one still running a job.
    ASSERT_TRUE(poolWaitUntil([&] { return seen && pool->getNumJobs() == 0; }));
    ASSERT_EQ(pthread_kill(poolThread, SIGUSR2), 0);
    ASSERT_TRUE(poolWaitUntil([] { return threadStall::stalled.load(); }));

    // The pool cannot go while one of its threads has not ended: it is kept, and nothing is stopped by force.
    const auto keptBefore = retiredThreadPools::count();
    EXPECT_FALSE(retiredThreadPools::shutDown(std::move(pool), 100));
    EXPECT_EQ(retiredThreadPools::count(), keptBefore + 1);

    threadStall::released = true;
    EXPECT_TRUE(poolWaitUntil(
        [keptBefore]
        {
            // Nothing removes the pool by itself here; each poll retries until the released thread
            // has left the handler and ended.
            retiredThreadPools::destroyIdle();
            return retiredThreadPools::count() == keptBefore;
        }));
    // Restored last, once the pool and its threads are gone.
    sigaction(SIGUSR2, &previous, nullptr);
}

TEST(RetiredThreadPools, AnIdlePoolGoesAtOnce)
{
    auto pool = std::make_unique<juce::ThreadPool>(4);
    std::atomic<int> ran{0};
    for (int i = 0; i < 8; ++i)
        pool->addJob([&ran] { ++ran; });
    ASSERT_TRUE(poolWaitUntil([&] { return pool->getNumJobs() == 0; }));
    const auto keptBefore = retiredThreadPools::count();
    EXPECT_TRUE(retiredThreadPools::shutDown(std::move(pool), 10000));
    EXPECT_EQ(retiredThreadPools::count(), keptBefore);
    EXPECT_EQ(ran.load(), 8);
}

} // namespace
} // namespace velkora
