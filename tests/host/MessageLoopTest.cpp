// The message-loop helpers the hosting and editor tests wait with: posted work runs while they turn the
// loop, the plain wait gives up at its time limit, and the conditions end at the event they stand for.
#include "support/MessageLoop.h"
#include "support/MessageLoopConditions.h"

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

// What a test that expects something NOT to happen leans on: the earlier work has had its turn.
TEST(MessageLoopConditions, EndOnlyOnceTheWorkBeforeThemHasRun)
{
    // Posted work, and what it posts in turn, before the messages posted behind it.
    int hops = 0;
    juce::MessageManager::callAsync([&hops]
                                    {
                                        ++hops;
                                        juce::MessageManager::callAsync([&hops] { ++hops; });
                                    });
    EXPECT_TRUE(velkora::runPostedMessages(2));
    EXPECT_EQ(hops, 2);

    // A delayed call armed before, with no longer a delay than the probe's interval, and the call it arms
    // again from its own callback.
    bool first = false;
    bool second = false;
    juce::Timer::callAfterDelay(25,
                                [&first, &second]
                                {
                                    first = true;
                                    juce::Timer::callAfterDelay(25, [&second] { second = true; });
                                });
    EXPECT_TRUE(velkora::letTimersRun(25, 3));
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}
