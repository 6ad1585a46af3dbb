/*
 * Checks how a timer guards the body it runs: shutdown waits for a tick in progress, exceptions
 * stay inside the tick, and after shutdown neither a tick nor a start has any effect. Two tests
 * call timerCallback directly and so need no message loop; the last one lets JUCE deliver the
 * ticks.
 */
#include "processor/frame/GuardedServiceTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

namespace velkora
{
namespace
{

TEST(GuardedServiceTimer, ShutdownWaitsForARunningTickAndStopsLaterOnes)
{
    std::atomic<bool> entered{false}, release{false}, finished{false};
    std::atomic<int> calls{0};
    GuardedServiceTimer timer(25,
                              [&]
                              {
                                  ++calls;
                                  entered = true;
                                  while (!release)
                                      std::this_thread::yield();
                                  finished = true;
                              });

    std::thread tick([&] { timer.timerCallback(); });
    // The closer may start only once the body is running; a shutdown that came first would drop
    // the tick and leave nothing to wait for.
    while (!entered)
        std::this_thread::yield();

    std::atomic<bool> shutdownReturned{false};
    bool finishedWhenReturned = false;
    std::thread closer(
        [&]
        {
            timer.shutdown();
            // Sampled right after shutdown returns, so it shows whether the body had ended by
            // then. The plain bool is read after the join.
            finishedWhenReturned = finished;
            shutdownReturned = true;
        });
    // Gives a shutdown that does not wait the time to return while the body is still held.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(shutdownReturned);
    release = true;
    tick.join();
    closer.join();
    EXPECT_TRUE(finishedWhenReturned);

    // A tick that arrives late must not reach the body, which would raise the count to 2.
    timer.timerCallback();
    EXPECT_EQ(calls, 1);
}

TEST(GuardedServiceTimer, ThrowingBodyIsContainedAndTheNextTickRuns)
{
    int calls = 0;
    GuardedServiceTimer timer(10,
                              [&]
                              {
                                  ++calls;
                                  if (calls == 1)
                                      throw std::bad_alloc();
                                  if (calls == 2)
                                      throw std::runtime_error("body failed");
                              });
    EXPECT_NO_THROW(timer.timerCallback());
    EXPECT_NO_THROW(timer.timerCallback());
    EXPECT_NO_THROW(timer.timerCallback());
    EXPECT_EQ(calls, 3);
    timer.shutdown(); // returns: no tick is counted as still running
}

TEST(GuardedServiceTimer, StartsAndStopsUntilShutDown)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    std::atomic<int> calls{0};
    GuardedServiceTimer timer(5, [&] { ++calls; });
    EXPECT_FALSE(timer.isRunning());

    timer.start();
    EXPECT_TRUE(timer.isRunning());
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    EXPECT_GT(calls, 0);

    timer.stop();
    EXPECT_FALSE(timer.isRunning());
    // Stopping can be undone by another start, whereas shutdown below is final.
    timer.start();
    EXPECT_TRUE(timer.isRunning());

    timer.shutdown();
    EXPECT_FALSE(timer.isRunning());
    timer.start();
    EXPECT_FALSE(timer.isRunning());
}

} // namespace
} // namespace velkora
