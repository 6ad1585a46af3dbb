// The message-loop helper the hosting and editor tests wait with: posted work runs while it turns the
// loop, and it gives up at its time limit.
#include "support/MessageLoop.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

using velkora::runMessageLoopUntil;

TEST(MessageLoop, RunsPostedMessagesUntilTheConditionHolds)
{
    int delivered = 0;
    juce::MessageManager::callAsync([&delivered] { ++delivered; });
    juce::Timer::callAfterDelay(30, [&delivered] { ++delivered; });
    EXPECT_TRUE(runMessageLoopUntil([&delivered] { return delivered == 2; }, 5000));
    EXPECT_EQ(delivered, 2);
}

TEST(MessageLoop, GivesUpAtItsTimeLimit)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE(runMessageLoopUntil([] { return false; }, 50));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_GE(elapsed, 50.0);
    EXPECT_LT(elapsed, 1000.0);
}

TEST(MessageLoop, OffTheMessageThreadItPollsTheCondition)
{
    std::atomic<bool> set{false};
    std::atomic<bool> result{false};
    std::thread waiter([&] { result = runMessageLoopUntil([&] { return set.load(); }, 5000); });
    juce::Thread::sleep(20);
    set = true;
    waiter.join();
    EXPECT_TRUE(result);
}
