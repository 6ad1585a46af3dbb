#include <hosting/threads/MessageThreadHandoff.h>

#include "support/BackgroundMessageThread.h"
#include "support/MessageThreadHold.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velkora
{
namespace
{

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

TEST(MessageThreadHandoffBoundedLock, OnTheMessageThreadItTakesNothingAndWaitsForNothing)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    // No time at all to wait, and a message posted first still waits in the queue: a real attempt
    // could not succeed.
    std::atomic<bool> ran{false};
    juce::MessageManager::callAsync([&ran] { ran = true; });
    const MessageThreadHandoff::BoundedLock lock(0);
    EXPECT_TRUE(lock.isHeld());
    EXPECT_FALSE(ran.load());
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_TRUE(ran.load());
}

TEST(MessageThreadHandoffBoundedLock, AnotherThreadHoldsTheMessageThreadOrGivesUpWithinTheLimit)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const BackgroundMessageThread messageThread(200);

    {
        // Gained: posted work waits until the lock goes.
        std::atomic<bool> ran{false};
        {
            const MessageThreadHandoff::BoundedLock lock;
            ASSERT_TRUE(lock.isHeld());
            EXPECT_TRUE(MessageThreadHandoff::mayRunHere());
            juce::MessageManager::callAsync([&ran] { ran = true; });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_FALSE(ran.load());
        }
        EXPECT_TRUE(MessageThreadHandoff::runAndWait([] {}));
        EXPECT_TRUE(ran.load());
    }

    {
        // Held elsewhere past the limit: the attempt ends at the limit and leaves the loop working.
        MessageThreadHold hold;
        const auto start = std::chrono::steady_clock::now();
        const MessageThreadHandoff::BoundedLock lock(200);
        const auto waited = millisecondsSince(start);
        EXPECT_FALSE(lock.isHeld());
        EXPECT_GE(waited, 150.0);
        EXPECT_LT(waited, 200.0 + 500.0);
        hold.release();
    }
    EXPECT_TRUE(MessageThreadHandoff::runAndWait([] {}));
    const MessageThreadHandoff::BoundedLock again;
    EXPECT_TRUE(again.isHeld());
}

} // namespace
} // namespace velkora
